// The runtime routines. Entry, exit, continuing at a guest address and the fast paths
// of guest memory access are short x86-64 sequences on constant addresses; everything
// rarer (the slow memory paths, exception entry, mode and PSR changes, the scheduler)
// is C++ reached through an inline thunk.
//
// Checks and limits:
//  - long_jump treats an entry of 1024 as a visit count, as every other reader does;
//  - long_jump and the memory routines check the page number against the tables' size
//    (a guest address beyond them leaves, or takes the slow path, which refuses it);
//  - the routines are written through the encoder, which refuses to run past the block;
//  - exception entry (but IRQ and FIQ, which come from the check itself) and the hooked
//    SWI continue through checked_jump, which serves the budget and the signals first:
//    a handler that branches forward to the faulting instruction loops with no
//    backward branch, and would otherwise never stop.
#include "translator/Runtime.h"

#include <cstddef>
#include <initializer_list>

#include "arm/ArmCache.h"
#include "framework/Module.h"
#include "platform/LowArena.h"
#include "platform/X86Encoder.h"
#include "translator/DynCache.h"

using namespace x86;

RuntimeSlots g_runtime{};

namespace {

uint32_t* AllocateLowWord()
{
    return static_cast<uint32_t*>(platform::LowAllocate(4, platform::LowPool::ReadWrite));
}

} // namespace

uint32_t* const ReadResult = AllocateLowWord();
uint32_t* const CoprocResult = AllocateLowWord();

// ---------------------------------------------------------------------------------
// Slow paths

uint32_t SlowReadWord(DynCache* cache, uint32_t v, uint32_t offset)
{
    uint32_t value = 0;
    *ReadResult = cache->ReadWordSlow(v, offset, &value);
    return value;
}

uint32_t SlowReadHalf(DynCache* cache, uint32_t v, uint32_t offset)
{
    uint16_t value = 0;
    *ReadResult = cache->ReadHalfSlow(v, offset, &value);
    return value;
}

uint32_t SlowReadByte(DynCache* cache, uint32_t v, uint32_t offset)
{
    uint8_t value = 0;
    *ReadResult = cache->ReadByteSlow(v, offset, &value);
    return value;
}

uint32_t SlowWriteWord(DynCache* cache, uint32_t v, uint32_t offset, uint32_t value)
{
    return cache->WriteWordSlow(v, offset, value);
}

uint32_t SlowWriteHalf(DynCache* cache, uint32_t v, uint32_t offset, uint32_t value)
{
    return cache->WriteHalfSlow(v, offset, static_cast<uint16_t>(value));
}

uint32_t SlowWriteByte(DynCache* cache, uint32_t v, uint32_t offset, uint32_t value)
{
    return cache->WriteByteSlow(v, offset, static_cast<uint8_t>(value));
}

// ---------------------------------------------------------------------------------
// State changes

