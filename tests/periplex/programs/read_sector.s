@ Reads sector 0 of cylinder 0, side 0 of drive 0 through the WD1772's registers into
@ RAM at 0x8000, polling the IOC's FIQ status: DRQ (bit 0) for each byte, INTRQ (bit 1)
@ for the end of a command. Ends with SWI 0x11: r5 = the bytes moved, r7 = the
@ controller's final status.
        .equ    IOC_FIQ_STATUS, 0x3200030
        .equ    FDC, 0x3310000
        .equ    LATCH_A, 0x3350040
        .equ    BUFFER, 0x8000

        .text
        .global _start
_start:
        ldr     r0, =LATCH_A
        mov     r1, #0x1E               @ drive 0 selected, side 0, motor on
        strb    r1, [r0]
        ldr     r2, =FDC
        ldr     r3, =IOC_FIQ_STATUS
        mov     r1, #0x00               @ Restore, no verify
        strb    r1, [r2]
restore:
        ldrb    r1, [r3]
        tst     r1, #2                  @ INTRQ
        beq     restore
        ldrb    r1, [r2]                @ reading the status lowers INTRQ
        mov     r1, #0
        strb    r1, [r2, #8]            @ sector register
        mov     r1, #0x80               @ Read
        strb    r1, [r2]
        mov     r4, #BUFFER
        mov     r5, #0
transfer:
        ldrb    r1, [r3]
        tst     r1, #1                  @ DRQ: the next byte is in the data register
        ldrneb  r6, [r2, #12]
        strneb  r6, [r4, r5]
        addne   r5, r5, #1
        tst     r1, #2                  @ INTRQ: the command has ended
        beq     transfer
        ldrb    r7, [r2]
        swi     0x11
done:
        b       done
        .ltorg
