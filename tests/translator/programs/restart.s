@ A program for every processor class, run twice on one machine with a restart between:
@ the caches switched on first as undefloop.s does them, so that every translating
@ processor translates what follows (coprocessor 15 register 1 bits 2 and 12 on the ARM7
@ and StrongARM, register 2 bit 0 on the ARM3; the other register is harmless on each,
@ and the ARM2, which has no coprocessor 15, skips both through its undefined-instruction
@ vector); then armrun26.s's work: a sum, a byte buffer and a block transfer, and SWI 0x11.
        .text
        .global _start
_start:
        b       setup                   @ 0x00 reset
        movs    pc, r14                 @ 0x04 undefined instruction: on to the next one
        .org    0x20
setup:
        ldr     r0, =0x1004
        mcr     p15, 0, r0, c1, c0, 0
        mov     r0, #1
        mcr     p15, 0, r0, c2, c0, 0
        mov     r0, #0
        mov     r1, #100
sum:    add     r0, r0, r1              @ r0 = 100 + 99 + ... + 1
        subs    r1, r1, #1
        bne     sum
        ldr     r2, =0x10000
        mov     r3, #0
fill:   strb    r3, [r2, r3]            @ bytes 0, 1, ..., 255
        add     r3, r3, #1
        cmp     r3, #256
        blt     fill
        ldmia   r2, {r4-r7}
        stmia   r2!, {r0, r1}
        swi     0x11
        b       .
        .ltorg
