@ 4 MB of calls, each to the next word: far deeper than the tracer nests paths.
        .text
        .global _start
_start:
        .rept   1048576
        bl      .+4
        .endr
