// The translator core: the page compiler with its worklist and jump fixups, the
// per-instruction frame (add edi,-1 and the condition prologue), the dispatch of a word
// to its translator, branches, and the emit routines every translator shares. The
// translators of the instruction classes live beside it: ArmCompilerDataProcessing.cpp
// (data processing, multiplies, PSR transfer), ArmCompilerTransfers.cpp (single,
// halfword and swap transfers with the inline memory path), ArmCompilerBlockTransfers.cpp
// (LDM, STM) and ArmCompilerCoprocessor.cpp (coprocessor instructions).
//
// Checks and limits:
//  - the worklist and the fixup list never grow past their 1024 entries: a branch whose
//    target cannot be listed leaves through long_jump instead;
//  - jumps out of the page, round the 26-bit wrap and the page-end exit serve the budget
//    and the signals as a backward branch does (checked_jump): code that loops without a
//    backward branch still stops, takes interrupts and runs the scheduler;
//  - instruction code is written with the codelet's last five bytes held back, so the
//    jump into the next codelet always fits, and an instruction that outgrows its room
//    is refused by the encoder: the page's code is then dropped and the page
//    interpreted, rather than code written past the codelet.
#include "translator/ArmCompiler.h"

#include <utility>

#include "framework/WatchRegistry.h"
#include "platform/LowArena.h"
#include "translator/DynCache.h"
#include "translator/Runtime.h"

using namespace x86;

uint8_t* InstructionStart = nullptr;
std::atomic<uint32_t> ArmCompiler::MaxInstructionLength{0};
std::atomic<uint32_t> ArmCompiler::MaxBlockLength{0};

namespace {
uint8_t s_never_marker;
} // namespace
uint8_t* const ArmCompiler::NEVER = &s_never_marker;

ArmCompiler::ArmCompiler(DynCache* cache, uint32_t architecture, uint32_t flags)
    : m_debug_record{sizeof m_debug_record, "ArmCompilerDebug", this},
      m_cache(cache),
      m_architecture(architecture),
      m_long_multiply(flags & 1),
      m_store_check((flags & 4) == 0 ? 1 : 0),
      m_restore_base_on_abort(flags >> 3 & 1),
      m_store_pc_plus8(flags >> 4 & 1),
      m_no_swap(flags >> 5 & 1)
{
}

ArmCompiler::~ArmCompiler()
{
    FreeRuntime(m_runtime_space, m_enter_block);
}

int ArmCompiler::Initialise()
{
    if (ClockedComponent::Initialise() == 0)
        return 0;
    if (!m_watches_added && WatchRegistry::Instance() != nullptr) {
        WatchRegistry::Instance()->AddUnsigned(this, "C Max inst len", &MaxInstructionLength, 1);
        WatchRegistry::Instance()->AddUnsigned(this, "C Max block len", &MaxBlockLength, 1);
        m_watches_added = true;
    }
    PublishInterface(&m_debug_record);
    return 1;
}

int ArmCompiler::Connect()
{
    if (ClockedComponent::Connect() == 0)
        return 0;
    FreeRuntime(m_runtime_space, m_enter_block);
    m_runtime_space = nullptr;
    m_enter_block = nullptr;
    m_state = CurrentArmState;
    if (m_state == nullptr || m_cache == nullptr)
        return 0;
    m_runtime_space = GenerateRuntime({m_state, m_cache, clock, m_architecture, &m_work});
    if (m_runtime_space == nullptr)
        return 0;
    m_enter_block = EmitEnterCode(m_state);
    return m_enter_block != nullptr ? 1 : 0;
}

int ArmCompiler::Disconnect()
{
    FreeRuntime(m_runtime_space, m_enter_block);
    m_runtime_space = nullptr;
    m_enter_block = nullptr;
    return ClockedComponent::Disconnect();
}

int ArmCompiler::Finalise()
{
    m_watches_added = false;
    return 1;
}

void ArmCompiler::FlagsToBytes(ArmState& s)
{
    s.N_flag = static_cast<uint8_t>(s.NZCV >> 3 & 1);
    s.Z_flag = static_cast<uint8_t>(s.NZCV >> 2 & 1);
    s.C_flag = static_cast<uint8_t>(s.NZCV >> 1 & 1);
    s.V_flag = static_cast<uint8_t>(s.NZCV & 1);
}

void ArmCompiler::BytesToFlags(ArmState& s)
{
    s.NZCV = static_cast<uint32_t>(s.N_flag & 1) << 3 | static_cast<uint32_t>(s.Z_flag & 1) << 2 |
             static_cast<uint32_t>(s.C_flag & 1) << 1 | static_cast<uint32_t>(s.V_flag & 1);
}

uint32_t ArmCompiler::EnterTranslated(uint8_t* host, uint32_t pc)
{
    ArmState& s = S();
    s.PC_pagebase = pc & ~0xFFFu;
    s.stale_code_flag = 0;
    m_work.mark = s.cycle_budget;
    ++m_work.entries;
    reinterpret_cast<void (*)(uint8_t*)>(g_runtime.enter_code)(host);
    m_work.instructions += static_cast<uint64_t>(m_work.mark - s.cycle_budget);
    s.signals[ArmSignal::PIPELINE] = 1;
    return s.regs[15];
}

// ---------------------------------------------------------------------------------
// The page compiler

bool ArmCompiler::PushWork(uint32_t offset)
{
    if (m_worklist_count >= LIST_ENTRIES)
        return false;
    m_worklist[m_worklist_count++] = offset;
    return true;
}

uint8_t* ArmCompiler::CompilePage(uint32_t pc)
{
    DynCache* cache = m_cache;
    if (cache == nullptr || m_state == nullptr || g_runtime.long_jump == nullptr)
        return nullptr;
    CachePage* page = cache->GetCachePage(pc);
    if (page == nullptr)
        return nullptr;
    m_page = page;
    cache->BeginCompile(page);
    m_host_table = page->EntryTable();
    const auto* guest = reinterpret_cast<const uint32_t*>(page->HostPage());

    m_worklist_count = 0;
    m_fixup_count = 0;
    PushWork(pc & 0xFFC);
    uint8_t* const start = page->ReserveCode(nullptr, 0);
    if (start == nullptr)
        return nullptr;
    m_code_end = page->CodeEnd();
    BeginBlock(start, m_code_end - LINK_BYTES);
    InstructionStart = start;
    m_failed = false;

    while (m_worklist_count != 0 && !m_failed) {
        uint32_t offset = m_worklist[--m_worklist_count];
        if (m_host_table[offset / 4] > ENTRY_VISIT_LIMIT)
            continue;
        m_block_open = 1;
        m_block_bytes = 0;
        bool first = true;
        while (!m_failed) {
            const uint32_t word = guest[offset / 4];
            const bool translatable = word >> 28 == 0xF || Translatable(word);
            // A block that would start with an exit to the run loop is no block: the
            // word keeps its visit count and the run loop interprets it.
            if (first && !translatable)
                break;
            first = false;
            ReserveInstructionSpace(INSTRUCTION_RESERVE);
            if (m_failed)
                break;
            if (translatable)
                m_host_table[offset / 4] = platform::LowAddress(EmitPointer);
            m_pc_offset = offset + 8;
            InstructionStart = EmitPointer;
            CompileInstruction(EmitPointer, word);
            offset += 4;
            if (m_block_open == 0)
                break;
            if (offset == 0x1000) {
                // The page ends with the block open: continue on the next page, through
                // the budget and signal check (straight code that runs round the address
                // space never meets a backward branch).
                ReserveInstructionSpace(32);
                Mov(EAX, Abs(&S().PC_pagebase));
                Alu(ADD, EAX, 0x1000);
                Jmp(g_runtime.checked_jump);
                m_block_open = 0;
                break;
            }
        }
        if (!m_failed) {
            CountCode();
            if (m_block_bytes > MaxBlockLength.load(std::memory_order_relaxed))
                MaxBlockLength.store(m_block_bytes, std::memory_order_relaxed);
        }
    }
    // A jump to a word left to the interpreter lands on a stub that leaves there.
    for (uint32_t i = 0; i < m_fixup_count && !m_failed; ++i) {
        const uint32_t target = m_fixups[i].target;
        const uint32_t entry = m_host_table[target / 4];
        uint8_t* landing = static_cast<uint8_t*>(platform::FromLowAddress(entry));
        if (entry <= ENTRY_VISIT_LIMIT) {
            ReserveInstructionSpace(16);
            landing = EmitPointer;
            EmitOffsetInEax(target);
            Jmp(g_runtime.leave_at_offset);
        }
        if (Failed() || !PatchRel32(m_fixups[i].patch_end, landing))
            m_failed = true;
    }
    if (!m_failed)
        ReserveInstructionSpace(0);
    m_failed = m_failed || Failed();
    cache->EndCompile(page);
    if (m_failed) {
        // Nothing of this page's code may run: every entry back to a visit count.
        cache->FlushCachePage(page);
        return nullptr;
    }
    ++m_compiled_pages;
    return start;
}

void ArmCompiler::CountCode()
{
    const auto length = static_cast<uint32_t>(EmitPointer - InstructionStart);
    if (length > MaxInstructionLength.load(std::memory_order_relaxed))
        MaxInstructionLength.store(length, std::memory_order_relaxed);
    m_block_bytes += length;
    InstructionStart = EmitPointer;
}

void ArmCompiler::ReserveInstructionSpace(uint32_t bytes)
{
    uint8_t* const old = EmitPointer;
    CountCode();
    if (Failed()) {
        m_failed = true;
        return;
    }
    uint8_t* at = m_page->ReserveCode(old, bytes + LINK_BYTES);
    if (at == nullptr) {
        m_failed = true;
        return;
    }
    if (at != old) {
        // Run on into the new codelet: the held-back bytes take the jump.
        MoveBlock(old, m_code_end);
        Jmp(at);
        m_code_end = m_page->CodeEnd();
    }
    MoveBlock(at, m_code_end - LINK_BYTES);
    InstructionStart = at;
    if (Failed())
        m_failed = true;
}

uint8_t* ArmCompiler::CompileInstruction(uint8_t* position, uint32_t word)
{
    EmitPointer = position;
    m_instruction = word;
    if (word >> 28 == 0xF) {
        Alu(ADD, EDI, -1);  // NV: one budget unit, nothing else
        return EmitPointer;
    }
    if (!Translatable(word)) {
        EmitInterpretExit();
        return EmitPointer;
    }
    Alu(ADD, EDI, -1);
    uint8_t* const patch = EmitCondition(word);
    EmitInstruction(word);
    if (patch != nullptr && patch != NEVER && !PatchRel32(patch, EmitPointer))
        m_failed = true;
    return EmitPointer;
}

uint8_t* ArmCompiler::EmitCondition(uint32_t word)
{
    m_unconditional = 0;
    ArmState& s = S();
    const Mem n = Abs(&s.N_flag), z = Abs(&s.Z_flag), c = Abs(&s.C_flag), v = Abs(&s.V_flag);
    // Each row: the flag to test (or a computed form) and the jcc that skips.
    switch (word >> 28) {
    case 0x0: TestByte(z, 1); return JccForward(E);   // EQ
    case 0x1: TestByte(z, 1); return JccForward(NE);  // NE
    case 0x2: TestByte(c, 1); return JccForward(E);   // CS
    case 0x3: TestByte(c, 1); return JccForward(NE);  // CC
    case 0x4: TestByte(n, 1); return JccForward(E);   // MI
    case 0x5: TestByte(n, 1); return JccForward(NE);  // PL
    case 0x6: TestByte(v, 1); return JccForward(E);   // VS
    case 0x7: TestByte(v, 1); return JccForward(NE);  // VC
    case 0x8:  // HI: C and not Z
        MovByte(AL, z);
        AluByte(XOR, AL, uint8_t{1});
        AluByte(AND, AL, c);
        return JccForward(E);
    case 0x9:  // LS: not C or Z
        MovByte(AL, c);
        AluByte(XOR, AL, uint8_t{1});
        AluByte(OR, AL, z);
        return JccForward(E);
    case 0xA:  // GE: N == V
        MovByte(AL, n);
        AluByte(XOR, AL, v);
        return JccForward(NE);
    case 0xB:  // LT
        MovByte(AL, n);
        AluByte(XOR, AL, v);
        return JccForward(E);
    case 0xC:  // GT: not Z and N == V
        MovByte(AL, n);
        AluByte(XOR, AL, v);
        AluByte(OR, AL, z);
        return JccForward(NE);
    case 0xD:  // LE
        MovByte(AL, n);
        AluByte(XOR, AL, v);
        AluByte(OR, AL, z);
        return JccForward(E);
    case 0xE:
        m_unconditional = 1;
        return nullptr;
    default:
        return NEVER;
    }
}

bool ArmCompiler::Translatable(uint32_t word) const
{
    const uint32_t op = word >> 20 & 0xFF;
    if ((word & 0x0E000090) == 0x00000090)
        return ExtensionTranslatable(word);
    if (op >= 0xA0 && op <= 0xBF)
        return true;                       // B, BL
    if (op >= 0xF0)
        return true;                       // SWI
    if (op >= 0xE0)
        return true;                       // CDP, MCR, MRC
    if (op >= 0x40 && op <= 0x7F)
        return true;                       // LDR, STR
    if (op >= 0x80 && op <= 0x9F)
        return true;                       // LDM, STM
    if (op >= 0xC0 && op <= 0xDF)
        return true;                       // LDC, STC
    if (op == 0x10 || op == 0x12 || op == 0x14 || op == 0x16) {
        // MRS, MSR with a register; BX. The other patterns of bits 7 to 4 are left to
        // the interpreter, whose decoding of them differs between the cores.
        const uint32_t low = word >> 4 & 15;
        return low == 0 || (op == 0x12 && low == 1);
    }
    return op < 0x40;                      // data processing, MSR with an immediate
}

bool ArmCompiler::ExtensionTranslatable(uint32_t word) const
{
    const uint32_t op = word >> 20 & 0xFF;
    if (m_architecture < 40) {
        // The older cores decode MUL/MLA from 0x00-0x03 and SWP/SWPB from 0x10 and 0x14
        // whatever bits 6 and 5 hold; everything else of the space is data processing
        // with a register shift there, left to the interpreter.
        if (op <= 0x03)
            return true;
        return (op == 0x10 || op == 0x14) && m_no_swap == 0;
    }
    // The StrongARM: long multiplies only with the feature.
    if ((word & 0x60) == 0 && (op >> 2 & 7) >= 2 && (op >> 2 & 7) <= 3)
        return m_long_multiply != 0;
    return true;
}

void ArmCompiler::EmitInstruction(uint32_t word)
{
    const uint32_t op = word >> 20 & 0xFF;
    if ((word & 0x0E000090) == 0x00000090)
        EmitExtension(word);
    else if (op >= 0xA0 && op <= 0xBF)
        EmitBranch(word);
    else if (op >= 0xF0)
        EmitSwiExit();
    else if (op >= 0xE0)
        EmitCoprocessorRegister(word);
    else if (op >= 0x40 && op <= 0x7F)
        EmitSingleTransfer(word);
    else if (op >= 0x80 && op <= 0x9F)
        EmitBlockTransfer(word);
    else if (op >= 0xC0 && op <= 0xDF)
        EmitCoprocessorTransfer(word);
    else if ((op & 0xD9) == 0x10)
        EmitStatusTransfer(word);  // 0x10, 0x12, 0x14, 0x16, 0x30 ... 0x36
    else if (op < 0x40)
        EmitDataProcessing(word);
}

void ArmCompiler::EmitExtension(uint32_t word)
{
    const uint32_t op = word >> 20 & 0xFF;
    if (m_architecture < 40) {
        if (op <= 0x03)
            EmitMultiply(word);
        else if (m_no_swap == 0)
            EmitSwap(word);
        return;
    }
    if ((word & 0x60) != 0) {
        EmitHalfwordTransfer(word);
        return;
    }
    switch (op >> 2 & 7) {  // bits 24 to 22
    case 0:
        EmitMultiply(word);
        return;
    case 2:
    case 3:
        if (m_long_multiply != 0)
            EmitLongMultiply(word);
        return;
    case 4:
    case 5:
        EmitSwap(word);
        return;
    default:
        return;  // nothing
    }
}

// ---------------------------------------------------------------------------------
// Branches

// B / BL <target>
void ArmCompiler::EmitBranch(uint32_t word)
{
    if ((word & (1u << 24)) != 0) {
        EmitLoadOperand(EBX, 15, -4);
        Mov(Abs(&S().regs[14]), EBX);
    }
    const int32_t offset = static_cast<int32_t>(word << 8) >> 6;
    const int32_t target = static_cast<int32_t>(m_pc_offset) + offset;
    if ((word & (1u << 23)) == 0)
        EmitJump(target);
    else
        EmitBackwardJump(target);
}

