@ A loop with no backward branch on a 26-bit processor, through the wrap of the address
@ space: a branch forward from 0x04 to 0x2000000, and there a branch forward to 0x4000000,
@ which is 0 again. Needs RAM at 0x2000000 (one page is enough). The first pass copies
@ the far branch into place and turns the word at 0 into a no-op.
        .text
        .global _start
_start:
        b       setup                   @ 0x00: a no-op after the first pass
        b       _start + 0x2000000      @ 0x04
        .org    0x20                    @ the other vectors are left to the caller
setup:
        mov     r0, #0x2000000
        ldr     r1, far
        str     r1, [r0]                @ 0x2000000: b 0x4000000
        mov     r0, #0
        ldr     r1, no_op
        str     r1, [r0]
        b       _start + 4

far:    b       far + 0x2000000
no_op:  mov     r0, r0
