// The StrongARM cores' own handlers and dispatch table: word, byte, halfword and signed
// transfers, the extension space (multiplies, long multiplies, swaps), LDM/STM, BX and
// LDC/STC. Data processing, MRS/MSR, branches, MUL/MLA, the coprocessor register
// operations and SWI are the engine's. Included by StrongArmCore26.cpp and
// StrongArmCore32.cpp after ArmInterpreter.inl and ArmDataProcessing.inl.
//
// Where the StrongARM differs from the older cores on purpose:
// - R15 is read as the instruction's address + 8 everywhere, STR, STM and SWP included;
//   the 26-bit core reads the combined PC and PSR word where R15 is an operand register
//   or a stored value, and the PC alone as a base register.
// - No address exceptions; every 32-bit address goes to the page tables.
// - An aborted transfer leaves its base register as it was (no late aborts); a block
//   transfer that aborts part-way restores the base it had already written back.
// - Halfword and signed transfers, long multiplies and BX decode through the extension
//   space; store encodings of LDRSB/LDRSH are undefined.
#pragma once

#include <bit>

#include "arm/ArmInterpreter.h"

namespace strongarm_detail {

template <ArmCoreKind K>
struct Ops : ArmFields {
    using Core = ArmInterpreter<K>;
    using Handler = typename Core::Handler;
    static constexpr bool PC26 = Core::PC26;

    // R15 as an operand register or a stored value: the combined word in the 26-bit core.
    static uint32_t R15Operand(const ArmState& s) { return PC26 ? Core::R15Word(s) : s.regs[15]; }
    static uint32_t OperandRegister(const ArmState& s, uint32_t r) { return r == 15 ? R15Operand(s) : s.regs[r]; }

    // A transfer the MMU refused: with the late-abort model the base is written back
    // first (never on this processor: its PostReset clears the flag).
    static void Abort(ArmState& s, uint32_t rn, uint32_t new_base, bool write_back)
    {
        if (write_back && s.late_abort != 0)
            Core::WriteResult(s, rn, new_base);
        Core::EnterDataAbort(s);
    }

    // ---- single transfers

    enum Width : uint32_t { WORD, BYTE, HALF, SIGNED_BYTE, SIGNED_HALF };

