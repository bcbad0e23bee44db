@ Code that runs up to refused pages (the test refuses 0x1000-0x1FFF and
@ 0x3000-0x3FFF).
        .text
        .global _start
_start:
        .org    0x0C
        swi     0xDEAD                          @ the prefetch-abort vector
        b       .
        .org    0x200
escape:
        swi     0xDEAD
        b       .
        .org    0x300
        b       0xFFC                           @ a refill whose second word is refused
        .org    0x400
        b       0x1000                          @ a refill whose first word is refused
        .org    0xFE8
        mov     r0, #0                          @ 0xFE8
        mov     r1, #1
        mov     r2, #2
        mov     r3, #3
        mov     r4, #4                          @ 0xFF8: executes while 0x1000 is fetched
        mov     r5, #5                          @ 0xFFC
        .org    0x2FF0
        mov     r0, #0x10                       @ 0x2FF0
        mov     r4, #4
        mov     r5, #5
        b       escape                          @ 0x2FFC: taken before 0x3000 executes
