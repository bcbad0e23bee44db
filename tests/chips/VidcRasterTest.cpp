// The VIDC's raster clock, driven through its scheduler event with a renderer that logs
// every call: lines per frame, the frame wrap order, flyback and the vertical-sync
// interrupt, the adaptive line batch and the lateness carried forward.
#include <gtest/gtest.h>

#include <memory>

#include "VideoSoundMachine.h"
#include "chips/Vidc1.h"
#include "framework/WatchRegistry.h"

namespace {

constexpr uint32_t VIDC = VidcBase::WINDOW_BASE;

// A VIDC1 machine with the stand-in peers. Settings go in before Start.
struct RasterMachine {
    RasterMachine()
    {
        irq = m.Add(new TestInterrupts);
        ioc = m.Add(new TestIocControl);
        scheduler = m.Add(new TestScheduler);
        renderer = m.Add(new TestRenderer);
        vidc = m.Add(new Vidc1);
        ioc->line_of_call = [this] { return vidc->RasterLine(); };
    }
    void Set(const char* key, int32_t value) { m.settings.SetInt("Vidc1", key, value, 0); }
    // A VIDC1 timing register write: value t in data bits 14-23.
    void Timing(uint32_t reg, uint32_t t) { m.Write(VIDC, reg << 24 | t << 14); }
    // Runs events until the renderer has seen `lines` more lines; the delays returned.
    std::vector<uint32_t> RunLines(int lines, uint32_t lateness = 0)
    {
        std::vector<uint32_t> delays;
        const int target = renderer->Lines() + lines;
        while (renderer->Lines() < target)
            delays.push_back(scheduler->Fire(lateness));
        return delays;
    }
    // The lines of each whole frame in the log (between BEGIN markers).
    std::vector<std::vector<int32_t>> Frames() const
    {
        std::vector<std::vector<int32_t>> frames;
        bool open = false;
        for (int32_t e : renderer->log) {
            if (e == TestRenderer::BEGIN) {
                frames.emplace_back();
                open = true;
            } else if (e == TestRenderer::END) {
                open = false;
            } else if (e >= 0 && open) {
                frames.back().push_back(e);
            }
        }
        if (open)
            frames.pop_back();  // not finished
        return frames;
    }

