// Memory transfers: LDR/STR (all index forms and the T forms), SWP/SWPB, LDM/STM and
// LDC/STC. Included by the core .cpp files after ArmInterpreter.inl.
//
// Each maker returns the handler for one dispatch index (instruction bits 27-20 in
// index bits 11-4, bits 7-4 in 3-0), so P, U, B, W, L and S arrive as template
// parameters. Handlers reach memory through ReadPageTable/WritePageTable and the core's
// cache slow paths, and report faults through EnterDataAbort, EnterAddressException and
// EnterUndefined; an R15 destination goes through WriteResult or WritePc.
//
// Order of effects, which guest code can see: the 26-bit address check comes before any
// access or register change; a single transfer writes its base before its destination
// (so LDR Rn, [Rn, #4]! ends with the loaded word) and, on an abort, writes it only under
// the late-abort model; no destination is written by an aborted access. Block transfers
// write the base as the hardware does (after the first store, before the first load) and
// leave the new base there when they abort.
#pragma once

#include <array>
#include <bit>
#include <utility>

#include "arm/ArmInterpreter.h"
#include "arm/ArmProcessor.h"

template <ArmCoreKind K>
struct ArmTransfers : ArmFields {
    using Core = ArmInterpreter<K>;
    using Handler = typename Core::Handler;

    // Every access goes through ReadGuestWord and its twins (ArmCache.h). The 26-bit
    // cores reach them only with addresses below 0x4000000 (plus at most 60 bytes for a
    // block transfer), which the tables' extra entry covers.

    // The 26-bit data space: the ARM2 and ARM3 fault any address from 0x4000000 up, the
    // ARM7 in its 26-bit configuration any address that meets address_mask.
    static bool AddressFault(const ArmState& s, uint32_t a)
    {
        if constexpr (K == ArmCoreKind::Arm2 || K == ArmCoreKind::Arm3)
            return a >= 0x4000000;
        else if constexpr (K == ArmCoreKind::Arm7_26)
            return (a & s.address_mask) != 0;
        else
            return false;
    }

    // R15 as a value to store: the instruction's address + 12, with the status bits in
    // the 26-bit cores.
    static uint32_t StoredPc(const ArmState& s)
    {
        return (Core::PC26 ? Core::R15Word(s) : s.regs[15]) + 4;
    }

    // R15 read as a plain register by a swap or block transfer base.
    static uint32_t R15Operand(const ArmState& s)
    {
        return Core::PC26 ? Core::R15Word(s) : s.regs[15];
    }

    static bool Privileged(const ArmState& s) { return (s.mode & 3) != 0; }

    // ---------------------------------------------------------------------------------
    // Single data transfers

    // The base write of an aborted write-back form: only under the late-abort model.
    static void LateAbortBase(ArmState& s, uint32_t n, uint32_t new_base)
    {
        if (s.late_abort != 0)
            Core::WriteResult(s, n, new_base);
    }

    // STR/STRB Rd, <address>; WRITE_BACK: then register n = new_base.
    template <bool BYTE, bool WRITE_BACK>
    static uint32_t Store(Core& core, ArmState& s, uint32_t instruction, uint32_t a, uint32_t n,
                          uint32_t new_base)
    {
        if (AddressFault(s, a)) [[unlikely]] {
            Core::EnterAddressException(s);
            return 0;
        }
        const uint32_t rd = Rd(instruction);
        const uint32_t value = rd == 15 ? StoredPc(s) : s.regs[rd];
        const bool done = BYTE ? WriteGuestByte(core.cache, a, value) : WriteGuestWord(core.cache, a, value);
        if (!done) [[unlikely]] {
            if constexpr (WRITE_BACK)
                LateAbortBase(s, n, new_base);
            Core::EnterDataAbort(s);
            return 0;
        }
        if constexpr (WRITE_BACK)
            Core::WriteResult(s, n, new_base);
        return 1;
    }

