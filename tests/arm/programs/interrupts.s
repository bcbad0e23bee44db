@ Vectors that stop the run (the FIQ one after a handler that spans a batch end), a
@ counting loop, an unmask, and a branch.
        .text
        .global _start
_start:
        b       .                               @ 0x00 reset
        swi     0xDEAD                          @ 0x04 undefined instruction
        b       .                               @ 0x08 SWI
        swi     0xDEAD                          @ 0x0C prefetch abort
        swi     0xDEAD                          @ 0x10 data abort
        swi     0xDEAD                          @ 0x14 address exception
        swi     0xDEAD                          @ 0x18 IRQ
        b       fiq_handler                     @ 0x1C FIQ
        .org    0x40
fiq_handler:
        add     r7, r7, #1
        .rept   25
        mov     r0, r0
        .endr
        swi     0xDEAD
        b       .
        .org    0x100
count:
        .rept   30
        add     r0, r0, #1
        .endr
        b       count
        .org    0x200
unmask:
        teqp    pc, #3                          @ SVC26 with both interrupts enabled
        add     r1, r1, #1
        swi     0xDEAD
        b       .
        .org    0x300
branch:
        b       target
        .org    0x380
target:
        add     r2, r2, #1
        swi     0xDEAD
        b       .
