// The translator of the block transfers (LDM, STM): a string move when the whole block
// lies in one directly mapped page, a memory routine call per register otherwise.
#include "translator/ArmCompiler.h"

#include <array>
#include <bit>

#include "platform/LowArena.h"
#include "translator/DynCache.h"
#include "translator/Runtime.h"

using namespace x86;

// The registers move in ascending order from the lowest address. ebx walks the
// addresses, esi holds the base register's new value (its old one without write-back),
// edi the budget. The base is written as the interpreters write it: a store writes it
// after the first register, a load before the first; an abort leaves the new base, or
// the old one on the processors that restore it (registers loaded before the abort keep
// their values, but a loaded base is put back). The S forms without r15 in a load move
// the user bank's registers; a load of r15 with S restores the PSR.

void ArmCompiler::EmitBlockTransfer(uint32_t word)
{
    ArmState& s = S();
    const bool pre = (word >> 24 & 1) != 0;
    const bool up = (word >> 23 & 1) != 0;
    const bool psr = (word >> 22 & 1) != 0;
    const bool load = (word >> 20 & 1) != 0;
    const uint32_t list = word & 0xFFFF;
    const uint32_t rn = word >> 16 & 15;
    const auto bytes = static_cast<int32_t>(4 * std::popcount(list));
    const bool write_back = (word >> 21 & 1) != 0 && rn != 15;
    const int32_t delta = up ? bytes : -bytes;
    const int32_t start = up ? (pre ? 4 : 0) : (pre ? -bytes : 4 - bytes);
    const bool with_pc = (list & 0x8000) != 0;
    const bool user_bank = psr && !(load && with_pc);
    const bool restore = m_restore_base_on_abort != 0;
    const Mem base = Abs(&s.regs[rn & 15]);

    // r15 as a base reads with the status bits in 26-bit modes, as the interpreters read it.
    if (rn == 15)
        EmitLoadOperand(EBX, 15, 0);
    else
        Mov(EBX, base);
    if (write_back)
        Lea(ESI, At(EBX, delta));
    else
        Mov(ESI, EBX);
    if (start != 0)
        Alu(ADD, EBX, start);
    // A start address beyond 26 bits: the new base, then the address exception.
    EmitDataAddressCheck(write_back ? rn : NO_BASE);
    if (list == 0) {
        // Nothing moves; the S forms still pass through the user bank, which leaves the
        // mode's registers saved in their bank as the interpreters leave them.
        if (user_bank) {
            Call(g_runtime.switch_to_user_bank);
            Call(g_runtime.switch_to_mode_bank);
        }
        return;
    }

    uint8_t* const stub = EmitAbortStub([&] {
        if (!load && user_bank && write_back)
            Mov(base, ESI);  // the user bank's base, written whatever the first store did
        if (user_bank)
            Call(g_runtime.switch_to_mode_bank);
        const bool loaded_base = load && (list >> rn & 1) != 0 && rn != 15;
        if (!write_back && !loaded_base)
            return;
        if (restore && write_back) {
            Lea(EAX, At(ESI, -delta));
            Mov(base, EAX);
        } else if (load || !user_bank) {
            Mov(base, ESI);
        }
    });
    if (load && write_back)
        Mov(base, ESI);  // a load writes the base before the first register
    if (user_bank)
        Call(g_runtime.switch_to_user_bank);

    // Fast path: the whole block inside one directly mapped page.
    std::array<uint8_t*, 3> slow{};
    uint8_t* fast_done = nullptr;
    if (std::popcount(list) >= 2) {
        ReserveInstructionSpace(512);
        slow = EmitBlockFastPath(word);
        if (load && with_pc) {
            if (psr)
                EmitRestorePsrAndSetPc(EBX);
            else
                EmitSetPc(EBX);
        } else {
            if (user_bank)
                Call(g_runtime.switch_to_mode_bank);
            fast_done = JmpForward();
        }
    }

    // Slow path: a memory routine per register.
    ReserveInstructionSpace(512);
    for (uint8_t* field : slow) {
        if (field != nullptr)
            Land(field);
    }
    bool first = true;
    for (uint32_t r = 0; r < 16; ++r) {
        if ((list >> r & 1) == 0)
            continue;
        if (load) {
            Call(g_runtime.ReadWord);
            EmitAbortedJump(stub);
            if (r == 15)
                break;
            Mov(Abs(&s.regs[r]), EAX);
        } else {
            if (r == 15)
                EmitLoadOperand(EAX, 15, m_store_pc_plus8 != 0 ? 0 : 4);
            else
                Mov(EAX, Abs(&s.regs[r]));
            Call(g_runtime.WriteWord);
            EmitAbortedJump(stub);
            // A store writes the base after the first register.
            if (first && write_back)
                Mov(base, ESI);
        }
        first = false;
        if ((list >> (r + 1)) != 0)
            Alu(ADD, EBX, 4);
    }
    if (load && with_pc) {
        if (psr)
            EmitRestorePsrAndSetPc(EAX);
        else
            EmitSetPc(EAX);
    } else {
        if (user_bank)
            Call(g_runtime.switch_to_mode_bank);
        if (!load)
            EmitStaleCodeCheck();
    }
    if (fast_done != nullptr)
        Land(fast_done);
}

