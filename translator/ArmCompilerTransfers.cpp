// The translators of the single transfers (LDR, STR and their byte and T forms), the
// swaps and the StrongARM's halfword and signed transfers, with the inline memory path
// they share: the 26-bit address check, a RAM hit as one table lookup and one host
// access, the memory routine's call on a miss, and the data-abort exits.
#include "translator/ArmCompiler.h"

#include "platform/LowArena.h"
#include "translator/DynCache.h"
#include "translator/Runtime.h"

using namespace x86;

// ---------------------------------------------------------------------------------
// Address checks and abort exits of the transfers

void ArmCompiler::Land(uint8_t* field_end)
{
    if (!PatchRel32(field_end, EmitPointer))
        m_failed = true;
}

void ArmCompiler::LandShort(uint8_t* field_end)
{
    if (!PatchRel8(field_end, EmitPointer))
        m_failed = true;
}

void ArmCompiler::EmitDataAddressCheck(uint32_t base)
{
    ArmState& s = S();
    if (s.DATA32 != 0)
        return;
    Test(EBX, 0xFC000000u);
    uint8_t* fits = JccForward(E);
    // The 32-bit modes of the ARM7 keep every address bit.
    uint8_t* wide = nullptr;
    if (m_architecture > 25) {
        Alu(CMP, Abs(&s.mode), 3);
        wide = JccForward(A);
    }
    if (base < 15)
        Mov(Abs(&s.regs[base]), ESI);
    EmitAddressExceptionExit();
    Land(fits);
    if (wide != nullptr)
        Land(wide);
}

uint8_t* ArmCompiler::EmitAddressTest()
{
    if (S().DATA32 != 0)
        return nullptr;
    Test(EBX, 0xFC000000u);
    return JccForward(NE);
}

void ArmCompiler::EmitAddressExceptionStub(uint8_t* field, uint8_t* resume)
{
    if (field == nullptr)
        return;
    Land(field);
    // The 32-bit modes of the ARM7 keep every address bit.
    if (m_architecture > 25) {
        Alu(CMP, Abs(&S().mode), 3);
        Jcc(A, resume);
    }
    EmitAddressExceptionExit();
}

uint8_t* ArmCompiler::EmitMemoryCheck()
{
    EmitDataAddressCheck();
    return EmitAbortStub([] {});
}

void ArmCompiler::EmitAbortedJump(uint8_t* stub)
{
    Jcc(E, stub);
}

namespace {
struct AccessForm {
    uint8_t* RuntimeSlots::*routine;
    bool write;
    int32_t mask;
};
constexpr AccessForm ACCESS_FORMS[] = {
    {&RuntimeSlots::ReadWord, false, 0xFFC},  {&RuntimeSlots::WriteWord, true, 0xFFC},
    {&RuntimeSlots::ReadByte, false, 0xFFF},  {&RuntimeSlots::WriteByte, true, 0xFFF},
    {&RuntimeSlots::ReadHalf, false, 0xFFE},  {&RuntimeSlots::WriteHalf, true, 0xFFE},
};
} // namespace

void ArmCompiler::EmitCheckedAccess(Access access, uint8_t* stub)
{
    uint8_t* hit = EmitFastAccess(access);
    EmitSlowAccess(access);
    EmitAbortedJump(stub);
    Land(hit);
}

void ArmCompiler::EmitAccess(Access access)
{
    uint8_t* done = EmitFastAccess(access);
    EmitSlowAccess(access);
    Land(done);
}

uint8_t* ArmCompiler::EmitFastAccess(Access access)
{
    const MissFields miss = EmitHitAccess(access);
    uint8_t* done = JmpForward();
    LandMiss(miss);
    return done;
}

ArmCompiler::MissFields ArmCompiler::EmitHitAccess(Access access)
{
    const AccessForm& f = ACCESS_FORMS[static_cast<int>(access)];
    const MemoryPathGlobals& g = *g_memory_path;
    Mov(ECX, EBX);
    Shift(SHR, ECX, 12);
    // Tables that cover all 32 address bits need no bound.
    MissFields miss{nullptr, nullptr};
    const uint32_t entries = ArmCache::TableEntries();
    if (entries < 0x100000) {
        Alu(CMP, ECX, static_cast<int32_t>(entries));
        miss.beyond = JccShortForward(AE);
    }
    Mov(EDX, Abs(f.write ? &g.WritePageTable : &g.ReadPageTable));
    Mov(EDX, At(EDX, ECX, 4));
    Mov(ECX, EBX);
    Alu(AND, ECX, f.mask);
    Alu(CMP, EDX, static_cast<int32_t>(PAGE_HOST_LIMIT));
    miss.slow = JccShortForward(LE);
    // A host page: the zero flag is still clear from the compare.
    const Mem at = At(EDX, ECX, 1);
    switch (access) {
    case Access::READ_WORD: Mov(EAX, at); break;
    case Access::WRITE_WORD: Mov(at, EAX); break;
    case Access::READ_BYTE: MovzxByte(EAX, at); break;
    case Access::WRITE_BYTE: MovByte(at, AL); break;
    case Access::READ_HALF: MovzxHalf(EAX, at); break;
    case Access::WRITE_HALF: MovHalf(at, EAX); break;
    }
    return miss;
}

void ArmCompiler::LandMiss(const MissFields& miss)
{
    if (miss.beyond != nullptr)
        LandShort(miss.beyond);
    LandShort(miss.slow);
}

void ArmCompiler::EmitSlowAccess(Access access)
{
    Call(g_runtime.*ACCESS_FORMS[static_cast<int>(access)].routine);
}

void ArmCompiler::EmitSelectUserTables()
{
    TestByte(Abs(&S().mode), 3);
    uint8_t* user = JccShortForward(E);
    Call(g_runtime.select_user_tables);
    LandShort(user);
}

void ArmCompiler::EmitRestorePrivilegedTables()
{
    TestByte(Abs(&S().mode), 3);
    uint8_t* user = JccShortForward(E);
    Call(g_runtime.select_privileged_tables);
    LandShort(user);
}
// ---------------------------------------------------------------------------------
// Single data transfers

