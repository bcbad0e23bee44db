@ Self-modifying code: stores that rewrite instructions which are about to run, on the
@ store's own page, on another page and across a page boundary. Every rewritten word
@ lies at least three words past the store that rewrites it in straight-line code, so
@ the instructions already in the processor's pipeline are never the rewritten ones.
@ Case k starts at the address in the word at 0x80 + 4k; each ends with swi STOP.
        .equ STOP, 0xDEAD

        .org 0x0
        .rept 32
        swi     STOP
        .endr

        .org 0x80
        .word   same_page, other_page, back_to_caller, across, straight, block, byte, later_pass

@ A loop that rewrites an instruction of its own body on the third pass: the passes
@ from then on must run the new instruction.
        .org 0x1000
same_page:
        mov     r0, #0
        mov     r1, #0
        adr     r2, 2f
        ldr     r3, 3f
1:      add     r0, r0, #1
        cmp     r0, #3
        streq   r3, [r2]
        mov     r4, r4
        mov     r4, r4
        mov     r4, r4
2:      add     r1, r1, #1
        cmp     r0, #6
        blt     1b
        swi     STOP
        b       .
3:      add     r1, r1, #16

@ A loop that calls a routine on another page and rewrites it on the third pass.
        .org 0x1100
other_page:
        mov     r0, #0
        mov     r1, #0
        ldr     r2, 3f
        ldr     r3, 2f
1:      add     r0, r0, #1
        bl      routine
        cmp     r0, #3
        streq   r3, [r2]
        cmp     r0, #6
        blt     1b
        swi     STOP
        b       .
2:      add     r1, r1, #32
3:      .word   routine

@ A routine on another page that rewrites the instruction its caller runs after the
@ return: the first pass rewrites it with itself (and runs it, so it is translated), the
@ second with a new instruction.
        .org 0x1200
back_to_caller:
        mov     r0, #0
        mov     r1, #0
        adr     r2, 1f
        ldr     r3, 1f
3:      bl      rewrite_caller
1:      add     r1, r1, #1
        add     r1, r1, #2
        ldr     r3, 2f
        add     r0, r0, #1
        cmp     r0, #2
        blt     3b
        swi     STOP
        b       .
2:      add     r1, r1, #64

@ A loop whose body runs from the end of one page into the next; the store on the first
@ page rewrites a word at the start of the second.
        .org 0x1FB0
across:
        mov     r0, #0
        mov     r1, #0
        ldr     r2, 3f
        ldr     r3, 2f
1:      add     r0, r0, #1
        cmp     r0, #3
        streq   r3, [r2]
        .rept 12
        mov     r4, r4
        .endr
        add     r1, r1, #1
        .org 0x2000
        add     r1, r1, #2
        add     r1, r1, #4
        cmp     r0, #6
        blt     1b
        swi     STOP
        b       .
2:      add     r1, r1, #128
3:      .word   0x2004

@ Straight-line code that rewrites a word three instructions on.
        .org 0x2100
straight:
        mov     r5, #0
        adr     r2, 1f
        ldr     r3, 2f
        str     r3, [r2]
        mov     r4, r4
        mov     r4, r4
1:      mov     r5, #1
        swi     STOP
        b       .
2:      mov     r5, #2

@ A block store that rewrites two instructions ahead.
        .org 0x2200
block:
        mov     r5, #0
        mov     r6, #0
        adr     r2, 1f
        ldr     r3, 2f
        ldr     r4, 3f
        stmia   r2, {r3, r4}
        mov     r7, r7
        mov     r7, r7
1:      mov     r5, #1
        mov     r6, #1
        swi     STOP
        b       .
2:      mov     r5, #2
3:      mov     r6, #2

@ A byte store that rewrites the immediate of an instruction ahead.
        .org 0x2300
byte:
        mov     r5, #0
        adr     r2, 1f
        mov     r3, #0x55
        strb    r3, [r2]
        mov     r4, r4
        mov     r4, r4
1:      add     r5, r5, #1
        swi     STOP
        b       .

@ A loop that rewrites, on its last pass, the instruction that runs after it: code
@ already run through (translated) is rewritten far ahead of its next use.
        .org 0x2400
later_pass:
        mov     r0, #0
        mov     r5, #0
        adr     r2, 2f
        ldr     r3, 3f
1:      add     r0, r0, #1
        cmp     r0, #4
        streq   r3, [r2]
        mov     r4, r4
        blt     1b
2:      mov     r5, #1
        swi     STOP
        b       .
3:      mov     r5, #3

@ The routine of other_page.
        .org 0x3000
routine:
        add     r1, r1, #1
        mov     pc, lr

@ The routine of back_to_caller: r2 = the word to rewrite, r3 = the new word.
        .org 0x3100
rewrite_caller:
        str     r3, [r2]
        mov     pc, lr