std::array<uint8_t*, 3> ArmCompiler::EmitBlockFastPath(uint32_t word)
{
    ArmState& s = S();
    const bool load = (word >> 20 & 1) != 0;
    const uint32_t list = word & 0xFFFF;
    const uint32_t rn = word >> 16 & 15;
    const bool write_back = (word >> 21 & 1) != 0 && rn != 15;
    const auto bytes = static_cast<int32_t>(4 * std::popcount(list));

    // The page entry: a host page address (above PAGE_HOST_LIMIT) or slow.
    Mov(EAX, EBX);
    Shift(SHR, EAX, 12);
    uint8_t* beyond = nullptr;
    if (ArmCache::TableEntries() < (1u << 20)) {
        Alu(CMP, EAX, static_cast<int32_t>(ArmCache::TableEntries()));
        beyond = JccForward(AE);
    }
    Mov(EDX, Abs(load ? &g_memory_path->ReadPageTable : &g_memory_path->WritePageTable));
    Mov(EDX, At(EDX, EAX, 4));
    Mov(ECX, EBX);
    Alu(AND, ECX, 0xFFC);
    Alu(CMP, EDX, static_cast<int32_t>(PAGE_HOST_LIMIT));
    uint8_t* not_memory = JccForward(LE);
    // The block must end before the page does.
    Alu(CMP, ECX, 0x1000 - bytes);
    uint8_t* crosses = JccForward(GE);
    if (!load && (list & 0x8000) != 0)
        EmitLoadOperand(EAX, 15, m_store_pc_plus8 != 0 ? 0 : 4);  // r15's word, kept in eax
    Mov(EBX, EDI);  // the budget
    if (load) {
        Lea(ESI, At(EDX, ECX, 1));
    } else {
        Lea(EDI, At(EDX, ECX, 1));
        if (write_back)
            Mov(EDX, ESI);
    }
    uint32_t at = 16;  // the register the string pointer stands at
    bool first = true;
    for (uint32_t r = 0; r < 15; ++r) {
        if ((list >> r & 1) == 0)
            continue;
        const Reg pointer = load ? EDI : ESI;
        if (at == 16)
            Mov(pointer, platform::LowAddress(&s.regs[r]));
        else if (r != at)
            Alu(ADD, pointer, static_cast<int32_t>(4 * (r - at)));
        Movsd();
        at = r + 1;
        if (first && !load && write_back)
            Mov(Abs(&s.regs[rn]), EDX);
        first = false;
    }
    if ((list & 0x8000) != 0) {
        if (load)
            Mov(EAX, At(ESI));
        else
            Mov(At(EDI), EAX);
    }
    Mov(EDI, EBX);
    if (load && (list & 0x8000) != 0)
        Mov(EBX, EAX);
    return {beyond, not_memory, crosses};
}
