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

void ArmCompiler::EmitApplyOffset(Reg x, const BaseUpdate& base)
{
    if (base.offset_in_esi)
        Alu(base.up ? ADD : SUB, x, ESI);
    else if (base.immediate != 0)
        Alu(base.up ? ADD : SUB, x, static_cast<int32_t>(base.immediate));
}

void ArmCompiler::EmitLateAbortBase(const BaseUpdate& base)
{
    if (S().late_abort == 0 || !base.moves || base.rn == 15)
        return;
    Mov(ECX, EBX);
    if (!base.pre)
        EmitApplyOffset(ECX, base);
    Mov(Abs(&S().regs[base.rn]), ECX);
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

    if (reg) {
        EmitLoadOperand(ESI, word & 15, 0);
        EmitShift(ESI, false);
    }
    // Written back when the offset moves the base, and always to the PC (as the
    // interpreters do).
    const BaseUpdate base{rn, pre, up, reg, imm, write_back && (reg || imm != 0 || rn == 15)};
    EmitLoadRegister(EBX, rn);
    if (pre)
        EmitApplyOffset(EBX, base);
    const TransferExits exits{EmitAddressTest(), EmitPointer, nullptr};
    if (user)
        EmitSelectUserTables();
    const auto repair = [&] { EmitLateAbortBase(base); };
    if (!load) {
        EmitLoadOperand(EAX, rd, m_store_pc_plus8 != 0 ? 0 : 4);
        // After the store: the tables back, the base written back.
        const auto finish = [&]() -> bool {
            if (user)
                EmitRestorePrivilegedTables();
            if (!pre)
                EmitApplyOffset(EBX, base);
            if (!base.moves)
                return false;
            if (rn != 15) {
                Mov(Abs(&s.regs[rn]), EBX);
                return false;
            }
            EmitSetPc(EBX);
            return true;
        };
        EmitTransferTail(byte ? Access::WRITE_BYTE : Access::WRITE_WORD, exits, finish, repair);
        return;
    }
    // A load: the hit and the miss meet before what follows, which cannot have dropped
    // translated code.
    const Access access = byte ? Access::READ_BYTE : Access::READ_WORD;
    const MissFields miss = EmitHitAccess(access);
    // A word load from an aligned address needs no rotation: straight to what follows.
    uint8_t* aligned = nullptr;
    if (!byte) {
        Test(EBX, 3u);
        aligned = JccForward(E);
    }
    uint8_t* hit = JmpForward();
    Land(EmitMissPath(access, miss, exits, repair));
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
        EmitApplyOffset(EBX, base);
    if (base.moves && rn != rd) {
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
    // The write, then Rd from esi.
    const auto finish = [&]() -> bool {
        if (rd == 15) {
            EmitSetPc(ESI);
            return true;
        }
        Mov(Abs(&S().regs[rd]), ESI);
        return false;
    };
    EmitTransferTail(write, {beyond, resume, read_aborted}, finish, [] {});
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
    const BaseUpdate base{rn, pre, up, !immediate, imm, (!pre || w) && (!immediate || imm != 0 || rn == 15)};
    EmitLoadRegister(EBX, rn);
    if (pre)
        EmitApplyOffset(EBX, base);
    if (!load)
        EmitLoadOperand(EAX, rd, 0);
    const Access access = !load ? Access::WRITE_HALF : sh == 2 ? Access::READ_BYTE : Access::READ_HALF;
    const TransferExits exits{EmitAddressTest(), EmitPointer, nullptr};
    // After the access: sign extension, write-back, Rd.
    const auto finish = [&]() -> bool {
        if (sh == 2) {
            Shift(SHL, EAX, 24);
            Shift(SAR, EAX, 24);
        } else if (sh == 3) {
            Shift(SHL, EAX, 16);
            Shift(SAR, EAX, 16);
        }
        if (!pre)
            EmitApplyOffset(EBX, base);
        if (base.moves && (!load || rn != rd)) {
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
    // (The late-abort model is never set on this processor.)
    EmitTransferTail(access, exits, finish, [&] { EmitLateAbortBase(base); });
}
