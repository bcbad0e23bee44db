@ An AIF header whose first word calls a decompressor.
        .text
        .global _start
_start:
        bl      unpack
        mov     r0, r0
        mov     r0, r0
        bl      entry
        swi     0x11
        .word   end - _start, 0, 0, 0, 0
        .word   _start                  @ image base
        .word   0, 26, 0, 0, 0
        .space  0x80 - 0x40
entry:
        swi     0x11
unpack:
        mov     pc, lr
        .word   0x12345678              @ packed data
end:
