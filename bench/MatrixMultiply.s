@ 8 x 8 integer matrix multiply, C = A x B, forever: an inner loop of two loads and a
@ multiply-accumulate.
        .text
        .global _start
_start:
        ldr     r8, =0x10000            @ A
        add     r9, r8, #256            @ B
        add     r10, r9, #256           @ C
        mov     r0, #0
fill:   add     r1, r0, r0, lsl #2
        str     r1, [r8, r0, lsl #2]
        rsb     r1, r0, #77
        str     r1, [r9, r0, lsl #2]
        add     r0, r0, #1
        cmp     r0, #64
        bne     fill
again:
        mov     r0, #0                  @ row
row:
        mov     r1, #0                  @ column
column:
        mov     r2, #0                  @ k
        mov     r3, #0                  @ sum
        add     r4, r8, r0, lsl #5      @ &A[row][0]
        add     r5, r9, r1, lsl #2      @ &B[0][column]
dot:
        ldr     r6, [r4], #4
        ldr     r7, [r5], #32
        mla     r3, r6, r7, r3
        add     r2, r2, #1
        cmp     r2, #8
        bne     dot
        add     r6, r1, r0, lsl #3
        str     r3, [r10, r6, lsl #2]
        add     r1, r1, #1
        cmp     r1, #8
        bne     column
        add     r0, r0, #1
        cmp     r0, #8
        bne     row
        b       again
        .ltorg
