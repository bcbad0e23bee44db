// The translating processors against their interpreted twins: the same assembled
// programs (tests/arm/programs) run on JITArm2 / Arm2, JITArm3 / Arm3 and JITArm7 / Arm7,
// each a real component in a machine of its own (ProcessorMachine), translating at the
// first visit, from the same state; the registers, PSR and memory must agree.
#include <gtest/gtest.h>

#include <functional>

#include "../arm/ProcessorMachine.h"
#include "TranslatedMachine.h"
#include "translator/JitProcessors.h"

namespace {

struct Pair {
    TestCpu cpu;
    const char* name;
    std::function<ArmProcessor*()> make;
};

const Pair PAIRS[] = {
    {TestCpu::Arm2, "JITArm2", [] { return new JITArm2; }},
    {TestCpu::Arm3, "JITArm3", [] { return new JITArm3; }},
    {TestCpu::Arm7, "JITArm7", [] { return new JITArm7; }},
};

// Runs case k of a program (three words a case: the instruction, the stop SWI, b .)
// from the given registers and flags.
RunResult RunCase(ProcessorMachine& m, uint32_t k, const uint32_t (&regs)[4], uint32_t nzcv)
{
    ArmState& s = m.S();
    for (uint32_t r = 0; r < 4; ++r)
        s.regs[r] = regs[r];
    s.NZCV = nzcv;
    m.stops = 0;
    m.RunAt(12 * k);
    return RunResult::Of(s, m.ram->Memory());
}

TEST(JitProcessorTest, ProgramsEndAsOnTheInterpretedTwin)
{
    g_jit_translate_at_first_visit = true;
    const char* programs[] = {"alu", "shifter"};
    const uint32_t inputs[][4] = {{0x5E47, 0x7FFFFFFF, 1, 4},
                                  {0, 0x80000000, 0x80000000, 32},
                                  {1, 0xFFFFFFFF, 0xFFFFFFFF, 33},
                                  {2, 0, 0x12345678, 0x104}};
    // One machine at a time: a processor makes its state and tables the current ones.
    auto run_all = [&](TestCpu cpu, ArmProcessor* given, const char* program) {
        std::vector<RunResult> results;
        ProcessorMachine m(cpu, given);
        LoadArmProgram(program, m.ram, ProcessorMachine::RAM_SIZE);
        for (uint32_t k = 0; k < 24 && (m.Word(12 * k + 4) & 0xFFFFFF) == STOP_SWI; ++k) {
            for (const auto& in : inputs) {
                for (uint32_t nzcv : {0x0u, 0x6u, 0xBu})
                    results.push_back(RunCase(m, k, in, nzcv));
            }
        }
        return results;
    };
    for (const Pair& p : PAIRS) {
        SCOPED_TRACE(p.name);
        for (const char* program : programs) {
            SCOPED_TRACE(program);
            const std::vector<RunResult> twin = run_all(p.cpu, nullptr, program);
            const std::vector<RunResult> jit = run_all(p.cpu, p.make(), program);
            ASSERT_EQ(twin.size(), jit.size());
            EXPECT_GT(twin.size(), 0u);
            for (size_t i = 0; i < twin.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "run " << i);
                ExpectSameRun(twin[i], jit[i]);
                if (HasFailure())
                    return;
            }
        }
    }
    g_jit_translate_at_first_visit = false;
}

} // namespace
