// Interpreter and translator speed: millions of guest instructions per second (the
// "MIPS" counter) on each core, running a compute loop and a transfer loop from RAM
// through the real bus, software TLB and budget accounting; and the processor components
// themselves, each JIT processor beside its interpreted twin (JITStrongArm / StrongArm
// above all), on the same loops and compute workloads ("Processor/<class>/<program>").
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "arm/Arm2.h"
#include "arm/Arm2Core.h"
#include "arm/Arm3.h"
#include "arm/Arm3Core.h"
#include "arm/Arm7Core26.h"
#include "arm/Arm7.h"
#include "arm/Arm7Core32.h"
#include "arm/ArmProcessor.h"
#include "arm/FlatMemc.h"
#include "arm/StrongArm.h"
#include "arm/StrongArmCore26.h"
#include "arm/StrongArmCore32.h"
#include "SliceMachine.h"
#include "translator/JitProcessors.h"

namespace {

template <typename Core>
class BenchProcessor : public ArmProcessor {
public:
    explicit BenchProcessor(uint32_t width) : m_width(width) {}
    int Initialise() override
    {
        cache = new ArmCache(m_width);
        cache->AddSubComponent();
        core = new Core;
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
    void Run() override
    {
        core->Run();
        state->SetSignal(ArmSignal::STOP_REQUEST, 0);
    }
    ArmCache* cache = nullptr;
    Core* core = nullptr;

private:
    uint32_t m_width;
};

template <typename Core>
void RunCore(benchmark::State& bench, uint32_t width, uint32_t mode, const char* program = CORE_LOOP_BIN)
{
    SliceMachine m(width);
    auto* processor = new BenchProcessor<Core>(width);
    m.Start(processor, {new FlatMemc, m.clock, processor});
    if (!m.Load(program)) {
        bench.SkipWithError("no guest program");
        return;
    }
    ArmState& s = *processor->state;
    s.mode = mode;
    m.Measure(bench, s, [processor] { processor->Run(); });
}

void Arm2CoreLoop(benchmark::State& state)
{
    RunCore<Arm2Core>(state, 26, ArmMode::SVC26);
}
BENCHMARK(Arm2CoreLoop);

void Arm3CoreLoop(benchmark::State& state)
{
    RunCore<Arm3Core>(state, 26, ArmMode::SVC26);
}
BENCHMARK(Arm3CoreLoop);

void Arm7Core26Loop(benchmark::State& state)
{
    RunCore<Arm7Core26>(state, 32, ArmMode::SVC26);
}
BENCHMARK(Arm7Core26Loop);

void Arm7Core32Loop(benchmark::State& state)
{
    RunCore<Arm7Core32>(state, 32, ArmMode::SVC32);
}
BENCHMARK(Arm7Core32Loop);

void StrongArmCore26Loop(benchmark::State& state)
{
    RunCore<StrongArmCore26>(state, 32, ArmMode::SVC26);
}
BENCHMARK(StrongArmCore26Loop);

void StrongArmCore32Loop(benchmark::State& state)
{
    RunCore<StrongArmCore32>(state, 32, ArmMode::SVC32);
}
BENCHMARK(StrongArmCore32Loop);

// The older cores' transfer handlers (word, byte, register offset, post-index, block,
// swap).
void Arm3CoreTransfers(benchmark::State& state)
{
    RunCore<Arm3Core>(state, 26, ArmMode::SVC26, WORD_TRANSFER_LOOP_BIN);
}
BENCHMARK(Arm3CoreTransfers);

void Arm7Core32Transfers(benchmark::State& state)
{
    RunCore<Arm7Core32>(state, 32, ArmMode::SVC32, WORD_TRANSFER_LOOP_BIN);
}
BENCHMARK(Arm7Core32Transfers);

// The StrongARM's own transfer handlers (word, halfword, signed, block, swap).
void StrongArmCore26Transfers(benchmark::State& state)
{
    RunCore<StrongArmCore26>(state, 32, ArmMode::SVC26, TRANSFER_LOOP_BIN);
}
BENCHMARK(StrongArmCore26Transfers);

void StrongArmCore32Transfers(benchmark::State& state)
{
    RunCore<StrongArmCore32>(state, 32, ArmMode::SVC32, TRANSFER_LOOP_BIN);
}
BENCHMARK(StrongArmCore32Transfers);

// Compute workloads (CRC, sort, sieve, matrix multiply, strings, linked objects) on the
// StrongARM's 32-bit core and the ARM2's.
template <typename Core>
void Workload(benchmark::State& state, const char* program)
{
    const bool pc26 = Core::PC26;
    const std::string path = std::string(BENCH_PROGRAMS) + "/" + program + ".bin";
    RunCore<Core>(state, pc26 && !Core::STRONGARM ? 26 : 32, pc26 ? ArmMode::SVC26 : ArmMode::SVC32, path.c_str());
}

#define CORE_WORKLOAD(program)                                                                                         \
    void StrongArm_##program(benchmark::State& state) { Workload<StrongArmCore32>(state, #program); }                  \
    BENCHMARK(StrongArm_##program);                                                                                    \
    void Arm2_##program(benchmark::State& state) { Workload<Arm2Core>(state, #program); }                              \
    BENCHMARK(Arm2_##program);

CORE_WORKLOAD(Crc32)
CORE_WORKLOAD(Sort)
CORE_WORKLOAD(Sieve)
CORE_WORKLOAD(MatrixMultiply)
CORE_WORKLOAD(Strings)
CORE_WORKLOAD(LinkedObjects)

// ---------------------------------------------------------------------------------
// The processor components: each JIT processor and its interpreted twin, built as a model
// builds them (FlatMemc for the 26-bit ones), translating at the first visit.

struct ProcessorKind {
    const char* name;
    Component* (*make)();
    uint32_t width;  // bus width; 26: the processor needs a Memc
    uint32_t mode;
};

const ProcessorKind PROCESSORS[] = {
    {"Arm2", [] { return static_cast<Component*>(new Arm2); }, 26, ArmMode::SVC26},
    {"JITArm2", [] { return static_cast<Component*>(new JITArm2); }, 26, ArmMode::SVC26},
    {"Arm3", [] { return static_cast<Component*>(new Arm3); }, 26, ArmMode::SVC26},
    {"JITArm3", [] { return static_cast<Component*>(new JITArm3); }, 26, ArmMode::SVC26},
    {"Arm7", [] { return static_cast<Component*>(new Arm7); }, 32, ArmMode::SVC32},
    {"JITArm7", [] { return static_cast<Component*>(new JITArm7); }, 32, ArmMode::SVC32},
    {"StrongArm", [] { return static_cast<Component*>(new StrongArm); }, 32, ArmMode::SVC32},
    {"JITStrongArm", [] { return static_cast<Component*>(new JITStrongArm); }, 32, ArmMode::SVC32},
};

void RunProcessor(benchmark::State& bench, const ProcessorKind& kind, const std::string& program)
{
    g_jit_translate_at_first_visit = true;
    {
        SliceMachine m(kind.width);
        auto* processor = static_cast<ArmProcessor*>(kind.make());
        std::vector<Component*> parts;
        if (kind.width == 26)
            parts.push_back(new FlatMemc);
        parts.push_back(m.clock);
        parts.push_back(processor);
        m.Start(processor, parts);
        if (m.Load(program.c_str())) {
            ArmState& s = *processor->state;
            s.mode = kind.mode;
            ArmCache::SelectPrivilegedTables();
            s.regs[15] = 0;
            s.signals[ArmSignal::PIPELINE] = 1;
            m.Measure(bench, s, [processor] { processor->Run(); });
        } else {
            bench.SkipWithError("no guest program");
        }
    }
    g_jit_translate_at_first_visit = false;
}

// Every processor on the loops and the compute workloads (TransferLoop has halfword and
// signed transfers, which only the StrongARM has).
const bool s_processor_benchmarks = [] {
    const std::pair<const char*, std::string> programs[] = {
        {"CoreLoop", CORE_LOOP_BIN},
        {"WordTransferLoop", WORD_TRANSFER_LOOP_BIN},
        {"TransferLoop", TRANSFER_LOOP_BIN},
        {"Crc32", std::string(BENCH_PROGRAMS) + "/Crc32.bin"},
        {"Sort", std::string(BENCH_PROGRAMS) + "/Sort.bin"},
        {"Sieve", std::string(BENCH_PROGRAMS) + "/Sieve.bin"},
        {"MatrixMultiply", std::string(BENCH_PROGRAMS) + "/MatrixMultiply.bin"},
    };
    for (const auto& [program, path] : programs) {
        for (const ProcessorKind& kind : PROCESSORS) {
            if (std::string(program) == "TransferLoop" && std::string(kind.name).find("StrongArm") == std::string::npos)
                continue;
            benchmark::RegisterBenchmark(("Processor/" + std::string(kind.name) + "/" + program).c_str(),
                                         [&kind, path](benchmark::State& state) { RunProcessor(state, kind, path); });
        }
    }
    return true;
}();

} // namespace