namespace runtime {
namespace {

uint32_t SignalWord(const ArmState& s)
{
    return static_cast<uint32_t>(s.Signal(0)) | static_cast<uint32_t>(s.Signal(1)) << 8 |
           static_cast<uint32_t>(s.Signal(2)) << 16 | static_cast<uint32_t>(s.Signal(3)) << 24;
}

uint32_t Flags(const ArmState& s)
{
    return static_cast<uint32_t>(s.N_flag & 1) << 31 | static_cast<uint32_t>(s.Z_flag & 1) << 30 |
           static_cast<uint32_t>(s.C_flag & 1) << 29 | static_cast<uint32_t>(s.V_flag & 1) << 28;
}

uint32_t Psr26(const ArmState& s)
{
    return Flags(s) | static_cast<uint32_t>(s.I_flag & 1) << 27 | static_cast<uint32_t>(s.F_flag & 1) << 26 |
           (s.mode & 3);
}

uint32_t Cpsr(const ArmState& s)
{
    return Flags(s) | static_cast<uint32_t>(s.I_flag & 1) << 7 | static_cast<uint32_t>(s.F_flag & 1) << 6 |
           (s.mode & 31);
}

void SetFlags(ArmState& s, uint32_t value)
{
    s.N_flag = static_cast<uint8_t>(value >> 31 & 1);
    s.Z_flag = static_cast<uint8_t>(value >> 30 & 1);
    s.C_flag = static_cast<uint8_t>(value >> 29 & 1);
    s.V_flag = static_cast<uint8_t>(value >> 28 & 1);
}

void SetInterruptMasks(ArmState& s, uint32_t i, uint32_t f)
{
    s.I_flag = static_cast<uint8_t>(i);
    s.SetSignal(ArmSignal::IRQ_PENDING, static_cast<uint8_t>((i ^ 1) & s.irq_line & 1));
    s.F_flag = static_cast<uint8_t>(f);
    s.SetSignal(ArmSignal::FIQ_PENDING, static_cast<uint8_t>((f ^ 1) & s.fiq_line & 1));
}

// mode = new, with the bank exchange; the table set is the caller's business.
void SwapMode(ArmState& s, uint32_t mode)
{
    uint32_t* const old_bank = s.mode_banks[s.mode & 31];
    uint32_t* const new_bank = s.mode_banks[mode & 31];
    uint32_t* const fiq = s.banks[BANK_FIQ];
    uint32_t* const user = s.banks[BANK_USR];
    s.mode = mode;
    if (old_bank == new_bank)
        return;
    old_bank[13] = s.regs[13];
    old_bank[14] = s.regs[14];
    old_bank[BANK_SPSR] = s.SPSR;
    s.regs[13] = new_bank[13];
    s.regs[14] = new_bank[14];
    s.SPSR = new_bank[BANK_SPSR];
    if (old_bank == fiq) {
        for (int r = 8; r <= 12; ++r) {
            fiq[r] = s.regs[r];
            s.regs[r] = user[r];
        }
    }
    if (new_bank == fiq) {
        for (int r = 8; r <= 12; ++r) {
            user[r] = s.regs[r];
            s.regs[r] = fiq[r];
        }
    }
}

// Makes `to` the visible bank for r13, r14 and SPSR (and r8-r12 for FIQ), from `from`.
void Exchange(ArmState& s, uint32_t* from, uint32_t* to)
{
    if (from == to)
        return;
    from[13] = s.regs[13];
    from[14] = s.regs[14];
    from[BANK_SPSR] = s.SPSR;
    s.regs[13] = to[13];
    s.regs[14] = to[14];
    s.SPSR = to[BANK_SPSR];
    uint32_t* const fiq = s.banks[BANK_FIQ];
    if (from == fiq || to == fiq) {
        for (int r = 8; r <= 12; ++r) {
            from[r] = s.regs[r];
            s.regs[r] = to[r];
        }
    }
}

} // namespace

uint32_t EnterException(ArmState* state, uint32_t kind, uint32_t return_address)
{
    ArmState& s = *state;
    struct Entry {
        uint32_t mode32, mode26, vector;
    };
    static constexpr Entry ENTRIES[] = {
        {ArmMode::ABT32, ArmMode::SVC26, 0x10}, {ArmMode::SVC32, ArmMode::SVC26, 0x14}, {ArmMode::UND32, ArmMode::SVC26, 0x04},
        {ArmMode::SVC32, ArmMode::SVC26, 0x08}, {ArmMode::IRQ32, ArmMode::IRQ26, 0x18},
        {ArmMode::FIQ32, ArmMode::FIQ26, 0x1C},
    };
    const Entry& e = ENTRIES[kind <= FIQ ? kind : UNDEFINED];
    // The address exception too enters a 32-bit mode once PROG32 is set, as in the
    // interpreters (only the ARM7's 26-bit data configuration raises it there).
    const bool wide = s.PROG32 != 0;
    const uint32_t old = wide ? Cpsr(s) : Psr26(s);
    SwapMode(s, wide ? e.mode32 : e.mode26);
    ArmCache::SelectPrivilegedTables();
    if (wide) {
        s.regs[14] = return_address;
        s.SPSR = old;
    } else {
        s.regs[14] = (return_address & 0x3FFFFFC) | old;
    }
    s.I_flag = 1;
    s.SetSignal(ArmSignal::IRQ_PENDING, 0);
    if (kind == FIQ) {
        s.F_flag = 1;
        s.SetSignal(ArmSignal::FIQ_PENDING, 0);
    }
    return s.vector_base + e.vector;
}

uint32_t ChangeMode(ArmState* state, uint32_t mode)
{
    ArmState& s = *state;
    if (mode == s.mode)
        return 0;
    SwapMode(s, mode);
    if ((mode & 3) != 0)
        ArmCache::SelectPrivilegedTables();
    else
        ArmCache::SelectUserTables();
    return 0;
}

uint32_t SetPsr26(ArmState* state, uint32_t image)
{
    ArmState& s = *state;
    SetFlags(s, image);
    // Privileged modes only: 32-bit user mode (0x10) may not enter one this way.
    if ((s.mode & 3) != 0) {
        SetInterruptMasks(s, image >> 27 & 1, image >> 26 & 1);
        ChangeMode(state, image & 3);
    }
    return SignalWord(s);
}

uint32_t SetPsr(ArmState* state, uint32_t image)
{
    ArmState& s = *state;
    if (s.mode <= 3)
        return SetPsr26(state, image);
    // USR32 has no SPSR of its own: as in the interpreters, the flags come from the one
    // that shows (unpredictable on the hardware) and nothing else changes.
    const uint32_t spsr = s.SPSR;
    SetFlags(s, spsr);
    if ((s.mode & 3) != 0) {
        SetInterruptMasks(s, spsr >> 7 & 1, spsr >> 6 & 1);
        ChangeMode(state, s.PROG32 != 0 ? spsr & 0x1F : spsr & 3);
    }
    return SignalWord(s);
}

uint32_t SwitchToUserBank(ArmState* state)
{
    ArmState& s = *state;
    Exchange(s, s.mode_banks[s.mode & 31], s.banks[BANK_USR]);
    return 0;
}

uint32_t SwitchToModeBank(ArmState* state)
{
    ArmState& s = *state;
    Exchange(s, s.banks[BANK_USR], s.mode_banks[s.mode & 31]);
    return 0;
}

uint32_t CallSwiHook(ArmState* state, uint32_t next)
{
    ArmExceptionHook* hook = state->exception_hooks[ArmVector::SWI];
    if (hook == nullptr)
        return 0;
    state->regs[15] = next + 4;
    // A hook sees and may change the flags in the interpreters' form.
    ArmState& s = *state;
    s.NZCV = static_cast<uint32_t>(s.N_flag & 1) << 3 | static_cast<uint32_t>(s.Z_flag & 1) << 2 |
             static_cast<uint32_t>(s.C_flag & 1) << 1 | static_cast<uint32_t>(s.V_flag & 1);
    const uint32_t handled = hook->Handler(hook);
    s.N_flag = static_cast<uint8_t>(s.NZCV >> 3 & 1);
    s.Z_flag = static_cast<uint8_t>(s.NZCV >> 2 & 1);
    s.C_flag = static_cast<uint8_t>(s.NZCV >> 1 & 1);
    s.V_flag = static_cast<uint8_t>(s.NZCV & 1);
    return handled;
}

uint32_t CoprocCdp(ArmState* s, uint32_t instruction)
{
    ArmCoprocRecord* coproc = s->coprocs[instruction >> 8 & 15];
    return coproc->Cdp(coproc, instruction);
}

uint32_t CoprocMcr(ArmState* s, uint32_t instruction, uint32_t value)
{
    ArmCoprocRecord* coproc = s->coprocs[instruction >> 8 & 15];
    return coproc->Mcr(coproc, instruction, value);
}

uint32_t CoprocMrc(ArmState* s, uint32_t instruction)
{
    ArmCoprocRecord* coproc = s->coprocs[instruction >> 8 & 15];
    const uint32_t rd = instruction >> 12 & 15;
    *CoprocResult = rd == 15 ? Flags(*s) : s->regs[rd];
    return coproc->Mrc(coproc, instruction, CoprocResult);
}

uint32_t CoprocTransfer(ArmState* s, uint32_t instruction, uint32_t address)
{
    ArmCoprocRecord* coproc = s->coprocs[instruction >> 8 & 15];
    coproc->transfer_address = address;
    const bool user = (instruction >> 24 & 1) == 0 && (instruction >> 21 & 1) != 0;
    if (user)
        ArmCache::SelectUserTables();
    const uint32_t accepted =
        (instruction >> 20 & 1) != 0 ? coproc->Ldc(coproc, instruction) : coproc->Stc(coproc, instruction);
    if (user && (s->mode & 3) != 0)
        ArmCache::SelectPrivilegedTables();
    return accepted;
}

uint32_t RunEvents(SystemClockRecord* clock, int32_t left, TranslatedWork* work)
{
    const int32_t next = clock->RunEvents(clock, left);
    if (work != nullptr) {
        work->instructions += static_cast<uint64_t>(work->mark - left);
        work->mark = next;
    }
    return static_cast<uint32_t>(next);
}

uint32_t DispatchMessages(SystemClockRecord* clock)
{
    clock->DispatchMessages(clock);
    return 0;
}

} // namespace runtime

