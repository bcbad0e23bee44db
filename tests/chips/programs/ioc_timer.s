@ Counts IOC timer 0 interrupts on a 26-bit processor. The program sets timer 0 to
@ 2000 ticks (1 ms), unmasks its interrupt in IRQ A, enables IRQs in SVC mode and
@ waits until the handler has counted ten; then SWI 0xDEAD ends the run.
@ r10: timer 0 interrupts counted; r8: every entry of the IRQ handler.

        .equ    IOC, 0x3200000
        .equ    IOC_IRQ_A_REQUEST, 0x14     @ read: request; write: clear
        .equ    IOC_IRQ_A_MASK, 0x18
        .equ    IOC_TIMER0_LOW, 0x40
        .equ    IOC_TIMER0_HIGH, 0x44
        .equ    IOC_TIMER0_GO, 0x48
        .equ    TIMER0_BIT, 0x20
        .equ    WANTED, 10

        .text
        .global _start
_start:
        b       reset                       @ 0x00 reset
        b       .                           @ 0x04 undefined instruction
        b       .                           @ 0x08 SWI (the stop SWI is taken by the test)
        b       .                           @ 0x0C prefetch abort
        b       .                           @ 0x10 data abort
        b       .                           @ 0x14 address exception
        b       irq                         @ 0x18 IRQ
        b       .                           @ 0x1C FIQ

reset:
        mov     r12, #IOC
        mov     r10, #0
        mov     r8, #0
        mov     r0, #0xD0                   @ latch 2000 = 0x07D0
        strb    r0, [r12, #IOC_TIMER0_LOW]
        mov     r0, #0x07
        strb    r0, [r12, #IOC_TIMER0_HIGH]
        strb    r0, [r12, #IOC_TIMER0_GO]
        mov     r0, #TIMER0_BIT
        strb    r0, [r12, #IOC_IRQ_A_MASK]
        teqp    pc, #3                      @ SVC26 with IRQ and FIQ enabled
wait:
        cmp     r10, #WANTED
        blt     wait
        teqp    pc, #0x0C000003             @ IRQ and FIQ masked again
        swi     0xDEAD

irq:
        add     r8, r8, #1
        mov     r11, #IOC
        ldrb    r9, [r11, #IOC_IRQ_A_REQUEST]
        tst     r9, #TIMER0_BIT
        movne   r9, #TIMER0_BIT
        strneb  r9, [r11, #IOC_IRQ_A_REQUEST]
        addne   r10, r10, #1
        subs    pc, r14, #4
