@ A module whose service call handler is a RISC OS 4 one without a table, and whose SWI
@ decoding table runs into a byte that is not text.
        .text
        .global _start
_start:
        .word   0, 0, 0
        .word   service                 @ service call handler
        .word   title, title, 0
        .word   0x4C600                 @ SWI chunk base
        .word   0                       @ SWI handler
        .word   swi_table               @ SWI decoding table
        .word   0, 0, 0
title:
        .asciz  "Old"
swi_table:
        .asciz  "Old"
        .ascii  "Bad"
        .byte   1, 2, 0
        .align  2
        .word   0                       @ no service table
service:
        mov     r0, r0
        mov     pc, lr
