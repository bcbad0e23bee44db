@ The named instructions of SingleInstructionTest.cpp, one row per line, in tables the
@ test reads by name from the assembled binary. Each record is word aligned:
@       .word   the instruction
@       .byte   0xFE for a table's header, 0xFF for a row as assembled, or the number of
@               the register the test puts in place of r9 (see `standin`)
@       .asciz  the table's name, or the row's name: its instruction as written here,
@               with the note in brackets after it
@ Each table selects the architecture its instructions belong to, so an instruction the
@ processors under test do not have is refused here rather than assembled by accident.
        .text
        .global _start
_start:

        .macro  table name
        .balign 4
        .word   0
        .byte   0xFE
        .asciz  "\name"
        .endm

        .macro  named text, note
        .ifb    \note
        .asciz  "\text"
        .else
        .asciz  "\text (\note)"
        .endif
        .endm

@ row "instruction"[, "note"]
        .macro  row text, note
        .balign 4
        \text
        .byte   0xFF
        named   "\text", "\note"
        .endm

@ standin register, "instruction with r9"[, "note"]: a register choice the assembler
@ refuses or objects to (the PC where the architecture leaves the result unpredictable,
@ a swap's base as its destination, a multiply's destination as an operand), which is
@ what the row tests. The instruction is written with r9 standing in; the test puts the
@ register into the one register field (bits 19-16, 15-12, 11-8 or 3-0) that holds 9,
@ and names the row with that register for r9.
        .macro  standin register, text, note
        .balign 4
        \text
        .byte   \register
        named   "\text", "\note"
        .endm

@ odd "name", word: a bit pattern no instruction of the assembler encodes; the comment
@ beside each says what it is.
        .macro  odd name, word
        .balign 4
        .word   \word
        .byte   0xFF
        .asciz  "\name"
        .endm

@ ---------------------------------------------------------------------------------
@ PcPsrTransferAndConditionsInEveryMode: the PC as an operand and as the destination,
@ the PSR-writing forms, conditions, PSR transfer and BX.
        table   "pc_psr"
        .arch   armv2a
        row     "add r0, pc, #8"
        row     "add r0, pc, r2, lsl r3"
        row     "mov r0, pc"
        row     "mov r0, pc, lsl r3"
        row     "adds r0, pc, pc"
        row     "mov pc, r2"
        row     "add pc, pc, r3, lsl #2"
        row     "movs pc, r14"
        row     "subs pc, r14, #4"
        row     "adcs pc, r14, #0"
        row     "rsbs pc, r3, r14"
        row     "mvns pc, r2"
        row     "teqp pc, #0"
        row     "teqp pc, #3"
        row     "teqp pc, #0xF0000000"
        row     "teqp pc, #0x0C000000"
        row     "teqp r1, #2"
        row     "tstp r1, #0xC0000000"
        row     "cmpp r1, #1"
        row     "cmnp r1, r2"
        row     "moveq r0, r2"
        row     "addnes r0, r1, r2"
        row     "subgts r0, r1, #1"
        row     "movhi pc, r2"
        odd     "(0x30)", 0xE3012345            @ bits 27-20 = 0x30: TST without S, immediate
        odd     "(0x34)", 0xE3412345            @ bits 27-20 = 0x34: CMP without S, immediate
        .arch   armv3
        row     "mrs r0, cpsr"
        row     "mrs r0, spsr"
        odd     "mrs r0 with bits 19-16 not 15", 0xE10E0000     @ mrs r0, cpsr; bits 19-16 = 14
        row     "msr cpsr_f, #0xF0000000"
        row     "msr cpsr_f, #0"
        row     "msr cpsr_fc, r2"
        row     "msr cpsr_c, r14"
        row     "msr cpsr_fsxc, r2"
        row     "msr spsr_fc, r2"
        row     "msr spsr_f, #0x60000000"
        odd     "msr with bits 15-12 not 15", 0xE1290002        @ msr cpsr_fc, r2; bits 15-12 = 0
        .arch   armv4t
        row     "bx r2"

