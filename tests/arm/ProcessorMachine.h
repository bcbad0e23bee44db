// A machine around a real processor component (Arm2, Arm3 or Arm7) with its own
// sub-components: the real PhysicalBus and Ram, FlatMemc for the 26-bit processors, and
// the scripted system clock of the core tests. programs/components.s is loaded at 0; a
// run ends at a stopping SWI (a snippet's own or an exception handler's).
#pragma once

#include <cstring>

#include "CoreMachine.h"
#include "MemoryMachine.h"
#include "arm/Arm2.h"
#include "arm/Arm3.h"
#include "arm/Arm7.h"
#include "arm/FlatMemc.h"

class ProcessorMachine {
public:
    static constexpr uint32_t RAM_SIZE = 1u << 20;

    // `given`: a processor of the caller's choosing in place of the interpreted one (a
    // translating twin), owned by the machine. `far_page`: the address of one more page
    // of RAM, far above the first megabyte (0: none).
    explicit ProcessorMachine(TestCpu cpu, ArmProcessor* given = nullptr, uint32_t far_page = 0)
        : memory(cpu == TestCpu::Arm7 ? 32 : 26)
    {
        ram = memory.Add(new Ram(0, RAM_SIZE));
        if (far_page != 0)
            far_ram = memory.Add(new Ram(far_page, 0x1000));
        if (cpu != TestCpu::Arm7)
            memory.Add(new FlatMemc);
        clock = memory.Add(new ScriptedClock);
        processor = memory.Add(given != nullptr ? given : NewProcessor(cpu));
        clock->processor = processor;
        clock->watchdog = 1000;
        memory.Start();
        Load();

        stop_hook.head = {sizeof(ArmExceptionHook), "StopHook", this};
        stop_hook.next = nullptr;
        stop_hook.Handler = &StopHandler;
        ArmStatusRecord* status = processor->StatusInterface();
        status->AddHook(status, ArmVector::SWI, &stop_hook);
    }

    static ArmProcessor* NewProcessor(TestCpu cpu)
    {
        switch (cpu) {
        case TestCpu::Arm2:
            return new Arm2;
        case TestCpu::Arm3:
            return new Arm3;
        case TestCpu::Arm7:
            break;
        }
        return new Arm7;
    }

    ArmState& S() { return *processor->state; }
    uint32_t& Word(uint32_t address) { return *reinterpret_cast<uint32_t*>(ram->Memory() + (address & (RAM_SIZE - 4))); }
    static uint32_t Handler(uint32_t vector) { return 0x40 + 8 * vector; }

    // Runs from the current state and returns the address of the stopping SWI.
    uint32_t Run()
    {
        stops = 0;
        processor->Run();
        EXPECT_EQ(stops, 1) << "the run did not reach a stop";
        return S().regs[15] - 8;
    }
    uint32_t RunAt(uint32_t pc)
    {
        S().regs[15] = pc;
        S().signals[ArmSignal::PIPELINE] = 1;
        return Run();
    }

    MemoryMachine memory;
    Ram* ram = nullptr;
    Ram* far_ram = nullptr;
    ScriptedClock* clock = nullptr;
    ArmProcessor* processor = nullptr;
    ArmExceptionHook stop_hook;
    int stops = 0;

private:
    void Load() { LoadArmProgram("components", ram, RAM_SIZE); }

    static uint32_t StopHandler(ArmExceptionHook* hook)
    {
        auto* self = static_cast<ProcessorMachine*>(hook->head.owner);
        if ((self->Word(self->S().regs[15] - 8) & 0xFFFFFF) != STOP_SWI)
            return 0;
        self->processor->RequestStop();
        ++self->stops;
        return 1;
    }
};
