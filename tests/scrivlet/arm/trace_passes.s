@ Code that only the later passes find.
        .text
        .global _start
_start: mov     pc, r14                 @ the entry: traced in pass 0
        .word   0
prologue:
        stmfd   r13!, {r4, r14}         @ found in pass 1 by its prologue
        mov     r4, #1
        ldmfd   r13!, {r4, pc}
        .word   0
run:    mov     r0, #1                  @ found in pass 2: a run ending in a return
        add     r0, r0, #2
        mov     pc, r14
        .word   0
stray:  add     r0, r0, #3              @ no end of path: left alone
        .word   0
