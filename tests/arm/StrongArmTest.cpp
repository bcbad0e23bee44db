// The StrongArm processor: the component (reset state, run and hand-over between the
// cores, control word), coprocessor 15, and the cores' rules for the loop, exceptions,
// data processing, status transfers, single and block transfers, swaps, multiplies and
// coprocessor instructions, each run as real code assembled from
// programs/strongarm_cases.s.
#include <gtest/gtest.h>

#include "StrongArmMachine.h"
#include "arm/StrongArmCoprocessor.h"

namespace {

// The cases of programs/strongarm_cases.s, in the order of its table.
enum SaCase : uint32_t {
    // Each value is the index that StrongArmMachine::Case turns into a table address: NV_STEPS is
    // 0 and reads the word at 0x20, LOAD_WORD is 2 and reads the one at 0x28. An entry added or
    // moved here without the same change in the assembled table sends the later tests to the wrong
    // code.
    NV_STEPS,
    BRANCH_AHEAD,
    LOAD_WORD,
    STRAIGHT_INTO_GAP,
    BRANCH_TO_GAP,
    UNMASK_BY_MSR,
    WIDTH_HANDOVER,
    SWI_CALL,
    RETURN_TO_26,
    LOAD_HALF,
    LOAD_SIGNED_HALF,
    LOAD_SIGNED_BYTE,
    STORE_SIGNED_FORMS,
    LONG_MULTIPLIES,
    MRC_TO_PC,
    COPROCESSOR_TRANSFERS,
    STM_USER,
    LDM_USER,
    LDM_USER_PC,
    LDM_ABORT,
    STM_ABORT,
    LDRT_CASE,
    STORE_PC,
    LOAD_PC,
    BLOCK_CASES,
    SWAP_CASES,
    PSR_26,
    MSR_CASES,
    BX_CASE,
    CP15_CASES,
    UNDEFINED_COPROCESSOR,
    MOV_PC_26,
    WRITEBACK_CASES,
    MULTIPLY_CASES,
    HALFWORD_NOTHING,
    IRQ_BATCH,
    PC_BASE,
};

// Vectors (each holds the stop SWI, so a run that takes an exception stops there).
constexpr uint32_t VECTOR_UNDEFINED = 0x04;
// A SWI that is not the stop SWI passes through the stop hook, enters here and is stopped by the
// instruction at the vector. Tests therefore recognise the exception taken by comparing StoppedAt
// with these constants.
constexpr uint32_t VECTOR_SWI = 0x08;
constexpr uint32_t VECTOR_PREFETCH = 0x0C;
constexpr uint32_t VECTOR_DATA = 0x10;
constexpr uint32_t VECTOR_IRQ = 0x18;
constexpr uint32_t VECTOR_FIQ = 0x1C;

// The first byte after the page tables of EnableMmu: TTB 0x4000 plus 4096 entries of 4 bytes is
// 0x8000. Test data from here upwards can be written without changing a mapping.
constexpr uint32_t DATA = 0x8000;
// Also the end of RAM, so GAP - 4 is the last word a program can use. StrongArmMachine::Word wraps
// addresses to 1 MB, which makes Word(GAP) the word at address 0, the reset vector; host code
// cannot use it to look at the gap.
constexpr uint32_t GAP = 0x100000;  // the first unmapped megabyte with the MMU on

// GoogleTest builds a new fixture, and so a new machine, for each test. Tests can therefore patch
// instructions in RAM and leave the MMU on without affecting one another; rows inside one test do
// share the machine and must set up again whatever the previous row changed.
class StrongArmTest : public testing::Test {
protected:
    // Loaded at address 0, so that the program itself supplies the exception vectors and the case
    // table at 0x20.
    void SetUp() override { m.Load("strongarm_cases"); }

    ArmState& S() { return m.S(); }
    // Reads a register as the given mode sees it, whichever mode is current. After an exception
    // this still finds the interrupted mode's R13 and R14, where S().regs shows those of the
    // exception mode.
    uint32_t Reg(uint32_t mode, uint8_t index) { return m.cpu->GetRegister(static_cast<uint8_t>(mode), index); }
    void SetReg(uint32_t mode, uint8_t index, uint32_t value)
    {
        m.cpu->SetRegister(static_cast<uint8_t>(mode), index, value);
    }
    // Sets the mode with its register bank, as an exception return would.
    void EnterMode(uint32_t mode)
    {
        // Assigning S().mode alone would leave the previous mode's banked registers in regs.
        // ChangeMode is the interpreter's own routine, used here outside a run, so LEAVE is
        // cleared and the next run starts without it.
        ArmInterpreter<ArmCoreKind::StrongArm32>::ChangeMode(S(), mode);
        S().signals[ArmSignal::LEAVE] = 0;
    }
    // Banks are switched before RunAt, which only stores the mode number and selects the page
    // tables. Values a test puts into regs[13] or regs[14] belong to the mode current at that
    // moment, so a test that needs them in another mode has to call EnterMode first.
    void Run(uint32_t pc, uint32_t mode)
    {
        EnterMode(mode);
        m.RunAt(pc, mode);
    }
    static uint32_t Form26(uint32_t nzcv, uint32_t i, uint32_t f, uint32_t pc, uint32_t mode)
    {
        return (nzcv << 28) | (i << 27) | (f << 26) | pc | mode;
    }