// LDR|STR{B}{T} Rd, [Rn, #+/-imm]{!} / [Rn], #+/-imm / [Rn, +/-Rm <shift>]{!} /
// [Rn], +/-Rm <shift>. ebx = the address (the new base once the offset is applied), esi
// = a register offset, eax = the value.
void ArmCompiler::EmitSingleTransfer(uint32_t word)
{
    ArmState& s = S();
    const bool reg = (word >> 25 & 1) != 0;
    const bool pre = (word >> 24 & 1) != 0;
    const bool up = (word >> 23 & 1) != 0;
    const bool byte = (word >> 22 & 1) != 0;
    const bool w = (word >> 21 & 1) != 0;
    const bool load = (word >> 20 & 1) != 0;
    const uint32_t rn = word >> 16 & 15;
    const uint32_t rd = word >> 12 & 15;
    const uint32_t imm = word & 0xFFF;
    if (reg && (word & 0x10) != 0) {
        EmitUndefinedInstruction();
        return;
    }
    const bool user = !pre && w;
    const bool write_back = !pre || w;

    // A literal in the page: one host read of the page's memory when the code runs.
    if (!reg && pre && !w && load && rn == 15) {
        const int32_t address = static_cast<int32_t>(m_pc_offset) + (up ? 1 : -1) * static_cast<int32_t>(imm);
        if (address >= 0 && address <= 0xFFF) {
            uint8_t* host = m_page->HostPage() + address;
            if (platform::InLowArena(host - (address & 3), 4)) {
                if (byte) {
                    MovzxByte(EAX, Abs(host));
                } else {
                    Mov(EAX, Abs(host - (address & 3)));
                    if ((address & 3) != 0)
                        Shift(ROR, EAX, static_cast<uint8_t>(8 * (address & 3)));
                }
                EmitStoreRegister(rd, EAX);
                return;
            }
        }
    }

    // The offset: applied to ebx (or another register) by `apply`.
    if (reg) {
        EmitLoadOperand(ESI, word & 15, 0);
        EmitShift(ESI, false);
    }
    auto apply = [&](Reg x) {
        if (reg)
            Alu(up ? ADD : SUB, x, ESI);
        else if (imm != 0)
            Alu(up ? ADD : SUB, x, static_cast<int32_t>(imm));
    };
    EmitLoadRegister(EBX, rn);
    if (pre)
        apply(EBX);
    uint8_t* beyond = EmitAddressTest();
    uint8_t* const resume = EmitPointer;
    if (user)
        EmitSelectUserTables();
    if (!load)
        EmitLoadOperand(EAX, rd, m_store_pc_plus8 != 0 ? 0 : 4);
    const Access access =
        load ? (byte ? Access::READ_BYTE : Access::READ_WORD) : (byte ? Access::WRITE_BYTE : Access::WRITE_WORD);
    // Written back when the offset moves the base, and always to the PC (as the
    // interpreters do).
    const bool moves = write_back && (reg || imm != 0 || rn == 15);
    // What follows a store: the tables back, the base written back; true when it ended
    // in the jump to a new PC. A hit runs it on its own path, so that only a miss (the
    // only store that can have dropped translated code) runs the stale-code test.
    auto store_tail = [&]() -> bool {
        if (user)
            EmitRestorePrivilegedTables();
        if (!pre)
            apply(EBX);
        if (!moves)
            return false;
        if (rn != 15) {
            Mov(Abs(&s.regs[rn]), EBX);
            return false;
        }
        EmitSetPc(EBX);
        return true;
    };
    const MissFields miss = EmitHitAccess(access);
    uint8_t* hit = nullptr;
    // A word load from an aligned address needs no rotation: straight to what follows.
    uint8_t* aligned = nullptr;
    if (load && !byte) {
        Test(EBX, 3u);
        aligned = JccForward(E);
    }
    if (load || !store_tail())
        hit = JmpForward();
    LandMiss(miss);
    EmitSlowAccess(access);
    uint8_t* done = JccForward(NE);
    // The data abort; the late-abort model writes the base back before it is taken.
    if (s.late_abort != 0 && moves && rn != 15) {
        Mov(ECX, EBX);
        if (!pre)
            apply(ECX);
        Mov(Abs(&s.regs[rn]), ECX);
    }
    EmitDataAbortExit();
    EmitAddressExceptionStub(beyond, resume);
    Land(done);
    if (!load) {
        if (!store_tail())
            EmitStaleCodeCheck();
        if (hit != nullptr)
            Land(hit);
        return;
    }
    Land(hit);
    if (!byte) {
        // An unaligned word rotates the addressed byte into bits 7-0.
        Mov(ECX, EBX);
        Shift(SHL, ECX, 3);
        ShiftCl(ROR, EAX);
        Land(aligned);
    }
    if (user)
        EmitRestorePrivilegedTables();
    if (!pre)
        apply(EBX);
    if (moves && rn != rd) {
        if (rn != 15) {
            Mov(Abs(&s.regs[rn]), EBX);
        } else {
            // The PC takes the new base, after the loaded Rd.
            Mov(Abs(&s.regs[rd]), EAX);
            EmitSetPc(EBX);
            return;
        }
    }
    EmitStoreRegister(rd, EAX);
}
// ---------------------------------------------------------------------------------
// Swaps, halfword and signed transfers

// SWP{B} Rd, Rm, [Rn]: a read and then a write of the same location (the word is not
// rotated); Rn = 15 reads the R15 image, Rm = 15 stores it + 12 (the StrongARM's SWP
// + 8).
void ArmCompiler::EmitSwap(uint32_t word)
{
    const bool byte = (word >> 22 & 1) != 0;
    const uint32_t rn = word >> 16 & 15;
    const uint32_t rd = word >> 12 & 15;
    const uint32_t rm = word & 15;
    const Access read = byte ? Access::READ_BYTE : Access::READ_WORD;
    const Access write = byte ? Access::WRITE_BYTE : Access::WRITE_WORD;
    // Rd from esi; true when it ended in the jump to a new PC.
    auto tail = [&]() -> bool {
        if (rd == 15) {
            EmitSetPc(ESI);
            return true;
        }
        Mov(Abs(&S().regs[rd]), ESI);
        return false;
    };
    EmitLoadOperand(EBX, rn, 0);
    uint8_t* beyond = EmitAddressTest();
    uint8_t* const resume = EmitPointer;
    // The read: a hit jumps past its miss path.
    uint8_t* read_hit = EmitFastAccess(read);
    EmitSlowAccess(read);
    uint8_t* read_aborted = JccForward(E);
    Land(read_hit);
    Mov(ESI, EAX);
    EmitLoadOperand(EAX, rm, m_architecture >= 40 && !byte ? 0 : 4);
    // The write: a hit finishes on its own path; only a miss can have dropped
    // translated code.
    const MissFields miss = EmitHitAccess(write);
    uint8_t* hit = tail() ? nullptr : JmpForward();
    LandMiss(miss);
    EmitSlowAccess(write);
    uint8_t* done = JccForward(NE);
    Land(read_aborted);
    EmitDataAbortExit();
    EmitAddressExceptionStub(beyond, resume);
    Land(done);
    if (!tail())
        EmitStaleCodeCheck();
    if (hit != nullptr)
        Land(hit);
}

