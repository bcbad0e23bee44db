@ A program that passes parameter blocks to the SWIs whose blocks the listings annotate, one
@ call after another, each followed by the block it passes. Linked at 0: the offsets that
@ filing system and FileCore blocks hold are image addresses.
        .text
        .global _start
_start:
@ OS_SpriteOp 24 (select a sprite) in a user sprite area of one sprite named "arrow".
sprite_op:
        mov     r0, #256 + 24
        adr     r1, sprite_area
        adr     r2, sprite_wanted
        swi     0x2E                    @ OS_SpriteOp
        b       1f
sprite_wanted:
        .asciz  "arrow"
        .align  2
sprite_area:
        .word   sprite_area_end - sprite_area   @ area size
        .word   1                       @ sprites
        .word   16                      @ first sprite
        .word   sprite_area_end - sprite_area   @ free space
sprite:
        .word   sprite_area_end - sprite        @ offset to next
        .ascii  "arrow"
        .byte   0, 0, 0, 0, 0, 0, 0     @ the name's padding to 12 bytes
        .word   0, 1, 0, 31             @ width - 1, height - 1, first and last bit
        .word   44, 44, 12              @ image, mask (none), mode
        .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
sprite_area_end:

1:
@ OS_File 10: save a block of memory as a typed file.
file_save:
        mov     r0, #10
        adr     r1, file_name
        adr     r4, file_data
        adr     r5, file_data_end
        swi     0x08                    @ OS_File
        b       1f
file_name:
        .asciz  "$.Notes"
        .align  2
file_data:
        .word   0x01020304, 0x05060708
file_data_end:

1:
@ OS_GBPB 9: read the names in a folder matching a wildcard into a buffer.
gbpb_read:
        mov     r0, #9
        adr     r1, gbpb_folder
        adr     r2, gbpb_buffer
        mov     r5, #16
        adr     r6, gbpb_wildcard
        swi     0x0C                    @ OS_GBPB
        b       1f
gbpb_folder:
        .asciz  "$.Docs"
        .align  2
gbpb_buffer:
        .space  16
gbpb_wildcard:
        .asciz  "*"
        .align  2

1:
@ OS_FSControl 12: add a filing system whose information block lies at R1 + R2.
fs_add:
        mov     r0, #12
        mov     r1, #0
        ldr     r2, =fs_info
        swi     0x29                    @ OS_FSControl
        b       1f
fs_info:
        .word   fs_name, fs_text        @ name and start-up text
        .word   fs_open, fs_get, fs_put, fs_args, fs_close, fs_file
        .word   0x00000042              @ information word
        .word   fs_func, fs_gbpb
fs_name:
        .asciz  "Demo"
fs_text:
        .asciz  "Demo FS"
        .align  2
fs_open:        mov     pc, lr
fs_get:         mov     pc, lr
fs_put:         mov     pc, lr
fs_args:        mov     pc, lr
fs_close:       mov     pc, lr
fs_file:        mov     pc, lr
fs_func:        mov     pc, lr
fs_gbpb:        mov     pc, lr

1:
@ ColourTrans_ReturnColourNumberForMode with a mode descriptor of two variables.
colour_number:
        adr     r0, mode_descriptor
        ldr     r1, =0x12345600
        mov     r2, #0
        swi     0x4075C                 @ ColourTrans
        b       1f
mode_descriptor:
        .word   1, 640, 480, 3, 60      @ flags, resolution, depth, frame rate
        .word   0, 1, 3, 255            @ two VDU variable pairs
        .word   -1                      @ the list's end

1:
@ Territory_ConvertTimeToOrdinals: a five-byte time in and 36 bytes of ordinals out.
territory_ordinals:
        mov     r0, #1
        adr     r1, territory_time
        adr     r2, territory_ordinals_out
        swi     0x4304F                 @ Territory_ConvertTimeToOrdinals
        b       1f
territory_time:
        .byte   0x00, 0x01, 0x02, 0x03, 0x04, 0, 0, 0
territory_ordinals_out:
        .space  36

1:
@ Sound_InstallVoice of a voice generator named "Bell".
sound_voice:
        adr     r0, voice
        mov     r1, #0
        swi     0x40183                 @ Sound_InstallVoice
        b       1f
voice:
        b       voice_fill
        b       voice_update
        b       voice_gate_on
        b       voice_gate_off
        b       voice_instantiate
        b       voice_free
        b       voice_install
        .word   voice_title - voice
voice_title:
        .asciz  "Bell"
        .align  2
voice_fill:     mov     pc, lr
voice_update:   mov     pc, lr
voice_gate_on:  mov     pc, lr
voice_gate_off: mov     pc, lr
voice_instantiate: mov  pc, lr
voice_free:     mov     pc, lr
voice_install:  mov     pc, lr

1:
@ DMA_RegisterChannel with its five handler routines.
dma_register:
        mov     r0, #0
        mov     r1, #1
        adr     r4, dma_routines
        swi     0x46140                 @ DMA_RegisterChannel
        b       1f
dma_routines:
        .word   dma_enable, dma_disable, dma_start, dma_completed, dma_sync
dma_enable:     mov     pc, lr
dma_disable:    mov     pc, lr
dma_start:      mov     pc, lr
dma_completed:  mov     pc, lr
dma_sync:       mov     pc, lr

1:
@ FileCore_Create with its descriptor block.
filecore_create:
        adr     r0, filecore_descriptor
        adr     r2, filecore_private
        swi     0x40541                 @ FileCore_Create
        b       1f
filecore_descriptor:
        .byte   0, 0, 0, 0x42           @ flags and filing system number
        .word   filecore_title, filecore_boot, filecore_discop, filecore_miscop
filecore_private:
        .word   0
filecore_title:
        .asciz  "DemoFS"
filecore_boot:
        .asciz  "Demo"
        .align  2
filecore_discop: mov    pc, lr
filecore_miscop: mov    pc, lr

1:
@ MessageTrans_MakeMenus with a definition of one menu of two items.
make_menus:
        adr     r0, menus_descriptor
        adr     r1, menus
        adr     r2, menus_buffer
        mov     r3, #64
        swi     0x41503                 @ MessageTrans_MakeMenus
        b       1f
menus_descriptor:
        .space  16
menus:
        .asciz  "Title"
        .byte   7, 2, 7, 0, 44, 0       @ colours, item height and gap
        .asciz  "Tok1"
        .align  2
        .word   0, -1, 0x07000021
        .asciz  "Tok2"
        .align  2
        .word   0x80, -1, 0x07000021
        .word   0                       @ no further menu
menus_buffer:
        .space  64

1:
@ Wimp_CreateWindow of a window with one icon, then Wimp_CreateIcon.
create_window:
        adr     r1, window
        swi     0x400C1                 @ Wimp_CreateWindow
        b       1f
window:
        .word   100, 200, 500, 600      @ visible area
        .word   0, 0, -1                @ scroll offsets, behind
        .word   0x87000042              @ window flags
        .byte   7, 2, 7, 255, 3, 1, 12, 0
        .word   0, -800, 1000, 0        @ work area extent
        .word   0x0000003D              @ title flags
        .word   0x00003000              @ work area flags
        .word   1, 0                    @ sprite area, minimum size
        .ascii  "Window title"          @ title text
        .word   1                       @ icons
        .word   0, -40, 200, 0, 0x0700003D
        .ascii  "Icon text"
        .byte   0, 0, 0

1:
create_icon:
        adr     r1, icon
        swi     0x400C2                 @ Wimp_CreateIcon
        b       1f
icon:
        .word   -1                      @ window: the icon bar
        .word   0, 0, 68, 68, 0x1700310B
        .word   icon_text, icon_validation, 12
icon_text:
        .asciz  "Icon"
        .align  2
icon_validation:
        .asciz  "Sapp"
        .align  2

