@ A compute loop for the interpreter benchmark: data processing with shifts, a multiply
@ and a conditional branch, forever.
        .text
        .global _start
_start:
        mov     r1, #3
        mov     r4, #5
loop:
        add     r0, r0, r1
        eor     r1, r1, r0, lsl #3
        orr     r3, r3, r0, ror r4
        mov     r5, r0, lsr #2
        adds    r6, r6, r5
        adc     r7, r7, r6
        bic     r7, r7, r1
        mla     r8, r0, r1, r8
        subs    r2, r2, #1
        movmi   r2, #100
        teq     r3, r7
        b       loop
