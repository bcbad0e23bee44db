// The first slice end to end: programs/slice.s runs translated (with the interpreter
// core for words that have no translation yet) and on the interpreter core alone, from
// the same state; both end with the same registers, PSR, banks and memory.
#include <gtest/gtest.h>

#include <functional>

#include "../arm/ProcessorMachine.h"
#include "TranslatedMachine.h"

namespace {

constexpr uint32_t MOVES = 0x1000;
constexpr uint32_t BRANCHES = 0x1100;
constexpr uint32_t LOOP = 0x3000;
constexpr uint32_t SWIS = 0x4000;
constexpr uint32_t MIXED = 0x5000;

struct Case {
    const char* name;
    uint32_t start;
    // Prepares the machine before the run (both engines get the same).
    std::function<void(CoreMachine&)> prepare;
};

const TestCpu CPUS[] = {TestCpu::Arm2, TestCpu::Arm3, TestCpu::Arm7};

void Prepare(CoreMachine& m, const Case& c)
{
    m.Load("slice");
    m.clock->watchdog = 1000000;
    if (c.prepare)
        c.prepare(m);
}

RunResult Interpreted(TestCpu cpu, const Case& c)
{
    CoreMachine m(cpu);
    Prepare(m, c);
    m.Jump(c.start);
    m.Run();
    return RunResult::Of(m);
}

RunResult Translated(TestCpu cpu, const Case& c, int* translated_runs)
{
    TranslatedMachine t(cpu);
    Prepare(t.machine, c);
    t.Run(c.start);
    *translated_runs = t.translated_runs;
    return RunResult::Of(t.machine);
}

void Compare(const Case& c)
{
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        SCOPED_TRACE(c.name);
        const RunResult interpreted = Interpreted(cpu, c);
        int translated_runs = 0;
        const RunResult translated = Translated(cpu, c, &translated_runs);
        EXPECT_GT(translated_runs, 0) << "nothing ran translated";
        ExpectSameRun(interpreted, translated);
    }
}

// The same programs on the real processor components (Arm2, Arm3, Arm7 with their own
// cores and software TLB) end as they do translated.
TEST(SliceTest, ProcessorComponentsAgreeWithTranslatedRuns)
{
    const Case cases[] = {{"moves", MOVES, nullptr},
                          {"branches", BRANCHES, nullptr},
                          {"swi", SWIS, nullptr},
                          {"mixed", MIXED, nullptr}};
    for (const Case& c : cases) {
        for (TestCpu cpu : CPUS) {
            SCOPED_TRACE(CpuName(cpu));
            SCOPED_TRACE(c.name);
            RunResult component;
            {
                ProcessorMachine m(cpu);
                LoadArmProgram("slice", m.ram, ProcessorMachine::RAM_SIZE);
                m.RunAt(c.start);
                component = RunResult::Of(m.S(), m.ram->Memory());
            }
            int translated_runs = 0;
            ExpectSameRun(component, Translated(cpu, c, &translated_runs));
            EXPECT_GT(translated_runs, 0) << "nothing ran translated";
        }
    }
}

TEST(SliceTest, MovesAndConditions)
{
    Compare({"moves", MOVES, nullptr});
}

TEST(SliceTest, BranchesInThePageAndIntoTheNext)
{
    Compare({"branches", BRANCHES, nullptr});
}

TEST(SliceTest, UnclaimedSwiTakesTheException)
{
    Compare({"swi", SWIS, nullptr});
}

TEST(SliceTest, WordWithoutTranslationIsInterpreted)
{
    Compare({"mixed", MIXED, nullptr});
}

// The loop ends when the clock, called each time the budget runs out, stops the run.
TEST(SliceTest, LoopCallsTheClockWhenItsBudgetRunsOut)
{
    Compare({"loop until the clock stops it", LOOP, [](CoreMachine& m) {
                 m.clock->watchdog = 5;
                 m.clock->slice = 100;
             }});
    TranslatedMachine t(TestCpu::Arm2);
    t.machine.Load("slice");
    t.machine.clock->watchdog = 5;
    t.machine.clock->slice = 100;
    t.Run(LOOP);
    ASSERT_EQ(t.machine.clock->budgets_left.size(), 5u);
    for (int32_t left : t.machine.clock->budgets_left)
        EXPECT_LT(left, 0) << "called only once the budget ran out";
    EXPECT_EQ(t.S().regs[0], 1u);
}

// An interrupt raised by the clock's event is taken at the loop's backward branch.
TEST(SliceTest, InterruptIsTakenInALoop)
{
    Compare({"loop until an interrupt", LOOP, [](CoreMachine& m) {
                 m.clock->slice = 50;
                 ArmState& s = m.S();
                 s.I_flag = 0;
                 m.clock->on_events = [&s] {
                     s.irq_line = 1;
                     s.SetSignal(ArmSignal::IRQ_PENDING, s.I_flag == 0 ? 1 : 0);
                 };
             }});
}

// A stop request made before the run ends it at the first backward branch.
TEST(SliceTest, StopRequestLeavesAtTheNextCheck)
{
    TranslatedMachine t(TestCpu::Arm7);
    t.machine.Load("slice");
    t.machine.processor->RequestStop();
    t.S().SetSignal(ArmSignal::STOP_REQUEST, 1);
    ArmCompiler::FlagsToBytes(t.S());
    t.compiler->CompilePage(LOOP);
    uint32_t* table = t.cache->GetEntryTable(LOOP);
    ASSERT_NE(table, nullptr);
    ASSERT_GT(table[0], ENTRY_VISIT_LIMIT);
    const uint32_t next = t.compiler->EnterTranslated(static_cast<uint8_t*>(platform::FromLowAddress(table[0])), LOOP);
    EXPECT_EQ(next, LOOP + 4) << "left at the loop's branch target";
    EXPECT_EQ(t.S().regs[0], 1u);
    EXPECT_EQ(t.S().signals[ArmSignal::PIPELINE], 1u);
}

} // namespace