    // LDR/LDRB Rd, <address>; WRITE_BACK: register n = new_base before Rd is written.
    template <bool BYTE, bool WRITE_BACK>
    static uint32_t Load(Core& core, ArmState& s, uint32_t instruction, uint32_t a, uint32_t n,
                         uint32_t new_base)
    {
        if (AddressFault(s, a)) [[unlikely]] {
            Core::EnterAddressException(s);
            return 0;
        }
        uint32_t value = 0;
        const bool done = BYTE ? ReadGuestByte(core.cache, a, value) : ReadGuestWord(core.cache, a, value);
        if (!done) [[unlikely]] {
            if constexpr (WRITE_BACK)
                LateAbortBase(s, n, new_base);
            Core::EnterDataAbort(s);
            return 0;
        }
        if constexpr (WRITE_BACK)
            Core::WriteResult(s, n, new_base);
        if constexpr (!BYTE) {
            // An unaligned word load rotates the addressed byte into bits 7-0.
            const uint32_t shift = (a & 3) * 8;
            if (shift != 0)
                value = (value >> shift) | (value << (32 - shift));
        }
        Core::WriteResult(s, Rd(instruction), value);
        return 1;
    }

    // LDR|STR{B}{T} Rd, [Rn, #+/-imm]{!} / [Rn], #+/-imm / [Rn, +/-Rm <shift> #n]{!} /
    // [Rn], +/-Rm <shift> #n. BITS = instruction bits 25-20 (I P U B W L).
    template <uint32_t BITS>
    static void SingleTransfer(Core& core, ArmState& s, uint32_t instruction)
    {
        constexpr bool REGISTER = (BITS & 0x20) != 0;
        constexpr bool PRE = (BITS & 0x10) != 0;
        constexpr bool UP = (BITS & 0x08) != 0;
        constexpr bool BYTE = (BITS & 0x04) != 0;
        constexpr bool WRITE = (BITS & 0x02) != 0;
        constexpr bool LOAD = (BITS & 0x01) != 0;
        constexpr bool WRITE_BACK = !PRE || WRITE;
        constexpr bool USER = !PRE && WRITE;

        const uint32_t offset = REGISTER ? Core::ImmShiftOperand(s, instruction) : instruction & 0xFFF;
        const uint32_t n = Rn(instruction);
        const uint32_t base = s.regs[n];
        const uint32_t target = UP ? base + offset : base - offset;
        const uint32_t address = PRE ? target : base;

        if constexpr (USER)
            ArmCache::SelectUserTables();
        if constexpr (LOAD)
            Load<BYTE, WRITE_BACK>(core, s, instruction, address, n, target);
        else
            Store<BYTE, WRITE_BACK>(core, s, instruction, address, n, target);
        // The T forms leave the tables that the mode after the instruction needs.
        if constexpr (USER) {
            if (Privileged(s))
                ArmCache::SelectPrivilegedTables();
        }
    }

    // SWP{B} Rd, Rm, [Rn]: a read and then a write of the same location.
    template <bool BYTE>
    static void Swap(Core& core, ArmState& s, uint32_t instruction)
    {
        const uint32_t rn = Rn(instruction);
        const uint32_t rd = Rd(instruction);
        const uint32_t rm = Rm(instruction);
        const uint32_t a = rn == 15 ? R15Operand(s) : s.regs[rn];
        if (AddressFault(s, a)) [[unlikely]] {
            Core::EnterAddressException(s);
            return;
        }
        uint32_t old = 0;
        // The word is read at the aligned address and not rotated.
        const bool read = BYTE ? ReadGuestByte(core.cache, a, old) : ReadGuestWord(core.cache, a, old);
        if (!read) [[unlikely]] {
            Core::EnterDataAbort(s);
            return;
        }
        const uint32_t value = rm == 15 ? StoredPc(s) : s.regs[rm];
        const uint32_t written =
            BYTE ? ArmProcessor::WriteByte(core.cache, a, value) : ArmProcessor::WriteWord(core.cache, a, value);
        if (written == 0) [[unlikely]] {
            Core::EnterDataAbort(s);
            return;
        }
        Core::WriteResult(s, rd, old);
    }

