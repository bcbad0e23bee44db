@ A program for armrun on every processor: a sum, a byte buffer and a block transfer,
@ then SWI 0x11. Runs in the mode the processor resets into (SVC26).
        .text
        .global _start
_start:
        mov     r0, #0
        mov     r1, #100
sum:    add     r0, r0, r1              @ r0 = 100 + 99 + ... + 1
        subs    r1, r1, #1
        bne     sum
        ldr     r2, =0x10000
        mov     r3, #0
fill:   strb    r3, [r2, r3]            @ bytes 0, 1, ..., 255
        add     r3, r3, #1
        cmp     r3, #256
        blt     fill
        ldmia   r2, {r4-r7}
        stmia   r2!, {r0, r1}
        swi     0x11
        mov     r0, #0                  @ never runs
        b       .
        .ltorg
