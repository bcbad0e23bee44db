@ Talks to the clock chip (I2C address 0xA0) by bit-banging the IOC control register:
@ bit 1 is SCL, bit 0 SDA, the other bits kept high. Writes 0x5A and 0xA5 to RAM bytes
@ 0x40 and 0x41, reads them back into r8 and r9, reads the minutes register (3) into r7,
@ and tries address 0x42, where no device answers (its acknowledge bit in r11). r10
@ counts the acknowledges that did not come. SWI 0xDEAD ends the run.

        .equ    IOC, 0x3200000

        .text
        .global _start
_start:
        mov     r13, #0x8000
        mov     r12, #IOC
        mov     r10, #0

        bl      start                       @ write 0x5A, 0xA5 from register 0x40
        mov     r4, #0xA0
        bl      write_byte_acked
        mov     r4, #0x40
        bl      write_byte_acked
        mov     r4, #0x5A
        bl      write_byte_acked
        mov     r4, #0xA5
        bl      write_byte_acked
        bl      stop

        mov     r4, #0x40                   @ read them back
        bl      set_pointer
        bl      start
        mov     r4, #0xA1
        bl      write_byte_acked
        mov     r5, #0                      @ acknowledge: another byte follows
        bl      read_byte
        mov     r8, r4
        mov     r5, #1                      @ no acknowledge: the last byte
        bl      read_byte
        mov     r9, r4
        bl      stop

        mov     r4, #3                      @ the minutes
        bl      set_pointer
        bl      start
        mov     r4, #0xA1
        bl      write_byte_acked
        mov     r5, #1
        bl      read_byte
        mov     r7, r4
        bl      stop

        bl      start                       @ nobody at 0x42
        mov     r4, #0x42
        bl      write_byte
        mov     r11, r3
        bl      stop
        swi     0xDEAD

@ A write transfer of the register pointer in r4.
set_pointer:
        stmfd   r13!, {r4, lr}
        bl      start
        mov     r4, #0xA0
        bl      write_byte_acked
        ldmfd   r13!, {r4}
        bl      write_byte_acked
        bl      stop
        ldmfd   r13!, {pc}

@ Sets SCL to r0 and SDA to r1.
lines:
        orr     r2, r1, r0, lsl #1
        orr     r2, r2, #0xFC
        strb    r2, [r12]
        mov     pc, lr

@ SDA falls while SCL is high, then SCL goes low.
start:
        stmfd   r13!, {lr}
        mov     r0, #1
        mov     r1, #1
        bl      lines
        mov     r1, #0
        bl      lines
        mov     r0, #0
        bl      lines
        ldmfd   r13!, {pc}

@ SDA rises while SCL is high.
stop:
        stmfd   r13!, {lr}
        mov     r0, #0
        mov     r1, #0
        bl      lines
        mov     r0, #1
        bl      lines
        mov     r1, #1
        bl      lines
        ldmfd   r13!, {pc}

@ Sends the bit in r3: SDA set while SCL is low, then a clock pulse.
write_bit:
        stmfd   r13!, {lr}
        mov     r0, #0
        mov     r1, r3
        bl      lines
        mov     r0, #1
        bl      lines
        mov     r0, #0
        bl      lines
        ldmfd   r13!, {pc}

@ Releases SDA and samples it into r3 while SCL is high.
read_bit:
        stmfd   r13!, {lr}
        mov     r0, #0
        mov     r1, #1
        bl      lines
        mov     r0, #1
        bl      lines
        ldrb    r3, [r12]
        and     r3, r3, #1
        mov     r0, #0
        bl      lines
        ldmfd   r13!, {pc}

@ Sends r4, most significant bit first; r3 is the acknowledge bit (0: acknowledged).
write_byte:
        stmfd   r13!, {r4, r6, lr}
        mov     r6, #8
1:      mov     r3, r4, lsr #7
        and     r3, r3, #1
        bl      write_bit
        mov     r4, r4, lsl #1
        subs    r6, r6, #1
        bne     1b
        bl      read_bit
        ldmfd   r13!, {r4, r6, pc}

@ As write_byte, counting a missing acknowledge in r10.
write_byte_acked:
        stmfd   r13!, {lr}
        bl      write_byte
        add     r10, r10, r3
        ldmfd   r13!, {pc}

@ Reads a byte into r4, then acknowledges it (r5 = 0) or not (r5 = 1).
read_byte:
        stmfd   r13!, {r6, lr}
        mov     r4, #0
        mov     r6, #8
1:      bl      read_bit
        orr     r4, r3, r4, lsl #1
        subs    r6, r6, #1
        bne     1b
        mov     r3, r5
        bl      write_bit
        ldmfd   r13!, {r6, pc}
