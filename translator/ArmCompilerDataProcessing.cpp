// The translators of data processing, the multiplies and the PSR transfers (MRS, MSR,
// and BX on the StrongARM), with the operand routines they share: the shifter, the
// immediate's carry, Rn and Rd as the cores read and write them.
#include "translator/ArmCompiler.h"

#include <tuple>

#include "translator/Runtime.h"

using namespace x86;

// ---------------------------------------------------------------------------------
// Operand routines

void ArmCompiler::EmitLoadRn(Reg x)
{
    const uint32_t rn = m_instruction >> 16 & 15;
    EmitLoadRegister(x, rn);
    // With a register-specified shift the PC reads as the instruction's address + 12.
    if (rn == 15 && (m_instruction & 0x02000010) == 0x10)
        Alu(ADD, x, 4);
}

void ArmCompiler::EmitShift(Reg x, bool carry)
{
    ArmState& s = S();
    const uint32_t word = m_instruction;
    const uint32_t type = word >> 5 & 3;
    const Mem c = Abs(&s.C_flag);
    static constexpr ShiftOp OPS[] = {SHL, SHR, SAR, ROR};
    if ((word & 0x10) == 0) {
        const auto n = static_cast<uint8_t>(word >> 7 & 31);
        if (n != 0) {
            Shift(OPS[type], x, n);
            if (carry)
                Setcc(B, c);
            return;
        }
        switch (type) {
        case 0:  // LSL #0: the value and the carry unchanged
            return;
        case 1:  // LSR #32
            if (carry) {
                Bt(x, 31);
                Setcc(B, c);
            }
            Alu(XOR, x, x);
            return;
        case 2:  // ASR #32
            Shift(SAR, x, 31);
            if (carry) {
                Bt(x, 0);
                Setcc(B, c);
            }
            return;
        default:  // RRX
            Bt(c, 0);
            Shift(RCR, x, 1);
            if (carry)
                Setcc(B, c);
            return;
        }
    }
    // By the low byte of Rs; 0 leaves the value and the carry alone.
    EmitLoadRegister(ECX, word >> 8 & 15);
    Alu(AND, ECX, 0xFF);
    uint8_t* zero = JccForward(E);
    if (type == 3) {
        ShiftCl(ROR, x);
        // A multiple of 32 rotates by nothing on x86 but gives bit 31 as the ARM carry:
        // after any rotation the carry is bit 31 of the result.
        if (carry) {
            Bt(x, 31);
            Setcc(B, c);
        }
    } else if (!carry) {
        Alu(CMP, ECX, 32);
        uint8_t* in_range = JccShortForward(L);
        if (type == 2)
            Mov(ECX, 31u);
        else
            Alu(XOR, x, x);
        if (!PatchRel8(in_range, EmitPointer))
            m_failed = true;
        ShiftCl(OPS[type], x);
    } else {
        Alu(CMP, ECX, 32);
        uint8_t* below = JccShortForward(B);
        uint8_t* is32 = JccShortForward(E);
        if (type == 2)
            Shift(SAR, x, 1);
        else
            Alu(XOR, x, x);
        if (!PatchRel8(is32, EmitPointer))
            m_failed = true;
        // Above 32 the value is already 0 or the sign; 31 then 1 leaves the last bit out
        // in the x86 carry.
        Shift(OPS[type], x, 31);
        Mov(ECX, 1u);
        if (!PatchRel8(below, EmitPointer))
            m_failed = true;
        ShiftCl(OPS[type], x);
        Setcc(B, c);
    }
    if (!PatchRel32(zero, EmitPointer))
        m_failed = true;
}

void ArmCompiler::EmitOperand2(Reg x)
{
    const uint32_t word = m_instruction;
    if ((word & (1u << 25)) != 0) {
        const uint32_t value = S().imm_values[word & 0xFFF];
        if (value == 0)
            Alu(XOR, x, x);
        else
            Mov(x, value);
        return;
    }
    EmitLoadOperand(x, word & 15, (word & 0x10) != 0 ? 4 : 0);
    EmitShift(x, false);
}

void ArmCompiler::EmitOperand2Carry(Reg x)
{
    const uint32_t word = m_instruction;
    if ((word & (1u << 25)) != 0) {
        const uint32_t value = EmitImmediateCarry();
        if (value == 0)
            Alu(XOR, x, x);
        else
            Mov(x, value);
        return;
    }
    EmitLoadOperand(x, word & 15, (word & 0x10) != 0 ? 4 : 0);
    EmitShift(x, true);
}