// ---------------------------------------------------------------------------------
// Shared emit routines

void ArmCompiler::EmitStaleCodeCheck()
{
    EmitOffsetInEax(m_pc_offset - 4);
    Alu(CMP, Abs(&S().stale_code_flag), 0);
    Jcc(NE, g_runtime.leave_at_offset);
}

void ArmCompiler::EmitLoadRegister(Reg x, uint32_t n)
{
    if (n == 15) {
        Mov(x, Abs(&S().PC_pagebase));
        Alu(ADD, x, static_cast<int32_t>(m_pc_offset));
        return;
    }
    Mov(x, Abs(&S().regs[n]));
}

void ArmCompiler::EmitStoreRegister(uint32_t n, Reg x)
{
    if (n == 15) {
        EmitSetPc(x);
        return;
    }
    Mov(Abs(&S().regs[n]), x);
}

void ArmCompiler::EmitLoadOperand(Reg x, uint32_t n, int32_t extra)
{
    if (n != 15) {
        Mov(x, Abs(&S().regs[n]));
        return;
    }
    Call(g_runtime.get_psr);
    Alu(ADD, EAX, static_cast<int32_t>(m_pc_offset) + extra);
    if (x == EAX) {
        Alu(ADD, EAX, Abs(&S().PC_pagebase));
    } else {
        Mov(x, Abs(&S().PC_pagebase));
        Alu(ADD, x, EAX);
    }
}

void ArmCompiler::EmitSetPc(Reg x)
{
    if (x != EBX)
        Mov(EBX, x);
    Jmp(g_runtime.set_pc);
    if (m_unconditional != 0)
        m_block_open = 0;
}

void ArmCompiler::EmitRestorePsrAndSetPc(Reg x)
{
    if (x != EBX)
        Mov(EBX, x);
    Call(g_runtime.set_psr);
    Jmp(g_runtime.set_pc);
    if (m_unconditional != 0)
        m_block_open = 0;
}

void ArmCompiler::EmitOutOfPageJump(int32_t target, uint8_t* routine)
{
    Mov(EAX, Abs(&S().PC_pagebase));
    Alu(ADD, EAX, target);
    if (m_architecture > 25) {
        Alu(CMP, Abs(&S().mode), 3);
        Jcc(G, routine);  // 32-bit modes keep every address bit
    }
    Alu(AND, EAX, 0x3FFFFFC);
    Jmp(routine);
}

// A jump out of the page (or round the 26-bit wrap) can close a loop with no backward
// branch in it: unless the caller has just checked, it goes through checked_jump.
void ArmCompiler::EmitJump(int32_t target, bool checked)
{
    if (m_unconditional != 0)
        m_block_open = 0;
    if (target >= 0 && target <= 0xFFC) {
        const auto t = static_cast<uint32_t>(target);
        if (PushWork(t)) {
            const uint32_t entry = m_host_table[t / 4];
            if (entry > ENTRY_VISIT_LIMIT) {
                Jmp(platform::FromLowAddress(entry));
                return;
            }
            if (m_fixup_count < LIST_ENTRIES) {
                uint8_t* end = JmpForward();
                if (end != nullptr)
                    m_fixups[m_fixup_count++] = {end, t};
                return;
            }
            --m_worklist_count;  // no fixup: the target is reached through long_jump
        }
    }
    EmitOutOfPageJump(target, checked ? g_runtime.long_jump : g_runtime.checked_jump);
}

void ArmCompiler::EmitBackwardJump(int32_t target)
{
    EmitBudgetCheck();
    Alu(CMP, Abs(&S().signals[0]), 0);
    uint8_t* over = JccForward(E);
    EmitOutOfPageJump(target, g_runtime.signal_handler);
    if (!PatchRel32(over, EmitPointer))
        m_failed = true;
    EmitJump(target, true);
}

void ArmCompiler::EmitBudgetCheck()
{
    Test(EDI, EDI);
    uint8_t* over = JccShortForward(NS);
    Call(g_runtime.run_events);
    if (!PatchRel8(over, EmitPointer))
        m_failed = true;
}

