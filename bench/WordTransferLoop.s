@ A transfer loop for the older cores' benchmark: word and byte, indexed, block and
@ swap transfers on two RAM pages, forever.
        .text
        .global _start
_start:
        mov     r9, #0x8000
        mov     r10, #0x9000
loop:
        ldr     r0, [r9]
        str     r0, [r9, #4]
        ldrb    r1, [r9, #2]
        strb    r1, [r9, #6]
        ldr     r2, [r9, r1, lsl #2]
        str     r2, [r10], #-4
        add     r10, r10, #4
        ldmia   r9, {r2-r5}
        stmia   r10, {r2-r5}
        swp     r6, r0, [r10]
        subs    r8, r8, #1
        b       loop