// ---------------------------------------------------------------------------------
// Generation

void EmitThunk(const void* function, std::initializer_list<ThunkArg> args)
{
    static constexpr Reg DESTINATIONS[] = {EDI, ESI, EDX, ECX};
    Push(EBP);
    MovPointer(EBP, ESP);
    Push(ESI);
    Push(EDI);
    // Register arguments travel through the stack, so that no move overwrites a source.
    for (const ThunkArg& a : args) {
        if (a.is_register)
            Push(static_cast<Reg>(a.reg));
    }
    size_t i = args.size();
    for (auto it = args.end(); it != args.begin();) {
        --it;
        --i;
        if (it->is_register)
            Pop(DESTINATIONS[i]);
    }
    i = 0;
    for (const ThunkArg& a : args) {
        if (!a.is_register)
            MovPointer(DESTINATIONS[i], a.value);
        ++i;
    }
    AluPointer(AND, ESP, -16);
    MovPointer(EAX, reinterpret_cast<uint64_t>(function));
    CallReg(EAX);
    Mov(EAX, EAX);  // zero-extend the 32-bit answer
    LeaPointer(ESP, At(EBP, -16));
    Pop(EDI);
    Pop(ESI);
    Pop(EBP);
}


namespace {

using Arg = ThunkArg;
Arg R(Reg r)
{
    return RegisterArg(r);
}
Arg K(uint64_t v)
{
    return ConstantArg(v);
}
template <typename T>
Arg K(T* p)
{
    return ConstantArg(reinterpret_cast<uint64_t>(p));
}

template <typename F>
void EmitThunk(F* function, std::initializer_list<Arg> args)
{
    ::EmitThunk(reinterpret_cast<const void*>(function), args);
}

struct Generator {
    RuntimeTarget t;
    ArmState& s;
    uint32_t table_entries;

