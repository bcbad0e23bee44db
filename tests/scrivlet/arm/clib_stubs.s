@ A C program's start: the library initialisation SWI with a list of stub descriptors
@ (a kernel chunk of 50 entries, a C library chunk with static data, and the -1 that ends
@ the list), then calls through the stubs.
        .text
        .global _start
_start:
        adr     r0, stubs
        swi     0x80683                 @ SharedCLibrary_LibInitAPCS_32
        bl      count                   @ _count: one inline word follows
count_word:
        .word   0
        cmp     r0, #0
        blne    abort                   @ abort under a condition: the path goes on
after_abort:
        adr     r0, error
        bl      raise_error             @ _kernel_raise_error with R0 at an error block
        mov     pc, lr
error:
        .word   0x1234
        .asciz  "Broken"
        .align  2

stubs:
        .word   1, kernel, kernel_end, 0, 0
        .word   2, clib, clib_end, static, static_end
        .word   -1
kernel:
        .space  47 * 4
raise_error:                            @ entry 47: _kernel_raise_error
        .word   0
        .word   0, 0                    @ entries 48 and 49: unknown
kernel_end:
clib:
        .space  22 * 4
count:                                  @ entry 22: _count
        .word   0
        .space  (70 - 23) * 4
abort:                                  @ entry 70: abort
        .word   0
clib_end:
static:
        .word   1, 2, 3
static_end:
        .word   0
