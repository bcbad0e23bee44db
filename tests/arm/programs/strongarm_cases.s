@ Small cases for the StrongARM core tests. The vectors stop the run (the tests look at
@ where it stopped and in which mode); the table at 0x20 gives each case's entry, in the
@ order of the SaCase enum in StrongArmTest.cpp. Every case ends with the stop SWI.
        .text
        .global _start
        .equ    STOP, 0xDEAD
_start:
        .rept   8
        swi     STOP                    @ reset ... FIQ vectors
        .endr

        .word   nv_steps                @ 0
        .word   branch_ahead            @ 1
        .word   load_word               @ 2
        .word   straight_into_gap       @ 3
        .word   branch_to_gap           @ 4
        .word   unmask_by_msr           @ 5
        .word   width_handover          @ 6
        .word   swi_call                @ 7
        .word   return_to_26            @ 8
        .word   load_half               @ 9
        .word   load_signed_half        @ 10
        .word   load_signed_byte        @ 11
        .word   store_signed_forms      @ 12
        .word   long_multiplies         @ 13
        .word   mrc_to_pc               @ 14
        .word   coprocessor_transfers   @ 15
        .word   stm_user                @ 16
        .word   ldm_user                @ 17
        .word   ldm_user_pc             @ 18
        .word   ldm_abort               @ 19
        .word   stm_abort               @ 20
        .word   ldrt_case               @ 21
        .word   store_pc                @ 22
        .word   load_pc                 @ 23
        .word   block_cases             @ 24
        .word   swap_cases              @ 25
        .word   psr_26                  @ 26
        .word   msr_cases               @ 27
        .word   bx_case                 @ 28
        .word   cp15_cases              @ 29
        .word   undefined_coprocessor   @ 30
        .word   mov_pc_26               @ 31
        .word   writeback_cases         @ 32
        .word   multiply_cases          @ 33
        .word   halfword_nothing        @ 34
        .word   irq_batch               @ 35
        .word   pc_base                 @ 36

@ 0: five instructions whose condition the test turns into NV
nv_steps:
        .rept   5
        mov     r0, #1
        .endr
        swi     STOP

@ 1: a taken branch; the word after it is never executed
branch_ahead:
        b       1f
        mov     r0, #1
1:      mov     r1, #2
        swi     STOP

@ 2: LDR r0, [r1] (r1 set by the test)
load_word:
        ldr     r0, [r1]
        swi     STOP

@ 3: runs off the end of the first megabyte (placed there by the test)
straight_into_gap:
        mov     r0, #1
        mov     r1, #2
        swi     STOP

@ 4: a branch to an unmapped address in r0
branch_to_gap:
        mov     pc, r0

@ 5: MSR clears I while an IRQ waits
unmask_by_msr:
        msr     cpsr_c, #0x13
        mov     r0, #1
        mov     r1, #2
        swi     STOP

@ 6: SVC32 -> SVC26 -> SVC32; R15 read as an operand in each
width_handover:
        msr     cpsr_c, #0xC3
        mov     r1, pc
        msr     cpsr_c, #0xD3
        mov     r2, pc
        swi     STOP

@ 7: a SWI the vectors take
swi_call:
        swi     0x10

@ 8: MOVS PC, LR from SVC32 into the 26-bit mode of the SPSR
return_to_26:
        movs    pc, lr
returned:
        mov     r1, pc
        swi     STOP

@ 9-11: halfword and signed loads at [r1]
load_half:
        ldrh    r0, [r1]
        swi     STOP
load_signed_half:
        ldrsh   r0, [r1]
        swi     STOP
load_signed_byte:
        ldrsb   r0, [r1]
        swi     STOP

@ 12: the store encodings of the signed forms (doubleword transfers on later cores)
store_signed_forms:
        .arch   armv5te
        ldrd    r0, [r2]
        .arch   armv4t
        swi     STOP

@ 13: long multiplies of r2 and r3 into r0, r1 and r4 (RdHi = RdLo)
long_multiplies:
        umull   r0, r1, r2, r3
        smull   r5, r6, r2, r3
        umlals  r7, r8, r2, r3
        mrs     r9, cpsr
        smull   r4, r10, r2, r3             @ the test makes RdHi r4 too
        swi     STOP

@ 14: MRC into R15 from the test coprocessor 3
mrc_to_pc:
        mrc     p3, 0, pc, c0, c0, 0
        mov     r0, #1
        swi     STOP

