@ 1 MB of calls, each to the next word.
        .text
        .global _start
_start:
        .rept   262144
        bl      .+4
        .endr