    StrongArmMachine m;
};

// ---------------------------------------------------------------------------------------
// The component

TEST_F(StrongArmTest, PostResetLeavesSvc32WithInterruptsMaskedAndNarrowMsrMasks)
{
    // SetUp loads the program but runs nothing, so these checks see the state left by building and
    // starting the machine.
    EXPECT_EQ(S().mode, ArmMode::SVC32);
    EXPECT_EQ(S().I_flag, 1);
    EXPECT_EQ(S().F_flag, 1);
    EXPECT_EQ(g_memory_path->PrivilegedTables, 1u);
    EXPECT_EQ(S().PROG32, 1u);
    EXPECT_EQ(S().late_abort, 0u);
    EXPECT_EQ(S().address_mask, 0u);
    EXPECT_EQ(S().regs[15], 0u);
    // R15 holds the bare address 0 and a refill is due, the same pair of settings that Jump makes.
    // Without the signal the first run would not fetch from the reset vector.
    EXPECT_EQ(S().signals[ArmSignal::PIPELINE], 1);
    // The index is the four-bit field mask of an MSR. Whatever it is, the writable bits stay
    // within NZCV, I, F and the five mode bits; 0xDF leaves out bit 5, the T bit. Index 9 combines
    // the flags field (8) and the control field (1) and reaches the whole set.
    for (uint32_t k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(S().msr_masks[k] & ~0xF00000DFu, 0u);
    }
    EXPECT_EQ(S().msr_masks[9], 0xF00000DFu);
    EXPECT_STREQ(StrongArm::Class().ClassName(), "StrongArm");
    EXPECT_EQ(m.cpu->GetClass(), StrongArm::Class().Record());
}

TEST_F(StrongArmTest, FirstRunStartsInTheThirtyTwoBitCoreAtZero)
{
    m.cpu->Run();  // the reset vector holds the stop SWI
    EXPECT_EQ(m.stops, 1);
    EXPECT_EQ(S().mode, ArmMode::SVC32);
    // After the refill R15 stands 8 beyond the instruction being executed, so a stop at the reset
    // vector leaves 8 there and StoppedAt returns 0.
    EXPECT_EQ(m.StoppedAt(), 0u);
}

TEST_F(StrongArmTest, StopAlreadyRequestedRunsNothing)
{
    S().cycle_budget = 50;
    m.cpu->RequestStop();
    m.cpu->Run();
    // The request is used up by the Run that obeys it, so it does not stop a later one as well.
    // R15 still at 0 and the budget still at 50 show that neither a refill nor a step took place.
    EXPECT_EQ(S().Signal(ArmSignal::STOP_REQUEST), 0);
    EXPECT_EQ(S().regs[15], 0u);
    EXPECT_EQ(S().cycle_budget, 50);
    EXPECT_EQ(m.stops, 0);
}

TEST_F(StrongArmTest, ControlWordKeepsBitsFourToSix)
{
    m.cpu->SetControl(0);
    // Bits 4 to 6 read as set even when 0 is written: 0 | 0x70 is 0x70, and 0x1001 | 0x70 is
    // 0x1071.
    EXPECT_EQ(m.cpu->GetControl(), 0x70u);
    m.cpu->SetControl(0x1001);
    EXPECT_EQ(m.cpu->GetControl(), 0x1071u);
    m.memory.machine->Reset();
    EXPECT_EQ(m.cpu->GetControl(), 0x1071u);  // a reset keeps it
}

TEST_F(StrongArmTest, ModeChangesHandOverBetweenTheCores)
{
    // SVC32 -> SVC26 by MSR: R15 read as an operand is the combined word in the 26-bit
    // core and the PC alone back in the 32-bit one.
    const uint32_t at = m.Case(WIDTH_HANDOVER);
    Run(at, ArmMode::SVC32);
    EXPECT_EQ(m.stops, 1);
    EXPECT_EQ(S().mode, ArmMode::SVC32);
    // The MSR at the start of the case enters SVC26, the next instruction copies R15 in the 26-bit
    // core, and the copy at offset 12 runs in the 32-bit core again. With the case at 0x200, R1
    // would be 0x0C00020F (I, F, PC 0x20C, mode 3) and R2 plain 0x214.
    EXPECT_EQ(S().regs[1], Form26(0, 1, 1, at + 4 + 8, 3));
    EXPECT_EQ(S().regs[2], at + 12 + 8);
    EXPECT_EQ(m.StoppedAt(), at + 16);
}

// ---------------------------------------------------------------------------------------
// Coprocessor 15

TEST_F(StrongArmTest, Coprocessor15FromTheGuest)
{
    // R1 is the control value for the guest to write; it comes back in R2 as 0x1070, with bits 4
    // to 6 added. R3 is given a recognisable value because the read of CRn 4 succeeds without
    // supplying one, and must leave the register as it was.
    S().regs[1] = 0x1000;
    S().regs[3] = 0x1234;
    Run(m.Case(CP15_CASES), ArmMode::SVC32);
    EXPECT_EQ(S().regs[0], StrongArmCoprocessor::ID);  // whatever opcode and CRm say
    EXPECT_EQ(S().regs[2], 0x1070u);
    EXPECT_EQ(S().regs[3], 0x1234u);  // CRn 4 supplies no value
    EXPECT_EQ(S().mode, ArmMode::SVC32);
}

TEST_F(StrongArmTest, Coprocessor15ControlSwitchesTheMmu)
{
    StrongArmCoprocessor* cp15 = m.cpu->Coprocessor();
    m.EnableMmu();
    // EnableMmu is called for its tables, table base and domains; the MMU is then switched off
    // again so that the coprocessor write below is what turns it on.
    m.cpu->Mmu()->SetControl(0);
    // CRn sits in bits 19-16 of the instruction, and these calls pass an instruction word with
    // nothing else set.
    const uint32_t crn1 = 1u << 16;
    EXPECT_EQ(cp15->Mcr(crn1, 1), 1u);
    EXPECT_EQ(g_memory_path->MemcEnable, 1u);
    uint32_t value = 0;
    EXPECT_EQ(cp15->Mrc(crn1, &value), 1u);
    EXPECT_EQ(value, 0x71u);
    // These registers supply a value, which shows as the marker 0xFFFF being overwritten; what
    // they contain is not checked.
    for (uint32_t crn : {2u, 3u, 5u, 6u}) {
        SCOPED_TRACE(crn);
        value = 0xFFFF;
        EXPECT_EQ(cp15->Mrc(crn << 16, &value), 1u);
        EXPECT_NE(value, 0xFFFFu);
    }
    // Accepted but without effect on the result: both calls return 1, so the guest would see no
    // undefined instruction, and the marker survives the read even after a write of all ones.
    for (uint32_t crn : {4u, 7u, 9u, 15u}) {
        SCOPED_TRACE(crn);
        value = 0xFFFF;
        EXPECT_EQ(cp15->Mcr(crn << 16, 0xFFFFFFFF), 1u);
        EXPECT_EQ(cp15->Mrc(crn << 16, &value), 1u);
        EXPECT_EQ(value, 0xFFFFu);
    }
    // A result of 0 is a refusal, which the core turns into an undefined instruction exception;
    // RefusedCoprocessorInstructionsAreUndefined runs the same three forms as guest code.
    EXPECT_EQ(cp15->Cdp(0), 0u);
    EXPECT_EQ(cp15->Ldc(0), 0u);
    EXPECT_EQ(cp15->Stc(0), 0u);
}

TEST_F(StrongArmTest, Coprocessor15TlbOperations)
{
    StrongArmCoprocessor* cp15 = m.cpu->Coprocessor();
    // The address given is 0x8123, in 4 KB page 8. Opcode 0 drops both pages' entries, opcode 1
    // just the entry of the addressed page, and opcode 2 leaves both standing.
    struct Row {
        uint32_t opcode2;
        bool page8_dropped;
        bool page9_dropped;
    } rows[] = {{0, true, true}, {1, true, false}, {2, false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.opcode2);
        // The two writes fill the write table's entries for pages 8 and 9 again, since the
        // previous row may have dropped them. The ASSERTs check that they are there; a missing
        // entry would otherwise look like a successful drop.
        ASSERT_EQ(ArmProcessor::WriteWord(m.cpu->Cache(), 0x8000, 1), 1u);
        ASSERT_EQ(ArmProcessor::WriteWord(m.cpu->Cache(), 0x9000, 1), 1u);
        ASSERT_GT(WritePageTable()[8], PAGE_HOST_LIMIT);
        ASSERT_GT(WritePageTable()[9], PAGE_HOST_LIMIT);
        // CRn 8 selects the TLB operation and bits 7-5 carry opcode 2.
        cp15->Mcr((8u << 16) | (r.opcode2 << 5), 0x8123);
        EXPECT_EQ(WritePageTable()[8] <= PAGE_HOST_LIMIT, r.page8_dropped);
        EXPECT_EQ(WritePageTable()[9] <= PAGE_HOST_LIMIT, r.page9_dropped);
    }
}

// ---------------------------------------------------------------------------------------
// The loop

TEST_F(StrongArmTest, NeverConditionStillCostsAStep)
{
    const uint32_t at = m.Case(NV_STEPS);
    // Replaces the condition field, bits 31-28, of five instructions with 0xF. R0 must then stay
    // 0, while the budget still falls by one for each skipped step and one for the SWI, from 100
    // to 94.
    for (uint32_t i = 0; i < 5; ++i)
        m.Word(at + 4 * i) = (m.Word(at + 4 * i) & 0x0FFFFFFF) | 0xF0000000;
    S().regs[0] = 0;
    S().cycle_budget = 100;
    Run(at, ArmMode::SVC32);
    EXPECT_EQ(S().regs[0], 0u);
    EXPECT_EQ(S().cycle_budget, 100 - 6);  // five NV steps and the SWI
}

TEST_F(StrongArmTest, RunFromReturnsAtTheBranchTarget)
{
    const uint32_t at = m.Case(BRANCH_AHEAD);
    S().regs[0] = 0;
    S().regs[1] = 0;
    // RunFrom is called directly, past the Jump in RunAt, so the refill has to be requested here.
    S().signals[ArmSignal::PIPELINE] = 1;
    // The core hands control back as soon as the branch is taken, with the target address as the
    // result. The target's own instruction has not run, hence R1 still 0; the second call starts
    // at that address, sets R1 to 2 and reaches the stop SWI.
    EXPECT_EQ(m.cpu->Core32()->RunFrom(at), at + 8);
    EXPECT_EQ(S().signals[ArmSignal::PIPELINE], 1);  // not refilled yet
    EXPECT_EQ(S().regs[0], 0u);
    EXPECT_EQ(S().regs[1], 0u);
    m.cpu->Core32()->RunFrom(at + 8);
    EXPECT_EQ(S().regs[1], 2u);
    EXPECT_EQ(m.stops, 1);
}

TEST_F(StrongArmTest, ExceptionLinkValues)
{
    // Each row runs one faulting instruction from SVC32 and names the vector, mode and R14 it must
    // produce. R14 is the instruction's address + 8 for a data abort and + 4 for the other three;
    // for the prefetch abort that means the address that could not be fetched, 0x300000, and not
    // the branch leading there.
    struct Row {
        const char* name;
        uint32_t entry;
        uint32_t setup_r0, setup_r1;
        uint32_t vector, mode, link;  // link: an offset from the case's address, or absolute
        bool absolute;
    } rows[] = {
        {"data abort", LOAD_WORD, 0, GAP, VECTOR_DATA, ArmMode::ABT32, 8, false},
        {"undefined", STORE_SIGNED_FORMS, 0, 0, VECTOR_UNDEFINED, ArmMode::UND32, 4, false},
        {"swi", SWI_CALL, 0, 0, VECTOR_SWI, ArmMode::SVC32, 4, false},
        {"branch to a gap", BRANCH_TO_GAP, 0x300000, 0, VECTOR_PREFETCH, ArmMode::ABT32, 0x300004, true},
    };
    // Needed for the two abort rows: GAP and 0x300000 have no mapping. The vectors lie in the
    // first megabyte, which is mapped flat, so the handlers can still be fetched.
    m.EnableMmu();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The previous row ended in an exception mode. Going back first makes the flags and
        // registers set below those of the SVC32 code about to run.
        EnterMode(ArmMode::SVC32);
        S().regs[0] = r.setup_r0;
        S().regs[1] = r.setup_r1;
        S().NZCV = 0x9;
        S().I_flag = S().F_flag = 1;
        const uint32_t at = m.Case(r.entry);
        Run(at, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), r.vector);
        EXPECT_EQ(S().mode, r.mode);
        EXPECT_EQ(S().regs[14], r.absolute ? r.link : at + r.link);
        EXPECT_EQ(S().SPSR, 0x900000D3u);
        EXPECT_EQ(S().I_flag, 1);
        if (r.vector == VECTOR_DATA) {
            EXPECT_EQ(S().regs[0], 0u);  // not loaded
            EXPECT_EQ(m.cpu->Mmu()->GetFAR(), GAP);
        }
    }
}

TEST_F(StrongArmTest, StraightCodeIntoAGapAbortsWhenTheWordWouldExecute)
{
    m.EnableMmu();
    const uint32_t at = m.Case(STRAIGHT_INTO_GAP);
    // The two moves are copied into the last two words of RAM. While the first executes, R15
    // already stands at GAP, so the failing fetch happens early; both moves must still complete
    // before the abort is taken, with GAP + 4 in R14.
    m.Word(GAP - 8) = m.Word(at);      // mov r0, #1
    m.Word(GAP - 4) = m.Word(at + 4);  // mov r1, #2
    S().regs[0] = S().regs[1] = 0;
    Run(GAP - 8, ArmMode::SVC32);
    EXPECT_EQ(S().regs[0], 1u);
    EXPECT_EQ(S().regs[1], 2u);
    EXPECT_EQ(m.StoppedAt(), VECTOR_PREFETCH);
    EXPECT_EQ(S().mode, ArmMode::ABT32);
    EXPECT_EQ(S().regs[14], GAP + 4);
}

TEST_F(StrongArmTest, BranchBeforeAGapForgetsTheFailedFetch)
{
    m.EnableMmu();
    // The branch is the last word of RAM, so the words fetched behind it lie in the gap. Taking
    // the branch empties the pipeline, and the failed fetch must go with it: the run ends normally
    // at the target, still in SVC32.
    m.Word(GAP - 4) = m.Word(m.Case(BRANCH_TO_GAP));  // mov pc, r0
    S().regs[0] = m.Case(BRANCH_AHEAD) + 8;           // mov r1, #2; swi STOP
    S().regs[1] = 0;
    Run(GAP - 4, ArmMode::SVC32);
    EXPECT_EQ(S().regs[1], 2u);
    EXPECT_EQ(S().mode, ArmMode::SVC32);
    EXPECT_EQ(m.StoppedAt(), m.Case(BRANCH_AHEAD) + 12);
}

TEST_F(StrongArmTest, InterruptsAtBatchEnds)
{
    ProcessorRecord* p = m.cpu->ProcessorInterface();
    {
        SCOPED_TRACE("an IRQ unmasked by MSR is taken at once");
        const uint32_t at = m.Case(UNMASK_BY_MSR);
        S().regs[0] = 0;
        p->SetIrq(p, 1);
        Run(at, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), VECTOR_IRQ);
        EXPECT_EQ(S().mode, ArmMode::IRQ32);
        EXPECT_EQ(S().regs[14], at + 8);  // the next instruction + 4
        EXPECT_EQ(S().SPSR, 0x13u);
        EXPECT_EQ(S().regs[0], 0u);
        // Lowers the line, or the next block would start with this request still raised.
        p->SetIrq(p, 0);
    }
    {
        SCOPED_TRACE("a pending IRQ waits for the end of the batch");
        const uint32_t at = m.Case(IRQ_BATCH);
        EnterMode(ArmMode::SVC32);
        S().regs[0] = 0;
        S().I_flag = 0;
        p->SetIrq(p, 1);
        Run(at, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), VECTOR_IRQ);
        EXPECT_EQ(S().regs[0], 20u);
        EXPECT_EQ(S().regs[14], at + 20 * 4 + 4);
        p->SetIrq(p, 0);
    }
    {
        SCOPED_TRACE("FIQ before IRQ");
        EnterMode(ArmMode::SVC32);
        S().I_flag = 0;
        S().F_flag = 0;
        p->SetIrq(p, 1);
        p->SetFiq(p, 1);
        Run(m.Case(IRQ_BATCH), ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), VECTOR_FIQ);
        EXPECT_EQ(S().mode, ArmMode::FIQ32);
        EXPECT_EQ(S().I_flag, 1);
        EXPECT_EQ(S().F_flag, 1);
        EXPECT_EQ(S().Signal(ArmSignal::IRQ_PENDING), 0);
    }
}

TEST_F(StrongArmTest, SwiFromUser26EntersSvc32AndReturnsTo26)
{
    const uint32_t at = m.Case(SWI_CALL);
    S().NZCV = 0xA;
    S().I_flag = 0;
    S().F_flag = 0;
    Run(at, ArmMode::USR26);
    EXPECT_EQ(m.StoppedAt(), VECTOR_SWI);
    EXPECT_EQ(S().mode, ArmMode::SVC32);
    EXPECT_EQ(S().regs[14], at + 4);
    // The flags 0xA with I, F and the mode field all 0. Mode 0 is USR26, so the saved status is
    // enough to lead back to the 26-bit core.
    EXPECT_EQ(S().SPSR, 0xA0000000u);  // mode 0 for the return
    EXPECT_EQ(S().I_flag, 1);

    // MOVS PC, LR with that SPSR goes back to the 26-bit core.
    const uint32_t back = m.Case(RETURN_TO_26);
    S().regs[14] = back + 4;
    // The run continues through cpu->Run and not the fixture's Run, which would set a mode again;
    // here the state left by the exception is the input. These two assignments do what Jump would
    // do.
    S().signals[ArmSignal::PIPELINE] = 1;
    S().regs[15] = back;
    m.cpu->Run();
    EXPECT_EQ(S().mode, ArmMode::USR26);
    EXPECT_EQ(S().NZCV, 0xAu);
    EXPECT_EQ(S().I_flag, 0);
    // The instruction after the return copies R15 and gets the combined word, which proves that
    // the 26-bit core executed it.
    EXPECT_EQ(S().regs[1], Form26(0xA, 0, 0, back + 4 + 8, 0));
}

// ---------------------------------------------------------------------------------------
// Data processing, status transfers, branches

TEST_F(StrongArmTest, TwentySixBitStatusWrites)
{
    const uint32_t at = m.Case(PSR_26);
    // Offset 0 returns through R14, offset 8 writes the status with TEQP. In a privileged mode the
    // whole status field is replaced; in a user mode just NZCV changes, and I, F and the mode keep
    // their values. TEQP with PC and 0 gives a zero status, so from SVC32 it lands in mode 0,
    // USR26.
    struct Row {
        const char* name;
        uint32_t offset;
        uint32_t mode;
        uint32_t r14;
        uint32_t nzcv, i, f;
        // expected
        uint32_t mode_after, nzcv_after, i_after, f_after;
    } rows[] = {
        {"MOVS PC, LR in SVC26", 0, ArmMode::SVC26, Form26(0, 1, 1, at + 4, 3), 0xF, 0, 0, 3, 0, 1, 1},
        {"MOVS PC, LR in USR26", 0, ArmMode::USR26, Form26(0, 1, 1, at + 4, 3), 0xF, 0, 0, 0, 0, 0, 0},
        {"TEQP PC, #0 in SVC26", 8, ArmMode::SVC26, 0, 0xF, 1, 1, 0, 0, 0, 0},
        {"TEQP PC, #0 in USR26", 8, ArmMode::USR26, 0, 0xF, 1, 1, 0, 0, 1, 1},
        // The 32-bit core's compare forms use the 26-bit layout too, and hand over.
        {"TEQP PC, #0 in SVC32", 8, ArmMode::SVC32, 0, 0xF, 1, 1, 0, 0, 0, 0},
        {"TEQP PC, #0 in USR32", 8, ArmMode::USR32, 0, 0xF, 1, 1, ArmMode::USR32, 0, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Must come before R14 is set, because R14 is banked and would otherwise go to the mode
        // the previous row ended in.
        EnterMode(r.mode);
        S().regs[14] = r.r14;
        S().NZCV = r.nzcv;
        S().I_flag = static_cast<uint8_t>(r.i);
        S().F_flag = static_cast<uint8_t>(r.f);
        Run(at + r.offset, r.mode);
        EXPECT_EQ(S().mode, r.mode_after);
        EXPECT_EQ(S().NZCV, r.nzcv_after);
        EXPECT_EQ(S().I_flag, r.i_after);
        EXPECT_EQ(S().F_flag, r.f_after);
        // After TEQP the code copies R15 into R0, and the form of that copy tells which core went
        // on: the bare PC for modes from 16 up, the combined word below.
        if (r.offset == 8 && r.mode_after >= 16)
            EXPECT_EQ(S().regs[0], at + 12 + 8);  // MOV R0, PC in the 32-bit core
        else if (r.offset == 8)
            EXPECT_EQ(S().regs[0], Form26(r.nzcv_after, r.i_after, r.f_after, at + 12 + 8, r.mode_after));
        else
            EXPECT_EQ(m.StoppedAt(), at + 4);
    }
}

TEST_F(StrongArmTest, ProgramCounterAsOperandAndLink)
{
    const uint32_t at = m.Case(PSR_26) + 20;  // mov r0, pc; add r1, pc, #0; bl
    // In the 26-bit core it matters where R15 appears: as the second operand (R0) and as a link
    // (R14) it carries the status bits, as the first operand of the ADD (R1) it is the bare PC. In
    // the 32-bit core the three are bare addresses.
    struct Row {
        uint32_t mode;
        uint32_t r0, r1, r14;
    } rows[] = {
        {ArmMode::SVC26, Form26(0, 1, 1, at + 8, 3), at + 12, Form26(0, 1, 1, at + 12, 3)},
        {ArmMode::SVC32, at + 8, at + 12, at + 12},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        EnterMode(ArmMode::SVC32);
        S().NZCV = 0;
        S().I_flag = 1;
        S().F_flag = 1;
        Run(at, r.mode);
        EXPECT_EQ(S().regs[0], r.r0);
        EXPECT_EQ(S().regs[1], r.r1);
        EXPECT_EQ(S().regs[14], r.r14);
    }
}

TEST_F(StrongArmTest, MsrAndMrs)
{
    const uint32_t at = m.Case(MSR_CASES);
    struct Row {
        const char* name;
        uint32_t offset, mode, r0;
        uint32_t mode_after, nzcv_after, i_after, f_after, r1;
    } rows[] = {
        {"MSR CPSR_c, #0x10 in SVC32", 0, ArmMode::SVC32, 0, ArmMode::USR32, 0, 0, 0, 0},
        {"MSR CPSR_fc in USR32 writes only the flags", 8, ArmMode::USR32, 0xF00000D3, ArmMode::USR32, 0xF, 0, 0,
         0xF0000010},
        {"MSR CPSR_s changes nothing", 20, ArmMode::SVC32, 0xFFFFFFFF, ArmMode::SVC32, 0, 1, 1, 0xD3},
        {"MSR CPSR_c cannot set T", 32, ArmMode::SVC32, 0, ArmMode::SVC32, 0, 0, 0, 0x13},
        {"MRS in SVC26", 44, ArmMode::SVC26, 0, ArmMode::SVC26, 0, 1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EnterMode(ArmMode::SVC32);
        S().NZCV = 0;
        S().I_flag = r.mode == ArmMode::USR32 ? 0 : 1;
        S().F_flag = S().I_flag;
        S().regs[0] = r.r0;
        S().regs[1] = 0;
        Run(at + r.offset, r.mode);
        EXPECT_EQ(S().mode, r.mode_after);
        EXPECT_EQ(S().NZCV, r.nzcv_after);
        EXPECT_EQ(S().I_flag, r.i_after);
        EXPECT_EQ(S().F_flag, r.f_after);
        if (r.offset == 44)
            EXPECT_EQ(S().regs[0], 0xC3u);
        else
            EXPECT_EQ(S().regs[1], r.r1);
    }
}

TEST_F(StrongArmTest, BxClearsBitZeroAndStaysInArmState)
{
    for (uint32_t mode : {ArmMode::SVC32, ArmMode::SVC26}) {
        SCOPED_TRACE(mode);
        // Set on each pass because the code at the target overwrites R1 with 2. Bit 0 is set to
        // show that it is dropped from the address: the stop comes at the second instruction of
        // the target, as for an even address.
        S().regs[1] = (m.Case(BRANCH_AHEAD) + 8) | 1;
        Run(m.Case(BX_CASE), mode);
        EXPECT_EQ(S().regs[1], 2u);
        EXPECT_EQ(m.StoppedAt(), m.Case(BRANCH_AHEAD) + 12);
        EXPECT_EQ(S().mode, mode);
    }
}

// ---------------------------------------------------------------------------------------
// Single transfers

TEST_F(StrongArmTest, UnalignedWordLoadsRotate)
{
    m.Word(DATA) = 0x44332211;
    // The aligned word is rotated right by 8 bits for each byte of misalignment, which brings the
    // addressed byte to bits 7-0. DATA + 1 addresses 0x22, so 0x44332211 becomes 0x11443322.
    const uint32_t expected[4] = {0x44332211, 0x11443322, 0x22114433, 0x33221144};
    for (uint32_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        S().regs[1] = DATA + r;
        Run(m.Case(LOAD_WORD), ArmMode::SVC32);
        EXPECT_EQ(S().regs[0], expected[r]);
    }
}

TEST_F(StrongArmTest, HalfwordAndSignedLoads)
{
    // In memory order the bytes are E1 F0 81 82, then 7F 7F. The first four have the top bit set,
    // so sign extension shows, and the later ones check that a positive value stays positive. Odd
    // halfword addresses ignore bit 0 and do not rotate, unlike word loads.
    m.Word(DATA) = 0x8281F0E1;
    m.Word(DATA + 4) = 0x00007F7F;
    struct Row {
        SaCase form;
        uint32_t address, value;
    } rows[] = {
        {LOAD_HALF, DATA, 0xF0E1},          {LOAD_HALF, DATA + 1, 0xF0E1},  // odd: the halfword below
        {LOAD_HALF, DATA + 3, 0x8281},      {LOAD_SIGNED_HALF, DATA + 1, 0xFFFFF0E1},
        {LOAD_SIGNED_HALF, DATA + 2, 0xFFFF8281}, {LOAD_SIGNED_HALF, DATA + 5, 0x7F7F},
        {LOAD_SIGNED_BYTE, DATA + 1, 0xFFFFFFF0}, {LOAD_SIGNED_BYTE, DATA + 3, 0xFFFFFF82},
        {LOAD_SIGNED_BYTE, DATA + 4, 0x7F},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.form << " at " << std::hex << r.address);
        S().regs[1] = r.address;
        Run(m.Case(r.form), ArmMode::SVC32);
        EXPECT_EQ(S().regs[0], r.value);
    }
}

TEST_F(StrongArmTest, StoreEncodingsOfSignedFormsAreUndefined)
{
    const uint32_t at = m.Case(STORE_SIGNED_FORMS);
    const uint32_t original = m.Word(at);  // LDRD: L = 0, SH = 10
    struct Row {
        const char* name;
        // Masks on the instruction word: bit 5 turns SH 10 into 11, bit 24 is P, bit 21 is W and
        // bit 22 selects an immediate offset.
        uint32_t set, clear;
    } rows[] = {
        {"SH 10", 0, 0},
        {"SH 11", 1u << 5, 0},
        {"SH 10, P = 0, W = 1", 1u << 21, 1u << 24},
        {"SH 11, register offset", 1u << 5, 1u << 22},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Built from the original word so that changes do not add up from row to row. The third
        // row matters for the decoder's order: P = 0 with W = 1 makes a load do nothing, but a
        // store of these forms stays undefined.
        m.Word(at) = (original | r.set) & ~r.clear;
        S().regs[2] = DATA;
        Run(at, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), VECTOR_UNDEFINED);
        EXPECT_EQ(S().mode, ArmMode::UND32);
        EXPECT_EQ(S().regs[14], at + 4);
    }
}

