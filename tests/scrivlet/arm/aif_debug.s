@ An AIF executable with an ASD debug area: a C section with a procedure, a variable, a type,
@ the end of the procedure, and the file with its line-number information.
        .text
        .global _start
_start:
        mov     r0, r0                  @ no decompression
        mov     r0, r0                  @ no self-relocation
        mov     r0, r0                  @ no zero initialisation
        bl      main
        swi     0x11                    @ OS_Exit
        .word   ro_end - _start         @ read-only size
        .word   0                       @ read-write size
        .word   debug_end - debug       @ debug size
        .word   0                       @ zero-initialised size
        .word   3                       @ debug type: source and low level
        .word   _start                  @ image base
        .word   0                       @ workspace
        .word   32                      @ address mode
        .word   0                       @ data base
        .word   0                       @ reserved
        .word   0                       @ reserved
        mov     r0, r0                  @ debug initialisation: none
        mov     pc, lr                  @ zero initialisation: nothing to clear
        .space  0x80 - 0x48
main:
        mov     r0, #0
        mov     pc, lr
ro_end:

debug:
section:
        .word   1 | (section_end - section) << 16
        .byte   1, 3, 0, 2              @ C, lines and variables, version 2
        .word   main                    @ code start
        .word   0                       @ data start
        .word   ro_end - main           @ code size
        .word   0                       @ data size
        .word   fileinfo - section      @ file information
        .word   debug_end - debug       @ debug size
        .byte   4
        .ascii  "prog"
        .balign 4
section_end:
procedure:
        .word   2 | (procedure_end - procedure) << 16
        .word   12 << 8                 @ returns int
        .word   0                       @ no arguments
        .word   10 | 4 << 22            @ line 10, character 4
        .word   main                    @ start
        .word   main                    @ entry
        .word   endproc - section       @ its end
        .word   fileentry - section     @ its file
        .byte   4
        .ascii  "main"
        .balign 4
procedure_end:
variable:
        .word   4 | (variable_end - variable) << 16
        .word   -((typeitem - section) << 8) | 1  @ a pointer to the type below
        .word   11                      @ line 11
        .word   3                       @ automatic
        .word   -8                      @ stack frame offset
        .byte   5
        .ascii  "count"
        .balign 4
variable_end:
typeitem:
        .word   5 | (typeitem_end - typeitem) << 16
        .word   22 << 8                 @ uint
        .byte   4
        .ascii  "word"
        .balign 4
typeitem_end:
endproc:
        .word   3 | (endproc_end - endproc) << 16
        .word   12                      @ line 12
        .word   main + 4                @ end point
        .word   fileentry - section     @ its file
        .word   1                       @ one return
        .word   main + 4
endproc_end:
fileinfo:
        .word   10                      @ its length is worked out
fileentry:
        .word   fileentry_end - fileentry
        .word   0                       @ no date
        .byte   6
        .ascii  "prog.c"
        .balign 4
        .word   1                       @ one fragment
fragment:
        .word   fragment_end - fragment
        .word   10                      @ first line
        .word   12                      @ last line
        .word   main                    @ code address
        .word   8                       @ code size
        .byte   0, 10, 4, 2             @ code +0 line +10, code +4 line +2
fragment_end:
fileentry_end:
        .word   0                       @ no more files
debug_end:
