@ Programs for the processor component tests. The vectors branch to handlers that stop
@ the run at 0x40 + 8 x vector.
@ 0x1000 + 0x10 x n: MCR to register n of coprocessor 15 from R1, then the stop.
@ 0x1200 + 0x10 x n: MRC from register n into R2, then the stop.
@ 0x1400: MRC from register 0 with other opcode and CRm fields.
@ 0x2000: counts in R0, one instruction at a time.
@ 0x3000: SVC26 -> SVC32 -> SVC26 through MSR, reading the status on the way.
@ 0x3100: builds a section table, turns the MMU on with 32-bit program and data, loads
@         through it and then from an unmapped section.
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

        .org    0x1000
        .irp    reg, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
        mcr     p15, 0, r1, c\reg, c0, 0
        swi     0xDEAD
        b       .
        nop
        .endr

        .org    0x1200
        .irp    reg, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
        mrc     p15, 0, r2, c\reg, c0, 0
        swi     0xDEAD
        b       .
        nop
        .endr

        .org    0x1400
        mrc     p15, 7, r2, c0, c5, 3
        swi     0xDEAD
        b       .

        .org    0x2000
        mov     r0, #0
        .rept   100
        add     r0, r0, #1
        .endr
        swi     0xDEAD
        b       .

        .org    0x3000
        mov     r0, #1
        mrs     r1, cpsr
        orr     r1, r1, #0x10           @ SVC26 -> SVC32
        msr     cpsr_c, r1
        add     r0, r0, #1
        mov     r4, pc                  @ 32-bit core: the address alone
        mrs     r2, cpsr
        bic     r1, r1, #0x10           @ back to SVC26
        msr     cpsr_c, r1
        add     r0, r0, #1
        mov     r5, pc                  @ 26-bit core: with the status bits
        mrs     r3, cpsr
        swi     0xDEAD
        b       .

        .org    0x3100
        ldr     r4, =0x4000             @ translation table
        ldr     r5, =0xC02              @ section 0: physical 0, domain 0, AP 3
        str     r5, [r4]
        mov     r5, #0
        str     r5, [r4, #4]            @ section 1: a fault
        mcr     p15, 0, r4, c2, c0, 0   @ translation table base
        mov     r6, #1                  @ domain 0: client
        mcr     p15, 0, r6, c3, c0, 0
        mov     r7, #0x31               @ MMU on, 32-bit program and data
        mcr     p15, 0, r7, c1, c0, 0
        ldr     r0, [r9]                @ through section 0
        ldr     r1, [r8]                @ section 1: data abort
        swi     0xDEAD
        b       .
        .ltorg
