@ The demo machine's ROM: a Risc PC started with the MMU off. It sets a 640 x 480 mode
@ at 8 bits a pixel through VIDC20 and the IOMD's video DMA (the screen at the start of
@ VRAM), draws eight colour bars, a border, a pointer and a line of text in its own
@ font, then resets the PS/2 keyboard and prints every scan code it receives. While a
@ key is held it plays a 1 kHz tone, 16-bit stereo at 10 kHz, by the IOMD's sound DMA
@ (a make code starts it, the break F0 and the code after it stop it; interrupts stay
@ off, so the loop reloads the buffer the channel has finished with).

        .equ VIDC, 0x03400000
        .equ IOMD, 0x03200000
        .equ SCREEN, 0x02000000
        .equ POINTER_DATA, 0x02050000     @ after the 307200-byte screen
        .equ WIDTH, 640
        .equ HEIGHT, 480
        .equ BAR_HEIGHT, 320
        .equ TEXT_X, 32
        .equ TEXT_Y, 352
        .equ CODES_X, 32
        .equ CODES_Y, 384
        .equ BACKGROUND, 8                @ palette entries: bars 0-7, background 8
        .equ INK, 15                      @ and the text
        .equ SOUND_DMA, 0x180             @ the IOMD's sound DMA channel 0 (from IOMD)
        .equ SD_CURA, SOUND_DMA + 0x00
        .equ SD_ENDA, SOUND_DMA + 0x04
        .equ SD_CURB, SOUND_DMA + 0x08
        .equ SD_ENDB, SOUND_DMA + 0x0C
        .equ SD_CR, SOUND_DMA + 0x10
        .equ SD_ST, SOUND_DMA + 0x14
        .equ SOUND_BUFFER, 0x10020000     @ in DRAM, inside one page
        .equ SOUND_BYTES, 4000            @ 1000 frames: 100 cycles of the tone

        .text
        .global _start
_start:
        b       reset
        b       .                         @ undefined instruction
        b       .                         @ SWI
        b       .                         @ prefetch abort
        b       .                         @ data abort
        b       .
        b       .                         @ IRQ (interrupts stay off)
        b       .                         @ FIQ

reset:
        mov     sp, #0x10000000
        add     sp, sp, #0x10000          @ a stack in DRAM

        @ VIDC20: clocks, depth, timing, border and pointer colours, the palette.
        mov     r0, #VIDC
        ldr     r1, =vidc_setup
1:      ldr     r2, [r1], #4
        cmp     r2, #0
        strne   r2, [r0]
        bne     1b
        mov     r2, #0x10000000           @ palette address 0
        str     r2, [r0]
        ldr     r1, =palette
        mov     r3, #16
