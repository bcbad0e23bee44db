// A small machine for the interpreter core tests: the real PhysicalBus, Ram and
// ArmCache, an identity memory controller that can refuse pages, a scripted system clock, and a test processor on ArmProcessor that
// creates its cache and cores as the processor components do. Guest programs are
// assembled at build time and loaded into RAM; the SWI `swi STOP_SWI` stops a run
// through an exception hook.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MemoryMachine.h"
#include "arm/Arm2Core.h"
#include "arm/Arm3Core.h"
#include "arm/Arm7Core26.h"
#include "arm/Arm7Core32.h"
#include "arm/ArmProcessor.h"
#include "framework/Scheduler.h"

// The SWI number that stops a test program.
constexpr uint32_t STOP_SWI = 0xDEAD;

// Copies the assembled program <stem>.bin of this test folder into the RAM at the
// address; the copy stops at the end of the RAM.
inline void LoadArmProgram(const std::string& stem, Ram* ram, uint32_t ram_size, uint32_t address = 0)
{
    const std::string path = std::string(CORVANE_TEST_BIN) + "/arm/" + stem + ".bin";
    ASSERT_LT(address, ram_size) << path;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    const size_t n = std::fread(ram->Memory() + address, 1, ram_size - address, f);
    std::fclose(f);
    ASSERT_GT(n, 0u) << path;
}

// "SystemClock" and "Scheduler" as the cores use them: RunEvents logs what it is given,
// runs the test's event and answers the next slice; DispatchMessages counts.
class ScriptedClock : public Component {
public:
    ScriptedClock()
    {
        m_clock = SystemClockRecord{{sizeof(SystemClockRecord), "SystemClock", this}, &RunEventsOp, &DispatchOp};
        m_scheduler = SchedulerRecord{};
        m_scheduler.head = {sizeof(SchedulerRecord), "Scheduler", this};
    }
    int Initialise() override
    {
        PublishInterface(&m_clock);
        PublishInterface(&m_scheduler);
        return 1;
    }

    std::vector<int32_t> budgets_left;  // every RunEvents argument
    int32_t slice = 1000;
    std::function<void()> on_events;     // an event that falls due at every RunEvents
    std::function<void()> on_dispatch;   // the message delivery
    int dispatches = 0;
    uint32_t watchdog = 100000;          // RunEvents calls before the run is stopped
    ArmProcessor* processor = nullptr;

private:
    static int32_t RunEventsOp(SystemClockRecord* record, int32_t left)
    {
        auto* self = static_cast<ScriptedClock*>(record->head.owner);
        self->budgets_left.push_back(left);
        if (self->on_events)
            self->on_events();
        if (self->budgets_left.size() >= self->watchdog && self->processor != nullptr)
            self->processor->RequestStop();
        return self->slice;
    }
    static void DispatchOp(SystemClockRecord* record)
    {
        auto* self = static_cast<ScriptedClock*>(record->head.owner);
        ++self->dispatches;
        if (self->on_dispatch)
            self->on_dispatch();
        if (self->processor != nullptr)
            self->processor->state->SetSignal(ArmSignal::MESSAGE_PENDING, 0);
    }

    SystemClockRecord m_clock;
    SchedulerRecord m_scheduler;
};

// What a test processor builds as its software TLB, and a step taken before every run.
// The code cache's run of these suites (tests/translator) sets both; otherwise a plain
// ArmCache and nothing.
inline ArmCache* (*g_make_test_cache)(uint32_t width) = nullptr;
inline void (*g_before_test_run)() = nullptr;

inline ArmCache* MakeTestCache(uint32_t width)
{
    return g_make_test_cache != nullptr ? g_make_test_cache(width) : new ArmCache(width);
}

inline void BeforeTestRun()
{
    if (g_before_test_run != nullptr)
        g_before_test_run();
}

enum class TestCpu { Arm2, Arm3, Arm7 };

inline const char* CpuName(TestCpu cpu)
{
    return cpu == TestCpu::Arm2 ? "Arm2" : cpu == TestCpu::Arm3 ? "Arm3" : "Arm7";
}

// A processor as the processor components build one: its ArmCache and cores as
// sub-components, the state made current, SVC26 with interrupts masked after reset.
class TestProcessor : public ArmProcessor {
public:
    explicit TestProcessor(TestCpu cpu) : m_cpu(cpu) {}

    int Initialise() override
    {
        cache = MakeTestCache(m_cpu == TestCpu::Arm7 ? 32 : 26);
        cache->AddSubComponent();
        switch (m_cpu) {
        case TestCpu::Arm2:
            arm2 = Add(new Arm2Core);
            break;
        case TestCpu::Arm3:
            arm3 = Add(new Arm3Core);
            break;
        case TestCpu::Arm7:
            core26 = Add(new Arm7Core26);
            core32 = Add(new Arm7Core32);
            break;
        }
        transfer_cache = cache;
        CurrentArmState = state;
        return ArmProcessor::Initialise();
    }