TEST_F(StrongArmTest, HalfwordPostIndexWithWriteBackDoesNothing)
{
    const uint32_t at = m.Case(HALFWORD_NOTHING);
    // Sets W in a post-indexed load. The instruction then neither loads R0 nor moves the base, and
    // execution goes on to the next word.
    m.Word(at) |= 1u << 21;
    m.Word(DATA) = 0x1234;
    S().regs[0] = 0x55;
    S().regs[1] = DATA;
    Run(at, ArmMode::SVC32);
    EXPECT_EQ(S().regs[0], 0x55u);
    EXPECT_EQ(S().regs[1], DATA);
    EXPECT_EQ(m.StoppedAt(), at + 4);
}

TEST_F(StrongArmTest, WriteBackOrder)
{
    const uint32_t at = m.Case(WRITEBACK_CASES);
    {
        SCOPED_TRACE("LDR r1, [r1], #4 keeps the loaded value");
        m.Word(DATA) = 0x1234;
        S().regs[1] = DATA;
        Run(at, ArmMode::SVC32);
        // The write-back comes first and the load second, so the loaded 0x1234 replaces DATA + 4.
        EXPECT_EQ(S().regs[1], 0x1234u);
    }
    {
        SCOPED_TRACE("STR r1, [r1, #4]! stores the old base at the aligned word");
        S().regs[1] = DATA + 3;
        Run(at + 8, ArmMode::SVC32);
        // The address is DATA + 7. The store ignores its low two bits and goes to DATA + 4, while
        // the base receives the full DATA + 7.
        EXPECT_EQ(m.Word(DATA + 4), DATA + 3);
        EXPECT_EQ(S().regs[1], DATA + 7);
    }
    {
        SCOPED_TRACE("an aborted load with write-back changes neither register");
        m.EnableMmu();
        S().regs[0] = 0x77;
        // The base itself is mapped; it is the address with the offset added that falls into the
        // gap. The base must not have moved when the abort is taken, so that a handler can run the
        // instruction again.
        S().regs[1] = GAP - 4;
        Run(at + 16, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), VECTOR_DATA);
        EXPECT_EQ(S().regs[0], 0x77u);
        EXPECT_EQ(Reg(ArmMode::SVC32, 1), GAP - 4);
        EXPECT_EQ(S().regs[14], at + 16 + 8);
    }
}

TEST_F(StrongArmTest, UserModeLoadsUseTheUserTables)
{
    m.EnableMmu();
    m.Word(DATA) = 0xABCD;
    // The alias shows the same word as DATA, so one stored value serves both addresses. LDR from
    // SVC32 may read it there; LDRT uses the user's view and aborts. The last column checks that
    // the table selection afterwards matches the mode: back to 1 in a privileged mode, still 0 in
    // USR32.
    struct Row {
        const char* name;
        SaCase form;
        uint32_t mode, address;
        bool aborts;
        uint32_t privileged_tables_after;
    } rows[] = {
        {"LDR of the privileged alias", LOAD_WORD, ArmMode::SVC32, StrongArmMachine::PRIVILEGED_ALIAS + DATA, false, 1},
        {"LDRT of the privileged alias", LDRT_CASE, ArmMode::SVC32, StrongArmMachine::PRIVILEGED_ALIAS + DATA, true,
         1},
        {"LDRT in SVC32", LDRT_CASE, ArmMode::SVC32, DATA, false, 1},
        {"LDRT in USR32", LDRT_CASE, ArmMode::USR32, DATA, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EnterMode(ArmMode::SVC32);
        S().regs[0] = 0;
        S().regs[1] = r.address;
        Run(m.Case(r.form), r.mode);
        EXPECT_EQ(m.StoppedAt(), r.aborts ? VECTOR_DATA : m.Case(r.form) + 4);
        EXPECT_EQ(S().regs[0], r.aborts ? 0u : 0xABCDu);
        EXPECT_EQ(g_memory_path->PrivilegedTables, r.privileged_tables_after);
    }
}

TEST_F(StrongArmTest, ProgramCounterStoredAndLoaded)
{
    const uint32_t at = m.Case(STORE_PC);
    {
        SCOPED_TRACE("STR PC and STM PC in SVC26 store the combined word + 8");
        S().NZCV = 0xA;
        S().regs[1] = DATA;
        S().regs[2] = DATA + 16;
        Run(at, ArmMode::SVC26);
        EXPECT_EQ(m.Word(DATA), Form26(0xA, 1, 1, at + 8, 3));
        // The STM is the second instruction, at + 4, so its PC + 8 is at + 12. PC is the second
        // register in its list and lands at DATA + 16 + 4.
        EXPECT_EQ(m.Word(DATA + 20), Form26(0xA, 1, 1, at + 12, 3));
    }
    {
        SCOPED_TRACE("in SVC32 the PC + 8");
        EnterMode(ArmMode::SVC32);
        Run(at, ArmMode::SVC32);
        EXPECT_EQ(m.Word(DATA), at + 8);
        EXPECT_EQ(m.Word(DATA + 20), at + 12);
    }
    const uint32_t target = m.Case(BRANCH_AHEAD) + 8;  // mov r1, #2; swi STOP
    {
        SCOPED_TRACE("LDR PC in SVC26 keeps the PSR and drops the high and low bits");
        EnterMode(ArmMode::SVC32);
        // All six upper status bits and both mode bits are set in the loaded word. NZCV staying 5
        // and F staying 0 show that none of the upper ones reached the status.
        m.Word(DATA) = 0xFC000003 | target;
        S().regs[1] = DATA;
        S().NZCV = 5;
        S().I_flag = 1;
        S().F_flag = 0;
        Run(m.Case(MOV_PC_26), ArmMode::SVC26);
        EXPECT_EQ(S().regs[1], 2u);
        EXPECT_EQ(S().mode, ArmMode::SVC26);
        EXPECT_EQ(S().NZCV, 5u);
        EXPECT_EQ(S().I_flag, 1);
        EXPECT_EQ(S().F_flag, 0);
        EXPECT_EQ(m.StoppedAt(), target + 4);
    }
    {
        SCOPED_TRACE("LDR PC in SVC32 keeps the low bits");
        EnterMode(ArmMode::SVC32);
        // The low bits stay in R15 and are ignored by the instruction fetch, so the target still
        // runs. StoppedAt would carry them too, which is why the bits are checked on R15 here.
        m.Word(DATA) = target | 3;
        S().regs[1] = DATA;
        Run(m.Case(LOAD_PC), ArmMode::SVC32);
        EXPECT_EQ(S().regs[1], 2u);
        EXPECT_EQ(S().regs[15] & 3, 3u);
    }
}

// ---------------------------------------------------------------------------------------
// Block transfers and swaps

TEST_F(StrongArmTest, BlockTransferBaseRules)
{
    const uint32_t at = m.Case(BLOCK_CASES);
    // Clears the register list, bits 15-0, to make the empty LDM.
    m.Word(at + 24) &= 0xFFFF0000;  // ldmia r1!, {}
    // With the base in the list of an STM, the position decides: as the lowest register it is
    // stored unchanged, after another one it is stored already written back. In an LDM the loaded
    // value wins over the write-back. STMDA from DATA + 8 with two registers covers DATA + 4 and
    // DATA + 8 and leaves the base at DATA.
    struct Row {
        const char* name;
        uint32_t offset, r0, r1, r2, r3;
        uint32_t r1_after, r2_after, r3_after;
        uint32_t m0, m4, m8;  // memory at DATA, +4, +8 afterwards
    } rows[] = {
        {"STMIA r1!, {r1, r2} stores the old base", 0, 0x11, DATA, 0x22, 0x33, DATA + 8, 0x22, 0x33, DATA, 0x22, 0xC8},
        {"STMIA r1!, {r0, r1} stores the new base", 8, 0x11, DATA, 0x22, 0x33, DATA + 8, 0x22, 0x33, 0x11, DATA + 8,
         0xC8},
        {"LDMIA r1!, {r1, r2} keeps the loaded r1", 16, 0x11, DATA, 0x22, 0x33, 0xA0, 0xA4, 0x33, 0xA0, 0xA4, 0xC8},
        {"LDMIA r1!, {} changes nothing", 24, 0x11, DATA, 0x22, 0x33, DATA, 0x22, 0x33, 0xA0, 0xA4, 0xC8},
        {"LDMDB r1!, {r2, r3}", 32, 0x11, DATA + 8, 0x22, 0x33, DATA, 0xA0, 0xA4, 0xA0, 0xA4, 0xC8},
        {"STMIB r1, {r2, r3}", 40, 0x11, DATA, 0x22, 0x33, DATA, 0x22, 0x33, 0xA0, 0x22, 0x33},
        {"STMDA r1!, {r2, r3}", 48, 0x11, DATA + 8, 0x22, 0x33, DATA, 0x22, 0x33, 0xA0, 0x22, 0x33},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Memory and registers are set again because the stores and loads of one row would
        // otherwise be the input of the next.
        m.Word(DATA) = 0xA0;
        m.Word(DATA + 4) = 0xA4;
        m.Word(DATA + 8) = 0xC8;
        S().regs[0] = r.r0;
        S().regs[1] = r.r1;
        S().regs[2] = r.r2;
        S().regs[3] = r.r3;
        Run(at + r.offset, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), at + r.offset + 4);
        EXPECT_EQ(S().regs[1], r.r1_after);
        EXPECT_EQ(S().regs[2], r.r2_after);
        EXPECT_EQ(S().regs[3], r.r3_after);
        EXPECT_EQ(m.Word(DATA), r.m0);
        EXPECT_EQ(m.Word(DATA + 4), r.m4);
        EXPECT_EQ(m.Word(DATA + 8), r.m8);
    }
}

