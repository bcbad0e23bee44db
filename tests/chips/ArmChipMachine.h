// An ARM2 machine for running guest programs against the chips, as armrun builds one:
// the real PhysicalBus (26 bits), 1 MB of Ram at 0, FlatMemc and the SystemClock on
// fake host time that moves as the core asks for budgets, plus the chips a test adds.
// The program is assembled in the build and loaded at 0; SWI 0xDEAD ends the run.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "IocMachine.h"
#include "arm/Arm2.h"
#include "arm/ArmState.h"
#include "arm/FlatMemc.h"
#include "framework/Ram.h"

class ArmChipMachine {
public:
    static constexpr uint32_t RAM_SIZE = 1u << 20;
    static constexpr uint32_t STOP_SWI = 0xDEAD;

    ArmChipMachine() : m(false)
    {
        m.settings.SetInt("Ram", "size", static_cast<int32_t>(RAM_SIZE), 0);
        ram = m.Add(new Ram(0, RAM_SIZE));
        m.Add(new FlatMemc);
        arm = m.Add(new Arm2);
        m_hook = ArmExceptionHook{{sizeof(ArmExceptionHook), "Stop", this}, nullptr, &OnSwi};
    }
    ~ArmChipMachine()
    {
        if (m_hooked) {
            ArmStatusRecord* status = arm->StatusInterface();
            status->RemoveHook(status, ArmVector::SWI, &m_hook);
        }
    }

    // Starts the machine (after the test has added its chips) and loads the program.
    void Start(const char* program)
    {
        m.Start();
        ASSERT_EQ(m.console.All().find("Failed\n"), std::string::npos) << m.console.All();
        const std::string path = std::string(CORVANE_TEST_BIN) + "/arm/" + program + ".bin";
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        const size_t n = std::fread(ram->Memory(), 1, RAM_SIZE, f);
        std::fclose(f);
        ASSERT_GT(n, 0u) << path;
        ArmStatusRecord* status = arm->StatusInterface();
        status->AddHook(status, ArmVector::SWI, &m_hook);
        m_hooked = true;
    }

    // Runs until the stop SWI, letting `ticks_per_budget` ticks pass at every budget;
    // false when a million budgets pass first.
    bool Run(uint64_t ticks_per_budget)
    {
        m.fake.cycles_step = ticks_per_budget * IocMachine::CYCLES_PER_TICK;
        m.fake.reads = 0;
        while (!stopped && m.fake.reads < 1000000)
            arm->Run();
        return stopped;
    }

    uint32_t Reg(int n) const { return arm->state->regs[n]; }

    IocMachine m;
    Ram* ram = nullptr;
    Arm2* arm = nullptr;
    bool stopped = false;

private:
    static uint32_t OnSwi(ArmExceptionHook* record)
    {
        auto* self = static_cast<ArmChipMachine*>(record->head.owner);
        ArmState& s = *self->arm->state;
        const uint32_t pc = (s.regs[15] - 8) & (RAM_SIZE - 4);
        uint32_t instruction = 0;
        std::memcpy(&instruction, self->ram->Memory() + pc, 4);
        if ((instruction & 0xFFFFFF) != STOP_SWI)
            return 0;
        self->stopped = true;
        self->arm->RequestStop();
        s.SetSignal(ArmSignal::END_BATCH, 1);
        return 1;
    }

    ArmExceptionHook m_hook{};
    bool m_hooked = false;
};
