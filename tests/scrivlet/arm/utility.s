@ A transient utility with its header.
        .text
        .global _start
_start:
        b       entry
        .word   0x79766748, 0x216C6776  @ the signature
        .word   end - _start            @ read-only size
        .word   0                       @ read-write size
        .word   32                      @ flags: 32-bit code
entry:
        mov     pc, lr
end:
