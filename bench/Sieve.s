@ Sieve of Eratosthenes over 8192 byte flags, forever: byte stores in strided loops and
@ a byte scan.
        .text
        .global _start
_start:
        ldr     r8, =0x10000            @ the flags
        ldr     r9, =8192
again:
        mov     r0, #0
        mov     r1, #1
clear:  strb    r1, [r8, r0]
        add     r0, r0, #1
        cmp     r0, r9
        bne     clear
        mov     r0, #2                  @ candidate
        mov     r6, #0                  @ primes found
scan:
        ldrb    r1, [r8, r0]
        cmp     r1, #0
        beq     next
        add     r6, r6, #1
        mul     r2, r0, r0
        cmp     r2, r9
        bge     next
        mov     r3, #0
cross:  strb    r3, [r8, r2]
        add     r2, r2, r0
        cmp     r2, r9
        blt     cross
next:
        add     r0, r0, #1
        cmp     r0, r9
        bne     scan
        b       again
        .ltorg
