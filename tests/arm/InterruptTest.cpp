// Interrupts, messages and stops at batch ends; RunFrom's exits; prefetch-abort timing.
#include <gtest/gtest.h>

#include "CoreMachine.h"

namespace {

constexpr uint32_t COUNT = 0x100;   // 30 adds to r0, then a branch back
constexpr uint32_t UNMASK = 0x200;  // TEQP enabling both interrupts, then r1 += 1
constexpr uint32_t BRANCH = 0x300;  // B to TARGET
constexpr uint32_t TARGET = 0x380;

// SVC26 with both interrupts enabled, ready at the counting loop.
void Ready(CoreMachine& m, uint32_t start = COUNT)
{
    m.Load("interrupts");
    m.S().I_flag = 0;
    m.S().F_flag = 0;
    m.Jump(start);
}

ProcessorRecord* Lines(CoreMachine& m)
{
    return m.processor->ProcessorInterface();
}

TEST(InterruptTest, FiqBeforeIrqThenMessageLater)
{
    for (TestCpu cpu : {TestCpu::Arm2, TestCpu::Arm7}) {
        SCOPED_TRACE(CpuName(cpu));
        CoreMachine m(cpu);
        Ready(m);
        ProcessorRecord* p = Lines(m);
        p->SetIrq(p, 1);
        p->SetFiq(p, 1);
        p->SetMessagePending(p, 1);
        std::vector<uint32_t> dispatch_modes;
        m.clock->on_dispatch = [&] { dispatch_modes.push_back(m.S().mode); };
        m.Run();
        ArmState& s = m.S();
        // The FIQ was entered at the first batch end, after 20 adds...
        EXPECT_EQ(s.regs[7], 1u);
        EXPECT_EQ(s.regs[0], 20u);
        ASSERT_EQ(m.stop_modes.size(), 1u);
        EXPECT_EQ(m.stop_modes[0], 1u);  // FIQ26
        EXPECT_EQ(s.regs[14] & 0x3FFFFFC, COUNT + 20 * 4 + 4);
        EXPECT_EQ(s.I_flag, 1);
        EXPECT_EQ(s.F_flag, 1);
        // ...the IRQ stays masked, and the message came at a later batch end.
        EXPECT_EQ(s.Signal(ArmSignal::IRQ_PENDING), 0);
        ASSERT_EQ(dispatch_modes.size(), 1u);
        EXPECT_EQ(dispatch_modes[0], 1u);
        EXPECT_EQ(s.Signal(ArmSignal::MESSAGE_PENDING), 0);
    }
}

TEST(InterruptTest, UnmaskedIrqIsTakenAfterTheUnmaskingInstruction)
{
    CoreMachine m(TestCpu::Arm3);
    Ready(m, UNMASK);
    m.S().I_flag = 1;
    ProcessorRecord* p = Lines(m);
    p->SetIrq(p, 1);
    EXPECT_EQ(m.S().Signal(ArmSignal::IRQ_PENDING), 0);
    m.Run();
    ArmState& s = m.S();
    ASSERT_EQ(m.stop_pcs.size(), 1u);
    EXPECT_EQ(m.stop_pcs[0], 0x18u);
    EXPECT_EQ(s.mode, 2u);
    EXPECT_EQ(s.regs[1], 0u);                         // the add after TEQP did not run
    EXPECT_EQ(s.regs[14], 0x00000003u | (UNMASK + 8));  // returns to UNMASK + 4 with SUBS PC, R14, #4
}

TEST(InterruptTest, DeviceIrqWaitsForTheBatchEnd)
{
    CoreMachine m(TestCpu::Arm2);
    Ready(m);
    m.S().cycle_budget = 0;
    ProcessorRecord* p = Lines(m);
    // An event due at the first batch end raises the line; it is serviced there.
    m.clock->on_events = [&] { p->SetIrq(p, 1); };
    m.Run();
    EXPECT_EQ(m.stop_pcs.at(0), 0x18u);
    EXPECT_EQ(m.S().regs[0], 20u);
    EXPECT_EQ(m.S().regs[14] & 0x3FFFFFC, COUNT + 20 * 4 + 4);
}

TEST(InterruptTest, StopWinsOverAPendingFiq)
{
    CoreMachine m(TestCpu::Arm2);
    Ready(m);
    ArmState& s = m.S();
    ProcessorRecord* p = Lines(m);
    p->SetFiq(p, 1);
    m.processor->RequestStop();
    m.Run();  // one batch, then the stop; no FIQ
    EXPECT_EQ(s.regs[0], 20u);
    EXPECT_EQ(s.mode, 3u);
    EXPECT_EQ(s.Signal(ArmSignal::STOP_REQUEST), 0);
    m.Run();  // the rest of the loop up to its branch, then the FIQ
    EXPECT_EQ(s.regs[0], 30u);
    EXPECT_EQ(m.stop_modes.at(0), 1u);
    EXPECT_EQ(s.regs[7], 1u);
    // Entered after the taken branch: the link returns to its target.
    EXPECT_EQ(m.processor->GetRegister(1, 14) & 0x3FFFFFC, COUNT + 4);
}

TEST(InterruptTest, IrqAfterABranchInRunAndRunFrom)
{
    for (bool from : {false, true}) {
        SCOPED_TRACE(from ? "RunFrom" : "Run");
        CoreMachine m(TestCpu::Arm2);
        Ready(m, BRANCH);
        ProcessorRecord* p = Lines(m);
        p->SetIrq(p, 1);
        if (from) {
            EXPECT_EQ(m.processor->RunFrom(BRANCH), 0x18u);
        } else {
            m.Run();
            EXPECT_EQ(m.stop_pcs.at(0), 0x18u);
        }
        EXPECT_EQ(m.S().regs[14], 0x00000003u | (TARGET + 4));
        EXPECT_EQ(m.S().regs[2], 0u);
    }
}

TEST(InterruptTest, RunFromExits)
{
    CoreMachine m(TestCpu::Arm2);
    Ready(m, BRANCH);
    ArmState& s = m.S();
    // A branch: back at once with the target and a refill requested.
    EXPECT_EQ(m.processor->RunFrom(BRANCH), TARGET);
    EXPECT_EQ(s.signals[ArmSignal::PIPELINE], 1);
    // A stop during a batch that wrote no PC: back 8 beyond the last instruction, and a
    // second call continues with the pipeline as it was.
    m.processor->RequestStop();
    const uint32_t resume = m.processor->RunFrom(COUNT);
    EXPECT_EQ(s.regs[0], 20u);
    EXPECT_EQ(resume, COUNT + 19 * 4 + 8);
    EXPECT_EQ(s.signals[ArmSignal::PIPELINE], 0);
    s.SetSignal(ArmSignal::STOP_REQUEST, 0);
    EXPECT_EQ(m.processor->RunFrom(resume), COUNT);  // the loop's branch
    EXPECT_EQ(s.regs[0], 30u);
    // The FIQ at a batch end that wrote the PC is entered despite a stop request.
    s.F_flag = 0;
    Lines(m)->SetFiq(Lines(m), 1);
    m.processor->RequestStop();
    EXPECT_EQ(m.processor->RunFrom(BRANCH), 0x1Cu);
    EXPECT_EQ(s.mode, 1u);
    EXPECT_EQ(s.regs[14] & 0x3FFFFFC, TARGET + 4);
}

TEST(InterruptTest, MessagesAreDispatchedAtBatchEnds)
{
    CoreMachine m(TestCpu::Arm7);
    Ready(m);
    m.S().mode = 19;
    ProcessorRecord* p = Lines(m);
    int dispatched_after = -1;
    m.clock->on_dispatch = [&] {
        dispatched_after = static_cast<int>(m.S().regs[0]);
        m.processor->RequestStop();
    };
    p->SetMessagePending(p, 1);
    m.Run();
    EXPECT_EQ(m.clock->dispatches, 1);
    EXPECT_EQ(dispatched_after, 20);
    EXPECT_EQ(m.S().mode, 19u);  // nothing entered
}

// Fetches refused by the MMU: pages 1 and 3 are refused.
struct PrefetchRow {
    const char* what;
    uint32_t start;
    bool aborts;
    uint32_t link;  // address + 4 of the aborted instruction
    uint32_t r4, r5;
};

const PrefetchRow PREFETCH_ROWS[] = {
    {"the two instructions before the refused word complete", 0xFE8, true, 0x1004, 4, 5},
    {"a taken branch before the refused word: no abort", 0x2FF0, false, 0, 4, 5},
    {"refill whose second word is refused: the target runs", 0x300, true, 0x1004, 0, 5},
    {"refill whose first word is refused: at once", 0x400, true, 0x1004, 0, 0},
};

TEST(InterruptTest, PrefetchAbortTiming)
{
    struct CoreRow {
        const char* name;
        TestCpu cpu;
        uint32_t mode;
    } cores[] = {{"Arm2Core", TestCpu::Arm2, 3}, {"Arm7Core32", TestCpu::Arm7, 19}};
    for (const CoreRow& c : cores) {
        for (const PrefetchRow& r : PREFETCH_ROWS) {
            SCOPED_TRACE(testing::Message() << c.name << ": " << r.what);
            CoreMachine m(c.cpu);
            m.Load("prefetch");
            m.memc->refused = {1, 3};
            ArmState& s = m.S();
            s.mode = c.mode;
            s.regs[4] = 0;
            s.regs[5] = 0;
            m.Jump(r.start);
            m.Run();
            EXPECT_EQ(s.regs[4], r.r4);
            EXPECT_EQ(s.regs[5], r.r5);
            if (!r.aborts) {
                EXPECT_EQ(m.stops, 1);
                EXPECT_EQ(s.mode, c.mode);
                continue;
            }
            // The ARM2 returns from Run at the abort; run on into the vector.
            if (m.stops == 0) {
                EXPECT_EQ(s.regs[15], 0x0Cu);
                EXPECT_EQ(s.signals[ArmSignal::PIPELINE], 1);
                m.Run();
            }
            EXPECT_EQ(m.stop_pcs, std::vector<uint32_t>{0x0C});
            if (c.mode < 4) {
                EXPECT_EQ(s.mode, 3u);
                EXPECT_EQ(s.regs[14], r.link | 0x0C000003);  // both interrupts were masked
            } else {
                EXPECT_EQ(s.mode, 23u);
                EXPECT_EQ(s.regs[14], r.link);
                EXPECT_EQ(s.SPSR, 0x000000D3u);
            }
        }
    }
}

} // namespace

namespace {

TEST(InterruptTest, Prog32IrqMovesTheArm7ToIts32BitCore)
{
    CoreMachine m(TestCpu::Arm7);
    Ready(m);
    ArmState& s = m.S();
    s.PROG32 = 1;
    ProcessorRecord* p = Lines(m);
    p->SetIrq(p, 1);
    m.Run();
    ASSERT_EQ(m.stop_pcs, std::vector<uint32_t>{0x18});
    EXPECT_EQ(m.stop_modes[0], 18u);
    EXPECT_EQ(s.regs[14], COUNT + 20 * 4 + 4);  // no status bits
    EXPECT_EQ(s.SPSR & 0x1F, 3u);
    EXPECT_EQ(s.SPSR, 0x00000003u);  // flags clear, both interrupts were enabled
    EXPECT_GE(m.processor->runs32, 1);
    EXPECT_EQ(s.signals[ArmSignal::LEAVE], 0);
}

} // namespace
