@ A plain AIF executable: header, then a program that exits.
        .text
        .global _start
_start:
        mov     r0, r0                  @ no decompression
        mov     r0, r0                  @ no self-relocation
        mov     r0, r0                  @ no zero initialisation
        bl      entry
        swi     0x11                    @ OS_Exit
        .word   end - _start            @ read-only size
        .word   0                       @ read-write size
        .word   0                       @ debug size
        .word   0                       @ zero-initialised size
        .word   0                       @ debug type
        .word   _start                  @ image base
        .word   0                       @ workspace
        .word   26                      @ address mode
        .word   0                       @ data base
        .word   0                       @ reserved
        .word   0                       @ reserved
        mov     r0, r0                  @ debug initialisation: none
        mov     pc, lr                  @ zero initialisation: nothing to clear
        .space  0x80 - 0x48
entry:
        mov     r0, #0
        swi     0x11
end:
