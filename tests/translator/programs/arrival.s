@ One address for the run loop's rules: each run arrives at _start once, moves a value
@ and reads coprocessor 15's control register where there is one (the caller leaves it
@ out on the processors without), then stops.
        .text
        .global _start
_start:
        mov     r0, #1
        swi     0xDEAD
        b       .                       @ until the batch ends, after a stop
control:
        mrc     p15, 0, r2, c1, c0, 0
        swi     0xDEAD
        b       .
