@ A compressed raw image: a branch to the unpacker, and the "rcc " mark near the end.
        .text
        .global _start
_start:
        b       unpack
        .word   0xCAFEF00D              @ packed data
unpack:
        mov     pc, lr
        .ascii  "rcc "
        .word   0