@ CoprocessorAndSwiInEveryMode: coprocessor 6 is fitted (it refuses CRd 15 in CDP and
@ CRn 15 in MCR and MRC; MRC from c14 answers without writing), coprocessor 7 is not.
        table   "coprocessor"
        .arch   armv2a
        row     "cdp p6, 1, c2, c3, c4, 2"
        row     "cdp p6, 1, c15, c3, c4, 2", "refused: CRd 15"
        row     "cdp p7, 1, c2, c3, c4, 2", "not fitted"
        row     "cdpeq p6, 1, c2, c3, c4, 2"
        row     "mcr p6, 0, r2, c3, c4"
        row     "mcr p6, 0, r14, c5, c4"
        row     "mcr p6, 0, pc, c3, c4"
        row     "mcr p6, 0, r2, c15, c4", "refused: CRn 15"
        row     "mcr p7, 0, r2, c3, c4", "not fitted"
        row     "mcrne p6, 0, r2, c3, c4"
        row     "mrc p6, 0, r0, c3, c4"
        row     "mrc p6, 0, r14, c9, c4"
        row     "mrc p6, 0, pc, c3, c4"
        row     "mrc p6, 0, r0, c14, c4", "no answer written"
        row     "mrc p6, 0, pc, c14, c4", "no answer written"
        row     "mrc p6, 0, r0, c15, c4", "refused: CRn 15"
        row     "mrc p7, 0, r0, c3, c4", "not fitted"
        row     "mrccs p6, 0, pc, c3, c4"
        row     "swi 0x11"
        row     "swieq 0x11"
        row     "swi 0xFFFFFF"

@ CoprocessorTransfersEveryFormBaseAndMode: LDC with the PC as the base (with
@ write-back a jump).
        table   "coprocessor_pc_base"
        .arch   armv2a
        row     "ldc p6, c1, [pc, #8]"
        row     "ldc p6, c1, [pc, #-4]"
        standin 15, "ldc p6, c1, [r9], #8"
        standin 15, "ldc p6, c1, [r9], #-0"
        row     "ldceq p6, c1, [pc, #8]"

@ SingleTransfersWithThePc: the PC as Rd (loads of addresses of stop SWIs, stores of the
@ R15 image) and as Rn (literals in the page and beyond it, write-back to the PC).
        table   "pc_transfers"
        .arch   armv2a
        row     "ldr pc, [r1]"
        row     "ldr pc, [r1, #4]!"
        row     "ldr pc, [r1], #-4"
        row     "ldr pc, [r1, r3]"
        standin 15, "ldrb r9, [r1]"
        row     "ldr r1, [r1], #4", "Rn = Rd"
        row     "str pc, [r1]"
        row     "str pc, [r1, #-8]!"
        standin 15, "strb r9, [r1, #1]"
        row     "ldr r0, [pc, #0x78]", "a literal"
        row     "ldr r0, [pc, #0x7A]", "unaligned"
        row     "ldrb r0, [pc, #0x7F]"
        row     "ldr r0, [pc, #-8]", "the instruction"
        row     "ldr r0, [pc, #0xFFF]", "the next page"
        row     "ldr r0, [pc, #-0xFFF]", "the page before"
        row     "ldr pc, [pc, #0x78]", "26-bit"
        standin 15, "ldr r0, [r9, #4]!", "write-back to the PC"
        standin 15, "ldr r0, [r9], #8"
        row     "ldrt r0, [r1], #4"
        row     "strbt r2, [r1], #-1"
        row     "ldr r0, [r1, r2, rrx]"
        row     "ldrne r0, [r1]"
        row     "strcs r2, [r1, #4]!"
        odd     "register offset, bit 4 set (undefined)", 0xE7910012    @ ldr r0, [r1, r2] with bit 4 set

@ MultipliesWithEdgeOperands: MUL and MLA with Rd = Rm, Rd = Rs, the PC as each
@ register, and the encodings with bits 6-5 set that the older cores take as multiplies.
        table   "multiplies"
        .arch   armv2a
        row     "mul r0, r2, r3"
        row     "muls r0, r2, r3"
        row     "mla r0, r2, r3, r1"
        row     "mlas r0, r2, r3, r1"
        standin 2, "muls r9, r2, r3", "Rd = Rm"
        standin 2, "mlas r9, r2, r3, r1"
        row     "muls r3, r2, r3", "Rd = Rs"
        standin 15, "muls r9, r2, r3"
        standin 15, "muls r0, r9, r3"
        standin 15, "mla r0, r2, r9, r1"
        standin 15, "mlas r0, r2, r3, r9"
        row     "mulne r0, r2, r3"
        odd     "(mul, bits 6-5 = 01)", 0xE01003B2      @ muls r0, r2, r3 with bit 5 set
        odd     "(mla, bits 6-5 = 11)", 0xE02013F2      @ mla r0, r2, r3, r1 with bits 6 and 5 set

@ SwapsAndTheirAborts: SWP and SWPB with Rd = Rm, Rd = Rn and the PC as Rm, Rd and Rn.
        table   "swaps"
        .arch   armv2a
        row     "swp r0, r2, [r1]"
        row     "swpb r0, r2, [r1]"
        row     "swp r2, r2, [r1]"
        standin 1, "swp r9, r2, [r1]"
        standin 1, "swpb r9, r2, [r1]"
        standin 15, "swp r0, r9, [r1]"
        standin 15, "swpb r0, r9, [r1]"
        standin 15, "swp r9, r2, [r1]"
        standin 15, "swp r0, r2, [r9]"
        row     "swpeq r0, r2, [r1]"
        odd     "(swp, bits 6-5 = 10)", 0xE10100D2      @ swp r0, r2, [r1] with bit 6 set

@ BlockTransfersEveryFormInEveryMode: LDM with the PC as the base (no write-back).
        table   "block_pc_base"
        .arch   armv2a
        standin 15, "ldmia r9, {r2, r3}"
        standin 15, "ldmib r9, {r2, r3}"
        standin 15, "ldmda r9, {r1, r2}"

@ StrongArmInstructionTest.MultipliesAndLongMultiplies: long multiplies with RdLo = RdHi
@ and the PC as each register, MUL and MLA, and the empty patterns of the space.
        table   "strongarm_multiplies"
        .arch   armv4
        standin 1, "smulls r1, r9, r2, r3"
        standin 15, "umlals r1, r9, r2, r3"
        standin 15, "smlal r9, r14, r2, r3"
        standin 15, "smulls r14, r1, r9, r3"
        standin 15, "umulls r1, r1, r2, r9"
        row     "muls r0, r2, r3"
        row     "mlas r0, r2, r3, r1"
        standin 15, "muls r0, r9, r3"
        odd     "(bits 24-22 = 1)", 0xE0400092          @ multiply space, bits 24-22 = 1
        odd     "(bits 24-22 = 6)", 0xE1800092          @ multiply space, bits 24-22 = 6
        odd     "(bits 24-22 = 7)", 0xE1C00092          @ multiply space, bits 24-22 = 7
        standin 0, "umullne r9, r0, r2, r3", "RdLo = RdHi"

@ StrongArmInstructionTest.SwapsAndTransfersWithThePc: swaps, and word, byte and
@ halfword transfers with the PC.
        table   "strongarm_pc_transfers"
        .arch   armv4
        row     "swp r0, r2, [r1]"
        row     "swpb r0, r2, [r1]"
        row     "swp r2, r2, [r1]"
        standin 1, "swp r9, r2, [r1]"
        standin 15, "swp r0, r9, [r1]"
        standin 15, "swpb r0, r9, [r1]"
        standin 15, "swp r9, r2, [r1]"
        row     "str pc, [r1]"
        standin 15, "strb r9, [r1, #1]"
        row     "ldr pc, [r1]"
        row     "ldr pc, [r1, #4]!"
        row     "ldr r1, [r1], #4", "Rn = Rd"
        row     "ldrt r0, [r1], #4"
        row     "strbt r2, [r1], #-1"
        row     "ldr r0, [r1, r2, rrx]"
        row     "ldr r0, [pc, #0x78]", "a literal"
        row     "ldr r0, [pc, #0x7A]", "unaligned"
        row     "ldrb r0, [pc, #0x7F]"
        row     "strh r0, [r1, #2]"
        standin 15, "strh r9, [r1, #2]"
        standin 15, "ldrsb r9, [r1], #2"
