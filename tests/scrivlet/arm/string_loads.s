@ 64K loads of one byte of a long string (MOV R0, #&100000, LDRB R1, [R0]), then, at
@ &100000, two megabytes of text and its terminator.
        .text
        .global _start
_start:
        .rept   65536
        mov     r0, #0x100000
        ldrb    r1, [r0]
        .endr
        .org    _start + 0x100000 - 0x8000
text:
        .fill   2097152, 1, 0x41
        .byte   0
