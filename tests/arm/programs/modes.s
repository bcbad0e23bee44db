@ Mode changes with the 26-bit PSR-writing compare.
@ Each case is three words: the instruction under test, the stop SWI and a branch to
@ itself, so case k starts at 12 * k.
        .macro  case insn:vararg
        \insn
        swi     0xDEAD
        b       .
        .endm
        .text
        .global _start
_start:
        @ 0: SVC26 -> FIQ26, write the FIQ registers, back to SVC26
        teqp    pc, #0x0C000001
        mov     r8, #0x81
        mov     r9, #0x82
        mov     r10, #0x83
        mov     r11, #0x84
        mov     r12, #0x85
        mov     r13, #0x86
        mov     r14, #0x87
        teqp    pc, #0x0C000003
        swi     0xDEAD
        b       .
        .org    0x100
        @ 0x100: SVC26 -> IRQ26 -> USR26
        teqp    pc, #0x0C000002
        mov     r13, #0x92
        mov     r14, #0x93
        teqp    pc, #0
        mov     r13, #0xA2
        teqp    pc, #0x0C000003         @ ignored in user mode but for the flags
        swi     0xDEAD
        b       .
