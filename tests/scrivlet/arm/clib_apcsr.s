@ The 26-bit library initialisation: APCS register names, but not 32-bit code. The static
@ data of its one chunk ends past the image.
        .text
        .global _start
_start:
        adr     r0, stubs
        swi     0x80681                 @ SharedCLibrary_LibInitAPCS_R
        mov     pc, lr
stubs:
        .word   2, vector, vector_end
static_start:
        .word   vector_end
static_end:
        .word   0                       @ the test sets the end it needs
terminator:
        .word   -1                      @ the test may take it away
vector:
        .word   0, 0
vector_end:
