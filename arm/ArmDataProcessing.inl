// Data processing and multiply: the barrel shifter, the flag operations, the sixteen
// ALU operations with their result writes and the 26-bit PSR-writing compare forms, and
// MUL/MLA. Included by the core .cpp files after ArmInterpreter.inl.
//
// The shifter's carry-out reaches the flags only through the logical S forms; the
// arithmetic forms take their carry from the adder. The compare forms with Rd = 15 (the
// "P" forms TSTP, TEQP, CMPP, CMNP) write the ALU result's top bits into the PSR instead.
#pragma once

#include <array>
#include <utility>

#include "arm/ArmInterpreter.h"

namespace arm_detail {

enum : uint32_t { LSL = 0, LSR = 1, ASR = 2, ROR = 3 };

inline uint32_t RotateRight(uint32_t v, uint32_t n)
{
    return (v >> n) | (v << ((32 - n) & 31));
}

// Shift by an immediate amount n (0-31). c holds the carry: in the old C, out the
// shifter's carry-out where the shift gives one.
template <uint32_t TYPE>
inline uint32_t ShiftByImmediate(uint32_t v, uint32_t n, uint32_t& c)
{
    if constexpr (TYPE == LSL) {
        if (n == 0)
            return v;
        c = (v >> (32 - n)) & 1;
        return v << n;
    } else if constexpr (TYPE == LSR) {
        if (n == 0) {  // LSR #32
            c = v >> 31;
            return 0;
        }
        c = (v >> (n - 1)) & 1;
        return v >> n;
    } else if constexpr (TYPE == ASR) {
        if (n == 0) {  // ASR #32
            c = v >> 31;
            return static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
        }
        c = (v >> (n - 1)) & 1;
        return static_cast<uint32_t>(static_cast<int32_t>(v) >> n);
    } else {
        if (n == 0) {  // RRX
            const uint32_t out = v & 1;
            v = (v >> 1) | (c << 31);
            c = out;
            return v;
        }
        c = (v >> (n - 1)) & 1;
        return RotateRight(v, n);
    }
}

// Shift by the low byte of a register (0-255).
template <uint32_t TYPE>
inline uint32_t ShiftByRegister(uint32_t v, uint32_t n, uint32_t& c)
{
    if (n == 0)
        return v;
    if constexpr (TYPE == LSL) {
        if (n < 32) {
            c = (v >> (32 - n)) & 1;
            return v << n;
        }
        c = n == 32 ? (v & 1) : 0;
        return 0;
    } else if constexpr (TYPE == LSR) {
        if (n < 32) {
            c = (v >> (n - 1)) & 1;
            return v >> n;
        }
        c = n == 32 ? (v >> 31) : 0;
        return 0;
    } else if constexpr (TYPE == ASR) {
        if (n < 32) {
            c = (v >> (n - 1)) & 1;
            return static_cast<uint32_t>(static_cast<int32_t>(v) >> n);
        }
        c = v >> 31;
        return static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
    } else {
        const uint32_t r = n & 31;
        if (r == 0) {
            c = v >> 31;
            return v;
        }
        c = (v >> (r - 1)) & 1;
        return RotateRight(v, r);
    }
}

inline uint32_t NZ(uint32_t r)
{
    return ((r >> 28) & 8) | (r == 0 ? 4 : 0);
}

} // namespace arm_detail

// Flag operations: return the result and rewrite NZCV.
namespace arm_flags {

inline uint32_t AddS(uint32_t& nzcv, uint32_t a, uint32_t b)
{
    const uint32_t r = a + b;
    nzcv = arm_detail::NZ(r) | (r < a ? 2 : 0) | (((a ^ r) & (b ^ r)) >> 31);
    return r;
}

inline uint32_t AdcS(uint32_t& nzcv, uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t{a} + b + ((nzcv >> 1) & 1);
    const uint32_t r = static_cast<uint32_t>(sum);
    nzcv = arm_detail::NZ(r) | (static_cast<uint32_t>(sum >> 32) << 1) | (((a ^ r) & (b ^ r)) >> 31);
    return r;
}

inline uint32_t SubS(uint32_t& nzcv, uint32_t a, uint32_t b)
{
    const uint32_t r = a - b;
    nzcv = arm_detail::NZ(r) | (a >= b ? 2 : 0) | (((a ^ b) & (a ^ r)) >> 31);
    return r;
}

inline uint32_t SbcS(uint32_t& nzcv, uint32_t a, uint32_t b)
{
    const uint32_t borrow = 1 - ((nzcv >> 1) & 1);
    const uint32_t r = a - b - borrow;
    nzcv = arm_detail::NZ(r) | (uint64_t{a} >= uint64_t{b} + borrow ? 2 : 0) | (((a ^ b) & (a ^ r)) >> 31);
    return r;
}

// AND, ORR, EOR, MOV (and BIC, MVN, TST, TEQ): N and Z from the result, C from the
// shifter, V kept.
inline uint32_t LogicalS(uint32_t& nzcv, uint32_t r, uint32_t carry)
{
    nzcv = arm_detail::NZ(r) | (carry << 1) | (nzcv & 1);
    return r;
}

} // namespace arm_flags

