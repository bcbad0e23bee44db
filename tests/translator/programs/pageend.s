@ Block transfers whose block lies at a page end: the translator moves a block that lies
@ inside one directly mapped page with string moves, and any other through the memory
@ routines one word at a time. Each case loads its base into r0, makes one transfer and
@ stops; the caller sets r1 to r14 and the data, and reads the case table at 0x20.
@  - LDM from page 0x8000 and STM into page 0xA000 at offsets 0xFC4 (fourteen words
@    end four bytes before the page end), 0xFC8 (they end at the page end) and 0xFCC
@    (the last word lies in the next page), with and without write-back, DB forms that
@    end at the page end, and the PC in the list;
@  - blocks from the last words of the first megabyte into the second, which has no
@    RAM, and which faults when the caller maps only the first megabyte with the MMU.
@ Every vector stops the run, so an abort stops in abort mode with its return address.
        .text
        .global _start
_start:
        .rept   8
        swi     0xDEAD
        .endr

        .org    0x20
        .word   ldm_fc4, ldm_fc8, ldm_fcc, ldm_fc4_wb, ldm_fc8_wb, ldmdb_end_wb
        .word   ldm_pc_fc8, ldm_pc_fcc
        .word   stm_fc4, stm_fc8, stm_fcc, stm_fc4_wb, stm_fc8_wb, stmdb_end_wb
        .word   stm_pc_fcc
        .word   stm_high, stm_high_wb, stmdb_high_wb, ldm_high_wb, stm_high_user

        .macro  case name, base, transfer:vararg
\name:
        ldr     r0, =\base
        \transfer
        swi     0xDEAD
        .endm

        .org    0x1000
        case    ldm_fc4, 0x8FC4, ldmia r0, {r1-r14}
        case    ldm_fc8, 0x8FC8, ldmia r0, {r1-r14}
        case    ldm_fcc, 0x8FCC, ldmia r0, {r1-r14}
        case    ldm_fc4_wb, 0x8FC4, ldmia r0!, {r1-r14}
        case    ldm_fc8_wb, 0x8FC8, ldmia r0!, {r1-r14}
        case    ldmdb_end_wb, 0x9000, ldmdb r0!, {r1-r14}
        case    ldm_pc_fc8, 0x8FC8, ldmia r0, {r1-r12, pc}
        case    ldm_pc_fcc, 0x8FCC, ldmia r0, {r1-r12, pc}
        case    stm_fc4, 0xAFC4, stmia r0, {r1-r14}
        case    stm_fc8, 0xAFC8, stmia r0, {r1-r14}
        case    stm_fcc, 0xAFCC, stmia r0, {r1-r14}
        case    stm_fc4_wb, 0xAFC4, stmia r0!, {r1-r14}
        case    stm_fc8_wb, 0xAFC8, stmia r0!, {r1-r14}
        case    stmdb_end_wb, 0xB000, stmdb r0!, {r1-r14}
        case    stm_pc_fcc, 0xAFCC, stmia r0, {r1-r12, pc}
        case    stm_high, 0xFFFF0, stmia r0, {r1-r14}
        case    stm_high_wb, 0xFFFF0, stmia r0!, {r1-r14}
        case    stmdb_high_wb, 0x100010, stmdb r0!, {r1-r14}
        case    ldm_high_wb, 0xFFFF0, ldmia r0!, {r1-r14}
        case    stm_high_user, 0xFFFF4, stmia r0, {r8-r14}^
        .ltorg