// LDRH, STRH, LDRSB, LDRSH Rd, [Rn, #+/-imm8 | +/-Rm]{!} / [Rn], ...: the StrongARM's.
// Stores of the signed forms are undefined; post-indexed forms with W set do nothing.
void ArmCompiler::EmitHalfwordTransfer(uint32_t word)
{
    ArmState& s = S();
    const uint32_t sh = word >> 5 & 3;
    const bool pre = (word >> 24 & 1) != 0;
    const bool up = (word >> 23 & 1) != 0;
    const bool immediate = (word >> 22 & 1) != 0;
    const bool w = (word >> 21 & 1) != 0;
    const bool load = (word >> 20 & 1) != 0;
    const uint32_t rn = word >> 16 & 15;
    const uint32_t rd = word >> 12 & 15;
    if (!load && sh != 1) {
        EmitUndefinedInstruction();
        return;
    }
    if (!pre && w)
        return;
    const uint32_t imm = (word >> 4 & 0xF0) | (word & 0xF);
    if (!immediate)
        EmitLoadOperand(ESI, word & 15, 0);
    auto apply = [&](Reg x) {
        if (!immediate)
            Alu(up ? ADD : SUB, x, ESI);
        else if (imm != 0)
            Alu(up ? ADD : SUB, x, static_cast<int32_t>(imm));
    };
    EmitLoadRegister(EBX, rn);
    if (pre)
        apply(EBX);
    if (!load)
        EmitLoadOperand(EAX, rd, 0);
    const bool moves = (!pre || w) && (!immediate || imm != 0 || rn == 15);
    const Access access = !load ? Access::WRITE_HALF : sh == 2 ? Access::READ_BYTE : Access::READ_HALF;
    // After the access: sign extension, write-back, Rd; true when it ended in the jump
    // to a new PC. A hit runs it on a path of its own, so that only a miss (the only
    // access that can have dropped translated code) runs the stale-code test.
    auto tail = [&]() -> bool {
        if (sh == 2) {
            Shift(SHL, EAX, 24);
            Shift(SAR, EAX, 24);
        } else if (sh == 3) {
            Shift(SHL, EAX, 16);
            Shift(SAR, EAX, 16);
        }
        if (!pre)
            apply(EBX);
        if (moves && (!load || rn != rd)) {
            if (rn != 15) {
                Mov(Abs(&s.regs[rn]), EBX);
            } else {
                if (load)
                    Mov(Abs(&s.regs[rd]), EAX);
                EmitSetPc(EBX);
                return true;
            }
        }
        if (load && rd == 15) {
            EmitSetPc(EAX);
            return true;
        }
        if (load)
            Mov(Abs(&s.regs[rd]), EAX);
        return false;
    };
    uint8_t* beyond = EmitAddressTest();
    uint8_t* const resume = EmitPointer;
    const MissFields miss = EmitHitAccess(access);
    uint8_t* hit = tail() ? nullptr : JmpForward();
    LandMiss(miss);
    EmitSlowAccess(access);
    uint8_t* done = JccForward(NE);
    // The data abort; the late-abort model (never set on this processor) writes the
    // base back before it is taken.
    if (s.late_abort != 0 && moves && rn != 15) {
        Mov(ECX, EBX);
        if (!pre)
            apply(ECX);
        Mov(Abs(&s.regs[rn]), ECX);
    }
    EmitDataAbortExit();
    EmitAddressExceptionStub(beyond, resume);
    Land(done);
    if (!tail())
        EmitStaleCodeCheck();
    if (hit != nullptr)
        Land(hit);
}
