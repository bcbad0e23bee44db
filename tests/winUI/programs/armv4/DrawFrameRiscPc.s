@ The Risc PC form of DrawFrame.s, run from ROM at 0 with the screen in DRAM at
@ 0x10000000: draws a known frame on the VIDC20 and IOMD: a 320 x 256 display with an 8-line border
@ band around it, at the depth in the word at DEPTH_WORD (8 or 16), a palette, a
@ diagonal pattern on the screen and an 8-row pointer; then waits while the raster
@ runs for good.
        .equ VIDC, 0x3400000
        .equ IOMD, 0x3200000
        .equ SCREEN, 0x10080000
        .equ CURSOR, 0x10070000
        .equ DEPTH_WORD, 0x1000FFFC

        .macro WAIT_RASTER
5:      b       5b
        .endm

        .include "DrawFrameBody.s"
