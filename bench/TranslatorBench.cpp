// Translated code against the interpreter: the first slice's loop (immediates, a
// condition, a backward branch with its budget check) run translated and interpreted on
// the ARM2 model, from RAM through the real bus and the code cache.
#include <benchmark/benchmark.h>

#include <initializer_list>

#include "arm/Arm2Core.h"
#include "arm/ArmProcessor.h"
#include "arm/FlatMemc.h"
#include "SliceMachine.h"
#include "platform/LowArena.h"
#include "translator/ArmCompiler.h"
#include "translator/DynCache.h"

namespace {

class BenchProcessor : public ArmProcessor {
public:
    // The code cache is made with the processor, so that the compiler can be made on it
    // before the machine starts; Initialise lists it and Finalise deletes it.
    BenchProcessor() : cache(new DynCache(26)) {}
    int Initialise() override
    {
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
    DynCache* cache;
    Arm2Core* core = nullptr;
};

void RunSlice(benchmark::State& bench, bool translated)
{
    SliceMachine m(26);
    auto* processor = new BenchProcessor;
    auto* compiler = new ArmCompiler(processor->cache, 25, 0);
    m.Start(processor, {new FlatMemc, m.clock, processor, compiler});
    uint8_t* host = nullptr;
    if (m.Load(SLICE_LOOP_BIN) && compiler->CompilePage(0) != nullptr) {
        const uint32_t entry = processor->cache->GetEntryTable(0)[0];
        host = entry > ENTRY_VISIT_LIMIT ? static_cast<uint8_t*>(platform::FromLowAddress(entry)) : nullptr;
    }
    if (host == nullptr) {
        bench.SkipWithError("no guest program or no translation");
        return;
    }
    ArmState& s = *processor->state;
    s.mode = ArmMode::SVC26;
    uint32_t pc = 0;
    m.Measure(bench, s, [&] {
        if (translated) {
            pc = compiler->EnterTranslated(host, pc);
            host = static_cast<uint8_t*>(platform::FromLowAddress(processor->cache->GetEntryTable(pc)[(pc & 0xFFC) / 4]));
        } else {
            processor->core->Run();
        }
        s.SetSignal(ArmSignal::STOP_REQUEST, 0);
    });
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
