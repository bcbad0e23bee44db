@ The translator's first slice as a loop: immediates, a condition and a backward
@ branch, forever.
        .text
        .global _start
_start:
        mov     r0, #1
loop:
        mov     r1, #2
        movs    r2, #3
        movne   r3, #4
        moveq   r4, #5
        mov     r5, #0xFF000000
        b       loop
