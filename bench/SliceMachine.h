// A bench machine that runs one slice per call: a bus, 1 MB of RAM from address 0, a
// clock whose every RunEvents stops the processor, and whatever the bench adds; the
// guest program loaded at 0; the "MIPS" counter from the budget the runs used.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "arm/ArmProcessor.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/Scheduler.h"
#include "tools/support/HarnessParts.h"

constexpr int32_t SLICE = 200000;

// "SystemClock" and "Scheduler": every RunEvents ends the run, so each Run executes one
// slice (and the rest of its batch).
class SliceClock : public Component {
public:
    SliceClock()
    {
        m_clock = SystemClockRecord{{sizeof(SystemClockRecord), "SystemClock", this}, &RunEvents, &Dispatch};
        m_scheduler = SchedulerRecord{};
        m_scheduler.head = {sizeof(SchedulerRecord), "Scheduler", this};
    }
    int Initialise() override
    {
        PublishInterface(&m_clock);
        PublishInterface(&m_scheduler);
        return 1;
    }
    ArmProcessor* processor = nullptr;
    int32_t last_left = 0;

private:
    static int32_t RunEvents(SystemClockRecord* record, int32_t left)
    {
        auto* self = static_cast<SliceClock*>(record->head.owner);
        self->last_left = left;
        self->processor->RequestStop();
        return SLICE;
    }
    static void Dispatch(SystemClockRecord*) {}

    SystemClockRecord m_clock;
    SchedulerRecord m_scheduler;
};

class SliceMachine {
public:
    explicit SliceMachine(uint32_t bus_width)
    {
        settings.SetInt("PhysicalBus", "buswidth", static_cast<int32_t>(bus_width), 0);
        machine = new Machine("bench");
        manager.SetCurrentMachine(machine);
        ram = new Ram(0, 0x100000);
        clock = new SliceClock;
    }
    ~SliceMachine()
    {
        machine->Disconnect();
        machine->Finalise();
        manager.SetCurrentMachine(nullptr);
        delete machine;
    }
    SliceMachine(const SliceMachine&) = delete;
    SliceMachine& operator=(const SliceMachine&) = delete;

    // The bus and the RAM, then `parts` in order (the clock among them); the clock stops
    // `processor`.
    void Start(ArmProcessor* processor, const std::vector<Component*>& parts)
    {
        clock->processor = processor;
        std::vector<Component*> all = {new PhysicalBus, ram};
        all.insert(all.end(), parts.begin(), parts.end());
        for (Component* c : all) {
            c->Record()->component_class = c->GetClass();
            machine->AddComponent(c->Record(), 0, &settings);
        }
        machine->Initialise();
        machine->Connect();
        machine->Reset();
    }

    // The first 4 KB of the program file at address 0; false when there is none.
    bool Load(const char* program)
    {
        FILE* f = std::fopen(program, "rb");
        const bool loaded = f != nullptr && std::fread(ram->Memory(), 1, 0x1000, f) != 0;
        if (f != nullptr)
            std::fclose(f);
        return loaded;
    }

    // Times `run` (one slice each), counting the budget it used.
    template <typename Run>
    void Measure(benchmark::State& bench, ArmState& s, Run run)
    {
        s.cycle_budget = SLICE;
        int64_t executed = 0;
        for (auto _ : bench) {
            const int32_t start = s.cycle_budget;
            run();
            executed += start - clock->last_left;
        }
        bench.SetItemsProcessed(executed);
        bench.counters["MIPS"] = benchmark::Counter(static_cast<double>(executed) / 1e6, benchmark::Counter::kIsRate);
    }

    TestManager manager;
    ConfigStore settings;
    Machine* machine = nullptr;
    Ram* ram = nullptr;
    SliceClock* clock = nullptr;
};
