@ A shared ARM ELF file laid out by hand whose header is 64 bytes long (e_ehsize 64, as
@ some RISC OS toolchains write it): 12 bytes of header tail, then four program headers,
@ a little code and a dynamic section. Linked at 0, so every address is its file offset.
        .text
elf:
        .byte   0x7F, 'E', 'L', 'F', 1, 1, 1, 0   @ ident: ELF32, little-endian, version 1
        .byte   0, 0, 0, 0, 0, 0, 0, 0
        .hword  3, 40                   @ e_type DYN, e_machine ARM
        .word   1                       @ e_version
        .word   entry - elf             @ e_entry
        .word   phdrs - elf             @ e_phoff
        .word   0                       @ e_shoff: no section headers
        .word   0x05000000              @ e_flags: ABI 5
        .hword  header_end - elf, 32    @ e_ehsize, e_phentsize
        .hword  4, 40                   @ e_phnum, e_shentsize
        .hword  0, 0                    @ e_shnum, e_shstrndx
        .word   0, 0, 0                 @ the header's tail past the standard 52 bytes
header_end:

phdrs:
        .word   6, phdrs - elf, phdrs - elf, phdrs - elf, phdrs_end - phdrs, phdrs_end - phdrs, 4, 4
        .word   1, 0, 0, 0, data - elf, data - elf, 5, 0x8000
        .word   1, data - elf, data - elf, data - elf, end - data, end - data, 6, 0x8000
        .word   2, dynamic - elf, dynamic - elf, dynamic - elf, end - dynamic, end - dynamic, 6, 4
phdrs_end:

entry:
        mov     r0, #0
        mov     pc, lr

data:
dynamic:
        .word   0, 0                    @ DT_NULL
end:
