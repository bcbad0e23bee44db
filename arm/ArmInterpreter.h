// ArmInterpreter: the one interpreter design, built once per core (Arm2Core, Arm3Core,
// Arm7Core26, Arm7Core32, StrongArmCore26, StrongArmCore32). Everything a core fixes
// (26- or 32-bit program counter, which encodings it decodes, which exception entries it
// takes) is a compile-time constant of the instantiation; nothing is tested per
// instruction.
//
// The engine keeps no architectural state: it works on *CurrentArmState. Per instruction
// it shifts the three pipeline words, fetches through the current read page table (or
// the cache's slow path), tests the condition with one table lookup and calls the
// handler that the dispatch table holds for instruction bits 27-20 and 7-4. Every
// instruction costs one unit of budget; after at most 20 instructions (or at once when
// the end-batch signal word is nonzero) the batch ends: the budget is charged, the system
// clock runs due events when it is spent, refills and prefetch aborts are settled, and
// FIQ, IRQ, messages and stop requests are serviced.
//
// Handlers get the instruction word and the state; those of a family are templates whose
// parameters are the fields that the dispatch index fixes. The dispatch table is built
// once per core from one table of encodings (ArmInterpreter.inl, DISPATCH_ROWS).
//
// The single and block data transfers, the swaps and the coprocessor data transfers plug
// in through the Make*Transfer/MakeSwap makers (ArmTransfers.inl): each returns the
// handler for one dispatch index, and handlers report exceptions through the Enter*
// entries below.
#pragma once

#include <cstdint>
#include <span>

#include "arm/ArmCache.h"
#include "arm/ArmCore.h"
#include "arm/ArmState.h"

enum class ArmCoreKind { Arm2, Arm3, Arm7_26, Arm7_32, StrongArm26, StrongArm32 };

// One row of a dispatch table: instruction bits 27-20 and 7-4 as '0', '1' or 'x' (most
// significant first), the maker of the handlers and what the row decodes. The first row
// that matches an index gives its handler.
template <typename Maker>
struct DispatchRow {
    const char* bits_27_20;
    const char* bits_7_4;
    Maker make;
    const char* name;
};

// The register and coprocessor fields of an instruction word, by their position. The
// multiplies name bits 19-16 and 15-12 differently, hence the second pair of names.
struct ArmFields {
    static constexpr uint32_t Rn(uint32_t instruction) { return (instruction >> 16) & 15; }
    static constexpr uint32_t Rd(uint32_t instruction) { return (instruction >> 12) & 15; }
    static constexpr uint32_t Rs(uint32_t instruction) { return (instruction >> 8) & 15; }
    static constexpr uint32_t Rm(uint32_t instruction) { return instruction & 15; }
    static constexpr uint32_t CoprocessorNumber(uint32_t instruction) { return (instruction >> 8) & 15; }
    // MUL/MLA Rd and Rn; UMULL ... SMLAL RdHi and RdLo.
    static constexpr uint32_t MultiplyRd(uint32_t instruction) { return (instruction >> 16) & 15; }
    static constexpr uint32_t MultiplyRn(uint32_t instruction) { return (instruction >> 12) & 15; }
    static constexpr uint32_t RdHi(uint32_t instruction) { return (instruction >> 16) & 15; }
    static constexpr uint32_t RdLo(uint32_t instruction) { return (instruction >> 12) & 15; }
};

template <ArmCoreKind K>
class ArmInterpreter : public ArmCore, public ArmFields {
public:
    // What the core fixes.
    // The StrongARM cores: every exception enters a 32-bit mode, no address exceptions,
    // their own transfer and extension-space handlers (StrongArmInterpreter.inl).
    static constexpr bool STRONGARM = K == ArmCoreKind::StrongArm26 || K == ArmCoreKind::StrongArm32;
    // 26-bit R15 and status
    static constexpr bool PC26 = K != ArmCoreKind::Arm7_32 && K != ArmCoreKind::StrongArm32;
    static constexpr bool HAS_SWAP = K != ArmCoreKind::Arm2;
    static constexpr bool HAS_PSR_TRANSFER = K != ArmCoreKind::Arm2 && K != ArmCoreKind::Arm3;
    static constexpr uint32_t BATCH = 20;
    static constexpr uint32_t PC_MASK_26 = 0x3FFFFFC;

