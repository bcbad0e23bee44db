@ The barrel shifter: r0 = r1 shifted, by r2 or by an immediate amount, with and
@ without S; then the rotated immediates.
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
        @ 0-3: shift by register, S
        case    movs r0, r1, lsl r2
        case    movs r0, r1, lsr r2
        case    movs r0, r1, asr r2
        case    movs r0, r1, ror r2
        @ 4-15: shift by immediate, S
        case    movs r0, r1
        case    movs r0, r1, lsl #1
        case    movs r0, r1, lsl #31
        case    movs r0, r1, lsr #1
        case    movs r0, r1, lsr #31
        case    movs r0, r1, lsr #32
        case    movs r0, r1, asr #1
        case    movs r0, r1, asr #31
        case    movs r0, r1, asr #32
        case    movs r0, r1, ror #1
        case    movs r0, r1, ror #31
        case    movs r0, r1, rrx
        @ 16-18: rotated immediates, S
        case    movs r0, #0xFF
        case    movs r0, #0xFF000000
        case    movs r0, #0x3FC
        @ 19-37: the same without S
        case    mov r0, r1, lsl r2
        case    mov r0, r1, lsr r2
        case    mov r0, r1, asr r2
        case    mov r0, r1, ror r2
        case    mov r0, r1
        case    mov r0, r1, lsl #1
        case    mov r0, r1, lsl #31
        case    mov r0, r1, lsr #1
        case    mov r0, r1, lsr #31
        case    mov r0, r1, lsr #32
        case    mov r0, r1, asr #1
        case    mov r0, r1, asr #31
        case    mov r0, r1, asr #32
        case    mov r0, r1, ror #1
        case    mov r0, r1, ror #31
        case    mov r0, r1, rrx
        case    mov r0, #0xFF
        case    mov r0, #0xFF000000
        case    mov r0, #0x3FC
