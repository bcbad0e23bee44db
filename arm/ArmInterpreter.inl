// The interpreter engine: run loops, pipeline refill, dispatch table, status words, mode
// changes, status writes, exception entries, MRS/MSR, branches and coprocessor register
// operations. Included by each core's .cpp, which instantiates ArmInterpreter for its
// kind; the data-processing and transfer handlers live in ArmDataProcessing.inl and
// ArmTransfers.inl.
//
// The ARM's three-stage pipeline is modelled by three words: while the pipeline is valid
// R15 is the address of fetch_word, so an executing instruction reads R15 as its own
// address + 8. A write of R15 stores 1 into the pipeline signal and the loop refills at
// the batch end. A refused fetch is remembered in bits 3 and 2 of the pipeline signal
// and becomes a prefetch abort only if the refused word reaches the execute stage.
#pragma once

#include <cstring>

#include "arm/ArmInterpreter.h"
#include "framework/Scheduler.h"

namespace arm_detail {

// A 32-bit view of the signal bytes, read in one access.
using SignalWord = uint32_t __attribute__((may_alias));

inline uint32_t ServiceWord(const ArmState& s)
{
    return __atomic_load_n(reinterpret_cast<const SignalWord*>(&s.signals[0]), __ATOMIC_RELAXED);
}

inline uint32_t EndBatchWord(const ArmState& s)
{
    return *reinterpret_cast<const SignalWord*>(&s.signals[4]);
}

// Bit n of entry c is set when condition c passes with NZCV = n.
inline constexpr uint16_t CONDITION_MASKS[16] = {
    0xF0F0,  // EQ
    0x0F0F,  // NE
    0xCCCC,  // CS
    0x3333,  // CC
    0xFF00,  // MI
    0x00FF,  // PL
    0xAAAA,  // VS
    0x5555,  // VC
    0x0C0C,  // HI
    0xF3F3,  // LS
    0xAA55,  // GE
    0x55AA,  // LT
    0x0A05,  // GT
    0xF5FA,  // LE
    0xFFFF,  // AL
    0x0000,  // NV
};

inline bool ConditionPassed(uint32_t instruction, uint32_t nzcv)
{
    return ((CONDITION_MASKS[instruction >> 28] >> nzcv) & 1) != 0;
}

inline bool RowMatches(const char* pattern, uint32_t value, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i) {
        const char c = pattern[i];
        const uint32_t bit = (value >> (width - 1 - i)) & 1;
        if ((c == '0' && bit != 0) || (c == '1' && bit != 1))
            return false;
    }
    return true;
}

// Every dispatch index gets the handler of the first row that matches it.
template <typename Handler, typename Maker>
void FillDispatchTable(std::span<const DispatchRow<Maker>> rows, Handler (&handlers)[4096])
{
    for (uint32_t index = 0; index < 4096; ++index) {
        handlers[index] = nullptr;
        for (const DispatchRow<Maker>& row : rows) {
            if (RowMatches(row.bits_27_20, index >> 4, 8) && RowMatches(row.bits_7_4, index & 0xF, 4)) {
                handlers[index] = row.make(index);
                break;
            }
        }
    }
}

} // namespace arm_detail

template <ArmCoreKind K>
ArmInterpreter<K>::ArmInterpreter()
{
    Table();  // built once per core kind, before the first Run
}

template <ArmCoreKind K>
ArmInterpreter<K>::~ArmInterpreter() = default;

// ---------------------------------------------------------------------------------------
// Dispatch

template <ArmCoreKind K>
const typename ArmInterpreter<K>::Handler* ArmInterpreter<K>::Table()
{
    static const Handler* const table = BuildTable();
    return table;
}

template <ArmCoreKind K>
const typename ArmInterpreter<K>::Handler* ArmInterpreter<K>::BuildTable()
{
    static Handler handlers[4096];
    arm_detail::FillDispatchTable(DispatchRows(), handlers);
    return handlers;
}

