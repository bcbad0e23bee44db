@ Insertion sort of 64 pseudo-random words, refilled and sorted again forever: loads,
@ stores, compares and data-dependent branches.
        .text
        .global _start
_start:
        ldr     r8, =0x10000            @ the array
        ldr     r9, =1103515245
        ldr     r10, =12345
        mov     r11, #1                 @ the generator's state
again:
        mov     r0, #0
fill:   mla     r11, r9, r11, r10
        str     r11, [r8, r0, lsl #2]
        add     r0, r0, #1
        cmp     r0, #64
        bne     fill
        mov     r1, #1                  @ i
outer:
        ldr     r2, [r8, r1, lsl #2]    @ key
        sub     r3, r1, #1              @ j
inner:
        ldr     r4, [r8, r3, lsl #2]
        cmp     r4, r2
        ble     place
        add     r5, r3, #1
        str     r4, [r8, r5, lsl #2]
        subs    r3, r3, #1
        bpl     inner
place:
        add     r5, r3, #1
        str     r2, [r8, r5, lsl #2]
        add     r1, r1, #1
        cmp     r1, #64
        bne     outer
        b       again
        .ltorg
