@ ELF symbols: two functions, one of them called, and a function whose name begins with "$"
@ (as mapping symbols do), which is not taken for one.
        .text
        .global _start
        .type   _start, %function
_start:
        bl      helper
        swi     0x11
        .global helper
        .type   helper, %function
helper:
        mov     r0, #0
        mov     pc, lr
        .type   "$dollar", %function
"$dollar":
        mov     r0, #1
        mov     pc, lr
        .data
        .global table
table:
        .word   1, 2
