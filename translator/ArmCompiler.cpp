// The translator core: the page compiler with its worklist and jump fixups, the
// per-instruction frame (add edi,-1 and the condition prologue), the dispatch of a word
// to its translator, and the emit routines every translator shares.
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

#include <algorithm>
#include <bit>
#include <tuple>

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

ArmCompiler::ArmCompiler(DynCache*, uint32_t architecture, uint32_t flags)
    : m_debug_record{sizeof m_debug_record, "ArmCompilerDebug", this},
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
    if (m_state == nullptr || CurrentDynCache == nullptr)
        return 0;
    m_runtime_space = GenerateRuntime({m_state, CurrentDynCache, clock, m_architecture, &m_work});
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
    DynCache* cache = CurrentDynCache;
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

void ArmCompiler::ReserveInstructionSpace(uint32_t bytes)
{
    uint8_t* const old = EmitPointer;
    const auto length = static_cast<uint32_t>(old - InstructionStart);
    if (length > MaxInstructionLength.load(std::memory_order_relaxed))
        MaxInstructionLength.store(length, std::memory_order_relaxed);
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

// ---------------------------------------------------------------------------------
// Handlers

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
// Coprocessor register operations

void ArmCompiler::EmitCoprocessorRegister(uint32_t word)
{
    ArmState& s = S();
    const uint32_t rd = word >> 12 & 15;
    if ((word & 0x10) == 0) {
        EmitThunk(reinterpret_cast<const void*>(&runtime::CoprocCdp), {ConstantArg(reinterpret_cast<uint64_t>(&s)), ConstantArg(word)});
    } else if ((word & (1u << 20)) == 0) {
        EmitLoadRegister(EAX, rd);  // r15: the PC without status bits
        EmitThunk(reinterpret_cast<const void*>(&runtime::CoprocMcr),
                  {ConstantArg(reinterpret_cast<uint64_t>(&s)), ConstantArg(word), RegisterArg(EAX)});
    } else {
        EmitThunk(reinterpret_cast<const void*>(&runtime::CoprocMrc), {ConstantArg(reinterpret_cast<uint64_t>(&s)), ConstantArg(word)});
    }
    // A coprocessor that does not answer: the undefined-instruction exception.
    Test(EAX, EAX);
    uint8_t* handled = JccShortForward(NE);
    EmitUndefinedInstruction();
    if (!PatchRel8(handled, EmitPointer))
        m_failed = true;
    if ((word & 0x10) == 0)
        return;
    if ((word & (1u << 20)) != 0) {
        Mov(EAX, Abs(CoprocResult));
        if (rd == 15)
            EmitFlagsFromBits();  // only the four flags
        else
            Mov(Abs(&s.regs[rd]), EAX);
        return;
    }
    // An MCR may have changed what translated code was made under (the control
    // register's address and abort models, the MMU, the cache switch): the run loop
    // takes the next instruction.
    EmitOffsetInEax(m_pc_offset - 4);
    Jmp(g_runtime.leave_at_offset);
}

// LDC, STC: the address (Rn, offset first when P is set) goes to the coprocessor, which
// moves the words itself; a refusal, its own or through an aborted word, is the
// undefined-instruction exception and leaves the base alone. Write-back (W set, or P
// clear) follows an accepted transfer; into r15 it is a jump.
void ArmCompiler::EmitCoprocessorTransfer(uint32_t word)
{
    const bool pre = (word >> 24 & 1) != 0;
    const bool up = (word >> 23 & 1) != 0;
    const bool write_back = (word >> 21 & 1) != 0 || !pre;
    const bool load = (word >> 20 & 1) != 0;
    const uint32_t rn = word >> 16 & 15;
    const auto offset = static_cast<int32_t>((word & 0xFF) * 4);
    const int32_t delta = up ? offset : -offset;

    EmitLoadRegister(EBX, rn);  // r15: the PC without status bits
    if (pre && delta != 0)
        Alu(ADD, EBX, delta);
    EmitDataAddressCheck();
    EmitThunk(reinterpret_cast<const void*>(&runtime::CoprocTransfer),
              {ConstantArg(reinterpret_cast<uint64_t>(&S())), ConstantArg(word), RegisterArg(EBX)});
    Test(EAX, EAX);
    uint8_t* accepted = JccShortForward(NE);
    EmitUndefinedInstruction();
    LandShort(accepted);
    if (write_back && (delta != 0 || rn == 15)) {
        if (!pre && delta != 0)
            Alu(ADD, EBX, delta);
        if (rn == 15) {
            EmitSetPc(EBX);
            return;
        }
        Mov(Abs(&S().regs[rn]), EBX);
    }
    if (!load)
        EmitStaleCodeCheck();
}

// ---------------------------------------------------------------------------------
// Block transfers
//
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
// Multiplies, swaps, halfword and signed transfers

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
