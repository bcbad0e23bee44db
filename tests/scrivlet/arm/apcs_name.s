@ An APCS function name: eleven characters, their terminator, the marker with the length 12,
@ and the function after it.
        .text
        .global _start
_start:
        mov     pc, lr
name:
        .asciz  "my_function"
marker:
        .word   0xFF00000C
function:
        mov     ip, sp
        stmfd   sp!, {fp, ip, lr, pc}
        ldmfd   sp, {fp, sp, pc}
plain:
        mov     ip, sp
        stmfd   sp!, {fp, ip, lr, pc}
        ldmfd   sp, {fp, sp, pc}
        .word   0
