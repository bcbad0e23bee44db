// A SWI that a hook handles the way an operating system's SWI does: it reads the flags
// and returns with V changed. On the translating processors, as on their interpreted
// twins, the hook must see the flags that the code before the SWI set, and the code
// after it must see the hook's change (a hook knows only the interpreters' flag form).
#include <gtest/gtest.h>

#include <functional>

#include "../arm/ProcessorMachine.h"
#include "TranslatedMachine.h"
#include "TranslatedWork.h"
#include "translator/JitProcessors.h"

namespace {

constexpr uint32_t CODE = 0x40000;

struct FlagHook {
    ArmExceptionHook hook{};
    ProcessorMachine* machine = nullptr;
    std::vector<uint32_t> seen;  // NZCV at each SWI 0x20

    // SWI 0x20 only; every other SWI goes on to the stop hook.
    static uint32_t Handle(ArmExceptionHook* h)
    {
        auto* self = static_cast<FlagHook*>(h->head.owner);
        ArmState& s = self->machine->S();
        if ((self->machine->Word(s.regs[15] - 8) & 0xFFFFFF) != 0x20)
            return h->next != nullptr ? h->next->Handler(h->next) : 0;
        self->seen.push_back(s.NZCV);
        s.NZCV ^= 1;
        return 1;
    }
};

struct Result {
    std::vector<uint32_t> seen;
    uint32_t r1, r2, nzcv;
    uint64_t translated;  // guest instructions run translated
};

Result RunProgram(TestCpu cpu, ArmProcessor* given)
{
    ProcessorMachine m(cpu, given);
    const uint32_t program[] = {
        0xE3B00000,  // movs r0, #0          Z set
        0xEF000020,  // swi 0x20             sees Z, sets V
        0x63A01001,  // movvs r1, #1
        0xE3500001,  // cmp r0, #1           N set, Z, C, V clear
        0xEF000020,  // swi 0x20             sees N, sets V
        0x63A02002,  // movvs r2, #2
        0xEF00DEAD,  // swi STOP
    };
    for (uint32_t i = 0; i < std::size(program); ++i)
        m.Word(CODE + 4 * i) = program[i];
    FlagHook flags;
    flags.machine = &m;
    flags.hook = {{sizeof(ArmExceptionHook), "FlagHook", &flags}, nullptr, &FlagHook::Handle};
    ArmStatusRecord* status = m.processor->StatusInterface();
    status->AddHook(status, ArmVector::SWI, &flags.hook);
    m.S().regs[1] = 0;
    m.S().regs[2] = 0;
    m.RunAt(CODE);
    status->RemoveHook(status, ArmVector::SWI, &flags.hook);
    return {flags.seen, m.S().regs[1], m.S().regs[2], m.S().NZCV, TranslatedInstructions(m.processor)};
}

TEST(SwiHookTest, HookSeesAndSetsTheFlagsAsOnTheTwin)
{
    g_jit_translate_at_first_visit = true;
    const std::pair<TestCpu, std::function<ArmProcessor*()>> pairs[] = {
        {TestCpu::Arm2, [] { return new JITArm2; }},
        {TestCpu::Arm3, [] { return new JITArm3; }},
        {TestCpu::Arm7, [] { return new JITArm7; }},
    };
    for (const auto& [cpu, make] : pairs) {
        SCOPED_TRACE(CpuName(cpu));
        const Result twin = RunProgram(cpu, nullptr);
        const Result jit = RunProgram(cpu, make());
        EXPECT_EQ(twin.seen, (std::vector<uint32_t>{0x4, 0x8})) << "the program means other flags";
        EXPECT_EQ(jit.seen, twin.seen);
        EXPECT_EQ(jit.r1, twin.r1);
        EXPECT_EQ(jit.r2, twin.r2);
        EXPECT_EQ(jit.nzcv, twin.nzcv);
        EXPECT_EQ(twin.r1, 1u);
        EXPECT_EQ(twin.r2, 2u);
        // Both SWIs were met in translated code.
        EXPECT_GE(jit.translated, 4u) << "too little ran translated";
    }
    g_jit_translate_at_first_visit = false;
}

} // namespace
