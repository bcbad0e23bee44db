@ Straight-line code: 40 instructions that change nothing but r0-r2, then the stop.
        .text
        .global _start
_start:
        mov     r0, #0
        .rept   38
        add     r0, r0, #1
        .endr
        mov     r1, r0
        swi     0xDEAD
        b       .
