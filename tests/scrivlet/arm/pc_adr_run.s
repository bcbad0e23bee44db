@ A run of SUB PC, PC, #4: each is an ADR of the next word and continues the ADR chain of
@ every word before it. 40 words longer than the chain the listing folds.
        .text
        .global _start
_start:
        .rept   296
        sub     pc, pc, #4
        .endr
