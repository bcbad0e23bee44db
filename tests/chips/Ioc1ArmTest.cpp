// End to end: an ARM2 in a machine like armrun's (the real PhysicalBus, Ram, FlatMemc
// and SystemClock, here on fake host time that moves as the processor asks for
// budgets) with an Ioc1, running a program that programs timer 0, unmasks its
// interrupt and counts the IRQs in its handler.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "IocMachine.h"
#include "arm/Arm2.h"
#include "arm/ArmState.h"
#include "arm/FlatMemc.h"
#include "chips/Ioc1.h"
#include "framework/Ram.h"

namespace {

constexpr uint32_t RAM_SIZE = 1u << 20;
constexpr uint32_t STOP_SWI = 0xDEAD;

struct StopHook {
    ArmExceptionHook hook;
    Arm2* processor;
    Ram* ram;
    bool stopped;
};

uint32_t OnSwi(ArmExceptionHook* record)
{
    auto* stop = static_cast<StopHook*>(record->head.owner);
    ArmState& s = *stop->processor->state;
    const uint32_t pc = (s.regs[15] - 8) & (RAM_SIZE - 4);
    uint32_t instruction = 0;
    std::memcpy(&instruction, stop->ram->Memory() + pc, 4);
    if ((instruction & 0xFFFFFF) != STOP_SWI)
        return 0;
    stop->stopped = true;
    stop->processor->RequestStop();
    s.SetSignal(ArmSignal::END_BATCH, 1);
    return 1;
}

bool LoadProgram(const char* stem, Ram* ram)
{
    const std::string path = std::string(CORVANE_TEST_BIN) + "/arm/" + stem + ".bin";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    const size_t n = std::fread(ram->Memory(), 1, RAM_SIZE, f);
    std::fclose(f);
    return n > 0;
}

} // namespace

TEST(Ioc1Arm, ProgramCountsTimerZeroInterrupts)
{
    IocMachine m(false);
    m.settings.SetInt("Ram", "size", static_cast<int32_t>(RAM_SIZE), 0);
    Ram* ram = m.Add(new Ram(0, RAM_SIZE));
    m.Add(new FlatMemc);
    Arm2* arm = m.Add(new Arm2);
    Ioc1* ioc = m.Add(new Ioc1);
    m.Start();
    ASSERT_EQ(m.console.All().find("Failed\n"), std::string::npos) << m.console.All();
    ASSERT_TRUE(LoadProgram("ioc_timer", ram));

    StopHook stop{{{sizeof(ArmExceptionHook), "Stop", nullptr}, nullptr, &OnSwi}, arm, ram, false};
    stop.hook.head.owner = &stop;
    ArmStatusRecord* status = arm->StatusInterface();
    status->AddHook(status, ArmVector::SWI, &stop.hook);

    // Every budget the core asks for lets 50 ticks pass; a run that never stops ends
    // after a million budgets.
    m.fake.cycles_step = 50 * IocMachine::CYCLES_PER_TICK;
    SchedulerRecord* scheduler = m.Find<SchedulerRecord>("Scheduler");
    const uint64_t started = scheduler->GetTime(scheduler);
    m.fake.reads = 0;
    while (!stop.stopped && m.fake.reads < 1000000)
        arm->Run();
    const uint64_t ticks = scheduler->GetTime(scheduler) - started;
    status->RemoveHook(status, ArmVector::SWI, &stop.hook);

    ASSERT_TRUE(stop.stopped);
    EXPECT_EQ(arm->state->regs[10], 10u);  // timer 0 interrupts
    EXPECT_EQ(arm->state->regs[8], 10u);   // handler entries: none spurious
    // Ten periods of 2000 ticks, the last seen within a few budgets.
    EXPECT_GE(ticks, 10u * 2000u);
    EXPECT_LT(ticks, 11u * 2000u);
    EXPECT_EQ(ioc->Timer0Latch(), 2000u);
    EXPECT_EQ(ioc->IrqMask() & 0xFF, 0x20u);
}
