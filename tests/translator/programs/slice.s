@ The translator's first slice: branches, MOV with an immediate and SWI. Each case
@ starts at its own address and ends at `swi STOP`; the exception vectors record
@ which one was taken in r11 and stop; every stop is followed by a loop on itself, so
@ that neither engine runs on into other code before it notices the stop.
        .equ STOP, 0xDEAD

        .org 0x0
        b       stop_reset
        b       stop_undefined
        b       on_swi
        b       stop_prefetch
        b       stop_data
        b       stop_address
        b       on_irq
        b       on_fiq

stop_reset:     mov r11, #0x00
                swi STOP
                b   .
stop_undefined: mov r11, #0x04
                swi STOP
                b   .
on_swi:         mov r11, #0x08
                swi STOP
                b   .
stop_prefetch:  mov r11, #0x0C
                swi STOP
                b   .
stop_data:      mov r11, #0x10
                swi STOP
                b   .
stop_address:   mov r11, #0x14
                swi STOP
                b   .
on_irq:         mov r11, #0x18
                swi STOP
                b   .
on_fiq:         mov r11, #0x1C
                swi STOP
                b   .

@ Immediates, flags from MOVS and every condition on them.
        .org 0x1000
moves:  mov     r0, #1
        mov     r1, #0xFF000000
        movs    r2, #0                  @ Z
        movs    r3, #0x80000000         @ N, and C from the rotation
        movcs   r4, #7
        movne   r5, #9
        moveq   r6, #11
        movmi   r7, #13
        movvs   r8, #15
        movs    r9, #4                  @ rotation 0: C stays
        movhi   r10, #17
        movls   r10, #19
        movge   r12, #21
        movlt   r12, #23
        movgt   r13, #25
        movle   r13, #27
        .word   0xF3A0001D              @ movnv r0, #29: never
        swi     STOP
1:      b       1b

@ Forward and backward branches in the page, BL, and a branch into the next page.
        .org 0x1100
branches:
        b       1f
        mov     r0, #99                 @ skipped
1:      bl      sub
after:  mov     r2, #3
        movs    r3, #0
        bne     branches                @ not taken, backward
        b       next_page
sub:    mov     r1, #5
        b       after

        .org 0x2000
next_page:
        mov     r4, #4
        beq     2f                      @ taken, forward
        mov     r5, #1                  @ skipped
2:      mov     r6, #6
        swi     STOP
3:      b       3b

@ A loop that only a stop, the clock or an interrupt ends.
        .org 0x3000
loop:   mov     r0, #1
4:      b       4b

@ A SWI that is not claimed: the SWI exception.
        .org 0x4000
swis:   mov     r0, #1
        swi     0x11
        mov     r0, #2                  @ not reached

@ A word without a translation yet, inside a translated block.
        .org 0x5000
mixed:  mov     r0, #1
        add     r1, r0, #2              @ interpreted
        mov     r2, #3
        swi     STOP
5:      b       5b