    ChipMachine m;
    TestInterrupts* irq = nullptr;
    TestIocControl* ioc = nullptr;
    TestScheduler* scheduler = nullptr;
    TestRenderer* renderer = nullptr;
    Vidc1* vidc = nullptr;
};

TEST(VidcRaster, AfterResetFramesHaveFourHundredLinesAndFlybackStaysHigh)
{
    RasterMachine r;
    r.m.Start();
    EXPECT_EQ(r.scheduler->added, std::vector<uint32_t>{256});
    EXPECT_EQ(r.irq->claims, std::vector<uint32_t>{IrqLine::FLYBACK});
    EXPECT_EQ(r.vidc->LineTime(), 256u);
    EXPECT_EQ(r.vidc->LineBatch(), 2u);  // 2 x 200 idle ticks / 256 + 1

    const std::vector<uint32_t> delays = r.RunLines(1200);
    for (uint32_t d : delays)
        EXPECT_EQ(d, 512u);
    const auto frames = r.Frames();
    ASSERT_GE(frames.size(), 2u);
    for (const auto& frame : frames) {
        ASSERT_EQ(frame.size(), 400u);
        for (int32_t i = 0; i < 400; ++i)
            ASSERT_EQ(frame[i], i);
    }
    EXPECT_TRUE(r.ioc->calls.empty()) << "the flyback input never changes";
    EXPECT_EQ(r.irq->asserts[IrqLine::FLYBACK], 0u);
}

TEST(VidcRaster, DisplayLinesDriveFlybackAndRaiseTheInterruptOncePerFrame)
{
    RasterMachine r;
    r.m.Start();
    r.Timing(0xAC, 9);   // display first line 10
    r.Timing(0xB0, 19);  // display end line 20
    r.RunLines(3 * 400);
    // Low at line 10, high at line 20, every frame.
    ASSERT_EQ(r.ioc->calls.size(), 6u);
    for (size_t i = 0; i < r.ioc->calls.size(); ++i) {
        SCOPED_TRACE(i);
        const TestIocControl::Call& c = r.ioc->calls[i];
        EXPECT_EQ(c.mask, 0x80u);
        EXPECT_EQ(c.value, i % 2 == 0 ? 0u : 0x80u);
        EXPECT_EQ(c.line, i % 2 == 0 ? 10u : 20u);
    }
    EXPECT_EQ(r.irq->asserts[IrqLine::FLYBACK], 3u);
    EXPECT_EQ(r.ioc->control & 0x80, 0x80);
}

TEST(VidcRaster, FrameWrapClosesAndOpensTheFrameBeforeLineZero)
{
    RasterMachine r;
    r.m.Start();
    r.Timing(0xA0, 4);  // frame height 5; raster back to 0
    r.RunLines(14);
    const std::vector<int32_t> expected = {1, 2, 3, 4, 5, TestRenderer::END, TestRenderer::APPLY, TestRenderer::BEGIN,
                                           0, 1, 2, 3, 4, 5, TestRenderer::END, TestRenderer::APPLY,
                                           TestRenderer::BEGIN, 0, 1, 2};
    EXPECT_EQ(std::vector<int32_t>(r.renderer->log.begin(), r.renderer->log.begin() + expected.size()), expected);
}

TEST(VidcRaster, LineBatchBounds)
{
    struct Row {
        const char* what;
        int32_t min, max;
        uint32_t idle;
        int32_t frame_t;  // vertical cycle value, or -1 for the reset frame (400 lines)
        uint32_t batch;
    };
    const Row rows[] = {
        {"defaults", 0, 0x400, 200, -1, 2},
        {"idle host", 0, 0x400, 100000, -1, 399},  // 782 lines, cut to the frame height
        {"idle host, long frame", 0, 0x400, 1000000, 1023, 1024},
        {"idle host, small maximum", 0, 300, 100000, -1, 300},
        {"minimum above maximum", 10, 4, 200, -1, 10},
        {"minimum cut to the frame", 10, 4, 200, 4, 5},
        {"no maximum still moves", 0, 0, 200, -1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RasterMachine r;
        r.Set("MinLineBatch", row.min);
        r.Set("MaxLineBatch", row.max);
        r.scheduler->idle = row.idle;
        r.m.Start();
        if (row.frame_t >= 0)
            r.Timing(0xA0, static_cast<uint32_t>(row.frame_t));
        const uint32_t delay = r.scheduler->Fire();
        EXPECT_EQ(r.vidc->LineBatch(), row.batch);
        EXPECT_EQ(r.vidc->BatchTime(), row.batch * 256);
        EXPECT_EQ(delay, row.batch * 256);
        EXPECT_EQ(r.renderer->Lines(), static_cast<int>(row.batch));
    }
}

TEST(VidcRaster, LatenessIsCarriedForwardAndDroppedAtFlyback)
{
    RasterMachine r;
    r.m.Start();
    // Batch 2 lines of 256 ticks: batch time 512.
    struct Step {
        uint32_t lateness, delay, carried;
    };
    const Step steps[] = {
        {0, 512, 0}, {100, 412, 0},
        {1000, 256, 744},  // one line time; the rest is carried
        {0, 256, 488}, {0, 24, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.lateness);
        EXPECT_EQ(r.scheduler->Fire(s.lateness), s.delay);
        EXPECT_EQ(r.vidc->CarriedLateness(), s.carried);
    }

    // The start of flyback forgets the debt.
    RasterMachine f;
    f.m.Start();
    f.Timing(0xAC, 9);
    f.Timing(0xB0, 19);
    for (int i = 0; i < 8; ++i)
        f.scheduler->Fire();
    ASSERT_EQ(f.vidc->RasterLine(), 16u);
    EXPECT_EQ(f.scheduler->Fire(1000), 256u);  // lines 17, 18
    EXPECT_EQ(f.vidc->CarriedLateness(), 744u);
    EXPECT_EQ(f.scheduler->Fire(), 512u);  // lines 19, 20: flyback starts at 20
    EXPECT_EQ(f.vidc->CarriedLateness(), 0u);
}

TEST(VidcRaster, TotalRegisterWritesRestartTheRaster)
{
    RasterMachine r;
    r.m.Start();
    r.RunLines(7);
    ASSERT_NE(r.vidc->RasterLine(), 0u);
    r.Timing(0x80, 200);
    EXPECT_EQ(r.vidc->RasterLine(), 0u);
    r.RunLines(3);
    r.Timing(0xA0, 300);
    EXPECT_EQ(r.vidc->RasterLine(), 0u);
    r.renderer->log.clear();
    r.scheduler->Fire();
    EXPECT_EQ(r.renderer->log.front(), 1) << "the next line processed is line 1";
}

TEST(VidcRaster, BatchWatchIsRegistered)
{
    WatchRegistry registry;
    WatchRegistry::SetInstance(&registry);
    {
        RasterMachine r;
        r.m.Start();
        WatchEntry* entry = registry.FindEntry("Vidc1:vidcbatch");
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->FormatValue(), "2");
        registry.Finalise();
    }
    WatchRegistry::SetInstance(nullptr);
}

TEST(VidcRaster, DisconnectStopsTheRasterAndReleasesTheLine)
{
    RasterMachine r;
    r.m.Start();
    r.m.StopTo(test_machine::Step::Initialised);
    EXPECT_EQ(r.scheduler->event, nullptr);
    EXPECT_EQ(r.irq->releases, std::vector<uint32_t>{IrqLine::FLYBACK});
    // The window is unmapped: a write no longer reaches the chip.
    r.vidc->VidcInterface()->any_changed = 0;
    r.m.Write(VIDC, 0x40000FFF);
    EXPECT_EQ(r.vidc->VidcInterface()->any_changed, 0u);
}

TEST(VidcRaster, FullEventPoolLeavesTheRasterStanding)
{
    RasterMachine r;
    r.scheduler->pool_full = true;
    r.m.Start();
    EXPECT_EQ(r.scheduler->event, nullptr);
    EXPECT_EQ(r.m.console.All().find("Failed\n"), std::string::npos) << r.m.console.All();
}

} // namespace
