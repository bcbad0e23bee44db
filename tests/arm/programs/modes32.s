@ Mode changes with MSR, and the hand-over between the ARM7's 26- and 32-bit cores.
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
        @ 0: SVC32 -> FIQ32, write the FIQ registers, back to SVC32
        msr     cpsr_c, #0xD1
        mov     r8, #0x81
        mov     r9, #0x82
        mov     r10, #0x83
        mov     r11, #0x84
        mov     r12, #0x85
        mov     r13, #0x86
        mov     r14, #0x87
        msr     cpsr_c, #0xD3
        swi     0xDEAD
        b       .
        .org    0x100
        @ 0x100: SVC26 -> SVC32 -> SVC26, counting in r0 on each core
        mov     r0, #1
        msr     cpsr_c, #0xD3
        add     r0, r0, #1
        mrs     r1, cpsr
        msr     cpsr_c, #0xC3
        add     r0, r0, #1
        swi     0xDEAD
        b       .
        .org    0x200
        @ 0x200: MRS and MSR cases
        case    mrs r0, cpsr                    @ 0x200 + 12k, k = 0
        case    mrs r0, spsr                    @ 1
        case    msr cpsr_c, r1                  @ 2
        case    msr cpsr_f, r1                  @ 3
        case    msr cpsr_fc, r1                 @ 4
        case    msr spsr_fc, r1                 @ 5
        case    msr cpsr_f, #0x50000000         @ 6
        case    msr spsr_c, #0x1F               @ 7