    // ---------------------------------------------------------------------------------
    // Coprocessor data transfers

    // Hands the transfer at address a to the coprocessor; 1 accepted, 0 an exception
    // was entered.
    template <bool LOAD>
    static uint32_t CoprocessorTransfer(ArmState& s, uint32_t instruction, uint32_t a)
    {
        if (AddressFault(s, a)) [[unlikely]] {
            Core::EnterAddressException(s);
            return 0;
        }
        ArmCoprocRecord* coproc = s.coprocs[CoprocessorNumber(instruction)];
        coproc->transfer_address = a;
        const uint32_t accepted = LOAD ? coproc->Ldc(coproc, instruction) : coproc->Stc(coproc, instruction);
        if (accepted == 0) {
            Core::EnterUndefined(s);
            return 0;
        }
        return 1;
    }

    // LDC|STC p<n>, CRd, [Rn, #+/-imm*4]{!} / [Rn], #+/-imm*4. BITS = instruction bits
    // 24-20 (P U N W L); N is not decoded.
    template <uint32_t BITS>
    static void CoprocessorDataTransfer(Core&, ArmState& s, uint32_t instruction)
    {
        constexpr bool PRE = (BITS & 0x10) != 0;
        constexpr bool UP = (BITS & 0x08) != 0;
        constexpr bool WRITE = (BITS & 0x02) != 0;
        constexpr bool LOAD = (BITS & 0x01) != 0;
        constexpr bool USER = !PRE && WRITE;

        const uint32_t n = Rn(instruction);
        const uint32_t base = s.regs[n];
        const uint32_t offset = (instruction & 0xFF) * 4;
        const uint32_t target = UP ? base + offset : base - offset;

        if constexpr (USER)
            ArmCache::SelectUserTables();
        const uint32_t accepted = CoprocessorTransfer<LOAD>(s, instruction, PRE ? target : base);
        if constexpr (USER) {
            if (Privileged(s))
                ArmCache::SelectPrivilegedTables();
        }
        // A refused transfer leaves the base alone.
        if (accepted != 0 && (!PRE || WRITE))
            Core::WriteResult(s, n, target);
    }

    // ---------------------------------------------------------------------------------
    // Block data transfers

    // A refused start address: the base takes its new value (the base itself without
    // write-back), nothing is transferred.
    static uint32_t BlockAddressFault(ArmState& s, uint32_t n, uint32_t new_base)
    {
        if (n != 15)
            s.regs[n] = new_base;
        Core::EnterAddressException(s);
        return 0;
    }

    // STM<mode> Rn{!}, {list}
    static uint32_t StoreMultiple(Core& core, ArmState& s, uint32_t list, uint32_t n, uint32_t start,
                                  uint32_t new_base)
    {
        if (AddressFault(s, start)) [[unlikely]]
            return BlockAddressFault(s, n, new_base);
        uint32_t a = start;
        uint32_t low = list & 0x7FFF;
        if (low != 0) {
            // The lowest listed register is stored before the base is written back.
            if (!WriteGuestWord(core.cache, a, s.regs[std::countr_zero(low)])) [[unlikely]] {
                if (n != 15)
                    s.regs[n] = new_base;
                Core::EnterDataAbort(s);
                return 0;
            }
            a += 4;
            low &= low - 1;
        }
        if (n != 15)
            s.regs[n] = new_base;
        for (; low != 0; low &= low - 1, a += 4) {
            if (!WriteGuestWord(core.cache, a, s.regs[std::countr_zero(low)])) [[unlikely]] {
                Core::EnterDataAbort(s);
                return 0;
            }
        }
        if ((list & 0x8000) != 0 && !WriteGuestWord(core.cache, a, StoredPc(s))) [[unlikely]] {
            Core::EnterDataAbort(s);
            return 0;
        }
        return 1;
    }

