@ A small plain AIF executable: the 128-byte header with its zero-initialisation code,
@ then a program that sums a table of words, prints the sum in hex and a message.
        .text
        .arm
header:
        mov     r0, r0                  @ not compressed
        mov     r0, r0                  @ not self-relocating
        bl      zero_init
        bl      entry
        swi     0x11                    @ OS_Exit
        .word   ro_end - header         @ read-only size
        .word   0                       @ read-write size
        .word   0                       @ debug size
        .word   ZI_SIZE                 @ zero-initialised size
        .word   0                       @ debug type
        .word   0x8000                  @ image base
        .word   0                       @ workspace
        .word   32                      @ 32-bit addressing
        .word   0                       @ data base
        .word   0, 0                    @ reserved

        .set    ZI_SIZE, 256
zero_init:                              @ clears ZI_SIZE bytes after the image
        ldr     r0, zi_start
        ldr     r1, zi_length
        mov     r2, #0
1:      subs    r1, r1, #4
        strge   r2, [r0], #4
        bgt     1b
        mov     pc, lr
zi_start:
        .word   0x8000 + (ro_end - header)
zi_length:
        .word   ZI_SIZE
        .org    0x80

entry:
        stmfd   sp!, {r4-r6, lr}
        adr     r0, message
        swi     0x02                    @ OS_Write0
        adr     r4, table
        mov     r5, #0
        mov     r6, #(table_end - table) / 4
2:      ldr     r0, [r4], #4
        add     r5, r5, r0
        subs    r6, r6, #1
        bne     2b
        mov     r0, r5
        bl      print_hex
        bl      unrolled
        ldmfd   sp!, {r4-r6, pc}

@ print_hex: writes r0 as eight hex digits
print_hex:
        stmfd   sp!, {r4, r5, lr}
        mov     r4, r0
        mov     r5, #8
3:      mov     r0, r4, lsr #28
        cmp     r0, #10
        addlo   r0, r0, #'0'
        addhs   r0, r0, #'A' - 10
        swi     0x00                    @ OS_WriteC
        mov     r4, r4, lsl #4
        subs    r5, r5, #1
        bne     3b
        ldmfd   sp!, {r4, r5, pc}

table:
        .word   2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53
        .word   0x12345678, 0x9ABCDEF0, 0xFFFFFFFF, 0x80000000
table_end:
scratch:
        .space  128
message:
        .asciz  "Sum of the table: "
        .balign 4

@ unrolled: a long run of loads, adds, stores and calls with varying offsets
unrolled:
        stmfd   sp!, {lr}
        adr     r1, table
        adr     r3, scratch
        .set    i, 0
        .rept   160
        ldr     r0, [r1, #(i * 4) & 0x3C]
        add     r2, r2, #(i * 3) & 0xFF
        str     r0, [r3, #(i * 4) & 0x7C]
        eor     r2, r2, r0, ror #(i & 0x1E)
        .if     (i % 8) == 0
        bl      print_hex
        .endif
        .set    i, i + 1
        .endr
        ldmfd   sp!, {pc}

ro_end:
