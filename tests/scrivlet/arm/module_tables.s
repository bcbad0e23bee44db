@ A module with a service table and a fast handler, a command table whose first keyword has
@ an odd length, a SWI decoding table and a flags word.
        .text
        .global _start
_start:
        .word   0                       @ start
        .word   init                    @ initialisation
        .word   0                       @ finalisation
        .word   service                 @ service call handler
        .word   title                   @ title
        .word   help                    @ help
        .word   commands                @ command table
        .word   0x4C5C0                 @ SWI chunk base
        .word   swi_handler             @ SWI handler
        .word   swi_table               @ SWI decoding table
        .word   swi_decode              @ SWI decoding code
        .word   messages                @ messages file
        .word   flags                   @ module flags
title:
        .asciz  "Tables"
help:
        .asciz  "Tables\t1.00"
        .align  2
commands:
        .asciz  "Oddly"                 @ five characters and the terminator: six bytes
        .align  2
odd_entry:
        .word   odd_code, 0x00010000, odd_syntax, odd_help
        .asciz  "HelpCode"
        .align  2
help_entry:
        .word   0, 0x20000000, 0, help_code
cmd_end:
        .word   0
odd_syntax:
        .asciz  "Syntax: *Odd"
odd_help:
        .asciz  "Odd does nothing"
        .align  2
swi_table:
        .asciz  "Tables"
        .asciz  "One"
        .asciz  "Two"
        .byte   0
        .align  2
messages:
        .asciz  "Resources:$.Tables"
        .align  2
flags:
        .word   1
service_table:
        .word   0                       @ flags
        .word   fast                    @ fast handler
        .word   0x27, 0x60
table_end:
        .word   0
        .word   service_table - _start  @ the table's offset, before the handler
service:
        mov     r0, r0
        mov     pc, lr
fast:
        teq     r1, #0x27
        mov     pc, lr
init:
        mov     pc, lr
odd_code:
        mov     pc, lr
help_code:
        mov     pc, lr
swi_handler:
        mov     pc, lr
swi_decode:
        mov     pc, lr