    Mem Field(const void* field) const { return Abs(field); }

    // leave_code: r15 = eax; back into enter_code.
    void LeaveCode()
    {
        g_runtime.leave_code = EmitPointer;
        Mov(Field(&s.regs[15]), EAX);
        Ret();
    }

    // long_jump: eax = guest address; its translation if there is one, else leave.
    void LongJump()
    {
        g_runtime.long_jump = EmitPointer;
        Mov(ECX, EAX);
        Alu(AND, ECX, static_cast<int32_t>(0xFFFFF000u));
        Mov(Field(&s.PC_pagebase), ECX);
        Mov(ECX, EAX);
        Shift(SHR, ECX, 12);
        Alu(CMP, ECX, static_cast<int32_t>(table_entries));
        Jcc(AE, g_runtime.leave_code);
        Mov(EDX, Abs(&g_memory_path->ReadTranslationCache));
        Mov(EDX, At(EDX, ECX, 4));
        Alu(CMP, EDX, static_cast<int32_t>(t.cache->CachePageMapEntries()));
        Jcc(AE, g_runtime.leave_code);  // also -1: no translation cached
        Mov(EDX, Indexed(EDX, 4, t.cache->CachePageMap()));
        Test(EDX, EDX);
        Jcc(E, g_runtime.leave_code);
        Mov(ECX, EAX);
        Alu(AND, ECX, 0xFFC);
        Mov(EDX, At(EDX, ECX, 1, static_cast<int32_t>(CachePage::EntriesOffset())));
        Alu(CMP, EDX, static_cast<int32_t>(ENTRY_VISIT_LIMIT));
        Jcc(BE, g_runtime.leave_code);
        JmpReg(EDX);
    }

