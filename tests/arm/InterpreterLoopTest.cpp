// The run loop: batches and the cycle budget, the condition test on every core, stops
// and resumption.
#include <gtest/gtest.h>

#include "CoreMachine.h"

namespace {

// A core to run on: the processor and the mode it starts in.
struct CoreCase {
    const char* name;
    TestCpu cpu;
    uint32_t mode;
};

const CoreCase CORES[] = {
    {"Arm2Core", TestCpu::Arm2, ArmMode::SVC26},
    {"Arm3Core", TestCpu::Arm3, ArmMode::SVC26},
    {"Arm7Core26", TestCpu::Arm7, ArmMode::SVC26},
    {"Arm7Core32", TestCpu::Arm7, ArmMode::SVC32},
};

TEST(InterpreterLoopTest, StraightCodeRunsOnEveryCore)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        CoreMachine m(c.cpu);
        m.Load("straight");
        m.S().mode = c.mode;
        m.Run();
        EXPECT_EQ(m.stops, 1);
        EXPECT_EQ(m.S().regs[0], 38u);
        EXPECT_EQ(m.S().regs[1], 38u);
        EXPECT_EQ(m.S().mode, c.mode);
    }
}

TEST(InterpreterLoopTest, BudgetIsChargedPerBatch)
{
    struct Row {
        int32_t budget;
        int32_t first_left;
        int32_t last;
    } rows[] = {
        // 42 instructions in all: two full batches, then the stop SWI and the branch
        // that ends the third.
        {5, -15, 1000 - 22},   // a full batch of 20 overdraws by 15
        {20, -20, 1000 - 2},   // exactly 0 does not call RunEvents; the next batch does
        {0, -20, 1000 - 22},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.budget);
        CoreMachine m(TestCpu::Arm2);
        m.Load("straight");
        m.S().cycle_budget = r.budget;
        m.clock->slice = 1000;
        m.Run();
        ASSERT_FALSE(m.clock->budgets_left.empty());
        EXPECT_EQ(m.clock->budgets_left[0], r.first_left);
        EXPECT_EQ(m.clock->budgets_left.size(), 1u);
        EXPECT_EQ(m.S().cycle_budget, r.last);
    }
}

TEST(InterpreterLoopTest, ConditionTable)
{
    // Bit c of the result: condition c passes for these flags, by the ARM rules.
    auto expected = [](uint32_t nzcv) {
        const bool n = nzcv & 8, z = nzcv & 4, c = nzcv & 2, v = nzcv & 1;
        const bool pass[16] = {z,      !z,       c,       !c,          n,       !n,           v,    !v,
                               c && !z, !c || z, n == v, n != v, !z && n == v, z || n != v, true, false};
        uint32_t bits = 0;
        for (uint32_t i = 0; i < 16; ++i)
            bits |= pass[i] ? 1u << i : 0;
        return bits;
    };
    for (const CoreCase& c : CORES) {
        CoreMachine m(c.cpu);
        m.Load("conditions");
        uint32_t& nv = m.Word(4 * 16);
        nv = (nv & 0x0FFFFFFF) | 0xF0000000;
        for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
            SCOPED_TRACE(testing::Message() << c.name << " NZCV=" << nzcv);
            m.S().mode = c.mode;
            m.S().NZCV = nzcv;
            m.Jump(0);
            m.Run();
            EXPECT_EQ(m.S().regs[0], expected(nzcv));
            EXPECT_EQ(m.S().NZCV, nzcv);
        }
    }
}

TEST(InterpreterLoopTest, StopAndResumeContinuesTheStream)
{
    CoreMachine m(TestCpu::Arm2);
    m.Load("straight");
    m.clock->slice = 1000;
    // Stop after the first batch through the clock, then go on.
    m.clock->on_events = [&] { m.processor->RequestStop(); };
    m.S().cycle_budget = 0;
    m.Run();
    EXPECT_EQ(m.stops, 0);
    EXPECT_EQ(m.S().regs[0], 19u);  // mov, then 19 adds
    EXPECT_EQ(m.S().regs[15], 20u * 4 + 4);
    m.clock->on_events = nullptr;
    m.Run();
    EXPECT_EQ(m.stops, 1);
    EXPECT_EQ(m.S().regs[0], 38u);
    EXPECT_EQ(m.S().regs[1], 38u);
}

} // namespace
