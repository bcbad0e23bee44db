@ A transfer loop for the StrongARM benchmark: word, halfword, signed, block and swap
@ transfers on two RAM pages, forever.
        .text
        .global _start
_start:
        mov     r9, #0x8000
        mov     r10, #0x9000
loop:
        ldr     r0, [r9]
        str     r0, [r9, #4]
        ldrh    r1, [r9, #2]
        strh    r1, [r9, #6]
        ldrsb   r2, [r9, #1]
        ldmia   r9, {r2-r5}
        stmia   r10, {r2-r5}
        swp     r6, r0, [r10]
        subs    r8, r8, #1
        b       loop