    // One load or store at a computed address; the base register rn and new_base are
    // used when WRITE_BACK. A store reads Rd before the access; a load writes the base before Rd,
    // so Rd = Rn ends with the loaded value.
    template <Width WIDTH, bool LOAD, bool WRITE_BACK>
    static void Transfer(Core& core, ArmState& s, uint32_t instruction, uint32_t address, uint32_t rn,
                         uint32_t new_base)
    {
        const uint32_t rd = Rd(instruction);
        if constexpr (LOAD) {
            uint32_t value = 0;
            bool done = false;
            if constexpr (WIDTH == WORD) {
                done = ReadGuestWord(core.cache, address, value);
                value = arm_detail::RotateRight(value, (address & 3) * 8);
            } else if constexpr (WIDTH == BYTE) {
                done = ReadGuestByte(core.cache, address, value);
            } else if constexpr (WIDTH == HALF) {
                done = ReadGuestHalf(core.cache, address, value);
            } else if constexpr (WIDTH == SIGNED_BYTE) {
                done = ReadGuestByte(core.cache, address, value);
                value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value)));
            } else {
                done = ReadGuestHalf(core.cache, address, value);
                value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
            }
            if (!done) [[unlikely]] {
                Abort(s, rn, new_base, WRITE_BACK);
                return;
            }
            if constexpr (WRITE_BACK)
                Core::WriteResult(s, rn, new_base);
            Core::WriteResult(s, rd, value);
        } else {
            const uint32_t value = OperandRegister(s, rd);
            bool done = false;
            if constexpr (WIDTH == WORD)
                done = WriteGuestWord(core.cache, address, value);
            else if constexpr (WIDTH == BYTE)
                done = WriteGuestByte(core.cache, address, value);
            else
                done = WriteGuestHalf(core.cache, address, value);
            if (!done) [[unlikely]] {
                Abort(s, rn, new_base, WRITE_BACK);
                return;
            }
            if constexpr (WRITE_BACK)
                Core::WriteResult(s, rn, new_base);
        }
    }

    // LDR{B}{T} Rd, <address> / STR{B}{T} Rd, <address>
    template <bool REG, bool P, bool U, bool B, bool W, bool L>
    static void SingleTransfer(Core& core, ArmState& s, uint32_t instruction)
    {
        constexpr bool USER = !P && W;  // LDRT, STRT, LDRBT, STRBT
        constexpr Width WIDTH = B ? BYTE : WORD;
        if constexpr (USER)
            core.SelectUserMap();
        const uint32_t rn = Rn(instruction);
        const uint32_t base = s.regs[rn];
        const uint32_t offset = REG ? Core::ImmShiftOperand(s, instruction) : instruction & 0xFFF;
        const uint32_t moved = U ? base + offset : base - offset;
        if constexpr (P && !W)
            Transfer<WIDTH, L, false>(core, s, instruction, moved, rn, moved);
        else if constexpr (P)
            Transfer<WIDTH, L, true>(core, s, instruction, moved, rn, moved);
        else
            Transfer<WIDTH, L, true>(core, s, instruction, base, rn, moved);
        if constexpr (USER) {
            if ((s.mode & 3) != 0)
                core.SelectPrivilegedMap();
        }
    }

    // LDRH, STRH, LDRSB, LDRSH Rd, <address>; SH 1 halfword, 2 signed byte, 3 signed half
    template <uint32_t SH, bool P, bool U, bool I, bool W, bool L>
    static void HalfTransfer(Core& core, ArmState& s, uint32_t instruction)
    {
        constexpr Width WIDTH = SH == 1 ? HALF : SH == 2 ? SIGNED_BYTE : SIGNED_HALF;
        const uint32_t rn = Rn(instruction);
        const uint32_t base = s.regs[rn];
        const uint32_t offset =
            I ? ((instruction >> 4) & 0xF0) | (instruction & 0xF) : OperandRegister(s, Rm(instruction));
        const uint32_t moved = U ? base + offset : base - offset;
        if constexpr (P && !W)
            Transfer<WIDTH, L, false>(core, s, instruction, moved, rn, moved);
        else if constexpr (P)
            Transfer<WIDTH, L, true>(core, s, instruction, moved, rn, moved);
        else
            Transfer<WIDTH, L, true>(core, s, instruction, base, rn, moved);
    }

    // ---- swaps

    // SWP Rd, Rm, [Rn] / SWPB Rd, Rm, [Rn]: read and write with nothing in between
    template <bool BYTE_SWAP>
    static void Swap(Core& core, ArmState& s, uint32_t instruction)
    {
        const uint32_t address = OperandRegister(s, Rn(instruction));
        const uint32_t rm = Rm(instruction);
        uint32_t old = 0;
        if (!(BYTE_SWAP ? ReadGuestByte(core.cache, address, old) : ReadGuestWord(core.cache, address & ~3u, old))) {
            Core::EnterDataAbort(s);
            return;
        }
        bool done = false;
        if constexpr (BYTE_SWAP) {
            const uint32_t value = rm == 15 ? (R15Operand(s) + 4) & 0xFF : s.regs[rm];
            done = WriteGuestByte(core.cache, address, value);
        } else {
            done = WriteGuestWord(core.cache, address & ~3u, OperandRegister(s, rm));
        }
        if (!done) {
            Core::EnterDataAbort(s);
            return;
        }
        Core::WriteResult(s, Rd(instruction), old);
    }

    // ---- long multiplies

    // UMULL/UMLAL/SMULL/SMLAL{S} RdLo, RdHi, Rm, Rs
    template <bool SIGNED, bool ACCUMULATE, bool S>
    static void MultiplyLong(Core&, ArmState& s, uint32_t instruction)
    {
        const uint32_t hi = RdHi(instruction);
        const uint32_t lo = RdLo(instruction);
        const uint32_t vm = OperandRegister(s, Rm(instruction));
        const uint32_t vs = s.regs[Rs(instruction)];
        uint64_t product = SIGNED ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(vm)} * static_cast<int32_t>(vs))
                                  : uint64_t{vm} * vs;
        if constexpr (ACCUMULATE)
            product += (uint64_t{s.regs[hi]} << 32) | s.regs[lo];
        if constexpr (S)
            s.NZCV = static_cast<uint32_t>((product >> 60) & 8) | (product == 0 ? 4 : 0) | (s.NZCV & 3);
        if (hi != 15)
            s.regs[hi] = static_cast<uint32_t>(product >> 32);
        if (lo != 15)
            s.regs[lo] = static_cast<uint32_t>(product);
    }

    // ---- block transfers

    static uint32_t LowestRegister(uint32_t list) { return static_cast<uint32_t>(std::countr_zero(list)); }

    // STM Rn{!}, {list}
    static void StoreMultiple(Core& core, ArmState& s, uint32_t instruction, uint32_t rn, uint32_t start,
                              uint32_t new_base)
    {
        const uint32_t old = s.regs[rn];
        const uint32_t list = instruction & 0xFFFF;
        uint32_t address = start;
        uint32_t rest = list & 0x7FFF;
        if (rest != 0) {
            const uint32_t low = LowestRegister(rest);
            if (!WriteGuestWord(core.cache, address & ~3u, s.regs[low])) {
                Core::EnterDataAbort(s);
                return;
            }
            address += 4;
            rest &= rest - 1;
        }
        if (rn != 15)
            s.regs[rn] = new_base;
        bool done = true;
        for (; rest != 0 && done; rest &= rest - 1, address += 4)
            done = WriteGuestWord(core.cache, address & ~3u, s.regs[LowestRegister(rest)]);
        if (done && (list & 0x8000) != 0)
            done = WriteGuestWord(core.cache, address & ~3u, R15Operand(s));
        if (!done) {
            if (rn != 15)
                s.regs[rn] = old;
            Core::EnterDataAbort(s);
        }
    }

    // LDM Rn{!}, {list}
    static void LoadMultiple(Core& core, ArmState& s, uint32_t instruction, uint32_t rn, uint32_t start,
                             uint32_t new_base)
    {
        const uint32_t old = s.regs[rn];
        if (rn != 15)
            s.regs[rn] = new_base;
        uint32_t address = start;
        for (uint32_t rest = instruction & 0xFFFF; rest != 0; rest &= rest - 1, address += 4) {
            const uint32_t r = LowestRegister(rest);
            uint32_t value = 0;
            if (!ReadGuestWord(core.cache, address & ~3u, value)) {
                if (rn != 15)
                    s.regs[rn] = old;
                Core::EnterDataAbort(s);
                return;
            }
            if (r == 15)
                Core::WritePc(s, value);
            else
                s.regs[r] = value;
        }
    }

    // STM Rn{!}, {list}^: the user-mode registers
    template <bool W>
    static void StoreMultipleUser(Core& core, ArmState& s, uint32_t instruction, uint32_t rn, uint32_t start,
                                  uint32_t new_base)
    {
        const uint32_t old = s.regs[rn];
        const bool privileged = (s.mode & 3) != 0;
        if (privileged)
            ArmState::SwitchToUserBank();
        const uint32_t list = instruction & 0xFFFF;
        uint32_t address = start;
        uint32_t rest = list & 0x7FFF;
        bool done = true;
        if (rest != 0) {
            done = WriteGuestWord(core.cache, address & ~3u, s.regs[LowestRegister(rest)]);
            address += 4;
            rest &= rest - 1;
        }
        if (W && rn != 15)
            s.regs[rn] = new_base;
        if (done) {
            for (; rest != 0 && done; rest &= rest - 1, address += 4)
                done = WriteGuestWord(core.cache, address & ~3u, s.regs[LowestRegister(rest)]);
            if (done && (list & 0x8000) != 0)
                done = WriteGuestWord(core.cache, address & ~3u, R15Operand(s));
        }
        if (privileged)
            ArmState::SwitchBank();
        if (!done) {
            if (rn != 15)
                s.regs[rn] = old;
            Core::EnterDataAbort(s);
        }
    }

    // LDM Rn{!}, {list}^: the user-mode registers, or with R15 listed the PSR restore
    static void LoadMultipleUser(Core& core, ArmState& s, uint32_t instruction, uint32_t rn, uint32_t start,
                                 uint32_t new_base)
    {
        const uint32_t old = s.regs[rn];
        if (rn != 15)
            s.regs[rn] = new_base;
        const uint32_t list = instruction & 0xFFFF;
        const bool user_bank = (list & 0x8000) == 0 && (s.mode & 3) != 0;
        if (user_bank)
            ArmState::SwitchToUserBank();
        bool done = true;
        uint32_t pc = 0;
        uint32_t address = start;
        for (uint32_t rest = list; rest != 0 && done; rest &= rest - 1, address += 4) {
            const uint32_t r = LowestRegister(rest);
            uint32_t value = 0;
            done = ReadGuestWord(core.cache, address & ~3u, value);
            if (!done)
                break;
            if (r == 15)
                pc = value;
            else
                s.regs[r] = value;
        }
        if (done && (list & 0x8000) != 0) {
            if constexpr (PC26) {
                Core::WritePc(s, pc);
                Core::WritePsr26(s, pc);
            } else {
                Core::WritePc(s, pc);
                Core::WritePsr32(s, s.SPSR);
            }
        }
        if (user_bank)
            ArmState::SwitchBank();
        if (!done) {
            if (rn != 15)
                s.regs[rn] = old;
            Core::EnterDataAbort(s);
        }
    }

    // LDM/STM{IA,IB,DA,DB} Rn{!}, {list}{^}
    template <bool P, bool U, bool S, bool W, bool L>
    static void BlockTransfer(Core& core, ArmState& s, uint32_t instruction)
    {
        const uint32_t rn = Rn(instruction);
        const uint32_t base = OperandRegister(s, rn);
        const uint32_t bytes = 4 * static_cast<uint32_t>(std::popcount(instruction & 0xFFFF));
        uint32_t start = 0;
        uint32_t new_base = base;
        if constexpr (U) {
            start = P ? base + 4 : base;
            if constexpr (W)
                new_base = base + bytes;
        } else {
            start = P ? base - bytes : base - bytes + 4;
            if constexpr (W)
                new_base = base - bytes;
        }
        if constexpr (L && S)
            LoadMultipleUser(core, s, instruction, rn, start, new_base);
        else if constexpr (L)
            LoadMultiple(core, s, instruction, rn, start, new_base);
        else if constexpr (S)
            StoreMultipleUser<W>(core, s, instruction, rn, start, new_base);
        else
            StoreMultiple(core, s, instruction, rn, start, new_base);
    }

    // ---- BX and the coprocessor data transfers

    // BX Rm: ARM state goes on at Rm with bit 0 cleared, in both cores without the 26-bit mask
    static void BranchExchange(Core&, ArmState& s, uint32_t instruction)
    {
        s.regs[15] = s.regs[Rm(instruction)] & ~1u;
        s.signals[ArmSignal::PIPELINE] = 1;
    }

    // LDC/STC p<n>, CRd, <address>: the coprocessor moves the words itself
    template <bool P, bool U, bool W, bool L>
    static void CoprocessorTransfer(Core& core, ArmState& s, uint32_t instruction)
    {
        constexpr bool USER = !P && W;
        const uint32_t rn = Rn(instruction);
        const uint32_t base = s.regs[rn];
        const uint32_t offset = (instruction & 0xFF) * 4;
        const uint32_t moved = U ? base + offset : base - offset;
        ArmCoprocRecord* coproc = s.coprocs[CoprocessorNumber(instruction)];
        coproc->transfer_address = P ? moved : base;
        if constexpr (USER)
            core.SelectUserMap();
        const uint32_t accepted = L ? coproc->Ldc(coproc, instruction) : coproc->Stc(coproc, instruction);
        if constexpr (USER) {
            if ((s.mode & 3) != 0)
                core.SelectPrivilegedMap();
        }
        if (accepted == 0) {
            Core::EnterUndefined(s);
            return;
        }
        if constexpr (W || !P)
            Core::WriteResult(s, rn, moved);
    }

    // ---- makers: the handler of one dispatch index (bits 27-20 in 11-4, 7-4 in 3-0)

    static bool Bit(uint32_t index, uint32_t instruction_bit)
    {
        return ((index >> (instruction_bit - 16)) & 1) != 0;
    }

    template <size_t... I>
    static constexpr auto SingleTransferHandlers(std::index_sequence<I...>)
    {
        return std::array<Handler, sizeof...(I)>{&SingleTransfer<((I >> 5) & 1) != 0, ((I >> 4) & 1) != 0,
                                                                 ((I >> 3) & 1) != 0, ((I >> 2) & 1) != 0,
                                                                 ((I >> 1) & 1) != 0, (I & 1) != 0>...};
    }
    static Handler MakeSingleTransfer(uint32_t index)
    {
        static constexpr auto HANDLERS = SingleTransferHandlers(std::make_index_sequence<64>());
        return HANDLERS[(index >> 4) & 63];  // instruction bits 25-20: I, P, U, B, W, L
    }

    template <size_t... I>
    static constexpr auto HalfTransferHandlers(std::index_sequence<I...>)
    {
        return std::array<Handler, sizeof...(I)>{
            &HalfTransfer<static_cast<uint32_t>(I >> 5) + 1, ((I >> 4) & 1) != 0, ((I >> 3) & 1) != 0,
                          ((I >> 2) & 1) != 0, ((I >> 1) & 1) != 0, (I & 1) != 0>...};
    }

    // Bits 7 and 4 set in the data-processing space: multiplies and swaps (SH = 0),
    // halfword and signed transfers.
    static Handler MakeExtension(uint32_t index)
    {
        const uint32_t sh = (index >> 1) & 3;
        if (sh == 0) {
            switch ((index >> 6) & 7) {  // bits 24-22
            case 0:
                return Core::MakeMultiply(index);
            case 2:
            case 3: {
                const bool sign = Bit(index, 22), accumulate = Bit(index, 21), s = Bit(index, 20);
                static constexpr Handler LONG[8] = {
                    &MultiplyLong<false, false, false>, &MultiplyLong<false, false, true>,
                    &MultiplyLong<false, true, false>,  &MultiplyLong<false, true, true>,
                    &MultiplyLong<true, false, false>,  &MultiplyLong<true, false, true>,
                    &MultiplyLong<true, true, false>,   &MultiplyLong<true, true, true>};
                return LONG[(sign ? 4 : 0) + (accumulate ? 2 : 0) + (s ? 1 : 0)];
            }
            case 4:
                return &Swap<false>;
            case 5:
                return &Swap<true>;
            default:
                return &Core::Nothing;  // 001, 110, 111
            }
        }
        const bool p = Bit(index, 24), w = Bit(index, 21), l = Bit(index, 20);
        if (!l && sh != 1)
            return &Core::Undefined;  // stores of the signed forms
        if (!p && w)
            return &Core::Nothing;
        static constexpr auto HANDLERS = HalfTransferHandlers(std::make_index_sequence<96>());
        return HANDLERS[(sh - 1) * 32 + ((index >> 4) & 31)];  // bits 24-20: P, U, I, W, L
    }

    static Handler MakeBlockTransfer(uint32_t index)
    {
        static constexpr Handler HANDLERS[32] = {
#define CV_BLOCK(n) &BlockTransfer<((n) & 16) != 0, ((n) & 8) != 0, ((n) & 4) != 0, ((n) & 2) != 0, ((n) & 1) != 0>
            CV_BLOCK(0),  CV_BLOCK(1),  CV_BLOCK(2),  CV_BLOCK(3),  CV_BLOCK(4),  CV_BLOCK(5),  CV_BLOCK(6),
            CV_BLOCK(7),  CV_BLOCK(8),  CV_BLOCK(9),  CV_BLOCK(10), CV_BLOCK(11), CV_BLOCK(12), CV_BLOCK(13),
            CV_BLOCK(14), CV_BLOCK(15), CV_BLOCK(16), CV_BLOCK(17), CV_BLOCK(18), CV_BLOCK(19), CV_BLOCK(20),
            CV_BLOCK(21), CV_BLOCK(22), CV_BLOCK(23), CV_BLOCK(24), CV_BLOCK(25), CV_BLOCK(26), CV_BLOCK(27),
            CV_BLOCK(28), CV_BLOCK(29), CV_BLOCK(30), CV_BLOCK(31)
#undef CV_BLOCK
        };
        return HANDLERS[(index >> 4) & 31];  // bits 24-20: P, U, S, W, L
    }

    static Handler MakeBranchExchange(uint32_t) { return &BranchExchange; }

    static Handler MakeCoprocessorTransfer(uint32_t index)
    {
        static constexpr Handler HANDLERS[16] = {
            &CoprocessorTransfer<false, false, false, false>, &CoprocessorTransfer<false, false, false, true>,
            &CoprocessorTransfer<false, false, true, false>,  &CoprocessorTransfer<false, false, true, true>,
            &CoprocessorTransfer<false, true, false, false>,  &CoprocessorTransfer<false, true, false, true>,
            &CoprocessorTransfer<false, true, true, false>,   &CoprocessorTransfer<false, true, true, true>,
            &CoprocessorTransfer<true, false, false, false>,  &CoprocessorTransfer<true, false, false, true>,
            &CoprocessorTransfer<true, false, true, false>,   &CoprocessorTransfer<true, false, true, true>,
            &CoprocessorTransfer<true, true, false, false>,   &CoprocessorTransfer<true, true, false, true>,
            &CoprocessorTransfer<true, true, true, false>,    &CoprocessorTransfer<true, true, true, true>};
        // bits 24, 23, 21, 20 (bit 22 belongs to the coprocessor)
        return HANDLERS[(Bit(index, 24) ? 8 : 0) + (Bit(index, 23) ? 4 : 0) + (Bit(index, 21) ? 2 : 0) +
                        (Bit(index, 20) ? 1 : 0)];
    }
};

} // namespace strongarm_detail