    // The memory routines: ebx = address; eax = value (loaded or to store). They keep
    // ebx, esi and edi (the transfers hold the base and the budget there); a RAM hit is
    // a table lookup and one host access, with no call.
    enum Width { WORD, HALF, BYTE };
    void Memory(bool write, Width width)
    {
        uint8_t*& slot = write ? (width == WORD ? g_runtime.WriteWord : width == HALF ? g_runtime.WriteHalf
                                                                                      : g_runtime.WriteByte)
                               : (width == WORD ? g_runtime.ReadWord : width == HALF ? g_runtime.ReadHalf
                                                                                     : g_runtime.ReadByte);
        slot = EmitPointer;
        const int32_t mask = width == WORD ? 0xFFC : width == HALF ? 0xFFE : 0xFFF;
        // The page offset: eax for a read (the value replaces it), ecx for a write.
        const Reg offset = write ? ECX : EAX;
        Mov(ECX, EBX);
        Shift(SHR, ECX, 12);
        if (!write) {
            Mov(offset, EBX);
            Alu(AND, offset, mask);
        }
        Alu(CMP, ECX, static_cast<int32_t>(table_entries));
        uint8_t* beyond = JccShortForward(AE);
        Mov(EDX, Abs(write ? &g_memory_path->WritePageTable : &g_memory_path->ReadPageTable));
        Mov(EDX, At(EDX, ECX, 4));
        if (write) {
            Mov(offset, EBX);
            Alu(AND, offset, mask);
        }
        Alu(CMP, EDX, static_cast<int32_t>(PAGE_HOST_LIMIT));
        uint8_t* slow = JccShortForward(LE);
        // Fast path: the zero flag is still clear from the compare.
        const Mem at = At(EDX, offset, 1);
        if (write) {
            if (width == WORD)
                Mov(at, EAX);
            else if (width == HALF)
                MovHalf(at, EAX);
            else
                MovByte(at, AL);
        } else {
            if (width == WORD)
                Mov(EAX, at);
            else if (width == HALF)
                MovzxHalf(EAX, at);
            else
                MovzxByte(EAX, at);
        }
        Ret();
        PatchRel8(beyond, EmitPointer);
        PatchRel8(slow, EmitPointer);
        Mov(ECX, EBX);
        Shift(SHR, ECX, 12);
        Mov(EDX, EBX);
        Alu(AND, EDX, mask);
        if (write) {
            EmitThunk(width == WORD ? &SlowWriteWord : width == HALF ? &SlowWriteHalf : &SlowWriteByte,
                      {K(t.cache), R(ECX), R(EDX), R(EAX)});
            Test(EAX, EAX);
        } else {
            EmitThunk(width == WORD ? &SlowReadWord : width == HALF ? &SlowReadHalf : &SlowReadByte,
                      {K(t.cache), R(ECX), R(EDX)});
            Mov(ECX, Abs(ReadResult));
            Test(ECX, ECX);
        }
        Ret();
    }

    // The table switches of the T forms and the coprocessor transfers; every register
    // but the flags survives.
    uint8_t* Tables(bool user)
    {
        uint8_t* at = EmitPointer;
        Push(EAX);
        if (user)
            ArmCache::EmitSelectUserTables();
        else
            ArmCache::EmitSelectPrivilegedTables();
        Pop(EAX);
        Ret();
        return at;
    }

    // A called routine: one C++ state change with the state and, optionally, a register.
    uint8_t* Called(const void* function, bool with_register, Reg reg)
    {
        uint8_t* at = EmitPointer;
        if (with_register)
            EmitThunk(function, {K(&s), R(reg)});
        else
            EmitThunk(function, {K(&s)});
        Ret();
        return at;
    }

    // An exception entry: eax = page offset of the return address (or absolute when
    // `absolute`); continues at the vector through long_jump.
    uint8_t* Exception(uint32_t kind, bool absolute)
    {
        uint8_t* at = EmitPointer;
        if (!absolute)
            Alu(ADD, EAX, Field(&s.PC_pagebase));
        EmitThunk(&runtime::EnterException, {K(&s), K(kind), R(EAX)});
        Jmp(absolute ? g_runtime.long_jump : g_runtime.checked_jump);
        return at;
    }

    // run_events: the scheduler runs and refills the budget.
    void RunEvents()
    {
        g_runtime.run_events = EmitPointer;
        EmitThunk(&runtime::RunEvents, {K(t.clock), R(EDI), K(t.work)});
        Mov(EDI, EAX);
        Ret();
    }

    // Budget check: when edi went negative, run_events.
    void BudgetCheck()
    {
        Test(EDI, EDI);
        uint8_t* over = JccShortForward(NS);
        x86::Call(g_runtime.run_events);
        PatchRel8(over, EmitPointer);
    }

