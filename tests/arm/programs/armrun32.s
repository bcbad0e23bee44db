@ The armrun program in SVC32: the ARM7 switches itself to 32-bit program and data and
@ to supervisor 32 first, then runs the same work as armrun26.s.
        .text
        .global _start
_start:
        mov     r8, #0x70               @ 32-bit program and data, late aborts
        mcr     p15, 0, r8, c1, c0, 0
        mrs     r8, cpsr
        orr     r8, r8, #0x10           @ SVC26 -> SVC32
        msr     cpsr_c, r8
        mov     r0, #0
        mov     r1, #100
sum:    add     r0, r0, r1
        subs    r1, r1, #1
        bne     sum
        ldr     r2, =0x10000
        mov     r3, #0
fill:   strb    r3, [r2, r3]
        add     r3, r3, #1
        cmp     r3, #256
        blt     fill
        ldmia   r2, {r4-r7}
        stmia   r2!, {r0, r1}
        swi     0x11
        mov     r0, #0
        b       .
        .ltorg
