@ Reads sector 3 of cylinder 1, head 0 (1,024 bytes) from the IDE disc on the 82c711
@ into RAM at 0x8000: selects the disc, names 1,024-byte sectors, writes the address
@ and the read command, polls the status for data request and moves the sector with
@ 16-bit data reads (the data word in bits 0-15 of a word read). Ends with SWI 0x11:
@ r5 = the bytes moved, r7 = the final status.
        .equ    CHIP, 0x3010000
        .equ    DATA, 0x7C0             @ port 0x1F0, one port every 4 bytes
        .equ    COUNT, 0x7C8
        .equ    SECTOR, 0x7CC
        .equ    CYL_LOW, 0x7D0
        .equ    CYL_HIGH, 0x7D4
        .equ    DRIVE_HEAD, 0x7D8
        .equ    COMMAND, 0x7DC          @ status when read
        .equ    CONTROL, 0xFD8          @ port 0x3F6
        .equ    BUFFER, 0x8000

        .text
        .global _start
_start:
        ldr     r2, =CHIP
        mov     r1, #0x02               @ soft reset released, interrupts off
        strb    r1, [r2, #CONTROL]
        mov     r1, #0xA0               @ select the disc at position 0
        strb    r1, [r2, #DRIVE_HEAD]
        mov     r1, #0xC0               @ 1,024-byte sectors, head 0
        strb    r1, [r2, #DRIVE_HEAD]
        mov     r1, #1
        strb    r1, [r2, #CYL_LOW]
        mov     r1, #0
        strb    r1, [r2, #CYL_HIGH]
        mov     r1, #3
        strb    r1, [r2, #SECTOR]
        mov     r1, #1
        strb    r1, [r2, #COUNT]
        mov     r1, #0x20               @ read sectors
        strb    r1, [r2, #COMMAND]
        mov     r5, #0
wait:
        ldrb    r7, [r2, #COMMAND]
        tst     r7, #0x01               @ error: give up
        bne     finish
        tst     r7, #0x08               @ data request
        beq     wait
        mov     r4, #BUFFER
transfer:
        ldr     r1, [r2, #DATA]
        strb    r1, [r4, r5]
        add     r5, r5, #1
        mov     r1, r1, lsr #8
        strb    r1, [r4, r5]
        add     r5, r5, #1
        cmp     r5, #1024
        blt     transfer
        ldrb    r7, [r2, #COMMAND]
finish:
        swi     0x11
done:
        b       done
        .ltorg