uint32_t ArmCompiler::EmitImmediateCarry()
{
    ArmState& s = S();
    const uint32_t field = m_instruction & 0xFFF;
    if ((field >> 8) != 0)
        MovByte(Abs(&s.C_flag), static_cast<uint8_t>(s.imm_carries[field] != 0 ? 1 : 0));
    return s.imm_values[field];
}

void ArmCompiler::EmitStoreRd(Reg x)
{
    EmitStoreRegister(m_instruction >> 12 & 15, x);
}
// ---------------------------------------------------------------------------------
// Data processing

namespace {
enum : uint32_t { AND_, EOR_, SUB_, RSB_, ADD_, ADC_, SBC_, RSC_, TST_, TEQ_, CMP_, CMN_, ORR_, MOV_, BIC_, MVN_ };

bool IsLogical(uint32_t opcode)
{
    return opcode == AND_ || opcode == EOR_ || opcode == TST_ || opcode == TEQ_ || opcode == ORR_ ||
           opcode == MOV_ || opcode == BIC_ || opcode == MVN_;
}

void Cmc()
{
    Byte(0xF5);
}
} // namespace

void ArmCompiler::EmitDataProcessing(uint32_t word)
{
    ArmState& s = S();
    const uint32_t opcode = word >> 21 & 15;
    const bool set_flags = (word & (1u << 20)) != 0;
    const uint32_t rd = word >> 12 & 15;
    const bool immediate = (word & (1u << 25)) != 0;
    const bool test = opcode >= TST_ && opcode <= CMN_;
    const Mem carry = Abs(&s.C_flag);

    if (set_flags && rd == 15) {
        // The PSR comes from the result (26-bit, and the P forms of the tests) or from
        // the SPSR, not from the x86 flags.
        EmitOperand2(ESI);
        if (opcode != MOV_ && opcode != MVN_)
            EmitLoadRn(EBX);
        switch (opcode) {
        case AND_: case TST_: Alu(AND, EBX, ESI); break;
        case EOR_: case TEQ_: Alu(XOR, EBX, ESI); break;
        case SUB_: case CMP_: Alu(SUB, EBX, ESI); break;
        case RSB_: Alu(SUB, ESI, EBX); Mov(EBX, ESI); break;
        case ADD_: case CMN_: Alu(ADD, EBX, ESI); break;
        case ADC_: Bt(carry, 0); Alu(ADC, EBX, ESI); break;
        case SBC_: Bt(carry, 0); Cmc(); Alu(SBB, EBX, ESI); break;
        case RSC_: Bt(carry, 0); Cmc(); Alu(SBB, ESI, EBX); Mov(EBX, ESI); break;
        case ORR_: Alu(OR, EBX, ESI); break;
        case MOV_: Mov(EBX, ESI); break;
        case BIC_: Not(ESI); Alu(AND, EBX, ESI); break;
        default: Mov(EBX, ESI); Not(EBX); break;  // MVN
        }
        if (test)
            EmitWritePsr26();
        else
            EmitRestorePsrAndSetPc(EBX);
        return;
    }

    // MOVS / MVNS with an immediate: everything folded.
    if (immediate && set_flags && (opcode == MOV_ || opcode == MVN_)) {
        uint32_t value = EmitImmediateCarry();
        if (opcode == MVN_)
            value = ~value;
        MovByte(Abs(&s.N_flag), static_cast<uint8_t>(value >> 31));
        MovByte(Abs(&s.Z_flag), static_cast<uint8_t>(value == 0 ? 1 : 0));
        EmitOffsetInEax(value);
        EmitStoreRd(EAX);
        return;
    }

    // MOV / MVN with an immediate and no flags: one constant store.
    if (immediate && !set_flags && (opcode == MOV_ || opcode == MVN_) && rd != 15) {
        const uint32_t value = s.imm_values[word & 0xFFF];
        Mov(Abs(&s.regs[rd]), opcode == MVN_ ? ~value : value);
        return;
    }

    // A plain register operand (LSL #0, not r15) is used straight from memory by the
    // operations that take it as their source.
    const uint32_t rm = word & 15;
    const bool plain_register = !immediate && (word & 0xFF0) == 0 && rm != 15 && opcode != MOV_ &&
                                opcode != MVN_ && opcode != RSB_ && opcode != RSC_ && opcode != BIC_;

    const bool carry_out = set_flags && IsLogical(opcode);
    uint32_t value = 0;  // the immediate, when there is one
    if (immediate)
        value = carry_out ? EmitImmediateCarry() : s.imm_values[word & 0xFFF];
    else if (carry_out && !plain_register)
        EmitOperand2Carry(EBX);
    else if (!plain_register)
        EmitOperand2(EBX);  // (a plain register has no shift, so no carry-out either)
    const auto imm = static_cast<int32_t>(value);

    if (opcode == MOV_ || opcode == MVN_) {
        // The operand is in ebx (the immediate forms with flags go through eax).
        Reg x = EBX;
        if (immediate) {
            EmitOffsetInEax(opcode == MVN_ ? ~value : value);
            x = EAX;
        } else if (opcode == MVN_) {
            Alu(XOR, EBX, -1);
        }
        if (set_flags) {
            if (opcode == MOV_)
                Test(x, x);
            EmitFlagsLogical();
        }
        EmitStoreRd(x);
        return;
    }

    EmitLoadRn(EAX);
    static constexpr AluOp PLAIN[] = {AND, XOR, SUB, SUB, ADD, ADC, SBB, SBB, AND, XOR, CMP, ADD, OR, ADD, AND, ADD};
    switch (opcode) {
    case RSB_:
    case RSC_:
        if (immediate)
            Mov(EBX, value);
        if (opcode == RSC_) {
            Bt(carry, 0);
            Cmc();
        }
        Alu(opcode == RSB_ ? SUB : SBB, EBX, EAX);
        Mov(EAX, EBX);  // keeps the x86 flags
        break;
    case BIC_:
        if (immediate) {
            Alu(AND, EAX, static_cast<int32_t>(~value));
        } else {
            Not(EBX);
            Alu(AND, EAX, EBX);
        }
        break;
    default:
        if (opcode == ADC_) {
            Bt(carry, 0);
        } else if (opcode == SBC_) {
            Bt(carry, 0);
            Cmc();
        }
        if (immediate)
            Alu(PLAIN[opcode], EAX, imm);
        else if (plain_register)
            Alu(PLAIN[opcode], EAX, Abs(&s.regs[rm]));
        else
            Alu(PLAIN[opcode], EAX, EBX);
        break;
    }
    if (set_flags) {
        if (IsLogical(opcode))
            EmitFlagsLogical();
        else if (opcode == ADD_ || opcode == ADC_ || opcode == CMN_)
            EmitFlagsAdd();
        else
            EmitFlagsSub();
    }
    if (!test)
        EmitStoreRd(EAX);
}
// ---------------------------------------------------------------------------------
// PSR transfer and BX