template <ArmCoreKind K>
uint32_t ArmInterpreter<K>::ImmShiftOperand(const ArmState& s, uint32_t instruction)
{
    const uint32_t rm = Rm(instruction);
    const uint32_t v = rm == 15 ? (PC26 ? R15Word(s) : s.regs[15]) : s.regs[rm];
    const uint32_t n = (instruction >> 7) & 31;
    uint32_t c = (s.NZCV >> 1) & 1;
    switch ((instruction >> 5) & 3) {
    case arm_detail::LSL:
        return arm_detail::ShiftByImmediate<arm_detail::LSL>(v, n, c);
    case arm_detail::LSR:
        return arm_detail::ShiftByImmediate<arm_detail::LSR>(v, n, c);
    case arm_detail::ASR:
        return arm_detail::ShiftByImmediate<arm_detail::ASR>(v, n, c);
    default:
        return arm_detail::ShiftByImmediate<arm_detail::ROR>(v, n, c);
    }
}

namespace arm_detail {

// The second operand of a data-processing form: FORM 0-3 shift by immediate, 4-7 shift
// by register, 8 rotated immediate. c: in the old C, out the shifter carry.
template <bool PC26, uint32_t FORM>
inline uint32_t Operand(const ArmState& s, uint32_t instruction, uint32_t& c)
{
    if constexpr (FORM == 8) {
        const uint32_t field = instruction & 0xFFF;
        if ((field & 0xF00) != 0)
            c = s.imm_carries[field];
        return s.imm_values[field];
    } else {
        const uint32_t rm = ArmFields::Rm(instruction);
        uint32_t v = s.regs[rm];
        if (rm == 15) [[unlikely]] {
            if constexpr (PC26)
                v = (s.NZCV << 28) | (uint32_t{s.I_flag} << 27) | (uint32_t{s.F_flag} << 26) | s.mode | s.regs[15];
            if constexpr (FORM >= 4)
                v += 4;
        }
        if constexpr (FORM < 4)
            return ShiftByImmediate<FORM>(v, (instruction >> 7) & 31, c);
        else
            return ShiftByRegister<FORM - 4>(v, s.regs[ArmFields::Rs(instruction)] & 0xFF, c);
    }
}

} // namespace arm_detail

