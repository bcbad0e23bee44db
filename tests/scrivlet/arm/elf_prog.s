@ A tiny ARM program for the ELF loader tests.
        .text
        .global _start
_start:
        mov     r0, #1
        swi     0x11
