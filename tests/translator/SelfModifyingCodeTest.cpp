// Self-modifying code on the translating processors against their interpreted twins
// (programs/selfmod.s): a store that rewrites an instruction of the running loop, of a
// routine on another page, of the caller it returns to, of a loop that runs across a page
// boundary, and straight-line code ahead of a word, block or byte store. The rewritten
// instructions must run in their new form, as they do on the interpreters.
#include <gtest/gtest.h>

#include <functional>

#include "../arm/ProcessorMachine.h"
#include "../arm/StrongArmMachine.h"
#include "TranslatedMachine.h"
#include "translator/JitProcessors.h"

namespace {

struct Case {
    const char* name;
    uint32_t reg;       // a register whose end value shows which code ran
    uint32_t expected;  // its value when every rewrite took effect
};

// In the order of the entry table at 0x80.
const Case CASES[] = {
    {"same page", 1, 2 * 1 + 4 * 16},
    {"other page", 1, 3 * 1 + 3 * 32},
    {"back to the caller", 1, 3 + 64 + 2},
    {"across a page boundary", 1, 2 * (1 + 2 + 4) + 4 * (1 + 2 + 128)},
    {"straight", 5, 2},
    {"block", 6, 2},
    {"byte", 5, 0x55},
    {"later pass", 5, 3},
};

struct Outcome {
    RunResult result;
    uint32_t flushes;
};

// Case k on a machine with the processor `make` gives (null: the interpreted twin).
Outcome RunCase(TestCpu cpu, bool wide, uint32_t k, const std::function<ArmProcessor*()>& make)
{
    ProcessorMachine m(cpu, make ? make() : nullptr);
    LoadArmProgram("selfmod", m.ram, ProcessorMachine::RAM_SIZE);
    ArmState& s = m.S();
    if (wide)
        s.mode = ArmMode::SVC32;
    m.RunAt(m.Word(0x80 + 4 * k));
    auto* cache = dynamic_cast<DynCache*>(m.processor->transfer_cache);
    return {RunResult::Of(s, m.ram->Memory()), cache != nullptr ? cache->Stats().page_flushes.load() : 0};
}

Outcome RunStrongArmCase(uint32_t k, bool jit)
{
    if (jit)
        g_make_test_strongarm = [] { return static_cast<StrongArm*>(new JITStrongArm); };
    StrongArmMachine m;
    g_make_test_strongarm = nullptr;
    m.Load("selfmod");
    m.RunAt(m.Word(0x80 + 4 * k), ArmMode::SVC32);
    EXPECT_EQ(m.stops, 1);
    auto* cpu = dynamic_cast<JITStrongArm*>(m.cpu);
    return {RunResult::Of(m.S(), m.ram->Memory()), cpu != nullptr ? cpu->dyn_cache->Stats().page_flushes.load() : 0};
}

void Expect(const Case& c, const Outcome& twin, const Outcome& jit)
{
    EXPECT_EQ(twin.result.regs[c.reg], c.expected) << "the interpreter ran other code than the program means";
    ExpectSameRun(twin.result, jit.result);
    EXPECT_GT(jit.flushes, 0u) << "the rewrite never met translated code";
}

class SelfModifyingCodeTest : public testing::Test {
protected:
    void SetUp() override { g_jit_translate_at_first_visit = true; }
    void TearDown() override { g_jit_translate_at_first_visit = false; }
};

TEST_F(SelfModifyingCodeTest, RewrittenCodeRunsAsOnTheInterpretedTwin)
{
    struct Pair {
        const char* name;
        TestCpu cpu;
        bool wide;
        std::function<ArmProcessor*()> make;
    };
    const Pair pairs[] = {
        {"JITArm2", TestCpu::Arm2, false, [] { return new JITArm2; }},
        {"JITArm3", TestCpu::Arm3, false, [] { return new JITArm3; }},
        {"JITArm7 26-bit", TestCpu::Arm7, false, [] { return new JITArm7; }},
        {"JITArm7 32-bit", TestCpu::Arm7, true, [] { return new JITArm7; }},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        for (uint32_t k = 0; k < std::size(CASES); ++k) {
            SCOPED_TRACE(CASES[k].name);
            const Outcome twin = RunCase(p.cpu, p.wide, k, nullptr);
            const Outcome jit = RunCase(p.cpu, p.wide, k, p.make);
            Expect(CASES[k], twin, jit);
        }
    }
}

TEST_F(SelfModifyingCodeTest, RewrittenCodeRunsAsOnTheStrongArm)
{
    for (uint32_t k = 0; k < std::size(CASES); ++k) {
        SCOPED_TRACE(CASES[k].name);
        const Outcome twin = RunStrongArmCase(k, false);
        const Outcome jit = RunStrongArmCase(k, true);
        Expect(CASES[k], twin, jit);
    }
}

} // namespace