TEST_F(StrongArmTest, AbortedBlockTransfersRestoreTheBase)
{
    m.EnableMmu();
    {
        SCOPED_TRACE("LDMIA r0!, {r1-r4} aborting on the third word");
        m.Word(GAP - 8) = 0x111;
        m.Word(GAP - 4) = 0x222;
        for (uint8_t r = 1; r <= 4; ++r)
            S().regs[r] = 0xEE;
        // Two words remain below the gap, so R1 and R2 are loaded and the third access aborts.
        // Those two keep the new values, R3 and R4 stay as they were, and the base returns to its
        // start despite the write-back.
        S().regs[0] = GAP - 8;
        const uint32_t at = m.Case(LDM_ABORT);
        Run(at, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), VECTOR_DATA);
        EXPECT_EQ(S().mode, ArmMode::ABT32);
        EXPECT_EQ(S().regs[14], at + 8);
        EXPECT_EQ(S().regs[0], GAP - 8);
        EXPECT_EQ(S().regs[1], 0x111u);
        EXPECT_EQ(S().regs[2], 0x222u);
        EXPECT_EQ(S().regs[3], 0xEEu);
        EXPECT_EQ(S().regs[4], 0xEEu);
    }
    // From GAP - 8 the third store aborts; from GAP the very first one does, with nothing written.
    // The base is restored both times.
    for (uint32_t first : {GAP - 8, GAP}) {
        SCOPED_TRACE(testing::Message() << "STMIA r0!, {r1-r4} from " << std::hex << first);
        EnterMode(ArmMode::SVC32);
        m.Word(GAP - 8) = m.Word(GAP - 4) = 0;
        for (uint8_t r = 1; r <= 4; ++r)
            S().regs[r] = r;
        S().regs[0] = first;
        Run(m.Case(STM_ABORT), ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), VECTOR_DATA);
        EXPECT_EQ(S().regs[0], first);
        EXPECT_EQ(m.Word(GAP - 8), first == GAP ? 0u : 1u);  // stores before the abort stay
        EXPECT_EQ(m.Word(GAP - 4), first == GAP ? 0u : 2u);
    }
}

TEST_F(StrongArmTest, StoreMultipleUserRegisters)
{
    for (uint8_t r = 0; r < 13; ++r)
        S().regs[r] = 0x100 + r;
    // The user registers get values different from the SVC ones, so that a mix-up of the two banks
    // shows in memory.
    SetReg(ArmMode::USR32, 13, 0x1111);
    SetReg(ArmMode::USR32, 14, 0x2222);
    S().regs[13] = 0x9000;
    S().regs[14] = 0x3333;
    Run(m.Case(STM_USER), ArmMode::SVC32);
    // Fourteen words are pushed, R0 to R12 and R14: 0x9000 - 56 is 0x8FC8. The start address comes
    // from the SVC R13, not from the user's 0x1111.
    const uint32_t bottom = 0x9000 - 14 * 4;
    for (uint32_t r = 0; r < 13; ++r)
        EXPECT_EQ(m.Word(bottom + 4 * r), 0x100 + r) << r;
    EXPECT_EQ(m.Word(bottom + 13 * 4), 0x2222u);  // the user R14
    EXPECT_EQ(Reg(ArmMode::USR32, 13), bottom);   // the write-back reaches the user R13
    EXPECT_EQ(Reg(ArmMode::SVC32, 13), 0x9000u);
    EXPECT_EQ(S().mode, ArmMode::SVC32);
}

TEST_F(StrongArmTest, LoadMultipleUserRegisters)
{
    for (uint32_t r = 0; r < 15; ++r)
        m.Word(DATA + 4 * r) = 0x100 + r;
    SetReg(ArmMode::USR32, 13, 0x1111);
    SetReg(ArmMode::USR32, 14, 0x2222);
    S().regs[13] = DATA;
    S().regs[14] = 0x3333;
    Run(m.Case(LDM_USER), ArmMode::SVC32);
    for (uint8_t r = 0; r < 13; ++r)
        EXPECT_EQ(S().regs[r], 0x100u + r) << r;
    // The base is read from the SVC R13, but words 13 and 14 go to the user bank; the SVC pair
    // below must be untouched.
    EXPECT_EQ(Reg(ArmMode::USR32, 13), 0x10Du);
    EXPECT_EQ(Reg(ArmMode::USR32, 14), 0x10Eu);
    EXPECT_EQ(Reg(ArmMode::SVC32, 13), DATA);
    EXPECT_EQ(Reg(ArmMode::SVC32, 14), 0x3333u);

    // Aborting part-way: the SVC R13 and the user registers not yet loaded keep their values.
    m.EnableMmu();
    EnterMode(ArmMode::SVC32);
    for (uint32_t r = 0; r < 5; ++r)
        m.Word(GAP - 20 + 4 * r) = 0x200 + r;
    for (uint8_t r = 0; r < 13; ++r)
        S().regs[r] = 0xEE;
    SetReg(ArmMode::USR32, 13, 0x1111);
    // Five words fit below the gap, so R0 to R4 receive 0x200 to 0x204 and the access for R5
    // aborts.
    S().regs[13] = GAP - 20;
    Run(m.Case(LDM_USER), ArmMode::SVC32);
    EXPECT_EQ(m.StoppedAt(), VECTOR_DATA);
    EXPECT_EQ(Reg(ArmMode::SVC32, 13), GAP - 20);
    EXPECT_EQ(Reg(ArmMode::USR32, 4), 0x204u);
    EXPECT_EQ(Reg(ArmMode::USR32, 5), 0xEEu);
    EXPECT_EQ(Reg(ArmMode::USR32, 13), 0x1111u);
}

