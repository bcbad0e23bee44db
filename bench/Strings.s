@ String handling, forever: the length of a 200-character string, a copy of it, and a
@ comparison of the copy with the original, byte by byte.
        .text
        .global _start
_start:
        ldr     r8, =0x10000            @ source
        add     r9, r8, #0x400          @ copy
        mov     r0, #0
        mov     r1, #'a'
fill:   strb    r1, [r8, r0]
        add     r1, r1, #1
        cmp     r1, #'z' + 1
        moveq   r1, #'a'
        add     r0, r0, #1
        cmp     r0, #200
        bne     fill
        mov     r1, #0
        strb    r1, [r8, r0]
again:
        mov     r0, r8                  @ strlen
length: ldrb    r1, [r0], #1
        cmp     r1, #0
        bne     length
        sub     r7, r0, r8
        mov     r0, r8                  @ strcpy
        mov     r2, r9
copy:   ldrb    r1, [r0], #1
        strb    r1, [r2], #1
        cmp     r1, #0
        bne     copy
        mov     r0, r8                  @ strcmp
        mov     r2, r9
compare:
        ldrb    r1, [r0], #1
        ldrb    r3, [r2], #1
        subs    r4, r1, r3
        bne     differ
        cmp     r1, #0
        bne     compare
differ:
        b       again
        .ltorg