void ArmCompiler::EmitStatusTransfer(uint32_t word)
{
    ArmState& s = S();
    const uint32_t op = word >> 20 & 0xFF;
    if (op == 0x30 || op == 0x34)
        return;  // nothing
    if (op == 0x12 && (word & 0xF0) == 0x10) {
        if (m_architecture < 40)
            return;
        // BX: the ARM state goes on.
        EmitLoadRegister(EBX, word & 15);
        Alu(AND, EBX, -4);
        EmitSetPc(EBX);
        return;
    }
    if (m_architecture < 30)
        return;
    const uint32_t fields = word >> 16 & 15;
    const uint32_t mask = s.msr_masks[fields];
    switch (op) {
    case 0x10:
    case 0x14:
        if (fields != 15)
            return;
        if (op == 0x10)
            EmitBuildCpsr();
        else
            EmitLoadSpsr(EAX);
        EmitStoreRd(EAX);
        return;
    default:
        break;
    }
    if ((word >> 12 & 15) != 15)
        return;
    if ((word & (1u << 25)) == 0 && (word & 0xF0) != 0)
        return;
    EmitOperand2(EBX);
    if ((op & 0x04) != 0) {
        // SPSR: the fields of the mask, in any mode.
        Mov(EAX, EBX);
        Alu(AND, EAX, static_cast<int32_t>(mask));
        Mov(ECX, Abs(&s.SPSR));
        Alu(AND, ECX, static_cast<int32_t>(~mask));
        Alu(OR, EAX, ECX);
        Mov(Abs(&s.SPSR), EAX);
        return;
    }
    EmitWriteCpsr(fields == 8 ? mask & 0xFF000000 : mask);
}

