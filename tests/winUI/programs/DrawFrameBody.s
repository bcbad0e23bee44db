@ The frame drawing shared by DrawFrame.s and armv4/DrawFrameRiscPc.s: the including file
@ sets VIDC, IOMD, SCREEN, CURSOR and DEPTH_WORD and defines the macro WAIT_RASTER (what
@ runs once the frame is set up).
        .text
start:
        ldr     r0, =VIDC
        adr     r1, timing
        adr     r2, timing_end
1:      ldr     r3, [r1], #4
        str     r3, [r0]
        cmp     r1, r2
        blt     1b

        ldr     r9, =DEPTH_WORD
        ldr     r9, [r9]                @ 8 or 16
        cmp     r9, #16
        ldreq   r3, =0xE0000080         @ control: 16 bits per pixel
        ldrne   r3, =0xE0000060         @ control: 8 bits per pixel
        str     r3, [r0]

        @ Palette entry i = i x 0x10305.
        mov     r3, #0x10000000
        str     r3, [r0]
        ldr     r5, =0x10305
        mov     r4, #0
2:      mul     r3, r4, r5
        bic     r3, r3, #0xFF000000
        str     r3, [r0]
        add     r4, r4, #1
        cmp     r4, #256
        blt     2b

        @ The screen: word at offset o = ((o >> 3) & 0xFF) x 0x01010101.
        ldr     r6, =SCREEN
        mov     r7, #320 * 256
        cmp     r9, #16
        moveq   r7, r7, lsl #1          @ bytes of the screen
        mov     r4, #0
        ldr     r5, =0x01010101
3:      mov     r3, r4, lsr #3
        and     r3, r3, #0xFF
        mul     r8, r3, r5
        str     r8, [r6, r4]
        add     r4, r4, #4
        cmp     r4, r7
        blt     3b

        @ The pointer: row r has pixel r in colour 1 + r mod 3.
        ldr     r6, =CURSOR
        mov     r4, #0                  @ row
        mov     r10, #1                 @ colour
4:      mov     r3, r4, lsl #1
        mov     r3, r10, lsl r3
        str     r3, [r6], #4
        mov     r3, #0
        str     r3, [r6], #4
        add     r10, r10, #1
        cmp     r10, #4
        moveq   r10, #1
        add     r4, r4, #1
        cmp     r4, #8
        blt     4b

        @ Video and cursor DMA: the screen from SCREEN, one screen long.
        ldr     r0, =IOMD
        mov     r3, #0x70               @ video control: DMA on, end increment 16
        str     r3, [r0, #0x1E0]
        ldr     r3, =SCREEN
        str     r3, [r0, #0x1D8]        @ video start
        str     r3, [r0, #0x1DC]        @ video init
        add     r3, r3, r7
        sub     r3, r3, #16             @ the end register holds the last 16-byte unit
        str     r3, [r0, #0x1D4]        @ video end
        ldr     r3, =CURSOR
        str     r3, [r0, #0x1C4]        @ cursor init

        @ Let the raster run.
        WAIT_RASTER

timing:
        .word   0xD0000000              @ synthesiser V = R = 1
        .word   0x80000000 | (384 - 8)  @ horizontal cycle: 384 pixels
        .word   0x82000000 | (24 - 12)  @ border start
        .word   0x83000000 | (32 - 18)  @ display start
        .word   0x84000000 | (352 - 18) @ display end
        .word   0x85000000 | (360 - 12) @ border end
        .word   0x90000000 | (276 - 2)  @ vertical cycle
        .word   0x92000000 | (4 - 1)    @ border first line
        .word   0x93000000 | (8 - 1)    @ display first line
        .word   0x94000000 | (264 - 1)  @ display end line
        .word   0x95000000 | (268 - 1)  @ border end line
        .word   0x86000000 | (100 - 17) @ cursor x
        .word   0x96000000 | (60 - 1)   @ cursor first line
        .word   0x97000000 | (68 - 1)   @ cursor end line
        .word   0x40204080              @ border colour
        .word   0x500000FF              @ pointer colour 1
        .word   0x6000FF00              @ pointer colour 2
        .word   0x70FF0000              @ pointer colour 3
timing_end:
        .ltorg