template <ArmCoreKind K>
template <uint32_t OP, bool S, uint32_t FORM>
void ArmInterpreter<K>::DataProcessing(ArmInterpreter&, ArmState& s, uint32_t instruction)
{
    enum : uint32_t { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };
    constexpr bool REGISTER_SHIFT = FORM >= 4 && FORM < 8;
    constexpr bool COMPARE = OP >= TST && OP <= CMN;

    uint32_t a = 0;
    if constexpr (OP != MOV && OP != MVN) {
        const uint32_t rn = Rn(instruction);
        a = s.regs[rn];
        if (REGISTER_SHIFT && rn == 15)
            a += 4;
    }
    uint32_t c = (s.NZCV >> 1) & 1;
    const uint32_t b = arm_detail::Operand<PC26, FORM>(s, instruction, c);
    const uint32_t rd = Rd(instruction);

    if constexpr (!S && COMPARE) {
        // Never dispatched: these encodings are MRS, MSR, SWP or nothing.
        return;
    } else if constexpr (!S) {
        const uint32_t carry = (s.NZCV >> 1) & 1;
        uint32_t r = 0;
        switch (OP) {
        case AND: r = a & b; break;
        case EOR: r = a ^ b; break;
        case SUB: r = a - b; break;
        case RSB: r = b - a; break;
        case ADD: r = a + b; break;
        case ADC: r = a + b + carry; break;
        case SBC: r = a - b - (1 - carry); break;
        case RSC: r = b - a - (1 - carry); break;
        case ORR: r = a | b; break;
        case MOV: r = b; break;
        case BIC: r = a & ~b; break;
        case MVN: r = ~b; break;
        default: break;
        }
        WriteResult(s, rd, r);
    } else if constexpr (COMPARE) {
        if (rd == 15) [[unlikely]] {
            // TSTP, TEQP, CMPP, CMNP: the result's top bits become the PSR.
            const uint32_t r = OP == TST ? a & b : OP == TEQ ? a ^ b : OP == CMP ? a - b : a + b;
            WritePsr26(s, r);
            return;
        }
        uint32_t nzcv = s.NZCV;
        switch (OP) {
        case TST: arm_flags::LogicalS(nzcv, a & b, c); break;
        case TEQ: arm_flags::LogicalS(nzcv, a ^ b, c); break;
        case CMP: arm_flags::SubS(nzcv, a, b); break;
        default: arm_flags::AddS(nzcv, a, b); break;
        }
        s.NZCV = nzcv;
    } else {
        uint32_t nzcv = s.NZCV;
        uint32_t r = 0;
        switch (OP) {
        case AND: r = arm_flags::LogicalS(nzcv, a & b, c); break;
        case EOR: r = arm_flags::LogicalS(nzcv, a ^ b, c); break;
        case SUB: r = arm_flags::SubS(nzcv, a, b); break;
        case RSB: r = arm_flags::SubS(nzcv, b, a); break;
        case ADD: r = arm_flags::AddS(nzcv, a, b); break;
        case ADC: r = arm_flags::AdcS(nzcv, a, b); break;
        case SBC: r = arm_flags::SbcS(nzcv, a, b); break;
        case RSC: r = arm_flags::SbcS(nzcv, b, a); break;
        case ORR: r = arm_flags::LogicalS(nzcv, a | b, c); break;
        case MOV: r = arm_flags::LogicalS(nzcv, b, c); break;
        case BIC: r = arm_flags::LogicalS(nzcv, a & ~b, c); break;
        default: r = arm_flags::LogicalS(nzcv, ~b, c); break;
        }
        s.NZCV = nzcv;
        WriteResultS(s, rd, r);
    }
}

template <ArmCoreKind K>
template <bool ACCUMULATE, bool S>
void ArmInterpreter<K>::Multiply(ArmInterpreter&, ArmState& s, uint32_t instruction)
{
    const uint32_t rd = MultiplyRd(instruction);
    if (rd == 15)
        return;
    const uint32_t rm = Rm(instruction);
    uint32_t r = 0;
    if (rd != rm) {
        const uint32_t vm = rm == 15 ? (PC26 ? R15Word(s) : s.regs[15]) + 4 : s.regs[rm];
        r = vm * s.regs[Rs(instruction)];
        if constexpr (ACCUMULATE) {
            const uint32_t rn = MultiplyRn(instruction);
            r += rn == 15 ? (PC26 ? R15Word(s) : s.regs[15]) : s.regs[rn];
        }
    }
    if constexpr (S)
        s.NZCV = arm_detail::NZ(r) | (s.NZCV & 3);
    s.regs[rd] = r;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeMultiply(uint32_t index)
{
    const bool accumulate = (index & 0x20) != 0;
    const bool s = (index & 0x10) != 0;
    if (accumulate)
        return s ? &Multiply<true, true> : &Multiply<true, false>;
    return s ? &Multiply<false, true> : &Multiply<false, false>;
}

namespace arm_detail {

// Every DataProcessing instantiation, indexed by opcode * 18 + S * 9 + form.
template <typename Engine, size_t... I>
constexpr auto DataProcessingHandlers(std::index_sequence<I...>)
{
    return std::array<typename Engine::Handler, sizeof...(I)>{
        &Engine::template DataProcessing<(I / 18), ((I / 9) % 2) != 0, (I % 9)>...};
}

} // namespace arm_detail

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeDataProcessing(uint32_t index)
{
    static constexpr auto HANDLERS =
        arm_detail::DataProcessingHandlers<ArmInterpreter>(std::make_index_sequence<16 * 2 * 9>());
    const uint32_t op = (index >> 5) & 15;
    const uint32_t s = (index >> 4) & 1;
    const uint32_t form = (index & 0x200) != 0 ? 8 : ((index & 1) != 0 ? 4 : 0) + ((index >> 1) & 3);
    return HANDLERS[op * 18 + s * 9 + form];
}
