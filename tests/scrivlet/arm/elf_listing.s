@ An ELF object for the listing tests: functions with C++ names, a function with its name
@ embedded before it, calls and data references that leave relocations in the object.
        .text
        .global _ZN3Foo3barEi
        .type   _ZN3Foo3barEi, %function
_ZN3Foo3barEi:
        stmfd   sp!, {lr}
        bl      _ZN3FooltERKS_
        bl      named_function
        ldr     r0, =table
        ldmfd   sp!, {pc}
        .ltorg

        .ascii  "named_function\0\0"
        .word   0xFF000010
        .global named_function
        .type   named_function, %function
named_function:
        mov     r0, #0
        mov     pc, lr

        .global _ZN3FooltERKS_
        .type   _ZN3FooltERKS_, %function
_ZN3FooltERKS_:
        mov     r0, #1
        mov     pc, lr

        .data
table:  .word   _ZN3Foo3barEi
        .word   named_function
