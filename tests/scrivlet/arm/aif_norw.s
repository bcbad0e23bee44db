@ A 26-bit AIF image without a read-write area: nothing in it is read-write.
        .text
        .global _start
_start:
        mov     r0, r0
        mov     r0, r0
        mov     r0, r0
        bl      entry
        swi     0x11
        .word   end - _start            @ read-only size
        .word   0                       @ read-write size
        .word   0, 0, 0
        .word   _start
        .word   0
        .word   26                      @ address mode
        .word   0, 0, 0
        mov     r0, r0
        mov     pc, lr
        .space  0x80 - 0x48
entry:
        mov     r0, #0
        swi     0x11
data:
        .word   0xFFFFFFFF, 0
end:
