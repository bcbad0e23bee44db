@ R15 as an operand and as a destination.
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
        case    add r0, pc, #0                  @ 0: address + 8
        case    add r0, pc, r1, lsl r2          @ 1: + 12 with a register shift
        case    mov r0, pc                      @ 2: the status word in 26-bit cores
        case    mov r0, pc, lsl r2              @ 3: ... + 4
        case    mov pc, r0                      @ 4
        case    movs pc, lr                     @ 5
        case    teqp pc, #0x0C000003            @ 6
        case    cmpp r1, r2                     @ 7
        case    tstp r1, r2                     @ 8
        case    b . - 0x100                     @ 9: below address 0
        case    bl . + 0x100                    @ 10
