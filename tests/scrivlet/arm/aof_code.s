@ Code for the generated AOF objects' code areas: functions at offsets 0 and 8.
        .text
        .global _start
_start:
        mov     pc, lr
        .word   0
second:
        mov     r0, #1
        mov     pc, lr
