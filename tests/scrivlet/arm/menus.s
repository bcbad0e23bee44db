@ MessageTrans_MakeMenus definitions whose titles have every length from 1 to 8 characters,
@ each of two items, so that the first item's token starts at every offset within a word.
@ The definition with the title "Title" is followed at once by an icon block that the
@ program plots. Linked at 0.
        .text
        .global _start
_start:
        b       menus_1
menu_descriptor:
        .space  16

        .macro  menu n, title
menus_\n:
        adr     r0, menu_descriptor
        adr     r1, menu_\n
        mov     r2, #0
        mov     r3, #0
        swi     0x41503                 @ MessageTrans_MakeMenus
        b       after_\n
menu_\n:
        .asciz  "\title"
        .byte   7, 2, 7, 0, 44, 0       @ colours, item height and gap
        .asciz  "Tok1"
        .align  2
        .word   0, -1, 0x07000021       @ menu flags, submenu, icon flags
        .asciz  "Item2"
        .align  2
        .word   0x80, -1, 0x07000021    @ the last item
        .word   0                       @ no further menu
after_\n:
        .endm

        menu    1, "A"
        menu    2, "Ab"
        menu    3, "Abc"
        menu    4, "Abcd"
        menu    6, "Abcdef"
        menu    7, "Abcdefg"
        menu    8, "Abcdefgh"

@ The title "Title", and the icon block after the definition.
menus_5:
        adr     r0, menu_descriptor
        adr     r1, menu_5
        mov     r2, #0
        mov     r3, #0
        swi     0x41503                 @ MessageTrans_MakeMenus
        adr     r1, plotted_icon
        swi     0x400E2                 @ Wimp_PlotIcon
        swi     0x11                    @ OS_Exit
menu_5:
        .asciz  "Title"
        .byte   7, 2, 7, 0, 44, 0
        .asciz  "Tok1"
        .align  2
        .word   0, -1, 0x07000021
        .asciz  "Item2"
        .align  2
        .word   0x80, -1, 0x07000021
        .word   0
plotted_icon:
        .word   16, 0, 200, 40, 0x17000001      @ bounding box, flags: text
        .ascii  "Plotted"
        .byte   0, 0, 0, 0, 0
