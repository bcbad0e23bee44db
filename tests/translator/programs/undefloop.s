@ A loop with no backward branch, through exception entry: an undefined instruction at
@ 0x100 whose handler (the vector at 0x04) branches forward to it again. The caches are
@ switched on first, so that every translating processor translates it: coprocessor 15
@ register 1 bits 2 and 12 on the ARM7 and StrongARM, register 2 bit 0 on the ARM3 (the
@ other register is harmless on each: a flush on the ARM3, the table base with the MMU
@ off on the others). The ARM2 has no coprocessor 15: its first MCR is itself undefined
@ and enters the loop.
        .text
        .global _start
_start:
        b       setup                   @ 0x00 reset
        b       undefined               @ 0x04 undefined instruction
        .org    0x20                    @ the other vectors are left to the caller
setup:
        ldr     r0, =0x1004
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #1
        mcr     p15, 0, r0, c2, c0, 0
        b       undefined
        .ltorg

        .org    0x100
undefined:
        udf     #0