    // get_psr: the 26-bit PSR image built from the flag bytes; 0 in a 32-bit mode on the
    // processors that have them.
    void GetPsr()
    {
        g_runtime.get_psr = EmitPointer;
        uint8_t* wide = nullptr;
        if (t.architecture > 25) {
            Alu(CMP, Field(&s.mode), 3);
            wide = JccShortForward(A);
        }
        Mov(EAX, Field(&s.mode));
        for (const uint8_t* flag : {&s.N_flag, &s.Z_flag, &s.C_flag, &s.V_flag, &s.I_flag, &s.F_flag}) {
            Bt(Field(flag), 0);
            Alu(ADC, EAX, EAX);
        }
        Shift(ROR, EAX, 6);
        Ret();
        if (wide != nullptr) {
            PatchRel8(wide, EmitPointer);
            Alu(XOR, EAX, EAX);
            Ret();
        }
    }

    void SignalHandler(uint8_t* irq, uint8_t* fiq)
    {
        g_runtime.signal_handler = EmitPointer;
        Alu(ADD, EAX, 4);
        const Mem message = Field(&s.signals[ArmSignal::MESSAGE_PENDING]);
        AluByte(CMP, Field(&s.signals[ArmSignal::FIQ_PENDING]), uint8_t{0});
        Jcc(NE, fiq);
        AluByte(CMP, Field(&s.signals[ArmSignal::IRQ_PENDING]), uint8_t{0});
        Jcc(NE, irq);
        Alu(SUB, EAX, 4);
        AluByte(CMP, message, uint8_t{0});
        Jcc(E, g_runtime.leave_code);  // a stop request
        Mov(EBX, EAX);
        EmitThunk(&runtime::DispatchMessages, {K(t.clock)});
        Mov(EAX, EBX);
        Jmp(g_runtime.long_jump);
    }

    // checked_jump: eax = guest address; the budget check, a pending signal taken as at
    // that address, then long_jump.
    void CheckedJump()
    {
        g_runtime.checked_jump = EmitPointer;
        Test(EDI, EDI);
        uint8_t* over = JccShortForward(NS);
        Mov(EBX, EAX);
        x86::Call(g_runtime.run_events);
        Mov(EAX, EBX);
        PatchRel8(over, EmitPointer);
        Alu(CMP, Field(&s.signals[0]), 0);
        Jcc(NE, g_runtime.signal_handler);
        Jmp(g_runtime.long_jump);
    }

    void SetPc()
    {
        g_runtime.set_pc = EmitPointer;
        Alu(CMP, Field(&s.mode), 3);
        uint8_t* wide = JccShortForward(A);
        Alu(AND, EBX, 0x3FFFFFC);
        PatchRel8(wide, EmitPointer);
        BudgetCheck();
        Mov(EAX, EBX);
        Alu(CMP, Field(&s.signals[0]), 0);
        Jcc(NE, g_runtime.signal_handler);
        // A 32-bit PC with its low bits set goes to the run loop, which interprets from
        // there as the interpreters keep those bits.
        Test(EAX, 3u);
        Jcc(NE, g_runtime.leave_code);
        Jmp(g_runtime.long_jump);
    }

    void SwiHandler()
    {
        g_runtime.swi_handler = EmitPointer;
        Alu(ADD, EAX, Field(&s.PC_pagebase));
        Mov(EBX, EAX);
        EmitThunk(&runtime::CallSwiHook, {K(&s), R(EBX)});
        Test(EAX, EAX);
        Mov(EAX, EBX);
        uint8_t* unhooked = JccShortForward(E);
        // A hook took the SWI: go on after it, unless the hook asked for something (a
        // stop, as armrun's exit SWI does), which is served at once as after a PC write.
        Jmp(g_runtime.checked_jump);
        PatchRel8(unhooked, EmitPointer);
        EmitThunk(&runtime::EnterException, {K(&s), K(uint64_t{runtime::SWI}), R(EBX)});
        Jmp(g_runtime.checked_jump);
    }
};

} // namespace

