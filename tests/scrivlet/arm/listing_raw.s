@ A small raw program for the listing tests: code with calls, a loop, PC-relative loads,
@ an address built by ADR and ADD, named SWIs, strings and a table of words.
        .text
        .global _start
_start:
        adr     r0, greeting
        swi     0x02                    @ OS_Write0
        bl      count
        adr     r1, table
        add     r1, r1, #4
        ldr     r2, [r1]
        ldr     r3, value
        stmfd   sp!, {r0-r3, lr}
        ldmfd   sp!, {r0-r3, lr}
        movs    r4, r2, lsl #2
        swi     0x20011                 @ XOS_Exit
count:
        mov     r0, #0
loop:
        add     r0, r0, #1
        cmp     r0, #100
        bne     loop
        mov     pc, lr
greeting:
        .asciz  "Hello <world> & \"friends\""
        .align  2
value:
        .word   0x12345678
table:
        .word   1, 2, 3
        .word   greeting
