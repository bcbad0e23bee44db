@ A small relocatable module for the listing tests: the header, title and help strings,
@ initialisation, finalisation and a service call handler.
        .text
        .global _start
_start:
        .word   0                       @ start
        .word   init                    @ initialisation
        .word   final                   @ finalisation
        .word   service                 @ service call handler
        .word   title                   @ title
        .word   help                    @ help
        .word   0                       @ command table
title:
        .asciz  "Demo"
help:
        .asciz  "Demo\t1.00 (17 Dec 2026)"
        .align  2
init:
        stmfd   sp!, {lr}
        mov     r0, #0
        swi     0x20000 + 0x1E          @ XOS_Module
        ldmfd   sp!, {pc}
final:
        mov     pc, lr
service:
        teq     r1, #0x27
        movne   pc, lr
        mov     r0, #1
        mov     pc, lr