2:      ldr     r2, [r1], #4
        str     r2, [r0]
        subs    r3, r3, #1
        bne     2b

        @ The IOMD's video DMA: one 640 x 480 screen at the start of VRAM, the pointer
        @ after it. The control (end increment 16, DMA on) comes before the end.
        ldr     r0, =IOMD
        mov     r1, #0x70
        str     r1, [r0, #0x1E0]          @ VIDCR
        ldr     r1, =SCREEN
        str     r1, [r0, #0x1D8]          @ VIDSTART
        str     r1, [r0, #0x1DC]          @ VIDINIT
        ldr     r1, =SCREEN + WIDTH * HEIGHT - 16
        str     r1, [r0, #0x1D4]          @ VIDEND
        ldr     r1, =POINTER_DATA
        str     r1, [r0, #0x1C4]          @ CURSINIT

        @ The pointer's image: 16 rows from the table, 16 clear rows.
        ldr     r1, =POINTER_DATA
        ldr     r2, =pointer
        mov     r3, #32                   @ 16 rows of 8 bytes, as words
3:      ldr     r4, [r2], #4
        str     r4, [r1], #4
        subs    r3, r3, #1
        bne     3b
        mov     r4, #0
        mov     r3, #32
4:      str     r4, [r1], #4
        subs    r3, r3, #1
        bne     4b

        @ Bars: eight 80-pixel columns in colours 0-7 over the top 320 rows.
        ldr     r4, =SCREEN
        mov     r5, #BAR_HEIGHT
5:      mov     r6, #0
6:      orr     r7, r6, r6, lsl #8
        orr     r7, r7, r7, lsl #16
        mov     r8, #20
7:      str     r7, [r4], #4
        subs    r8, r8, #1
        bne     7b
        add     r6, r6, #1
        cmp     r6, #8
        bne     6b
        subs    r5, r5, #1
        bne     5b
        @ The background below them.
        ldr     r7, =0x08080808
        ldr     r8, =(HEIGHT - BAR_HEIGHT) * WIDTH / 4
8:      str     r7, [r4], #4
        subs    r8, r8, #1
        bne     8b

        ldr     r0, =title
        mov     r1, #TEXT_X
        mov     r2, #TEXT_Y
        bl      draw_string

        @ The tone's buffer: one cycle of ten frames, a hundred times.
        ldr     r1, =SOUND_BUFFER
        mov     r3, #100
9:      ldr     r2, =sine_cycle
        mov     r4, #10
10:     ldr     r5, [r2], #4
        str     r5, [r1], #4
        subs    r4, r4, #1
        bne     10b
        subs    r3, r3, #1
        bne     9b

        @ The PS/2 keyboard: enable the port, send reset (FF), then print what comes.
        ldr     r9, =IOMD
        mov     r1, #0x08
        strb    r1, [r9, #0x08]           @ KBDCR: enable
        mov     r0, #0xFF
        bl      kbd_send
        mov     r10, #CODES_X
        mov     r11, #0                   @ 1 after a break prefix
keys:
        bl      sound_service
        ldrb    r1, [r9, #0x08]
        tst     r1, #0x20                 @ receive full
        beq     keys
        ldrb    r4, [r9, #0x04]           @ KBDDAT
        cmp     r10, #WIDTH - 32
        blgt    clear_codes
        mov     r0, r4, lsr #4
        bl      hex_digit
        mov     r0, r4
        bl      hex_digit
        add     r10, r10, #8
        @ The tone: on at a make code, off at the code after F0. Prefixes and the
        @ keyboard's answers (acknowledge FA, self-test passed AA) leave it alone.
        cmp     r4, #0xF0
        moveq   r11, #1
        beq     keys
        cmp     r4, #0xE0
        cmpne   r4, #0xFA
        cmpne   r4, #0xAA
        beq     keys
        cmp     r11, #0
        bne     11f
        bl      tone_on
        b       keys
11:     mov     r11, #0
        bl      tone_off
        b       keys

@ Starts the tone unless it plays: the channel cleared, then enabled with 16-byte
@ transfers, and both buffers loaded with the tone's buffer.
tone_on:
        ldrb    r1, [r9, #SD_CR]
        tst     r1, #0x20
        movne   pc, lr
        mov     r1, #0x80                 @ clear: both buffers empty
        strb    r1, [r9, #SD_CR]
        mov     r1, #0x30                 @ enable, 16 bytes a transfer
        strb    r1, [r9, #SD_CR]
        ldr     r2, =SOUND_BUFFER
        ldr     r3, =SOUND_BUFFER + SOUND_BYTES - 16
        str     r2, [r9, #SD_CURA]
        str     r3, [r9, #SD_ENDA]
        str     r2, [r9, #SD_CURB]
        str     r3, [r9, #SD_ENDB]
        mov     pc, lr

@ Stops the tone: the channel cleared and disabled.
tone_off:
        mov     r1, #0x80
        strb    r1, [r9, #SD_CR]
        mov     pc, lr

@ While the tone plays, loads the buffer the channel has finished with again (status
@ 2 or 7: B is next; 3 or 6: A is next; 0 and 1: both loaded).
sound_service:
        ldrb    r1, [r9, #SD_CR]
        tst     r1, #0x20
        moveq   pc, lr
        ldrb    r1, [r9, #SD_ST]
        and     r1, r1, #7
        ldr     r2, =SOUND_BUFFER
        ldr     r3, =SOUND_BUFFER + SOUND_BYTES - 16
        cmp     r1, #3
        cmpne   r1, #6
        streq   r2, [r9, #SD_CURA]
        streq   r3, [r9, #SD_ENDA]
        moveq   pc, lr
        cmp     r1, #2
        cmpne   r1, #7
        streq   r2, [r9, #SD_CURB]
        streq   r3, [r9, #SD_ENDB]
        mov     pc, lr

@ Sends r0 to the keyboard once the transmitter is empty.
kbd_send:
1:      ldrb    r1, [r9, #0x08]
        tst     r1, #0x80                 @ transmit empty
        beq     1b
        strb    r0, [r9, #0x04]
        mov     pc, lr

@ Clears the scan code line and starts it again.
clear_codes:
        ldr     r1, =SCREEN + CODES_Y * WIDTH
        ldr     r2, =0x08080808
        mov     r3, #8 * WIDTH / 4
1:      str     r2, [r1], #4
        subs    r3, r3, #1
        bne     1b
        mov     r10, #CODES_X
        mov     pc, lr

@ Draws the low four bits of r0 as a hex digit at (r10, CODES_Y); r10 moves on.
hex_digit:
        stmfd   sp!, {r4, lr}
        and     r0, r0, #15
        cmp     r0, #10
        addlt   r0, r0, #'0'
        addge   r0, r0, #'A' - 10
        mov     r1, r10
        mov     r2, #CODES_Y
        bl      draw_char
        add     r10, r10, #8
        ldmfd   sp!, {r4, pc}

@ Draws the zero-terminated string at r0 from (r1, r2).
draw_string:
        stmfd   sp!, {r4-r6, lr}
        mov     r4, r0
        mov     r5, r1
        mov     r6, r2
1:      ldrb    r0, [r4], #1
        cmp     r0, #0
        ldmeqfd sp!, {r4-r6, pc}
        mov     r1, r5
        mov     r2, r6
        bl      draw_char
        add     r5, r5, #8
        b       1b

@ Draws character r0 (32-95; others as a space) at (r1, r2) in the ink colour; the
@ pixels its glyph leaves clear are left as they are.
draw_char:
        stmfd   sp!, {r4-r8, lr}
        subs    r0, r0, #32
        movlt   r0, #0
        cmp     r0, #64
        movge   r0, #0
        ldr     r3, =font
        add     r3, r3, r0, lsl #3        @ the glyph
        ldr     r4, =SCREEN
        mov     r5, #WIDTH
        mla     r4, r2, r5, r4
        add     r4, r4, r1                @ its top left pixel
        mov     r5, #8                    @ rows
        mov     r8, #INK
1:      ldrb    r6, [r3], #1
        mov     r7, #0x80
2:      tst     r6, r7
        strneb  r8, [r4]
        add     r4, r4, #1
        movs    r7, r7, lsr #1
        bne     2b
        add     r4, r4, #WIDTH - 8
        subs    r5, r5, #1
        bne     1b
        ldmfd   sp!, {r4-r8, pc}

@ VIDC20 words, ending with 0: synthesiser V = R = 1, 8 bits a pixel from the VIDC
@ clock, then the timing of an 800 x 525 frame with a 640 x 480 display (each register
@ holds its position less the chip's offset), the border, the pointer's place and
@ colours.
        .balign 4
vidc_setup:
        .word   0xD0000000
        .word   0xE0000060
        .word   0x80000000 | 792          @ horizontal cycle: 800
        .word   0x81000000 | 88           @ sync width
        .word   0x82000000 | 100          @ border start: 112
        .word   0x83000000 | 118          @ display start: 136
        .word   0x84000000 | 758          @ display end: 776
        .word   0x85000000 | 784          @ border end: 796
        .word   0x86000000 | 136 + 400 - 17  @ pointer x: display column 400
        .word   0x90000000 | 523          @ vertical cycle: 525
        .word   0x91000000 | 2
        .word   0x92000000 | 19           @ border from line 20
        .word   0x93000000 | 34           @ display from line 35
        .word   0x94000000 | 514          @ to line 515
        .word   0x95000000 | 519          @ border to line 520
        .word   0x96000000 | 35 + 100 - 1    @ pointer from display row 100
        .word   0x97000000 | 35 + 100 - 1 + 32
        .word   0x40000000 | 0x0000C0     @ border: red
        .word   0x50000000 | 0xFFFFFF     @ pointer colour 1: white
        .word   0x60000000 | 0x000000     @ pointer colour 2: black
        .word   0x70000000 | 0x808080
        .word   0xB0000000 | 23           @ sound: a byte every 25 us (10 kHz frames)
        .word   0xB1000003                @ from the internal clock, 16-bit stereo
        .word   0

@ The first 16 palette entries (red in bits 0-7, green 8-15, blue 16-23): the bars
@ white, yellow, cyan, green, magenta, red, blue, black; the background grey-blue;
@ the ink white.
palette:
        .word   0xFFFFFF, 0x00FFFF, 0xFFFF00, 0x00FF00, 0xFF00FF, 0x0000FF, 0xFF0000, 0x000000
        .word   0x603020, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0xFFFFFF

@ One cycle of the tone: ten frames of sin(2 pi k / 10) x 16000, the same value in
@ both 16-bit halves (left and right).
sine_cycle:
        .word   0x00000000, 0x24BD24BD, 0x3B713B71, 0x3B713B71, 0x24BD24BD
        .word   0x00000000, 0xDB43DB43, 0xC48FC48F, 0xC48FC48F, 0xDB43DB43

title:
        .asciz  "CORVANE DEMO"

        .ltorg

        .include "DemoFont.s"