void ArmCompiler::EmitWriteCpsr(uint32_t mask)
{
    ArmState& s = S();
    const uint8_t* flags[] = {&s.N_flag, &s.Z_flag, &s.C_flag, &s.V_flag};
    for (uint8_t bit = 31; bit >= 28; --bit) {
        if ((mask >> bit & 1) != 0) {
            Bt(EBX, bit);
            Setcc(B, Abs(flags[31 - bit]));
        }
    }
    if ((mask & 0xFF) == 0)
        return;
    // The control byte: only from a privileged mode.
    TestByte(Abs(&s.mode), 3);
    uint8_t* user = JccForward(E);
    EmitBuildCpsr();
    Alu(AND, EAX, static_cast<int32_t>(~mask));
    Alu(AND, EBX, static_cast<int32_t>(mask));
    Alu(OR, EBX, EAX);
    const std::tuple<uint8_t, const uint8_t*, const uint32_t*, uint32_t> masks[] = {
        {7, &s.I_flag, &s.irq_line, ArmSignal::IRQ_PENDING}, {6, &s.F_flag, &s.fiq_line, ArmSignal::FIQ_PENDING}};
    for (const auto& [bit, flag, line, signal] : masks) {
        Bt(EBX, bit);
        Setcc(B, AL);
        MovByte(Abs(flag), AL);
        AluByte(XOR, AL, uint8_t{1});
        AluByte(AND, AL, Abs(line));
        MovByte(Abs(&s.signals[signal]), AL);
    }
    Mov(EAX, EBX);
    Alu(AND, EAX, 31);
    Call(g_runtime.change_mode);
    // An interrupt the write unmasked is taken before the next instruction.
    Alu(CMP, Abs(&s.signals[0]), 0);
    uint8_t* quiet = JccForward(E);
    Mov(EAX, Abs(&s.PC_pagebase));
    Alu(ADD, EAX, static_cast<int32_t>(m_pc_offset) - 4);
    Jmp(g_runtime.signal_handler);
    if (!PatchRel32(quiet, EmitPointer) || !PatchRel32(user, EmitPointer))
        m_failed = true;
}

// ---------------------------------------------------------------------------------
// Multiplies

// MUL/MLA{S} Rd, Rm, Rs{, Rn}: as the cores do it, Rd = 15 writes nothing (not even the
// flags), Rd = Rm gives 0; Rm = 15 reads the R15 image + 12, Rn = 15 the image + 8.
// C and V keep their values.
void ArmCompiler::EmitMultiply(uint32_t word)
{
    ArmState& s = S();
    const uint32_t rd = word >> 16 & 15;
    const uint32_t rn = word >> 12 & 15;
    const uint32_t rs = word >> 8 & 15;
    const uint32_t rm = word & 15;
    const bool accumulate = (word >> 21 & 1) != 0;
    const bool set_flags = (word >> 20 & 1) != 0;
    if (rd == 15)
        return;
    if (rd == rm) {
        Alu(XOR, EBX, EBX);
    } else {
        EmitLoadOperand(EBX, rm, 4);
        EmitLoadRegister(ESI, rs);
        Imul(EBX, ESI);
        if (accumulate) {
            EmitLoadOperand(EAX, rn, 0);
            Alu(ADD, EBX, EAX);
        } else if (set_flags) {
            Test(EBX, EBX);
        }
    }
    if (set_flags)
        EmitFlagsLogical();
    Mov(Abs(&s.regs[rd]), EBX);
}

// UMULL/UMLAL/SMULL/SMLAL{S} RdLo, RdHi, Rm, Rs: N from bit 63, Z from all 64 bits; a
// register 15 destination is not written, RdLo wins over RdHi when they are one.
void ArmCompiler::EmitLongMultiply(uint32_t word)
{
    ArmState& s = S();
    const uint32_t hi = word >> 16 & 15;
    const uint32_t lo = word >> 12 & 15;
    const uint32_t rs = word >> 8 & 15;
    const uint32_t rm = word & 15;
    const bool is_signed = (word >> 22 & 1) != 0;
    const bool accumulate = (word >> 21 & 1) != 0;
    const bool set_flags = (word >> 20 & 1) != 0;
    if (accumulate) {
        EmitLoadRegister(EBX, lo);
        EmitLoadRegister(ESI, hi);
    }
    EmitLoadOperand(EAX, rm, 0);
    EmitLoadRegister(EDX, rs);
    if (is_signed)
        Imul(EDX);
    else
        Mul(EDX);
    if (accumulate) {
        Alu(ADD, EAX, EBX);
        Alu(ADC, EDX, ESI);
    }
    if (set_flags) {
        Bt(EDX, 31);
        Setcc(B, Abs(&s.N_flag));
        Mov(ECX, EDX);
        Alu(OR, ECX, EAX);
        Setcc(E, Abs(&s.Z_flag));
    }
    if (hi != 15)
        Mov(Abs(&s.regs[hi]), EDX);
    if (lo != 15)
        Mov(Abs(&s.regs[lo]), EAX);
}