    // STM<mode> Rn{!}, {list}^ : the user-mode registers.
    static uint32_t StoreMultipleS(Core& core, ArmState& s, uint32_t list, uint32_t n, uint32_t start,
                                   uint32_t new_base, bool write_back)
    {
        if (AddressFault(s, start)) [[unlikely]]
            return BlockAddressFault(s, n, new_base);
        const bool privileged = Privileged(s);
        if (privileged)
            ArmState::SwitchToUserBank();
        bool aborted = false;
        uint32_t a = start;
        uint32_t low = list & 0x7FFF;
        if (low != 0) {
            aborted = !WriteGuestWord(core.cache, a, s.regs[std::countr_zero(low)]);
            a += 4;
            low &= low - 1;
        }
        // With the user bank in place, a banked base writes the user register.
        if (n != 15 && write_back)
            s.regs[n] = new_base;
        for (; !aborted && low != 0; low &= low - 1, a += 4)
            aborted = !WriteGuestWord(core.cache, a, s.regs[std::countr_zero(low)]);
        if (!aborted && (list & 0x8000) != 0)
            aborted = !WriteGuestWord(core.cache, a, StoredPc(s));
        if (privileged)
            ArmState::SwitchBank();
        if (aborted) [[unlikely]] {
            Core::EnterDataAbort(s);
            return 0;
        }
        return 1;
    }

    // Loads the listed registers from start; R15's word goes to pc_word. False at the
    // first refused word (the registers loaded so far keep their values).
    static bool LoadList(Core& core, ArmState& s, uint32_t list, uint32_t start, uint32_t& pc_word)
    {
        uint32_t a = start;
        for (uint32_t low = list & 0x7FFF; low != 0; low &= low - 1, a += 4) {
            if (!ReadGuestWord(core.cache, a, s.regs[std::countr_zero(low)])) [[unlikely]]
                return false;
        }
        if ((list & 0x8000) != 0)
            return ReadGuestWord(core.cache, a, pc_word);
        return true;
    }

    // LDM<mode> Rn{!}, {list}
    static uint32_t LoadMultiple(Core& core, ArmState& s, uint32_t list, uint32_t n, uint32_t start,
                                 uint32_t new_base)
    {
        if (AddressFault(s, start)) [[unlikely]]
            return BlockAddressFault(s, n, new_base);
        if (n != 15)
            s.regs[n] = new_base;
        uint32_t pc_word = 0;
        if (!LoadList(core, s, list, start, pc_word)) [[unlikely]] {
            if (n != 15)
                s.regs[n] = new_base;
            Core::EnterDataAbort(s);
            return 0;
        }
        // The status bits of a loaded R15 are ignored.
        if ((list & 0x8000) != 0)
            Core::WritePc(s, pc_word);
        return 1;
    }

    // LDM<mode> Rn{!}, {list}^ : user-mode registers, or with R15 a return that restores
    // the status.
    static uint32_t LoadMultipleS(Core& core, ArmState& s, uint32_t list, uint32_t n, uint32_t start,
                                  uint32_t new_base)
    {
        if (AddressFault(s, start)) [[unlikely]]
            return BlockAddressFault(s, n, new_base);
        if (n != 15)
            s.regs[n] = new_base;
        const bool with_pc = (list & 0x8000) != 0;
        const bool user_bank = !with_pc && Privileged(s);
        if (user_bank)
            ArmState::SwitchToUserBank();
        uint32_t pc_word = 0;
        const bool loaded = LoadList(core, s, list, start, pc_word);
        if (with_pc && loaded) {
            if constexpr (Core::PC26) {
                Core::WritePsr26(s, pc_word);
                Core::WritePc(s, pc_word);
            } else {
                Core::WritePsr32(s, s.SPSR);
                Core::WritePc(s, pc_word);
            }
        }
        if (user_bank)
            ArmState::SwitchBank();
        if (!loaded) [[unlikely]] {
            if (n != 15)
                s.regs[n] = new_base;
            Core::EnterDataAbort(s);
            return 0;
        }
        return 1;
    }

