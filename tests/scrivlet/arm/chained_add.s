@ 1 MB of ADD R0, R0, #1 after an ADR: one long chain of candidate links.
        .text
        .global _start
_start:
        adr     r0, _start
        .rept   262143
        add     r0, r0, #1
        .endr