uint8_t* GenerateRuntime(const RuntimeTarget& target)
{
    auto* space = static_cast<uint8_t*>(platform::LowAllocate(RUNTIME_SPACE_BYTES, platform::LowPool::ReadWriteExecute));
    if (space == nullptr || target.state == nullptr || target.cache == nullptr || target.clock == nullptr ||
        target.cache->CachePageMap() == nullptr) {
        platform::LowFree(space);
        return nullptr;
    }
    const RuntimeSlots saved = g_runtime;
    BeginBlock(space, space + RUNTIME_SPACE_BYTES);
    Generator g{target, *target.state, ArmCache::TableEntries()};
    g.LeaveCode();
    g.LongJump();
    g.RunEvents();
    // The signal handler and checked_jump come before every exception entry that
    // continues through them.
    uint8_t* irq = g.Exception(runtime::IRQ, true);
    uint8_t* fiq = g.Exception(runtime::FIQ, true);
    g.SignalHandler(irq, fiq);
    g.CheckedJump();
    g.Memory(false, Generator::WORD);
    g.Memory(true, Generator::WORD);
    g.Memory(false, Generator::BYTE);
    g.Memory(true, Generator::BYTE);
    g.Memory(false, Generator::HALF);
    g.Memory(true, Generator::HALF);
    g_runtime.switch_to_user_bank = g.Called(reinterpret_cast<const void*>(&runtime::SwitchToUserBank), false, EAX);
    g_runtime.switch_to_mode_bank = g.Called(reinterpret_cast<const void*>(&runtime::SwitchToModeBank), false, EAX);
    g_runtime.data_abort_handler = g.Exception(runtime::DATA_ABORT, false);
    g_runtime.change_mode = g.Called(reinterpret_cast<const void*>(&runtime::ChangeMode), true, EAX);
    g.GetPsr();
    g_runtime.set_psr = g.Called(reinterpret_cast<const void*>(&runtime::SetPsr), true, EBX);
    g_runtime.set_psr26 = g.Called(reinterpret_cast<const void*>(&runtime::SetPsr26), true, EBX);
    g_runtime.address_exception_handler = g.Exception(runtime::ADDRESS_EXCEPTION, false);
    g_runtime.memory_exception_handler = EmitPointer;
    Jcc(NE, g_runtime.address_exception_handler);
    Jmp(g_runtime.data_abort_handler);
    g.SetPc();
    g_runtime.undefined_instruction_handler = g.Exception(runtime::UNDEFINED, false);
    g.SwiHandler();
    g_runtime.leave_at_offset = EmitPointer;
    Alu(ADD, EAX, Abs(&target.state->PC_pagebase));
    Jmp(g_runtime.leave_code);
    g_runtime.select_user_tables = g.Tables(true);
    g_runtime.select_privileged_tables = g.Tables(false);

    if (Failed()) {
        g_runtime = saved;
        platform::LowFree(space);
        return nullptr;
    }
    if (EmitPointer - space > static_cast<ptrdiff_t>(RUNTIME_SPACE_LIMIT))
        ConsolePrintf("Fatal Error: subroutine space exceeded\n");
    return space;
}

uint8_t* EmitEnterCode(ArmState* state)
{
    auto* block = static_cast<uint8_t*>(platform::LowAllocate(ENTER_CODE_BYTES, platform::LowPool::ReadWriteExecute));
    if (block == nullptr)
        return nullptr;
    BeginBlock(block, block + ENTER_CODE_BYTES);
    // rdi = host address (System V). Three pushes keep the stack aligned for the
    // callees of the thunks: translated code runs with only this call's return address.
    Push(EBP);
    Push(EBX);
    Pushfq();
    Cld();
    MovPointer(ECX, EDI);
    Mov(EDI, Abs(&state->cycle_budget));
    CallReg(ECX);
    Mov(Abs(&state->cycle_budget), EDI);
    Popfq();
    Pop(EBX);
    Pop(EBP);
    Ret();
    if (Failed()) {
        platform::LowFree(block);
        return nullptr;
    }
    g_runtime.enter_code = block;
    return block;
}

void FreeRuntime(uint8_t* space, uint8_t* enter_block)
{
    // The slots go only with the routines they point at (another translator's stay).
    if (space != nullptr && g_runtime.leave_code == space)
        g_runtime = RuntimeSlots{};
    else if (enter_block != nullptr && g_runtime.enter_code == enter_block)
        g_runtime.enter_code = nullptr;
    platform::LowFree(space);
    platform::LowFree(enter_block);
}
