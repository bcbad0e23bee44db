// Translated code against the interpreter: the first slice's loop (immediates, a
// condition, a backward branch with its budget check) run translated and interpreted on
// the ARM2 model, from RAM through the real bus and the code cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>

#include "arm/Arm2Core.h"
#include "arm/ArmProcessor.h"
#include "arm/FlatMemc.h"
#include "framework/ComponentManager.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/Scheduler.h"
#include "platform/LowArena.h"
#include "translator/ArmCompiler.h"
#include "translator/DynCache.h"

namespace {

class NullManager : public ComponentManager {
public:
    void ScanPlugins() override {}
};

constexpr int32_t SLICE = 200000;

// Every RunEvents ends the run, so each run executes one slice.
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

class BenchProcessor : public ArmProcessor {
public:
    int Initialise() override
    {
        cache = new DynCache(26);
        cache->AddSubComponent();
        core = new Arm2Core;
        core->cache = cache;
        core->AddSubComponent();
        transfer_cache = cache;
        CurrentArmState = state;
        return ArmProcessor::Initialise();
    }
    int Finalise() override
    {
        for (Component* c : std::initializer_list<Component*>{core, cache}) {
            c->RemoveSubComponent();
            delete c;
        }
        return 1;
    }
    DynCache* cache = nullptr;
    Arm2Core* core = nullptr;
};

void RunSlice(benchmark::State& bench, bool translated)
{
    NullManager manager;
    ConfigStore settings;
    settings.SetInt("PhysicalBus", "buswidth", 26, 0);
    Machine* machine = new Machine("bench");
    manager.SetCurrentMachine(machine);
    Ram* ram = new Ram(0, 0x100000);
    auto* clock = new SliceClock;
    auto* processor = new BenchProcessor;
    clock->processor = processor;
    auto* compiler = new ArmCompiler(nullptr, 25, 0);
    for (Component* c :
         std::initializer_list<Component*>{new PhysicalBus, ram, new FlatMemc, clock, processor, compiler}) {
        c->Record()->component_class = c->GetClass();
        machine->AddComponent(c->Record(), 0, &settings);
    }
    machine->Initialise();
    machine->Connect();
    machine->Reset();

    FILE* f = std::fopen(SLICE_LOOP_BIN, "rb");
    ArmState& s = *processor->state;
    uint8_t* host = nullptr;
    if (f != nullptr && std::fread(ram->Memory(), 1, 0x1000, f) != 0 && compiler->CompilePage(0) != nullptr) {
        const uint32_t entry = processor->cache->GetEntryTable(0)[0];
        host = entry > ENTRY_VISIT_LIMIT ? static_cast<uint8_t*>(platform::FromLowAddress(entry)) : nullptr;
    }
    if (host == nullptr) {
        bench.SkipWithError("no guest program or no translation");
    } else {
        s.mode = ArmMode::SVC26;
        s.cycle_budget = SLICE;
        int64_t executed = 0;
        uint32_t pc = 0;
        for (auto _ : bench) {
            const int32_t start = s.cycle_budget;
            if (translated) {
                pc = compiler->EnterTranslated(host, pc);
                host = static_cast<uint8_t*>(platform::FromLowAddress(processor->cache->GetEntryTable(pc)[(pc & 0xFFC) / 4]));
            } else {
                processor->core->Run();
            }
            s.SetSignal(ArmSignal::STOP_REQUEST, 0);
            executed += start - clock->last_left;
        }
        bench.SetItemsProcessed(executed);
        bench.counters["MIPS"] = benchmark::Counter(static_cast<double>(executed) / 1e6, benchmark::Counter::kIsRate);
    }
    if (f != nullptr)
        std::fclose(f);
    machine->Disconnect();
    machine->Finalise();
    manager.SetCurrentMachine(nullptr);
    delete machine;
}

void SliceLoopTranslated(benchmark::State& state)
{
    RunSlice(state, true);
}
BENCHMARK(SliceLoopTranslated);

void SliceLoopInterpreted(benchmark::State& state)
{
    RunSlice(state, false);
}
BENCHMARK(SliceLoopInterpreted);

} // namespace
