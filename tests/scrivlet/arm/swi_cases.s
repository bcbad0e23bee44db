@ SWIs and the data their registers point at, for the SWI analysis tests. Each SWI is
@ analysed on its own with preset registers; nothing here runs.
        .text
        .global _start
_start:
        mov     pc, lr
os_readc:       swi     0x04            @ OS_ReadC
x_os_readc:     swi     0x20004         @ XOS_ReadC
os_writes:      swi     0x01            @ OS_WriteS
                .asciz  "Hello"
                .align  2
after_writes:   mov     pc, lr
os_claim:       swi     0x1F            @ OS_Claim
os_exit_ne:     swine   0x11            @ OS_Exit under NE
os_exit:        swi     0x11            @ OS_Exit
os_set_var:     swi     0x24            @ OS_SetVarVal
os_date:        swi     0xC0            @ OS_ConvertStandardDateAndTime
os_writei:      swi     0x141           @ OS_WriteI + "A"
wimp_poll:      swi     0x400C7         @ Wimp_Poll
misc:           swi     0x42681         @ no chunk analyser: AnalyseSWI_Misc
create_window:  swi     0x400C1         @ Wimp_CreateWindow
create_menu:    swi     0x400D4         @ Wimp_CreateMenu
send_message:   swi     0x400E7         @ Wimp_SendMessage
register_filter: swi    0x400F5         @ Wimp_RegisterFilter
window_method:  swi     0x82880         @ Window object methods
socket_select:  swi     0x41211         @ Socket_Select
resourcefs:     swi     0x41B40         @ ResourceFS_RegisterFiles
disc_op:        swi     0x40240         @ ADFS_DiscOp
font_paint:     swi     0x40086         @ Font_Paint
plot_icon:      swi     0x400E2         @ Wimp_PlotIcon
socket_readv:   swi     0x41216         @ Socket_Readv

routine:
        mov     r0, #0
        mov     pc, lr

        .align  4
buffer:
        .space  64
text:
        .asciz  "variable"
        .align  2

@ A window of three icons, the title and each icon indirected text.
window:
        .word   0, 0, 100, 100, 0, 0, -1, 0x87000042
        .byte   7, 2, 7, 255, 3, 1, 12, 0
        .word   0, -100, 500, 0
        .word   0x0000013D              @ title flags: text, indirected (bit 8)
        .word   0x00002000, 0, 0
        .word   title_buffer, -1, 12    @ title icon data
        .word   3                       @ icons
icons:
        .word   0, 0, 100, 40, 0x0700013D, icon_text, -1, 8
        .word   0, 40, 100, 80, 0x0700013D, icon_text, -1, 8
        .word   0, 80, 100, 120, 0x0700013D, icon_text, -1, 8
after_icons:
        .word   0
title_buffer:
        .asciz  "Title"
        .align  2
icon_text:
        .asciz  "Icon"
        .align  2

@ A window without icons.
window_empty:
        .space  84
        .word   0                       @ icons
after_empty:
        .word   0x33333333

@ An indirected sprite-only icon whose third data word is 0: the first names the sprite.
sprite_icon:
        .word   0, 0, 32, 32, 0x00000102
        .word   sprite_name, 0, 0
sprite_name:
        .asciz  "arrow"
        .align  2

@ Two scatter entries for Socket_Readv, and a scatter list that does not add up.
readv:
        .word   read_1, 8, read_2, 4
read_1:
        .space  8
read_2:
        .space  4
scatter:
        .word   read_1, 8
        .word   read_2, 4

@ A menu of two items; the second is the last.
menu:
        .ascii  "Menu title"
        .byte   0, 0
        .byte   7, 2, 7, 0
        .word   200, 44, 0
menu_items:
        .word   0, -1, 0x07000021
        .ascii  "One"
        .byte   0
        .word   0, 0
        .word   0x80, -1, 0x07000021
        .ascii  "Two"
        .byte   0
        .word   0, 0
after_menu:
        .word   0x12345678

message:
        .word   300                     @ too long: only the 20-byte header is taken
        .word   0, 0, 0, 0
message_rest:
        .word   0x11111111

@ A ResourceFS list of two files and its terminator.
resfs:
        .word   resfs_2 - resfs, 0, 0, 4, 3
        .asciz  "A.One"
        .align  2
        .word   8
        .word   0x61616161
resfs_2:
        .word   resfs_end - resfs_2, 0, 0, 4, 3
        .asciz  "Two"
        .align  2
        .word   8
        .word   0x62626262
resfs_end:
        .word   0
@ An entry whose offset leads back before itself.
resfs_cycle:
        .word   -24, 0, 0, 4, 3
        .asciz  "Loop"
        .align  2
        .word   8, 0

@ A disc record for the disc operation.
        .align  6
disc_record:
        .space  64

        .align  2
font_block:
        .space  32
font_matrix:
        .space  24
font_string:
        .asciz  "Font text"
        .align  2
select_bits:
        .space  16
timeout:
        .word   0, 0
        .word   0
