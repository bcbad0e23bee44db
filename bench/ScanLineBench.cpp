// Converted lines per second of the display's line converters, per depth class (palette
// 1-8 bpp, 16 bpp with the large table and with the small ones, 32 bpp) onto a 32-bit
// host, at 1:1 and doubled, with the border runs on. A line is 640 guest pixels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "winUI/ScanLineConverters.h"

namespace {

void ConvertLines(benchmark::State& state)
{
    const uint32_t bpp = static_cast<uint32_t>(state.range(0));
    const uint32_t large16 = static_cast<uint32_t>(state.range(1));
    const uint32_t scale = static_cast<uint32_t>(state.range(2));
    const uint32_t width = 640, lines = 256;
    ScanLineConverters s;
    s.SetScales(scale, scale);
    s.ReadPixelFormat(32, 0xFF0000, 0x00FF00, 0x0000FF);
    s.SetGuestDepth(bpp);
    s.SetLarge16bitPalette(large16);
    s.SetPixelDepth(1, 0);
    std::mt19937 random(1);
    uint32_t palette[256];
    for (uint32_t& colour : palette)
        colour = random() & 0xFFFFFF;
    s.BuildPalette(palette);
    s.SetBorderColour(0x123456);
    const uint32_t line_length = width * bpp / 8;
    std::vector<uint8_t> video(line_length * lines);
    for (uint8_t& byte : video)
        byte = static_cast<uint8_t>(random());
    const int32_t pitch = static_cast<int32_t>((width + 16) * 4 * scale);
    std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * lines * scale);
    ScanLineConverters::LineContext& line = s.Line();
    line.pitch = pitch;
    line.line_length = line_length;
    line.border_start = 0;
    line.display_start = 8;
    line.display_end = 8 + width;
    line.border_end = 16 + width;
    line.window_start = video.data();
    line.window_end = video.data() + video.size();
    for (auto _ : state) {
        line.row = buffer.data();
        line.current = video.data();
        for (uint32_t i = 0; i < lines; ++i)
            s.ConvertLine();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * lines,
                                                   benchmark::Counter::kIsRate);
}

}  // namespace

// bpp, large 16-bit table, scale.
BENCHMARK(ConvertLines)
    ->ArgNames({"bpp", "large16", "scale"})
    ->Args({1, 1, 1})
    ->Args({4, 1, 1})
    ->Args({8, 1, 1})
    ->Args({8, 1, 2})
    ->Args({16, 1, 1})
    ->Args({16, 0, 1})
    ->Args({16, 1, 2})
    ->Args({32, 1, 1})
    ->Args({32, 1, 2});
