@ Pages that stretch the page compiler: code that needs many codelets, an entry on the
@ last word of a page, and a block that runs on into words already translated.
        .equ STOP, 0xDEAD

        .org 0x0
        .rept 8
        swi     STOP
        .endr

@ 1022 conditional immediates and a stop: far more code than one codelet holds.
        .org 0x1000
long_page:
        .rept 511
        movs    r0, #0x80000000
        movmi   r1, #3
        .endr
        swi     STOP
1:      b       1b

@ The last word of a page, then the next page.
        .org 0x2FFC
last_word:
        mov     r0, #7
        mov     r1, #8
        swi     STOP
2:      b       2b

@ A backward branch into the middle of an earlier block, and a block that runs into it.
        .org 0x4000
reentry:
        mov     r0, #1
middle: mov     r1, #2
        movs    r2, #0
        beq     3f
        b       middle
3:      swi     STOP
4:      b       4b