    int Finalise() override
    {
        for (Component* c : std::initializer_list<Component*>{cache, arm2, arm3, core26, core32}) {
            if (c != nullptr) {
                c->RemoveSubComponent();
                delete c;
            }
        }
        cache = nullptr;
        arm2 = nullptr;
        arm3 = nullptr;
        core26 = nullptr;
        core32 = nullptr;
        return 1;
    }

    int PostReset() override
    {
        ArmState& s = *state;
        s.mode = ArmMode::SVC26;
        ArmCache::SelectPrivilegedTables();
        ArmState::MaskIrq();
        ArmState::MaskFiq();
        s.NZCV = 0;
        s.address_mask = 0xFC000000;
        if (m_cpu == TestCpu::Arm7) {
            for (uint32_t& m : s.msr_masks)
                m &= 0xF00000DF;
        }
        return 1;
    }

    void Run() override
    {
        BeforeTestRun();
        ArmState& s = *state;
        if (m_cpu != TestCpu::Arm7) {
            if (arm2 != nullptr)
                arm2->Run();
            else
                arm3->Run();
            s.SetSignal(ArmSignal::STOP_REQUEST, 0);
            return;
        }
        if (s.Signal(ArmSignal::STOP_REQUEST) != 0) {
            s.SetSignal(ArmSignal::STOP_REQUEST, 0);
            return;
        }
        do {
            s.signals[ArmSignal::LEAVE] = 0;
            if (s.mode < 4) {
                core26->Run();
                ++runs26;
            } else {
                core32->Run();
                ++runs32;
            }
        } while (s.Signal(ArmSignal::STOP_REQUEST) == 0);
        s.SetSignal(ArmSignal::STOP_REQUEST, 0);
    }

    // RunFrom on the core of the current width.
    uint32_t RunFrom(uint32_t pc)
    {
        BeforeTestRun();
        if (arm2 != nullptr)
            return arm2->RunFrom(pc);
        if (arm3 != nullptr)
            return arm3->RunFrom(pc);
        return state->mode < 4 ? core26->RunFrom(pc) : core32->RunFrom(pc);
    }

    ArmCache* cache = nullptr;
    Arm2Core* arm2 = nullptr;
    Arm3Core* arm3 = nullptr;
    Arm7Core26* core26 = nullptr;
    Arm7Core32* core32 = nullptr;
    int runs26 = 0;
    int runs32 = 0;

private:
    template <typename T>
    T* Add(T* core)
    {
        core->cache = cache;
        core->AddSubComponent();
        return core;
    }

    TestCpu m_cpu;
};

class CoreMachine {
public:
    static constexpr uint32_t RAM_SIZE = 1u << 20;

    explicit CoreMachine(TestCpu cpu) : memory(cpu == TestCpu::Arm7 ? 32 : 26)
    {
        ram = memory.Add(new Ram(0, RAM_SIZE));
        memc = memory.Add(new PagingMemc);
        clock = memory.Add(new ScriptedClock);
        processor = memory.Add(new TestProcessor(cpu));
        clock->processor = processor;
        memory.Start();

        stop_hook.head = {sizeof(ArmExceptionHook), "StopHook", this};
        stop_hook.next = nullptr;
        stop_hook.Handler = &StopHandler;
        ArmStatusRecord* status = processor->StatusInterface();
        status->AddHook(status, ArmVector::SWI, &stop_hook);
    }

    ArmState& S() { return *processor->state; }

    // Copies an assembled program into RAM at the address.
    void Load(const std::string& stem, uint32_t address = 0) { LoadArmProgram(stem, ram, RAM_SIZE, address); }

    uint32_t& Word(uint32_t address) { return *reinterpret_cast<uint32_t*>(ram->Memory() + (address & (RAM_SIZE - 4))); }

    // Continue at pc with a refill, as a branch would.
    void Jump(uint32_t pc)
    {
        S().regs[15] = pc;
        S().signals[ArmSignal::PIPELINE] = 1;
    }

    // Runs until the stop SWI (or the clock's watchdog).
    void Run() { processor->Run(); }

    // Calls the SWI hook answers: STOP_SWI stops; other SWIs are taken unless
    // `claim_swis` is set.
    static uint32_t StopHandler(ArmExceptionHook* hook)
    {
        auto* self = static_cast<CoreMachine*>(hook->head.owner);
        ArmState& s = self->S();
        ++self->swis;
        const uint32_t instruction = self->Word(s.regs[15] - 8);
        if ((instruction & 0xFFFFFF) == STOP_SWI) {
            self->processor->RequestStop();
            self->stop_pcs.push_back(s.regs[15] - 8);
            self->stop_modes.push_back(s.mode);
            ++self->stops;
            return 1;
        }
        return self->claim_swis ? 1 : 0;
    }

    MemoryMachine memory;
    Ram* ram = nullptr;
    PagingMemc* memc = nullptr;  // identity, but for the pages a test refuses
    ScriptedClock* clock = nullptr;
    TestProcessor* processor = nullptr;
    ArmExceptionHook stop_hook;
    std::vector<uint32_t> stop_pcs;    // address of each stop SWI taken
    std::vector<uint32_t> stop_modes;  // and the mode it ran in
    int swis = 0;
    int stops = 0;
    bool claim_swis = false;
};