void ArmCompiler::EmitFlagsAdd()
{
    ArmState& s = S();
    Setcc(B, Abs(&s.C_flag));
    Setcc(O, Abs(&s.V_flag));
    Setcc(E, Abs(&s.Z_flag));
    Setcc(x86::S, Abs(&s.N_flag));
}

void ArmCompiler::EmitFlagsSub()
{
    ArmState& s = S();
    Setcc(AE, Abs(&s.C_flag));
    Setcc(O, Abs(&s.V_flag));
    Setcc(E, Abs(&s.Z_flag));
    Setcc(x86::S, Abs(&s.N_flag));
}

void ArmCompiler::EmitFlagsLogical()
{
    ArmState& s = S();
    Setcc(x86::S, Abs(&s.N_flag));
    Setcc(E, Abs(&s.Z_flag));
}

void ArmCompiler::EmitFlagsFromBits()
{
    ArmState& s = S();
    const uint8_t* flags[] = {&s.N_flag, &s.Z_flag, &s.C_flag, &s.V_flag};
    for (uint8_t bit = 31; const uint8_t* flag : flags) {
        Bt(EAX, bit--);
        Setcc(B, Abs(flag));
    }
}

void ArmCompiler::EmitBuildPsr26(Reg x)
{
    ArmState& s = S();
    Mov(x, Abs(&s.mode));
    for (const uint8_t* flag : {&s.N_flag, &s.Z_flag, &s.C_flag, &s.V_flag, &s.I_flag, &s.F_flag}) {
        Bt(Abs(flag), 0);
        Alu(ADC, x, x);
    }
    Shift(ROR, x, 6);
}

void ArmCompiler::EmitBuildCpsr()
{
    ArmState& s = S();
    Mov(EAX, Abs(&s.mode));
    Alu(ADD, EAX, EAX);
    const std::pair<const uint8_t*, uint8_t> steps[] = {
        {&s.N_flag, 1}, {&s.Z_flag, 1}, {&s.C_flag, 1}, {&s.V_flag, 21}, {&s.I_flag, 1}, {&s.F_flag, 7}};
    for (const auto& [flag, count] : steps) {
        Bt(Abs(flag), 0);
        Shift(RCL, EAX, count);
    }
}

void ArmCompiler::EmitLoadSpsr(Reg x)
{
    Mov(x, Abs(&S().SPSR));
}

void ArmCompiler::EmitStoreSpsr(Reg x)
{
    Mov(Abs(&S().SPSR), x);
}

void ArmCompiler::EmitWritePsr26()
{
    Call(g_runtime.set_psr26);
    Test(EAX, EAX);
    uint8_t* over = JccForward(E);
    Mov(EAX, Abs(&S().PC_pagebase));
    Alu(ADD, EAX, static_cast<int32_t>(m_pc_offset) - 4);
    Jmp(g_runtime.signal_handler);
    if (!PatchRel32(over, EmitPointer))
        m_failed = true;
}

void ArmCompiler::EmitRrx(Reg dst, Reg src)
{
    if (dst != src)
        Mov(dst, src);
    Bt(Abs(&S().C_flag), 0);
    Shift(RCR, dst, 1);
}

void ArmCompiler::EmitOffsetInEax(uint32_t value)
{
    if (value == 0)
        Alu(XOR, EAX, EAX);
    else
        Mov(EAX, value);
}

void ArmCompiler::EmitUndefinedInstruction()
{
    EmitOffsetInEax(m_pc_offset - 4);
    Jmp(g_runtime.undefined_instruction_handler);
}

void ArmCompiler::EmitSwiExit()
{
    EmitOffsetInEax(m_pc_offset - 4);
    Jmp(g_runtime.swi_handler);
}

void ArmCompiler::EmitDataAbortExit()
{
    EmitOffsetInEax(m_pc_offset);
    Jmp(g_runtime.data_abort_handler);
}

// The interpreters link an address exception as a data abort: r14 = the instruction + 8.
void ArmCompiler::EmitAddressExceptionExit()
{
    EmitOffsetInEax(m_pc_offset);
    Jmp(g_runtime.address_exception_handler);
}

void ArmCompiler::EmitInterpretExit()
{
    EmitOffsetInEax(m_pc_offset - 8);
    Jmp(g_runtime.leave_at_offset);
    m_block_open = 0;
}