TEST_F(StrongArmTest, LoadMultipleWithPcAndStatus)
{
    const uint32_t target = m.Case(BRANCH_AHEAD) + 8;  // mov r1, #2; swi STOP
    const uint32_t at = m.Case(LDM_USER_PC);
    struct Row {
        const char* name;
        uint32_t mode;
        bool s_bit;
        uint32_t loaded_pc, spsr;
        uint32_t mode_after, nzcv_after, i_after, f_after;
    } rows[] = {
        {"SVC26 takes the PSR from the word", ArmMode::SVC26, true, Form26(5, 0, 1, target, 0), 0, ArmMode::USR26, 5,
         0, 1},
        {"USR26 takes only the flags", ArmMode::USR26, true, Form26(5, 1, 1, target, 3), 0, ArmMode::USR26, 5, 0, 0},
        {"without S the 26-bit core keeps the PSR", ArmMode::SVC26, false, Form26(5, 0, 0, target, 0), 0,
         ArmMode::SVC26, 0xC, 1, 1},
        {"SVC32 copies the SPSR", ArmMode::SVC32, true, target, 0x60000090, ArmMode::USR32, 6, 1, 0},
        {"USR32 takes only the flags", ArmMode::USR32, true, target, 0x60000093, ArmMode::USR32, 6, 0, 0},
    };
    const uint32_t original = m.Word(at);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EnterMode(ArmMode::SVC32);
        m.Word(at) = r.s_bit ? original : original & ~(1u << 22);
        m.Word(DATA) = 0x77;
        m.Word(DATA + 4) = r.loaded_pc;
        const bool user = (r.mode & 3) == 0;
        S().NZCV = 0xC;
        S().I_flag = user ? 0 : 1;
        S().F_flag = S().I_flag;
        // Modes 0 and 3 become 0x10 and 0x13, the 32-bit modes of the same kind, while R13 and the
        // SPSR are set. Run then switches to the 26-bit mode, and the test relies on R13 being the
        // same register in both.
        EnterMode(r.mode < 4 ? r.mode + 16 : r.mode);
        S().SPSR = r.spsr;
        S().regs[13] = DATA;
        S().regs[1] = 0;
        Run(at, r.mode);
        EXPECT_EQ(S().regs[0], 0x77u);
        EXPECT_EQ(S().regs[1], 2u);
        EXPECT_EQ(m.StoppedAt(), target + 4);
        EXPECT_EQ(S().mode, r.mode_after);
        EXPECT_EQ(S().NZCV, r.nzcv_after);
        EXPECT_EQ(S().I_flag, r.i_after);
        EXPECT_EQ(S().F_flag, r.f_after);
    }
}

TEST_F(StrongArmTest, ProgramCounterAsBlockBase)
{
    m.EnableMmu();
    const uint32_t at = m.Case(PC_BASE);
    // Sets the base register field, bits 19-16, to 15. The base then reads as at + 8, just behind
    // the stop SWI, where the two words to load are.
    m.Word(at) |= 15u << 16;  // ldmia pc, {r0, r1}
    struct Row {
        const char* name;
        uint32_t mode;
        uint8_t i;
        bool aborts;
    } rows[] = {
        {"SVC32", ArmMode::SVC32, 1, false},
        {"SVC26 with I and F clear: PC and mode bits, aligned", ArmMode::SVC26, 0, false},
        {"SVC26 with I set: at 128 MB", ArmMode::SVC26, 1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EnterMode(ArmMode::SVC32);
        S().NZCV = 0;
        S().I_flag = r.i;
        S().F_flag = 0;
        S().regs[0] = S().regs[1] = 0;
        Run(at, r.mode);
        EXPECT_EQ(m.StoppedAt(), r.aborts ? VECTOR_DATA : at + 4);
        EXPECT_EQ(S().regs[0], r.aborts ? 0u : 0x600D0001u);
        EXPECT_EQ(S().regs[1], r.aborts ? 0u : 0x600D0002u);
        if (r.aborts) {
            EXPECT_EQ(m.cpu->Mmu()->GetFAR(), 0x08000000u | (at + 8));
        }
    }
}

TEST_F(StrongArmTest, Swaps)
{
    const uint32_t at = m.Case(SWAP_CASES);
    {
        SCOPED_TRACE("SWP on an unaligned address swaps the aligned word unrotated");
        m.Word(DATA) = 0x44332211;
        S().regs[1] = DATA + 2;
        S().regs[2] = 0xCAFEF00D;
        Run(at, ArmMode::SVC32);
        // A word load from DATA + 2 would give 0x22114433; the swap returns the word as it lies in
        // memory.
        EXPECT_EQ(S().regs[0], 0x44332211u);
        EXPECT_EQ(m.Word(DATA), 0xCAFEF00Du);
    }
    m.Word(at + 8) = (m.Word(at + 8) & ~0xFu) | 15;  // swpb r0, pc, [r1]
    struct Row {
        // R15 as the stored register reads 12 beyond the instruction, which is at + 20 as the SWPB
        // is at + 8. In SVC26 the mode bits are included. If at were 0x600, the stored bytes would
        // be 0x14 and 0x17. The upper status bits do not matter, since one byte is stored.
        uint32_t mode, stored;
    } rows[] = {{ArmMode::SVC32, (at + 16 + 4) & 0xFF}, {ArmMode::SVC26, ((at + 16) | 3) + 4}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "SWPB with Rm = PC in mode " << r.mode);
        EnterMode(ArmMode::SVC32);
        m.Word(DATA) = 0x44332211;
        S().regs[1] = DATA + 1;
        Run(at + 8, r.mode);
        EXPECT_EQ(S().regs[0], 0x22u);
        // The address DATA + 1 selects bits 15-8: 0x22 is returned and replaced, and the other
        // three bytes stay.
        EXPECT_EQ(m.Word(DATA), 0x44330011u | ((r.stored & 0xFF) << 8));
    }
}

// ---------------------------------------------------------------------------------------
// Multiplies

TEST_F(StrongArmTest, LongMultiplies)
{
    const uint32_t at = m.Case(LONG_MULTIPLIES);
    // Makes both halves of the result go to R4, to see which one remains.
    m.Word(at + 16) = (m.Word(at + 16) & ~0xF0000u) | (4u << 16);  // smull r4, r4, r2, r3
    struct Row {
        // The product 2 x 0xFFFFFFFF is 0x1_FFFFFFFE. Adding 0xFFFFFFFE_00000002 carries out of
        // both halves and leaves 0; adding 0x80000000_00000000 gives 0x80000001_FFFFFFFE. NZCV
        // starts as 0xB, so the zero sum turns N off and Z on, 0x7, and C and V are kept.
        uint32_t acc_lo, acc_hi;
        uint32_t sum_lo, sum_hi, nzcv_after;
    } rows[] = {
        {2, 0xFFFFFFFE, 0, 0, 0x7},                         // the sum is 0: Z, C and V kept
        {0, 0x80000000, 0xFFFFFFFE, 0x80000001, 0xB},       // bit 63: N
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.acc_hi);
        S().regs[2] = 2;
        S().regs[3] = 0xFFFFFFFF;
        S().regs[7] = r.acc_lo;
        S().regs[8] = r.acc_hi;
        S().NZCV = 0xB;
        Run(at, ArmMode::SVC32);
        EXPECT_EQ(S().regs[1], 1u);  // UMULL 2 x 0xFFFFFFFF
        EXPECT_EQ(S().regs[0], 0xFFFFFFFEu);
        EXPECT_EQ(S().regs[6], 0xFFFFFFFFu);  // SMULL 2 x -1
        EXPECT_EQ(S().regs[5], 0xFFFFFFFEu);
        EXPECT_EQ(S().regs[7], r.sum_lo);
        EXPECT_EQ(S().regs[8], r.sum_hi);
        EXPECT_EQ(S().regs[9] >> 28, r.nzcv_after);
        EXPECT_EQ(S().regs[4], 0xFFFFFFFEu);  // RdHi = RdLo: the low word
    }
}

