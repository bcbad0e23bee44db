@ A 32-bit AIF image with a read-write area and self-relocation code.
        .text
        .global _start
_start:
        mov     r0, r0                  @ no decompression
        bl      reloc                   @ self-relocation
        bl      zinit                   @ zero initialisation
        bl      entry
        swi     0x11                    @ OS_Exit
        .word   rw - _start             @ read-only size
        .word   rw_end - rw             @ read-write size
        .word   0                       @ debug size
        .word   0                       @ zero-initialised size
        .word   0                       @ debug type
        .word   _start                  @ image base
        .word   0                       @ workspace
        .word   32                      @ address mode
        .word   0                       @ data base
        .word   0                       @ reserved
        .word   0                       @ reserved
        mov     r0, r0                  @ debug initialisation: none
zinit:
        mov     pc, lr
        .space  0x80 - 0x48
entry:
        ldr     r0, =rw
        ldr     r0, [r0]
        swi     0x11
reloc:
        mov     pc, lr
        .ltorg
rw:
        .word   0x12345678
rw_code:
        mov     r0, r0                  @ decodes, so it is left to the trace
        .word   0xFFFFFFFF
rw_end:
