@ Code paths for the tracer: returns, calls, flags and the data code addresses.
@ Each case starts at its label; the tests trace from there.
        .text
        .global _start
_start:
ret_al: mov     pc, r14                 @ a return under AL ends the path
        mov     r0, r0
        .word   0
ret_ne: movne   pc, r14                 @ under NE the path goes on
ret_ne_next:
        mov     r0, #1
        mov     pc, r14
        .word   0
opposite:
        cmp     r0, #0
opp1:   moveq   pc, r14
opp2:   movne   pc, r14                 @ the opposite return ends the path
opp_after:
        mov     r1, r2
        .word   0
regcall:
        mov     r14, pc                 @ sets the return point ...
rc_ldr: ldr     pc, [r0]                @ ... of a call through a register
rc_ret: mov     r0, #2
        mov     pc, r14
        .word   0
keeps:  stmfd   r13!, {r4, r14}
        ldmfd   r13!, {r4, pc}^         @ returns the caller's flags
changes:
        stmfd   r13!, {r4, r14}
        ldmfd   r13!, {r4, pc}          @ returns with altered flags
        .word   0
stacked:
        stmfd   r13!, {r0-r3}
        ldmfd   r13!, {r0-r3}
        mov     pc, r14
        .word   0
literal:
        ldr     r0, =value
        ldr     r1, [r0]
        mov     pc, r14
        .ltorg
        .word   0
value:  .word   0x12345678
self:   b       self
        .word   0
calls:  bl      keeps
ca1:    addeq   r0, r0, #1              @ keeps gives back the caller's flags
        bl      changes
ca2:    addvs   r0, r0, #1              @ an error return sets V
ca3:    addeq   r0, r0, #2              @ but Z is anybody's guess
        bl      far
ca4:    addvs   r0, r0, #1              @ nothing is known of a call outside
        mov     pc, r14
        .word   0
tests:  tst     r0, #1
tc1:    bcs     tt_a                    @ TST #1 leaves C as it was
        tst     r0, #1
tc2:    bne     tt_a
        mov     pc, r14
tt_a:   mov     pc, r14
        .word   0
callexit:
        bl      exit_fn
ce_after:
        mov     r0, #3
        mov     pc, r14
        .word   0
        .asciz  "exit"
        .align  2
exit_marker:
        .word   0xFF000008              @ APCS name marker: the name lies 8 bytes before
exit_fn:
        mov     pc, r14
        .word   0
forward:
        beq     fw_target               @ a forward branch waits on the stack
        mov     r0, #4
        mov     pc, r14
fw_target:
        mov     pc, r14
        .word   0
        .equ    far, 0x400000
