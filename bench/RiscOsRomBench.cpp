// The real RISC OS ROM on the Risc PC model (the same machine as the chip tests'
// RiscOsRom test: StrongARM interpreter, IOMD, VIDC20 with the recording renderer, on
// instruction time), run for a fixed number of instructions per iteration. Reports
// guest instructions and emulated video frames per host second. Skips when the image
// is absent.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "tools/riscpc/RiscPcMachine.h"

namespace {

const bool s_classes_made = (RiscPcMachine::MakeClasses(), true);

void RiscOsRom(benchmark::State& state)
{
    const std::string image = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";
    if (!s_classes_made || !std::filesystem::exists(image)) {
        state.SkipWithError((image + " is absent").c_str());
        return;
    }
    RiscPcMachine pc;
    const std::string failure = pc.Build(image, ROMCONV);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    uint64_t instructions = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        const uint64_t before = pc.time.executed;
        const size_t frames_before = pc.renderer->frames.size();
        pc.Run(static_cast<uint64_t>(state.range(0)));
        instructions += pc.time.executed - before;
        frames += pc.renderer->frames.size() - frames_before;
    }
    state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

} // namespace

// The first 20 million instructions take the ROM through its start-up; later ones run
// its idle and error paths with the screen unchanged.
BENCHMARK(RiscOsRom)->Arg(20000000)->Unit(benchmark::kMillisecond);