template <ArmCoreKind K>
std::span<const typename ArmInterpreter<K>::Row> ArmInterpreter<K>::StrongArmDispatchRows()
{
    using Ops = strongarm_detail::Ops<K>;
    // clang-format off
    static const Row ROWS[] = {
        // 27-20       7-4
        {"000xxxxx", "1xx1", &Ops::MakeExtension,           "MUL ... SMLAL, SWP, LDRH ... LDRSH"},
        {"00010x00", "xxxx", &MakeMoveFromStatus,           "MRS"},
        {"00010x10", "0000", &MakeMoveToStatus,             "MSR, register"},
        {"00010010", "0001", &Ops::MakeBranchExchange,      "BX"},
        {"00010x10", "xxxx", &MakeNothing,                  "(0x12, 0x16 without an instruction)"},
        {"00110x00", "xxxx", &MakeNothing,                  "(0x30, 0x34)"},
        {"00110x10", "xxxx", &MakeMoveToStatus,             "MSR, immediate"},
        {"00xxxxxx", "xxxx", &MakeDataProcessing,           "AND ... MVN, TSTP ... CMNP"},
        {"010xxxxx", "xxxx", &Ops::MakeSingleTransfer,      "LDR, STR, immediate offset"},
        {"011xxxxx", "xxx1", &MakeUndefined,                "(undefined)"},
        {"011xxxxx", "xxx0", &Ops::MakeSingleTransfer,      "LDR, STR, register offset"},
        {"100xxxxx", "xxxx", &Ops::MakeBlockTransfer,       "LDM, STM"},
        {"101xxxxx", "xxxx", &MakeBranch,                   "B, BL"},
        {"110xxxxx", "xxxx", &Ops::MakeCoprocessorTransfer, "LDC, STC"},
        {"1110xxxx", "xxx0", &MakeCoprocessorDataOperation, "CDP"},
        {"1110xxx0", "xxx1", &MakeMoveToCoprocessor,        "MCR"},
        {"1110xxx1", "xxx1", &MakeMoveFromCoprocessor,      "MRC"},
        {"1111xxxx", "xxxx", &MakeSoftwareInterrupt,        "SWI"},
    };
    // clang-format on
    return ROWS;
}
