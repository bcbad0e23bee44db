@ Computed branches through tables: a branch table guarded by CMP #3 and LS, a jump table
@ guarded by CMP #5 and CC, and an unguarded jump table that a zero word ends.
        .text
        .global _start
_start:
        mov     pc, lr

branch_dispatch:
        cmp     r0, #3
        addls   pc, pc, r0, lsl #2
default:
        b       case_default
branch_table:
        b       case0
        b       case1
        b       case2
        b       case3
after_branches:
        b       case0

jump_dispatch:
        adr     r1, jump_table
        cmp     r0, #5
        ldrcc   pc, [r1, r0, lsl #2]
        mov     pc, lr
jump_table:
        .word   case0, case1, case2, case3, case0
jump_sixth:
        .word   case1, case2

open_dispatch:
        adr     r1, open_table
        ldr     pc, [r1, r0, lsl #2]
open_table:
        .word   case0, case1
open_third:
        .word   0, case2

case0:  mov     pc, lr
case1:  mov     pc, lr
case2:  mov     pc, lr
case3:  mov     pc, lr
case_default:
        mov     pc, lr