@ 15: LDC and STC through the test coprocessor, base r2 (the test picks one by offset)
coprocessor_transfers:
        ldc     p3, c1, [r2, #8]
        swi     STOP
        ldc     p3, c1, [r2, #-8]!
        swi     STOP
        ldc     p3, c1, [r2], #8
        swi     STOP
        ldc     p3, c1, [r2], {4}
        swi     STOP
        stc     p3, c1, [r2, #16]!
        swi     STOP

@ 16: STMDB R13!, {R0-R12, R14}^
stm_user:
        stmdb   r13!, {r0-r12, r14}^
        swi     STOP

@ 17: LDMIA R13, {R0-R14}^
ldm_user:
        ldmia   r13, {r0-r14}^
        swi     STOP

@ 18: LDMFD R13!, {R0, PC}^
ldm_user_pc:
        ldmfd   r13!, {r0, pc}^

@ 19: LDMIA R0!, {R1-R4} (aborts part-way when the test places r0)
ldm_abort:
        ldmia   r0!, {r1-r4}
        swi     STOP

@ 20: STMIA R0!, {R1-R4}
stm_abort:
        stmia   r0!, {r1-r4}
        swi     STOP

@ 21: LDRT r0, [r1]
ldrt_case:
        ldrt    r0, [r1]
        swi     STOP

@ 22: STR PC and STM with PC
store_pc:
        str     pc, [r1]
        stmia   r2, {r0, pc}
        swi     STOP

@ 23: LDR PC, [r1]
load_pc:
        ldr     pc, [r1]

@ 24: STM and LDM base rules
block_cases:
        stmia   r1!, {r1, r2}
        swi     STOP
        stmia   r1!, {r0, r1}
        swi     STOP
        ldmia   r1!, {r1, r2}
        swi     STOP
        ldmia   r1!, {r2}                   @ the test empties the list
        swi     STOP
        ldmdb   r1!, {r2, r3}
        swi     STOP
        stmib   r1, {r2, r3}
        swi     STOP
        stmda   r1!, {r2, r3}
        swi     STOP

@ 25: SWP on an unaligned address, SWPB with R15
swap_cases:
        swp     r0, r2, [r1]
        swi     STOP
        swpb    r0, r2, [r1]                @ the test makes Rm the PC
        swi     STOP

@ 26: the 26-bit status writes
psr_26:
        movs    pc, lr
        swi     STOP
        teqp    pc, #0
        mov     r0, pc
        swi     STOP
        mov     r0, pc
        add     r1, pc, #0
        bl      1f
1:      swi     STOP

@ 27: MSR and MRS forms
msr_cases:
        msr     cpsr_c, #0x10
        swi     STOP
        msr     cpsr_fc, r0
        mrs     r1, cpsr
        swi     STOP
        msr     cpsr_s, r0
        mrs     r1, cpsr
        swi     STOP
        msr     cpsr_c, #0x33
        mrs     r1, cpsr
        swi     STOP
        mrs     r0, cpsr
        swi     STOP

@ 28: BX to an odd address
bx_case:
        bx      r1

@ 29: coprocessor 15 from the guest
cp15_cases:
        mrc     p15, 0, r0, c0, c0, 0
        mrc     p15, 5, r0, c0, c7, 3
        mcr     p15, 0, r1, c1, c0, 0
        mrc     p15, 0, r2, c1, c0, 0
        mrc     p15, 0, r3, c4, c0, 0
        swi     STOP

@ 30: coprocessor instructions nobody accepts (the test picks one by offset)
undefined_coprocessor:
        cdp     p15, 0, c0, c0, c0, 0
        ldc     p15, c1, [r2]
        stc     p15, c1, [r2]
        mcr     p4, 0, r0, c0, c0, 0
        mrc     p4, 0, r0, c0, c0, 0
        ldc     p3, c1, [r2, #-8]!
        cdp     p3, 0, c0, c0, c0, 0

@ 31: LDR PC from a 26-bit mode
mov_pc_26:
        ldr     pc, [r1]

@ 32: single transfers with write-back onto their own destination or base
writeback_cases:
        ldr     r1, [r1], #4
        swi     STOP
        str     r1, [r1, #4]!
        swi     STOP
        ldr     r0, [r1, #4]!
        swi     STOP

@ 33: MUL and MLA edge cases
multiply_cases:
        .arch   armv4
        muls    r0, r0, r1
        mrs     r3, cpsr
        mla     r2, r2, r1, r4
        .arch   armv4t
        swi     STOP

@ 34: LDRH with P = 0 and W = 1 (the test sets W); nothing may change
halfword_nothing:
        ldrh    r0, [r1], #2
        swi     STOP

@ 35: a batch of 30 instructions while an IRQ is pending
irq_batch:
        .rept   30
        add     r0, r0, #1
        .endr
        swi     STOP

@ 36: LDM with R15 as the base: the two words after the SWI, or (26-bit, with status
@ bits set) an address at or above 64 MB
pc_base:
        ldmia   r2, {r0, r1}                @ the test makes the base the PC
        swi     STOP
        .word   0x600D0001
        .word   0x600D0002