    // LDM|STM{IA,IB,DA,DB} Rn{!}, {list}{^}. BITS = instruction bits 24-20 (P U S W L).
    template <uint32_t BITS>
    static void BlockTransfer(Core& core, ArmState& s, uint32_t instruction)
    {
        constexpr bool PRE = (BITS & 0x10) != 0;
        constexpr bool UP = (BITS & 0x08) != 0;
        constexpr bool USER = (BITS & 0x04) != 0;
        constexpr bool WRITE = (BITS & 0x02) != 0;
        constexpr bool LOAD = (BITS & 0x01) != 0;

        const uint32_t list = instruction & 0xFFFF;
        const uint32_t n = Rn(instruction);
        const uint32_t bytes = static_cast<uint32_t>(std::popcount(list)) * 4;
        const uint32_t base = n == 15 ? R15Operand(s) : s.regs[n];
        // Registers go in ascending order from the lowest address.
        uint32_t start;
        uint32_t moved;
        if constexpr (UP) {
            start = PRE ? base + 4 : base;
            moved = base + bytes;
        } else {
            start = PRE ? base - bytes : base - bytes + 4;
            moved = base - bytes;
        }
        const uint32_t new_base = WRITE ? moved : base;

        if constexpr (LOAD && USER)
            LoadMultipleS(core, s, list, n, start, new_base);
        else if constexpr (LOAD)
            LoadMultiple(core, s, list, n, start, new_base);
        else if constexpr (USER)
            StoreMultipleS(core, s, list, n, start, new_base, WRITE);
        else
            StoreMultiple(core, s, list, n, start, new_base);
    }

    // ---------------------------------------------------------------------------------
    // Handler tables by the template bits

    template <template <uint32_t> class Form, size_t... I>
    static constexpr std::array<Handler, sizeof...(I)> Table(std::index_sequence<I...>)
    {
        return {&Form<static_cast<uint32_t>(I)>::Run...};
    }

    template <uint32_t B>
    struct SingleForm {
        static void Run(Core& core, ArmState& s, uint32_t i) { SingleTransfer<B>(core, s, i); }
    };
    template <uint32_t B>
    struct BlockForm {
        static void Run(Core& core, ArmState& s, uint32_t i) { BlockTransfer<B>(core, s, i); }
    };
    template <uint32_t B>
    struct CoprocessorForm {
        static void Run(Core& core, ArmState& s, uint32_t i) { CoprocessorDataTransfer<B>(core, s, i); }
    };
};

// SWP, SWPB (bits 27-20 = 0x10, 0x14 with bits 7 and 4 set); nothing on the ARM2.
template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeSwap(uint32_t index)
{
    if constexpr (!HAS_SWAP)
        return &Nothing;
    return (index & 0x040) != 0 ? &ArmTransfers<K>::template Swap<true> : &ArmTransfers<K>::template Swap<false>;
}

// LDR, STR, LDRB, STRB and their T forms (classes 010 and 011, bit 4 clear).
template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeSingleTransfer(uint32_t index)
{
    using T = ArmTransfers<K>;
    static constexpr auto TABLE = T::template Table<T::template SingleForm>(std::make_index_sequence<64>());
    return TABLE[(index >> 4) & 0x3F];
}

// LDM, STM (class 100).
template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeBlockTransfer(uint32_t index)
{
    using T = ArmTransfers<K>;
    static constexpr auto TABLE = T::template Table<T::template BlockForm>(std::make_index_sequence<32>());
    return TABLE[(index >> 4) & 0x1F];
}

// LDC, STC (class 110).
template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeCoprocessorTransfer(uint32_t index)
{
    using T = ArmTransfers<K>;
    static constexpr auto TABLE = T::template Table<T::template CoprocessorForm>(std::make_index_sequence<32>());
    return TABLE[(index >> 4) & 0x1F];
}
