@ One conditional ORR per condition code: bit c of r0 is set when condition c passes.
@ The last ORR is made NV by the test (the assembler no longer writes that condition).
        .text
        .global _start
_start:
        mov     r0, #0
        orreq   r0, r0, #0x0001
        orrne   r0, r0, #0x0002
        orrcs   r0, r0, #0x0004
        orrcc   r0, r0, #0x0008
        orrmi   r0, r0, #0x0010
        orrpl   r0, r0, #0x0020
        orrvs   r0, r0, #0x0040
        orrvc   r0, r0, #0x0080
        orrhi   r0, r0, #0x0100
        orrls   r0, r0, #0x0200
        orrge   r0, r0, #0x0400
        orrlt   r0, r0, #0x0800
        orrgt   r0, r0, #0x1000
        orrle   r0, r0, #0x2000
        orr     r0, r0, #0x4000
nv_instruction:
        orr     r0, r0, #0x8000
        swi     0xDEAD
        b       .