    using Handler = void (*)(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    using Row = DispatchRow<Handler (*)(uint32_t index)>;

    ArmInterpreter();
    ~ArmInterpreter() override;

    // Runs until a stop request, a width change (leave) or a prefetch abort; the budget
    // left is in cycle_budget on return.
    virtual void Run();
    // Starts at pc and returns the address at which execution continues, at the latest
    // when the program counter has been written.
    uint32_t RunFrom(uint32_t pc);
    // Refills the pipeline from r15: 1 go on, 0 the first word was refused and the
    // prefetch abort has been entered.
    int CheckAttention();

    // Status words.
    static uint32_t R15Word(const ArmState& s);  // NZCV, I, F, PC, mode (26-bit layout)
    static uint32_t GetCpsr(const ArmState& s);  // NZCV, I, F, mode (32-bit layout)

    // Modes and status writes.
    static void ChangeMode(ArmState& s, uint32_t mode);
    static void WritePsr26(ArmState& s, uint32_t value);
    static void WritePsr32(ArmState& s, uint32_t value);

    // Result writes of data processing, loads and MRS; destination register rd.
    static void WriteResult(ArmState& s, uint32_t rd, uint32_t value);
    static void WriteResultS(ArmState& s, uint32_t rd, uint32_t value);
    // An R15 write: the 26-bit cores mask the value, all request a refill.
    static void WritePc(ArmState& s, uint32_t value);

    // Second operand: Rm shifted by the immediate amount of bits 11-7 (bit 4 not looked
    // at), R15 read as the status word in the 26-bit cores.
    static uint32_t ImmShiftOperand(const ArmState& s, uint32_t instruction);

    // Exception entries: each takes the link from R15 as the caller leaves it, changes
    // mode, masks interrupts, sets R15 to the vector and requests a refill.
    static void EnterUndefined(ArmState& s);
    static void EnterSwi(ArmState& s);
    static void EnterPrefetchAbort(ArmState& s);
    static void EnterDataAbort(ArmState& s);
    static void EnterAddressException(ArmState& s);
    static void EnterIrq(ArmState& s);
    static void EnterFiq(ArmState& s);

    // MRC with the result of the coprocessor: 1 done, 0 refused (undefined entered).
    static uint32_t ExecuteMrc(ArmState& s, uint32_t instruction);

    // The rows this core's dispatch table is filled from, in matching order (random test
    // streams are drawn from them, so that every encoding class is reached).
    static std::span<const Row> DispatchRows();
    // The handler of a dispatch index (bits 27-20 in 11-4, bits 7-4 in 3-0).
    static Handler HandlerAt(uint32_t index) { return Table()[index]; }
    static uint32_t DispatchIndex(uint32_t instruction)
    {
        return ((instruction >> 16) & 0xFF0) | ((instruction >> 4) & 0xF);
    }

private:
    template <bool FROM>
    uint32_t Loop();
    // Up to BATCH instructions, fewer when the end-batch word is set, charged to the
    // budget; a taken branch whose batch end would only refill refills in place.
    template <bool FROM>
    void RunBatch(ArmState& s, const Handler* table, int32_t& budget);
    // The batch end, taken only when the budget is spent or a signal byte is set: runs
    // due events, settles refills and prefetch aborts, takes FIQ, IRQ or messages.
    // False when the loop must return. `from`: RunFrom's loop, which returns at every
    // write of the program counter.
    bool EndBatch(ArmState& s, int32_t& budget, bool from);
    // FIQ, then IRQ, then messages. `unfetched`: R15 holds a target not yet refilled, so
    // the link is made as if the refill had run.
    void TakeSignal(ArmState& s, bool unfetched);
    // One word of instruction fetch: 1 done, 0 refused.
    bool Fetch(uint32_t address, uint32_t& word);

    static const Handler* Table();
    static const Handler* BuildTable();
    // The StrongARM cores' rows (StrongArmInterpreter.inl).
    static std::span<const Row> StrongArmDispatchRows();

    template <uint32_t VECTOR, uint32_t MODE26, uint32_t MODE32, bool LINK_BACK, bool FIQ>
    static void EnterException(ArmState& s);

public:
    // Dispatch makers: the handler of one dispatch index, for the rows of the table.
    static Handler MakeNothing(uint32_t index);
    static Handler MakeMultiply(uint32_t index);
    static Handler MakeDataProcessing(uint32_t index);
    static Handler MakeMoveFromStatus(uint32_t index);
    static Handler MakeMoveToStatus(uint32_t index);
    static Handler MakeBranch(uint32_t index);
    static Handler MakeUndefined(uint32_t index);
    static Handler MakeCoprocessorDataOperation(uint32_t index);
    static Handler MakeMoveToCoprocessor(uint32_t index);
    static Handler MakeMoveFromCoprocessor(uint32_t index);
    static Handler MakeSoftwareInterrupt(uint32_t index);
    // Transfers (ArmTransfers.inl).
    static Handler MakeSwap(uint32_t index);
    static Handler MakeSingleTransfer(uint32_t index);
    static Handler MakeBlockTransfer(uint32_t index);
    static Handler MakeCoprocessorTransfer(uint32_t index);

    // Handlers.
    // (no operation): an encoding this core does not decode
    static void Nothing(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // <op>{S} Rd, Rn, <operand>: FORM 0-3 Rm <shift> #amount, 4-7 Rm <shift> Rs, 8 #imm
    template <uint32_t OP, bool S, uint32_t FORM>
    static void DataProcessing(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // MUL{S} Rd, Rm, Rs / MLA{S} Rd, Rm, Rs, Rn
    template <bool ACCUMULATE, bool S>
    static void Multiply(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // MRS Rd, CPSR / MRS Rd, SPSR
    template <bool SAVED>
    static void MoveFromStatus(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // MSR CPSR_<fields>, Rm|#imm / MSR SPSR_<fields>, Rm|#imm
    template <bool SAVED, bool IMMEDIATE>
    static void MoveToStatus(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // B label / BL label
    template <bool LINK>
    static void Branch(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // (undefined instruction)
    static void Undefined(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // CDP p<n>, <op>, CRd, CRn, CRm
    static void CoprocessorDataOperation(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // MCR p<n>, <op>, Rd, CRn, CRm
    static void MoveToCoprocessor(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // MRC p<n>, <op>, Rd, CRn, CRm
    static void MoveFromCoprocessor(ArmInterpreter& core, ArmState& s, uint32_t instruction);
    // SWI #n
    static void SoftwareInterrupt(ArmInterpreter& core, ArmState& s, uint32_t instruction);
};
