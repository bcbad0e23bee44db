@ Instruction pairs for the cycle model and the register value model.
        .fpu    fpa
        .text
        .global _start
_start:
ldr_0:  ldr     r0, [r1]
ldr_0u: add     r2, r0, #1              @ uses the loaded value at once
        mov     pc, r14
ldr_1:  ldr     r0, [r1]
        mov     r3, #0
ldr_1u: add     r2, r0, #1              @ one instruction between
        mov     pc, r14
ldr_2:  ldr     r0, [r1]
        mov     r3, #0
        mov     r4, #0
ldr_2u: add     r2, r0, #1              @ two instructions between
        mov     pc, r14
mul_1:  mul     r0, r1, r2
mul_1u: mov     r3, r0
        mov     pc, r14
shreg:  ldr     r3, [r1]
shreg_u:
        add     r0, r1, r2, lsl r3      @ R3 is the shift register
        mov     pc, r14
clz_0:  mov     r1, #0
        clz     r0, r1
        mov     pc, r14
clz_1:  mov     r1, #1
        clz     r0, r1
        mov     pc, r14
shifts: mov     r1, #0x80000000
        mov     r2, #40
        mov     r3, r1, asr #32         @ every bit a copy of bit 31
        mov     r4, r1, lsr #32         @ 0
        mov     r5, r1, lsl r2          @ by 40: 0
        mov     r6, r1, asr r2          @ by 40: all ones
        mov     r7, r1, ror r2          @ by 40: by 8
        mov     r8, r1, rrx             @ needs C: unknown
        mov     pc, r14
swpb:   adr     r1, sem1
        swpb    r0, r2, [r1]
        mov     pc, r14
swp:    adr     r1, sem2
        swp     r0, r2, [r1]
        mov     pc, r14
lfm:    adr     r13, fparea
        lfm     f0, 4, [r13]
        mov     pc, r14
        .word   0
sem1:   .word   0
        .word   0
sem2:   .word   0
        .word   0
fparea: .space  48
after_fp:
        .word   0
        .word   0
