@ Instructions that enter exceptions, and coprocessor register operations.
        .text
        .global _start
_start:
        .org    0x100
        swi     0x11                            @ 0x100
        mcr     p7, 0, r0, c0, c0, 0            @ 0x104: nothing attached as 7
        cdp     p5, 1, c2, c3, c4, 5            @ 0x108
        mrc     p5, 0, r3, c1, c2, 3            @ 0x10C
        mrc     p5, 0, pc, c1, c2, 3            @ 0x110: only the flags
        mcr     p5, 0, pc, c1, c2, 3            @ 0x114
        mcr     p5, 0, r4, c1, c2, 3            @ 0x118
        .org    0x200
claimed:
        mov     r0, #1
        swi     0x11
        add     r0, r0, #1
        swi     0xDEAD
        b       .
