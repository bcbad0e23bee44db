@ Draws a known frame on a VIDC20 and IOMD: a 320 x 256 display with an 8-line border
@ band around it, at the depth in the word at DEPTH_WORD (8 or 16), a palette, a
@ diagonal pattern on the screen and an 8-row pointer; then waits while the raster
@ runs and ends with SWI 0xDEAD.
        .equ VIDC, 0x3400000
        .equ IOMD, 0x3200000
        .equ SCREEN, 0x80000
        .equ CURSOR, 0x70000
        .equ DEPTH_WORD, 0xFFFC

        .macro WAIT_RASTER
        ldr     r4, =400000
5:      subs    r4, r4, #1
        bne     5b
        swi     0xDEAD
        .endm

        .include "DrawFrameBody.s"