TEST_F(StrongArmTest, MultiplyWithDestinationEqualToRm)
{
    S().regs[0] = 7;
    S().regs[1] = 3;
    S().regs[2] = 5;
    S().regs[4] = 9;
    S().NZCV = 0xB;
    Run(m.Case(MULTIPLY_CASES), ArmMode::SVC32);
    // The result is 0, not the product of the nonzero inputs, and the flags follow that 0: NZCV
    // goes from 0xB to 0x7.
    EXPECT_EQ(S().regs[0], 0u);
    EXPECT_EQ(S().regs[3] >> 28, 0x7u);  // Z set, N clear, C and V kept
    EXPECT_EQ(S().regs[2], 0u);
}

// ---------------------------------------------------------------------------------------
// Coprocessor instructions

TEST_F(StrongArmTest, MrcToPcSetsOnlyTheFlags)
{
    // The top four bits, 0xA, replace NZCV. As an address this value would lie far outside RAM; R0
    // = 1 shows that the next instruction ran instead.
    m.coprocessor->mrc_value = 0xA0000000;
    S().NZCV = 0x5;
    S().regs[0] = 0;
    const uint32_t at = m.Case(MRC_TO_PC);
    Run(at, ArmMode::SVC32);
    EXPECT_EQ(S().NZCV, 0xAu);
    EXPECT_EQ(S().regs[0], 1u);  // no branch
    EXPECT_EQ(m.StoppedAt(), at + 8);
}

TEST_F(StrongArmTest, CoprocessorDataTransfers)
{
    const uint32_t at = m.Case(COPROCESSOR_TRANSFERS);
    struct Row {
        const char* name;
        uint32_t offset;
        bool load;
        // The address column is where the transfer starts, r2_after the base afterwards. An offset
        // without write-back leaves R2, the forms with "!" use the new base for both, and
        // post-indexing starts at the old one. The unindexed form with option 4 behaves like a
        // post-index of 4 words, 16 bytes.
        uint32_t address, r2_after;
    } rows[] = {
        {"LDC [r2, #8]", 0, true, DATA + 8, DATA},
        {"LDC [r2, #-8]!", 8, true, DATA - 8, DATA - 8},
        {"LDC [r2], #8", 16, true, DATA, DATA + 8},
        {"LDC [r2], {4}", 24, true, DATA, DATA + 16},
        {"STC [r2, #16]!", 32, false, DATA + 16, DATA + 16},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The coprocessor appends to this log at each transfer, so it is emptied to check that one
        // row makes exactly one.
        m.coprocessor->addresses.clear();
        // For the row at DATA - 8 this writes into the area of the page tables, which is unused
        // here because the test leaves the MMU off.
        m.Word(r.address) = 0xAAAA;
        m.Word(r.address + 4) = 0xBBBB;
        S().regs[2] = DATA;
        Run(at + r.offset, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), at + r.offset + 4);
        ASSERT_EQ(m.coprocessor->addresses.size(), 1u);
        EXPECT_EQ(m.coprocessor->addresses[0], r.address);
        EXPECT_EQ(S().regs[2], r.r2_after);
        if (r.load) {
            EXPECT_EQ(m.coprocessor->loaded, (std::vector<uint32_t>{0xAAAA, 0xBBBB}));
        } else {
            EXPECT_EQ(m.Word(r.address), 0x5700u);
            EXPECT_EQ(m.Word(r.address + 4), 0x5701u);
        }
        EXPECT_EQ(g_memory_path->PrivilegedTables, 1u);
    }
}

TEST_F(StrongArmTest, RefusedCoprocessorInstructionsAreUndefined)
{
    const uint32_t at = m.Case(UNDEFINED_COPROCESSOR);
    const char* names[] = {"CDP p15", "LDC p15", "STC p15", "MCR p4", "MRC p4", "refused LDC p3 with write-back",
                           "refused CDP p3"};
    // Refuses LDC on coprocessor 3. TestCoprocessor does not override Cdp, so the last row's
    // refusal comes from ArmCoproc and does not depend on this.
    m.coprocessor->accept = false;
    for (uint32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(names[k]);
        EnterMode(ArmMode::SVC32);
        S().regs[0] = 0x99;
        S().regs[2] = DATA;
        // The seven instructions follow one another with no stop SWI between them, so an accepted
        // one would run on into the next and give a wrong R14.
        Run(at + 4 * k, ArmMode::SVC32);
        EXPECT_EQ(m.StoppedAt(), VECTOR_UNDEFINED);
        EXPECT_EQ(S().mode, ArmMode::UND32);
        EXPECT_EQ(S().regs[14], at + 4 * k + 4);
        // A refused transfer must not write back its base, nor a refused MRC its destination.
        EXPECT_EQ(Reg(ArmMode::SVC32, 2), DATA);
        EXPECT_EQ(Reg(ArmMode::SVC32, 0), 0x99u);
    }
}

// ---------------------------------------------------------------------------------------
// The decoder

TEST(StrongArmDecoderTest, ExtensionSpace)
{
    using Core = ArmInterpreter<ArmCoreKind::StrongArm32>;
    StrongArmCore32 core;  // builds the table
    const Core::Handler undefined = &Core::Undefined;
    const Core::Handler nothing = &Core::Nothing;
    for (uint32_t bits = 0; bits < 32; ++bits) {  // P, U, I, W, L
        for (uint32_t sh = 1; sh < 4; ++sh) {
            SCOPED_TRACE(testing::Message() << "bits 24-20 " << bits << " SH " << sh);
            // Bits 7 and 4 set mark the extension space; SH goes into bits 6-5. SH 0 is left out
            // of the loop because it holds the multiplies and swaps.
            const uint32_t instruction = 0xE0000090 | (bits << 20) | (sh << 5);
            const Core::Handler h = Core::HandlerAt(Core::DispatchIndex(instruction));
            const bool load = (bits & 1) != 0;
            const bool p = (bits & 16) != 0, w = (bits & 2) != 0;
            // The order of these tests is the rule: signed store forms are undefined even with P =
            // 0 and W = 1. Of the 96 combinations 32 are undefined, 16 do nothing and 48 have a
            // real handler.
            if (!load && sh != 1)
                EXPECT_EQ(h, undefined);
            else if (!p && w)
                EXPECT_EQ(h, nothing);
            else
                EXPECT_TRUE(h != undefined && h != nothing);
        }
    }
    for (uint32_t op : {1u, 6u, 7u}) {  // multiply encodings with no instruction
        SCOPED_TRACE(op);
        // The value goes into bits 24-22 with SH 0. Of the other values, 0 is MUL and MLA, 2 and 3
        // are the long multiplies, and 4 and 5 the swaps.
        EXPECT_EQ(Core::HandlerAt(Core::DispatchIndex(0xE0000090 | (op << 22))), nothing);
    }
    // 0x12 and 0x16 by bits 7-4: 0 MSR, 1 BX (0x12 only), the rest nothing or extension.
    for (uint32_t low = 2; low < 16; ++low) {
        // These have bits 7 and 4 both set and so belong to the extension space, not to the status
        // transfers.
        if (low == 9 || low == 11 || low == 13 || low == 15)
            continue;
        SCOPED_TRACE(low);
        EXPECT_EQ(Core::HandlerAt(Core::DispatchIndex(0xE1200000 | (low << 4))), nothing);
        EXPECT_EQ(Core::HandlerAt(Core::DispatchIndex(0xE1600000 | (low << 4))), nothing);
    }
    // The pattern that is BX under 0x12 has no meaning under 0x16.
    EXPECT_EQ(Core::HandlerAt(Core::DispatchIndex(0xE1600010)), nothing);
    // A TST opcode with an immediate operand and the S bit clear.
    EXPECT_EQ(Core::HandlerAt(Core::DispatchIndex(0xE3000000)), nothing);
    // A single transfer with a register offset and bit 4 set, which is undefined and must raise
    // the exception, not pass as a step without effect.
    EXPECT_EQ(Core::HandlerAt(Core::DispatchIndex(0xE7000010)), undefined);
}

} // namespace