template <ArmCoreKind K>
std::span<const typename ArmInterpreter<K>::Row> ArmInterpreter<K>::DispatchRows()
{
    if constexpr (STRONGARM)
        return StrongArmDispatchRows();
    // clang-format off
    static const Row DISPATCH_ROWS[] = {
        // 27-20       7-4
        {"000000xx", "1xx1", &MakeMultiply,                 "MUL, MLA"},
        {"00010x00", "1xx1", &MakeSwap,                     "SWP, SWPB"},
        {"00010x00", "xxxx", &MakeMoveFromStatus,           "MRS"},
        {"00010x10", "xxxx", &MakeMoveToStatus,             "MSR, register"},
        {"00110x00", "xxxx", &MakeNothing,                  "(0x30, 0x34)"},
        {"00110x10", "xxxx", &MakeMoveToStatus,             "MSR, immediate"},
        {"00xxxxxx", "xxxx", &MakeDataProcessing,           "AND ... MVN, TSTP ... CMNP"},
        {"010xxxxx", "xxxx", &MakeSingleTransfer,           "LDR, STR, immediate offset"},
        {"011xxxxx", "xxx1", &MakeUndefined,                "(undefined)"},
        {"011xxxxx", "xxx0", &MakeSingleTransfer,           "LDR, STR, register offset"},
        {"100xxxxx", "xxxx", &MakeBlockTransfer,            "LDM, STM"},
        {"101xxxxx", "xxxx", &MakeBranch,                   "B, BL"},
        {"110xxxxx", "xxxx", &MakeCoprocessorTransfer,      "LDC, STC"},
        {"1110xxxx", "xxx0", &MakeCoprocessorDataOperation, "CDP"},
        {"1110xxx0", "xxx1", &MakeMoveToCoprocessor,        "MCR"},
        {"1110xxx1", "xxx1", &MakeMoveFromCoprocessor,      "MRC"},
        {"1111xxxx", "xxxx", &MakeSoftwareInterrupt,        "SWI"},
    };
    // clang-format on
    return DISPATCH_ROWS;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeNothing(uint32_t)
{
    return &Nothing;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeMoveFromStatus(uint32_t index)
{
    if constexpr (!HAS_PSR_TRANSFER)
        return &Nothing;
    return (index & 0x040) != 0 ? &MoveFromStatus<true> : &MoveFromStatus<false>;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeMoveToStatus(uint32_t index)
{
    if constexpr (!HAS_PSR_TRANSFER)
        return &Nothing;
    const bool saved = (index & 0x040) != 0;
    if ((index & 0x200) != 0)
        return saved ? &MoveToStatus<true, true> : &MoveToStatus<false, true>;
    return saved ? &MoveToStatus<true, false> : &MoveToStatus<false, false>;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeBranch(uint32_t index)
{
    return (index & 0x100) != 0 ? &Branch<true> : &Branch<false>;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeUndefined(uint32_t)
{
    return &Undefined;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeCoprocessorDataOperation(uint32_t)
{
    return &CoprocessorDataOperation;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeMoveToCoprocessor(uint32_t)
{
    return &MoveToCoprocessor;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeMoveFromCoprocessor(uint32_t)
{
    return &MoveFromCoprocessor;
}

template <ArmCoreKind K>
typename ArmInterpreter<K>::Handler ArmInterpreter<K>::MakeSoftwareInterrupt(uint32_t)
{
    return &SoftwareInterrupt;
}

// ---------------------------------------------------------------------------------------
// Run loops

template <ArmCoreKind K>
inline bool ArmInterpreter<K>::Fetch(uint32_t address, uint32_t& word)
{
    // The 26-bit cores wrap the fetch address, so the page index stays inside the
    // 26-bit tables (whose extra entry covers the word just past the top). The
    // StrongARM's tables cover 32 bits, and its BX may leave R15 above 26 bits.
    if constexpr (PC26 && !STRONGARM)
        address &= 0x3FFFFFF;
    const uint32_t entry = ReadPageTable()[address >> 12];
    if (entry > PAGE_HOST_LIMIT) [[likely]] {
        word = *HostWord(entry, address);
        return true;
    }
    // A word of its own, so that the caller's stays in a register.
    uint32_t fetched = 0;
    const bool done = cache->FetchWordSlow(address >> 12, address & 0xFFC, &fetched) != 0;
    word = fetched;
    return done;
}

template <ArmCoreKind K>
int ArmInterpreter<K>::CheckAttention()
{
    ArmState& s = *CurrentArmState;
    uint32_t word = 0;
    if (!Fetch(s.regs[15], word)) {
        s.regs[15] += 4;
        EnterPrefetchAbort(s);
        return 0;
    }
    decode_word = word;
    s.regs[15] += 4;
    if (!Fetch(s.regs[15], word)) {
        s.signals[ArmSignal::PIPELINE] |= 4;
        return 1;
    }
    fetch_word = word;
    s.signals[ArmSignal::PIPELINE] = 0;
    return 1;
}

template <ArmCoreKind K>
void ArmInterpreter<K>::Run()
{
    Loop<false>();
}

template <ArmCoreKind K>
uint32_t ArmInterpreter<K>::RunFrom(uint32_t pc)
{
    CurrentArmState->regs[15] = pc;
    return Loop<true>();
}

template <ArmCoreKind K>
template <bool FROM>
uint32_t ArmInterpreter<K>::Loop()
{
    ArmState& s = *CurrentArmState;
    const Handler* const table = Table();
    int32_t budget = s.cycle_budget;
    for (;;) {
        if (s.signals[ArmSignal::PIPELINE] == 1 && CheckAttention() == 0)
            break;
        RunBatch<FROM>(s, table, budget);
        if (budget < 0 || (arm_detail::EndBatchWord(s) | arm_detail::ServiceWord(s)) != 0) [[unlikely]] {
            if (!EndBatch(s, budget, FROM))
                break;
        }
    }
    s.cycle_budget = budget;
    return s.regs[15];
}

template <ArmCoreKind K>
template <bool FROM>
[[gnu::always_inline]] inline void ArmInterpreter<K>::RunBatch(ArmState& s, const Handler* table, int32_t& budget)
{
    // The end-batch word when the only signal is a refill request (a taken branch).
    constexpr uint32_t REFILL_ONLY = 1u << (8 * (ArmSignal::PIPELINE - ArmSignal::END_BATCH));
    uint32_t executing = execute_word;
    uint32_t decoding = decode_word;
    uint32_t fetching = fetch_word;
    uint32_t count = 0;
    do {
        executing = decoding;
        decoding = fetching;
        const uint32_t pc = s.regs[15] + 4;
        s.regs[15] = pc;
        if (!Fetch(pc, fetching)) [[unlikely]]
            s.signals[ArmSignal::PIPELINE] |= 8;
        if (arm_detail::ConditionPassed(executing, s.NZCV))
            table[DispatchIndex(executing)](*this, s, executing);
        ++count;
        if (const uint32_t signals = arm_detail::EndBatchWord(s); signals != 0) {
            // A taken branch ends the batch. When the batch end would do nothing but the
            // refill (budget left, no service signal), it is done here and a new batch
            // starts, which is the same to the guest and the clock. RunFrom returns at
            // every branch; a refused fetch is settled by the batch end.
            if (FROM || signals != REFILL_ONLY || budget - static_cast<int32_t>(count) < 0 ||
                arm_detail::ServiceWord(s) != 0)
                break;
            budget -= static_cast<int32_t>(count);
            count = 0;
            const uint32_t target = s.regs[15];
            if (!Fetch(target, decoding) || !Fetch(target + 4, fetching))
                break;
            s.regs[15] = target + 4;
            s.signals[ArmSignal::PIPELINE] = 0;
        }
    } while (count < BATCH);
    execute_word = executing;
    decode_word = decoding;
    fetch_word = fetching;
    budget -= static_cast<int32_t>(count);
}

template <ArmCoreKind K>
[[gnu::noinline, gnu::cold]] bool ArmInterpreter<K>::EndBatch(ArmState& s, int32_t& budget, bool from)
{
    using namespace ArmSignal;
    if (budget < 0)
        budget = clock->RunEvents(clock, budget);

    if (arm_detail::EndBatchWord(s) != 0) {
        const uint8_t pipeline = s.signals[PIPELINE];
        if (from && pipeline == 1) {
            if (arm_detail::ServiceWord(s) != 0) {
                TakeSignal(s, true);
                s.signals[LEAVE] = 0;
            }
            return false;
        }
        if (pipeline == 1) {
            if (CheckAttention() == 0)
                return false;
        } else if ((pipeline & 0x0E) != 0) {
            // A refused fetch reached decode (8) or execute (4).
            if ((pipeline & 4) != 0) {
                EnterPrefetchAbort(s);
                return false;
            }
            s.signals[PIPELINE] = pipeline | 4;
        }
        if (s.signals[LEAVE] != 0) {
            s.signals[LEAVE] = 0;
            s.regs[15] -= 4;
            s.signals[PIPELINE] = 1;
            return false;
        }
    }

    if (arm_detail::ServiceWord(s) == 0) {
        // An unmask whose interrupt was masked again in the same instruction leaves only
        // the end-batch byte: clear it so batches do not stay one long.
        s.signals[END_BATCH] = 0;
        return true;
    }
    if (s.Signal(STOP_REQUEST) != 0)
        return false;
    TakeSignal(s, false);
    if (s.signals[LEAVE] != 0) {
        s.signals[LEAVE] = 0;
        return false;
    }
    return true;
}

template <ArmCoreKind K>
void ArmInterpreter<K>::TakeSignal(ArmState& s, bool unfetched)
{
    using namespace ArmSignal;
    s.signals[END_BATCH] = 0;
    if (s.Signal(FIQ_PENDING) != 0) {
        s.regs[15] += unfetched ? 4 : 0;
        EnterFiq(s);
    } else if (s.Signal(IRQ_PENDING) != 0) {
        s.regs[15] += unfetched ? 4 : 0;
        EnterIrq(s);
    } else if (s.Signal(MESSAGE_PENDING) != 0) {
        clock->DispatchMessages(clock);
    }
}

// ---------------------------------------------------------------------------------------
// Status words, modes and status writes

template <ArmCoreKind K>
uint32_t ArmInterpreter<K>::R15Word(const ArmState& s)
{
    return (s.NZCV << 28) | (uint32_t{s.I_flag} << 27) | (uint32_t{s.F_flag} << 26) | s.mode | s.regs[15];
}

template <ArmCoreKind K>
uint32_t ArmInterpreter<K>::GetCpsr(const ArmState& s)
{
    return (s.NZCV << 28) | (uint32_t{s.I_flag} << 7) | (uint32_t{s.F_flag} << 6) | s.mode;
}

template <ArmCoreKind K>
void ArmInterpreter<K>::ChangeMode(ArmState& s, uint32_t mode)
{
    mode &= 31;
    if (mode == s.mode)
        return;
    uint32_t* from = s.mode_banks[s.mode & 31];
    uint32_t* to = s.mode_banks[mode];
    if (from != to) {
        from[13] = s.regs[13];
        from[14] = s.regs[14];
        from[BANK_SPSR] = s.SPSR;
        s.regs[13] = to[13];
        s.regs[14] = to[14];
        s.SPSR = to[BANK_SPSR];
        uint32_t* fiq = s.banks[BANK_FIQ];
        uint32_t* usr = s.banks[BANK_USR];
        if (from == fiq) {
            std::memcpy(&fiq[8], &s.regs[8], 5 * sizeof(uint32_t));
            std::memcpy(&s.regs[8], &usr[8], 5 * sizeof(uint32_t));
        } else if (to == fiq) {
            std::memcpy(&usr[8], &s.regs[8], 5 * sizeof(uint32_t));
            std::memcpy(&s.regs[8], &fiq[8], 5 * sizeof(uint32_t));
        }
    }
    if (((s.mode ^ mode) & 0x10) != 0)
        s.signals[ArmSignal::LEAVE] = 1;
    s.mode = mode;
    if ((mode & 3) != 0)
        ArmCache::SelectPrivilegedTables();
    else
        ArmCache::SelectUserTables();
}

// The 26-bit status write (also the PSR-writing compare forms): flags always; mode and
// masks only from a privileged mode, the mode first.
template <ArmCoreKind K>
void ArmInterpreter<K>::WritePsr26(ArmState& s, uint32_t value)
{
    s.NZCV = value >> 28;
    if ((s.mode & 3) == 0)
        return;
    ChangeMode(s, value & 3);
    ArmState::SetIrqMask(value & 0x08000000);
    ArmState::SetFiqMask(value & 0x04000000);
}

// The 32-bit status write: flags always; masks and then the mode from a privileged mode.
template <ArmCoreKind K>
void ArmInterpreter<K>::WritePsr32(ArmState& s, uint32_t value)
{
    s.NZCV = value >> 28;
    if ((s.mode & 3) == 0)
        return;
    ArmState::SetIrqMask(value & 0x80);
    ArmState::SetFiqMask(value & 0x40);
    ChangeMode(s, value & 0x1F);
}

template <ArmCoreKind K>
inline void ArmInterpreter<K>::WritePc(ArmState& s, uint32_t value)
{
    s.regs[15] = PC26 ? value & PC_MASK_26 : value;
    s.signals[ArmSignal::PIPELINE] = 1;
}

template <ArmCoreKind K>
inline void ArmInterpreter<K>::WriteResult(ArmState& s, uint32_t rd, uint32_t value)
{
    if (rd != 15) [[likely]]
        s.regs[rd] = value;
    else
        WritePc(s, value);
}

template <ArmCoreKind K>
inline void ArmInterpreter<K>::WriteResultS(ArmState& s, uint32_t rd, uint32_t value)
{
    if (rd != 15) [[likely]] {
        s.regs[rd] = value;
        return;
    }
    WritePc(s, value);
    if constexpr (PC26)
        WritePsr26(s, value);
    else
        WritePsr32(s, s.SPSR);
}

// ---------------------------------------------------------------------------------------
// Exception entries

template <ArmCoreKind K>
template <uint32_t VECTOR, uint32_t MODE26, uint32_t MODE32, bool LINK_BACK, bool FIQ>
void ArmInterpreter<K>::EnterException(ArmState& s)
{
    const uint32_t link = LINK_BACK ? s.regs[15] - 4 : s.regs[15];
    bool entry32 = !PC26;
    if constexpr (K == ArmCoreKind::Arm7_26)
        entry32 = s.PROG32 != 0;
    if constexpr (STRONGARM)
        entry32 = true;  // also from the 26-bit modes
    if (!entry32) {
        const uint32_t old = (s.NZCV << 28) | (uint32_t{s.I_flag} << 27) | (uint32_t{s.F_flag} << 26) | s.mode;
        ChangeMode(s, MODE26);
        s.regs[14] = (link & PC_MASK_26) | old;
    } else {
        const uint32_t old = GetCpsr(s);
        ChangeMode(s, MODE32);
        s.regs[14] = link;
        s.SPSR = old;
    }
    ArmState::MaskIrq();
    if constexpr (FIQ)
        ArmState::MaskFiq();
    s.regs[15] = s.vector_base + VECTOR * 4;
    if constexpr (K == ArmCoreKind::StrongArm26)
        s.regs[15] &= PC_MASK_26;
    s.signals[ArmSignal::PIPELINE] = 1;
}

template <ArmCoreKind K>
void ArmInterpreter<K>::EnterUndefined(ArmState& s)
{
    EnterException<ArmVector::UNDEFINED, ArmMode::SVC26, ArmMode::UND32, true, false>(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::EnterSwi(ArmState& s)
{
    // The first hook of the SWI list (the one added last) may handle the SWI itself.
    ArmExceptionHook* hook = s.exception_hooks[ArmVector::SWI];
    if (hook != nullptr && hook->Handler(hook) != 0)
        return;
    EnterException<ArmVector::SWI, ArmMode::SVC26, ArmMode::SVC32, true, false>(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::EnterPrefetchAbort(ArmState& s)
{
    EnterException<ArmVector::PREFETCH_ABORT, ArmMode::SVC26, ArmMode::ABT32, false, false>(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::EnterDataAbort(ArmState& s)
{
    EnterException<ArmVector::DATA_ABORT, ArmMode::SVC26, ArmMode::ABT32, false, false>(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::EnterAddressException(ArmState& s)
{
    EnterException<ArmVector::ADDRESS_EXCEPTION, ArmMode::SVC26, ArmMode::SVC32, false, false>(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::EnterIrq(ArmState& s)
{
    EnterException<ArmVector::IRQ, ArmMode::IRQ26, ArmMode::IRQ32, false, false>(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::EnterFiq(ArmState& s)
{
    EnterException<ArmVector::FIQ, ArmMode::FIQ26, ArmMode::FIQ32, false, true>(s);
}

// ---------------------------------------------------------------------------------------
// Handlers of this file

template <ArmCoreKind K>
void ArmInterpreter<K>::Nothing(ArmInterpreter&, ArmState&, uint32_t) {}

template <ArmCoreKind K>
void ArmInterpreter<K>::Undefined(ArmInterpreter&, ArmState& s, uint32_t)
{
    EnterUndefined(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::SoftwareInterrupt(ArmInterpreter&, ArmState& s, uint32_t)
{
    EnterSwi(s);
}

template <ArmCoreKind K>
template <bool LINK>
void ArmInterpreter<K>::Branch(ArmInterpreter&, ArmState& s, uint32_t instruction)
{
    const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(instruction << 8) >> 6);
    if constexpr (LINK) {
        if constexpr (PC26)
            s.regs[14] = ((s.NZCV << 28) | (uint32_t{s.I_flag} << 27) | (uint32_t{s.F_flag} << 26) | s.mode |
                          s.regs[15]) - 4;
        else
            s.regs[14] = s.regs[15] - 4;
    }
    WritePc(s, s.regs[15] + offset);
}

template <ArmCoreKind K>
template <bool SAVED>
void ArmInterpreter<K>::MoveFromStatus(ArmInterpreter&, ArmState& s, uint32_t instruction)
{
    if (Rn(instruction) != 15)
        return;
    WriteResult(s, Rd(instruction), SAVED ? s.SPSR : GetCpsr(s));
}

template <ArmCoreKind K>
template <bool SAVED, bool IMMEDIATE>
void ArmInterpreter<K>::MoveToStatus(ArmInterpreter&, ArmState& s, uint32_t instruction)
{
    if (Rd(instruction) != 15)
        return;
    if (!IMMEDIATE && (instruction & 0xF0) != 0)
        return;
    const uint32_t x = IMMEDIATE ? s.imm_values[instruction & 0xFFF] : ImmShiftOperand(s, instruction);
    const uint32_t fields = Rn(instruction);  // the field mask
    const uint32_t mask = s.msr_masks[fields];
    if constexpr (SAVED) {
        s.SPSR = (x & mask) | (s.SPSR & ~mask);
    } else if (fields == 8) {
        s.NZCV = x >> 28;  // the flags alone may be written in any mode
    } else {
        WritePsr32(s, (GetCpsr(s) & ~mask) | (x & mask));
    }
}

template <ArmCoreKind K>
void ArmInterpreter<K>::CoprocessorDataOperation(ArmInterpreter&, ArmState& s, uint32_t instruction)
{
    ArmCoprocRecord* coproc = s.coprocs[CoprocessorNumber(instruction)];
    if (coproc->Cdp(coproc, instruction) == 0)
        EnterUndefined(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::MoveToCoprocessor(ArmInterpreter&, ArmState& s, uint32_t instruction)
{
    ArmCoprocRecord* coproc = s.coprocs[CoprocessorNumber(instruction)];
    if (coproc->Mcr(coproc, instruction, s.regs[Rd(instruction)]) == 0)
        EnterUndefined(s);
}

template <ArmCoreKind K>
void ArmInterpreter<K>::MoveFromCoprocessor(ArmInterpreter&, ArmState& s, uint32_t instruction)
{
    ExecuteMrc(s, instruction);
}

template <ArmCoreKind K>
uint32_t ArmInterpreter<K>::ExecuteMrc(ArmState& s, uint32_t instruction)
{
    ArmCoprocRecord* coproc = s.coprocs[CoprocessorNumber(instruction)];
    const uint32_t rd = Rd(instruction);
    // A coprocessor that answers without writing leaves the destination as it was.
    uint32_t result = rd == 15 ? s.NZCV << 28 : s.regs[rd];
    if (coproc->Mrc(coproc, instruction, &result) == 0) {
        EnterUndefined(s);
        return 0;
    }
    if (rd == 15)
        s.NZCV = result >> 28;
    else
        s.regs[rd] = result;
    return 1;
}