1:
@ Toolbox Window methods, one of each kind: a gadget to add (method 1), keyboard
@ short-cuts (9), a bounding box to read (15), a title to set (66) and a buffer to read
@ one into (67).
window_add_gadget:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #1
        adr     r3, gadget
        swi     0x82880                 @ Window object methods
        b       1f
gadget:
        .word   0                       @ flags
        .word   0x00280000              @ type 0 (action button), 40 bytes
        .word   0, 0, 100, 40           @ bounding box
        .word   7                       @ component id
        .word   gadget_help, 8          @ help message and its maximum length
        .word   0                       @ the type's own word
gadget_help:
        .asciz  "Help"
        .align  2

1:
window_shortcuts:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #9
        mov     r3, #1
        adr     r4, shortcuts
        swi     0x82880                 @ Window object methods
        b       1f
shortcuts:
        .word   0, 0x1CC, 0x100         @ flags, key code, event
        .word   0                       @ object to show

1:
window_extent:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #15
        adr     r3, extent_box
        swi     0x82880                 @ Window object methods
        b       1f
extent_box:
        .word   0, -400, 600, 0

1:
window_set_title:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #66
        adr     r4, title_text
        swi     0x82880                 @ Window object methods
        b       1f
title_text:
        .asciz  "New title"
        .align  2

1:
window_get_title:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #67
        adr     r4, title_buffer
        mov     r5, #16
        swi     0x82880                 @ Window object methods
        b       1f
title_buffer:
        .space  16

1:
@ More Window methods: a text from R3 (5), a buffer at R3 (6), a bounding box written (16),
@ bytes at R4 (68), a bounding box read from R4 (71), a buffer at R4 read and written
@ (899 with flag bit 0 clear).
window_set_help:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #5
        adr     r3, help_text
        swi     0x82880                 @ Window object methods
        b       1f
help_text:
        .asciz  "Window help"
        .align  2

1:
window_get_help:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #6
        adr     r3, help_buffer
        mov     r4, #8
        swi     0x82880                 @ Window object methods
        b       1f
help_buffer:
        .space  8

1:
window_get_extent:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #16
        adr     r3, extent_out
        swi     0x82880                 @ Window object methods
        b       1f
extent_out:
        .space  16

1:
window_bytes:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #68
        adr     r4, method_bytes
        mov     r5, #8
        swi     0x82880                 @ Window object methods
        b       1f
method_bytes:
        .space  8

1:
window_box_r4:
        mov     r0, #0
        mov     r1, #1
        mov     r2, #71
        adr     r4, box_in
        swi     0x82880                 @ Window object methods
        b       1f
box_in:
        .word   8, 16, 24, 32

1:
window_899:
        mov     r0, #0
        mov     r1, #1
        ldr     r2, =899
        adr     r4, buffer_899
        mov     r5, #8
        swi     0x82880                 @ Window object methods
        b       1f
buffer_899:
        .asciz  "Abc"
        .align  2
        .word   0

1:
@ Toolbox SWIs: an event block raised (Toolbox_RaiseToolboxEvent), and the message and
@ event lists, descriptor and object ID block of Toolbox_Initialise.
toolbox_event:
        mov     r0, #0
        adr     r3, event_block
        swi     0x44ECD                 @ Toolbox_RaiseToolboxEvent
        b       1f
event_block:
        .word   16, 0, 0x44EC1, 0       @ size, reference, event code, flags

1:
toolbox_initialise:
        mov     r0, #0
        mov     r1, #0x10000            @ a Wimp version past the image: no address
        adr     r2, message_list
        adr     r3, event_list
        adr     r4, resources_dir
        adr     r5, toolbox_descriptor
        adr     r6, toolbox_ids
        swi     0x44ECF                 @ Toolbox_Initialise
        b       1f
message_list:
        .word   0x502, 0x400C1, 0
event_list:
        .word   0x82A91, 0
resources_dir:
        .asciz  "<Demo$Dir>"
        .align  2
toolbox_descriptor:
        .space  16
toolbox_ids:
        .space  24                      @ ancestor, parent and self: object and component

1:
        swi     0x11                    @ OS_Exit
        .ltorg
