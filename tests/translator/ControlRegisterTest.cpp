// A write of the ARM7's control register from translated code: switching to 32-bit data
// addresses drops every translation (which has the 26-bit address check built in) and
// the code after the MCR must already run without the check, as on the interpreted twin.
#include <gtest/gtest.h>

#include "../arm/ProcessorMachine.h"
#include "TranslatedMachine.h"
#include "TranslatedWork.h"
#include "translator/JitProcessors.h"

namespace {

constexpr uint32_t CODE = 0x40000;

struct Result {
    uint32_t mode, r2, r14;
    uint64_t translated;  // guest instructions run translated
};

Result RunProgram(ArmProcessor* given)
{
    ProcessorMachine m(TestCpu::Arm7, given);
    const uint32_t program[] = {
        0xE3A00020,  // mov r0, #0x20         32-bit data addresses
        0xEE010F10,  // mcr p15, 0, r0, c1, c0, 0
        0xE3A01301,  // mov r1, #0x4000000    beyond 26 bits
        0xE3A02007,  // mov r2, #7
        0xE5812000,  // str r2, [r1]          no address exception now
        0xE3A02009,  // mov r2, #9
        0xEF00DEAD,  // swi STOP
    };
    for (uint32_t i = 0; i < std::size(program); ++i)
        m.Word(CODE + 4 * i) = program[i];
    m.RunAt(CODE);
    return {m.S().mode, m.S().regs[2], m.S().regs[14], TranslatedInstructions(m.processor)};
}

TEST(ControlRegisterTest, DataWidthSwitchTakesEffectAtTheNextInstruction)
{
    g_jit_translate_at_first_visit = true;
    const Result twin = RunProgram(nullptr);
    const Result jit = RunProgram(new JITArm7);
    g_jit_translate_at_first_visit = false;
    EXPECT_EQ(twin.mode, ArmMode::SVC26) << "the twin took an exception";
    EXPECT_EQ(twin.r2, 9u);
    EXPECT_EQ(jit.mode, twin.mode);
    EXPECT_EQ(jit.r2, twin.r2);
    EXPECT_EQ(jit.r14, twin.r14);
    // The MCR and the code after it ran translated (the MCR's page was dropped and made
    // again).
    EXPECT_GE(jit.translated, 5u) << "too little ran translated";
}

} // namespace
