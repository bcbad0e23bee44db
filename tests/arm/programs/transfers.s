@ Single and block transfer snippets for the transfer tests. The vectors branch to
@ handlers that stop the run at 0x40 + 8 x vector; each snippet sits at
@ 0x1000 + 0x20 x k and stops with its own SWI right after its instructions.
        .text
        .global _start
_start:
        .set    n, 0
        .rept   8
        b       0x40 + 8 * n
        .set    n, n + 1
        .endr

        .org    0x40
        .rept   8
        swi     0xDEAD
        b       .
        .endr

        .macro  snippet k
        .org    0x1000 + 0x20 * \k
        .endm
        .macro  stop
        swi     0xDEAD
        b       .
        .endm

        snippet 0
        ldr     r0, [r1]
        stop
        snippet 1
        ldrb    r0, [r1]
        stop
        snippet 2
        str     r0, [r1]
        stop
        snippet 3
        str     r15, [r1]
        stop
        snippet 4
        strb    r0, [r1, #3]
        stop
        snippet 5
        ldr     r1, [r1, #4]!
        stop
        snippet 6
        str     r1, [r1], #4
        stop
        snippet 7
        ldr     r0, [r1], #4
        stop
        snippet 8
        ldr     r0, [r1, #4]!
        stop
        snippet 9
        ldrt    r0, [r1]
        ldr     r2, [r3]
        stop
        snippet 10
        ldr     r0, [r1, r2]            @ the test sets bit 4
        stop
        snippet 11
        swp     r0, r2, [r1]
        stop
        snippet 12
        swpb    r0, r2, [r1]
        stop
        snippet 13
        ldr     r15, [r1]
        stop
        snippet 14
        stc     p5, c1, [r1, #8]
        stop
        snippet 15
        stc     p5, c1, [r1, #8]!
        stop
        snippet 16
        stc     p5, c1, [r1], #8
        stop
        snippet 17
        stc     p5, c1, [r1], {2}
        stop
        snippet 18
        ldc     p5, c1, [r1, #8]!
        stop
        snippet 19
        ldc     p6, c1, [r1], #8
        stop
        snippet 20
        ldc     p5, c15, [r1, #8]!
        stop
        snippet 21
        ldr     r0, [r1, r2, lsl #2]!
        stop
        snippet 22
        strt    r0, [r1]
        stop
        snippet 23
        ldrb    r0, [r1], -r2
        stop

        snippet 32
        stmia   r0!, {r0, r1}
        stop
        snippet 33
        stmia   r1!, {r0, r1}
        stop
        snippet 34
        ldmia   r0!, {r0, r1}
        stop
        snippet 35
        stmia   r0!, {r1}               @ the test clears the list
        stop
        snippet 36
        stmdb   r13!, {r0-r3}
        stop
        snippet 37
        ldmia   r0, {r1-r4}
        stop
        snippet 38
        ldmia   r0, {r15}
        stop
        snippet 39
        ldmfd   r13!, {r0, r15}^
        stop
        snippet 40
        stmia   r13, {r13, r14}^
        stop
        snippet 41
        stmdb   r13!, {r0}^
        stop
        snippet 42
        stmia   r0, {r0-r3}
        stop
        snippet 43
        stmia   r0!, {r1, r15}
        stop
        snippet 44
        ldmia   r0!, {r1, r2}
        stop
        snippet 45
        ldmia   r0, {r13, r14}^
        stop
        snippet 46
        stmib   r0!, {r1, r2}
        stop
        snippet 47
        stmda   r0!, {r1, r2}
        stop
        snippet 48
        ldmdb   r0!, {r1, r2}
        stop
        snippet 49
        ldmia   r0!, {r1, r2}^
        stop

        snippet 60                      @ where loaded program counters land
        stop
