@ An image whose only word is a return.
        .text
        .global _start
_start: mov     pc, r14
