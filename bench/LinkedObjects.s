@ Linked objects, forever: a list of 64 objects, each with a value and a method, walked
@ with a call through each object's method pointer.
        .text
        .global _start
_start:
        ldr     r8, =0x10000            @ the objects, 12 bytes each: next, method, value
        mov     r0, #0
        mov     r1, r8
build:  add     r2, r1, #12
        str     r2, [r1]
        tst     r0, #1
        adreq   r3, twice
        adrne   r3, plus_three
        str     r3, [r1, #4]
        str     r0, [r1, #8]
        mov     r1, r2
        add     r0, r0, #1
        cmp     r0, #64
        bne     build
        mov     r2, #0
        str     r2, [r1, #-12]          @ the last object ends the list
again:
        mov     r4, r8
        mov     r5, #0                  @ total
walk:
        ldr     r0, [r4, #8]
        mov     lr, pc
        ldr     pc, [r4, #4]
        add     r5, r5, r0
        ldr     r4, [r4]
        cmp     r4, #0
        bne     walk
        b       again
twice:
        add     r0, r0, r0
        mov     pc, lr
plus_three:
        add     r0, r0, #3
        mov     pc, lr
        .ltorg
