@ A long multiply encoding, which these cores execute as ADD with a register shift:
@ r0 = r1 + (r2 << r3).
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
        case    umull r0, r1, r2, r3
