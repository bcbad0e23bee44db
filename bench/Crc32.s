@ CRC-32, bit by bit, over a 256-byte buffer, forever: a register-bound loop of shifts,
@ conditional XORs and counted branches.
        .text
        .global _start
_start:
        mov     r0, #0x10000
        mov     r1, #0
fill:   strb    r1, [r0, r1]
        add     r1, r1, #1
        cmp     r1, #256
        bne     fill
        ldr     r5, =0xEDB88320
again:
        mov     r0, #0x10000
        mvn     r1, #0
        mov     r2, #256
byte:
        ldrb    r3, [r0], #1
        eor     r1, r1, r3
        mov     r4, #8
bit:
        movs    r1, r1, lsr #1
        eorcs   r1, r1, r5
        subs    r4, r4, #1
        bne     bit
        subs    r2, r2, #1
        bne     byte
        mvn     r1, r1
        str     r1, [r0]
        b       again
        .ltorg
