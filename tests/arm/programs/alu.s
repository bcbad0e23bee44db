@ Data processing: r0 = r1 <op> r2 (compares set only the flags).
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
        case    adds r0, r1, r2         @ 0
        case    subs r0, r1, r2         @ 1
        case    adcs r0, r1, r2         @ 2
        case    sbcs r0, r1, r2         @ 3
        case    rsbs r0, r1, r2         @ 4
        case    rscs r0, r1, r2         @ 5
        case    cmp r1, r2              @ 6
        case    cmn r1, r2              @ 7
        case    ands r0, r1, r2         @ 8
        case    bics r0, r1, r2         @ 9
        case    eors r0, r1, r2         @ 10
        case    orrs r0, r1, r2         @ 11
        case    mvns r0, r2             @ 12
        case    tst r1, r2              @ 13
        case    teq r1, r2              @ 14
        case    add r0, r1, r2          @ 15
        case    adds r0, r1, r2, lsl #1 @ 16: the shifter carry never reaches ADDS
        case    adc r0, r1, r2          @ 17
        case    sbc r0, r1, r2          @ 18
        case    rsc r0, r1, r2          @ 19
        case    bic r0, r1, r2          @ 20
        case    mvn r0, r2              @ 21
        case    mul r0, r1, r2          @ 22
        case    mla r0, r1, r2, r3      @ 23
        case    muls r0, r1, r2         @ 24
        case    mul r0, r0, r2          @ 25: Rd = Rm gives 0
        case    muls r0, r0, r2         @ 26
        case    mlas r0, r1, r2, r3     @ 27
