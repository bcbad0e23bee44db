// The video memory watcher and the renderer base against the real bus, RAM and the
// StrongARM's software TLB: guest stores go through WriteGuestWord, so the write trap is
// exercised exactly as a running core meets it. The raster is driven by hand through the
// "Renderer" record, in the VIDC's order, from a "Vidc" record the test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "../framework/FakeHostTime.h"
#include "VideoSoundMachine.h"
#include "arm/ArmCache.h"
#include "arm/StrongArm.h"
#include "framework/SystemClock.h"
#include "tools/riscpc/FrameRecorder.h"

namespace {

// "Vidc": a record whose fields the test sets.
class TestVidc : public Component {
public:
    TestVidc()
    {
        record = {};
        record.head = {sizeof record, "Vidc", this};
        record.bits_per_pixel = 8;
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    VidcRecord record;
};

// The system clock the StrongARM needs, on a host clock that stands still.
void AddClock(ChipMachine& m, FakeHostTime& fake)
{
    m.settings.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
    m.settings.SetInt("SystemClock", "ProcessorSpeed", 2000000, 0);
    m.Add(new SystemClock(&fake));
}

constexpr uint32_t SCREEN = 0x2000000;
constexpr uint32_t LINE_BYTES = 1024;  // 1024 pixels at 8 bits: four lines a page
constexpr uint32_t LINES = 64;         // display lines 0-63: sixteen pages
constexpr uint32_t FRAME_LINES = 100;

class RendererTest : public testing::Test {
protected:
    RendererTest()
    {
        AddClock(m, fake);
        arm = m.Add(new StrongArm);
        vidc = m.Add(new TestVidc);
        r = m.Add(new FrameRecorder);
        m.Start();
        EXPECT_EQ(m.console.All().find("Failed"), std::string::npos) << m.console.All();
        record = r->RendererInterface();
        VidcRecord& v = vidc->record;
        v.frame_width = 1200;
        v.frame_height = FRAME_LINES - 1;
        v.display_start = 100;
        v.display_end = 100 + LINE_BYTES;
        v.display_first_line = 0;
        v.display_end_line = LINES;
        v.border_start = 0;
        v.border_end = 1200;
        v.border_first_line = 0;
        v.border_end_line = LINES;
        v.bits_per_pixel = 8;
        v.any_changed = v.frame_size_changed = v.windows_changed = v.depth_changed = 1;
        record->SetVideoDmaEnable(record, 1);
    }

    void Screen(uint32_t start, uint32_t end, uint32_t init)
    {
        record->SetVideoStart(record, start);
        record->SetVideoEnd(record, end);
        record->SetVideoInit(record, init);
    }

    // One frame as the VIDC runs it; `during(line)` runs before each line is rendered.
    std::string Frame(const std::function<void(uint32_t)>& during = nullptr)
    {
        record->ApplyVidcChanges(record);
        record->BeginFrame(record);
        for (uint32_t line = 0; line < FRAME_LINES; ++line) {
            if (during)
                during(line);
            record->RenderLine(record, line);
        }
        const size_t before = r->frames.size();
        record->EndFrame(record);
        return r->frames.size() > before ? r->frames.back() : "(skipped)";
    }

    // A guest store through the software TLB, as a core makes it.
    void Store(uint32_t address, uint32_t value)
    {
        ASSERT_TRUE(WriteGuestWord(arm->Cache(), address, value));
    }

    static std::string Lines(char c, uint32_t n) { return std::string(n, c); }

    FakeHostTime fake;
    ChipMachine m;
    StrongArm* arm = nullptr;
    TestVidc* vidc = nullptr;
    FrameRecorder* r = nullptr;
    RendererRecord* record = nullptr;
};

} // namespace

TEST(VideoMemoryWatcher, WatchMapsAnOverlayPerPageAndUnmapsThemAll)
{
    ChipMachine m;
    auto* w = m.Add(new VideoMemoryWatcher);
    m.Start();
    w->Watch(0x2000, 0x204F);
    EXPECT_EQ(w->PageCount(), 80u);
    for (uint32_t i = 0; i < 80; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(m.bus->Head(0x2000 + i), m.ram->Device());
        EXPECT_EQ(m.bus->Head(0x2000 + i)->next, m.ram->Device());
        EXPECT_EQ(w->IsWritten(i), 1u);
        EXPECT_EQ(w->IsDirty(i), 1u);
    }
    EXPECT_EQ(m.bus->Head(0x2050), m.ram->Device());
    // A watched page reads and writes as before.
    m.Write(0x2003010, 0xCAFEF00D);
    EXPECT_EQ(m.Master()->RawReadWord(m.Master(), 0x2003, 0x10), 0xCAFEF00Du);

    w->Watch(5, 4);
    EXPECT_EQ(w->PageCount(), 0u);
    for (uint32_t i = 0; i < 80; ++i)
        EXPECT_EQ(m.bus->Head(0x2000 + i), m.ram->Device());
    // More than 4096 pages are not watched either.
    w->Watch(0x2000, 0x2000 + 4096);
    EXPECT_EQ(w->PageCount(), 0u);
    EXPECT_EQ(m.bus->Head(0x2000), m.ram->Device());
    EXPECT_EQ(w->IsDirty(4096), 0u);
    w->ClearDirty(4096);
    w->Collect(4096);
}

TEST(VideoMemoryWatcher, CollectRearmsTheTrapThroughTheSoftwareTlb)
{
    FakeHostTime fake;
    ChipMachine m;
    AddClock(m, fake);
    auto* arm = m.Add(new StrongArm);
    auto* w = m.Add(new VideoMemoryWatcher);
    m.Start();
    w->Watch(0x2000, 0x204F);
    const uint32_t page = 0x2003;
    const uint32_t address = (page << 12) + 0x20;

    w->Collect(4);
    w->Collect(3);
    EXPECT_EQ(w->IsWritten(3), 0u);
    EXPECT_EQ(w->IsDirty(3), 1u);  // the first Watch marked it
    w->ClearDirty(3);
    ASSERT_TRUE(WriteGuestWord(arm->Cache(), address, 0x11111111));
    EXPECT_EQ(w->IsWritten(3), 1u);
    // The store left the page's direct pointer in the TLB: later stores bypass the trap.
    EXPECT_GT(WritePageTable()[page], PAGE_HOST_LIMIT);
    ASSERT_TRUE(WriteGuestWord(arm->Cache(), address + 4, 0x22222222));
    uint32_t value = 0;
    ASSERT_TRUE(ReadGuestWord(arm->Cache(), address, value));
    EXPECT_EQ(value, 0x11111111u);
    ASSERT_TRUE(ReadGuestWord(arm->Cache(), address + 4, value));
    EXPECT_EQ(value, 0x22222222u);

    // Collect latches the page dirty and drops the cached pointer, so the next store is
    // seen again.
    w->Collect(3);
    EXPECT_EQ(w->IsDirty(3), 1u);
    EXPECT_EQ(w->IsWritten(3), 0u);
    EXPECT_LE(WritePageTable()[page], PAGE_HOST_LIMIT);
    ASSERT_TRUE(WriteGuestWord(arm->Cache(), address, 0x33333333));
    EXPECT_EQ(w->IsWritten(3), 1u);
    EXPECT_EQ(w->IsWritten(4), 0u);
}

TEST(VideoMemoryWatcher, CursorPage)
{
    ChipMachine m;
    auto* w = m.Add(new VideoMemoryWatcher);
    m.Start();
    w->SetCursorPage(0x2080);
    EXPECT_EQ(w->IsCursorDirty(), 1u);
    EXPECT_NE(m.bus->Head(0x2080), m.ram->Device());
    w->CollectCursor();
    w->ClearCursorDirty();
    w->SetCursorPage(0x2080);  // the same page: nothing changes
    EXPECT_EQ(w->IsCursorDirty(), 0u);
    m.Write(0x2080004, 1);
    EXPECT_EQ(w->IsCursorWritten(), 1u);
    w->CollectCursor();
    EXPECT_EQ(w->IsCursorDirty(), 1u);
    w->ClearCursorDirty();
    w->SetCursorPage(0x2081);
    EXPECT_EQ(w->IsCursorDirty(), 1u);
    EXPECT_EQ(m.bus->Head(0x2080), m.ram->Device());
    // A cursor page inside the screen: a write marks the screen page only.
    w->Watch(0x2081, 0x2081);
    w->Collect(0);
    w->CollectCursor();
    m.Write(0x2081000, 1);
    EXPECT_EQ(w->IsWritten(0), 1u);
    EXPECT_EQ(w->IsCursorWritten(), 0u);
}

TEST_F(RendererTest, UnchangedLinesAreSkippedAndWritesAheadAndBehindTheRaster)
{
    Screen(SCREEN, SCREEN + LINES * LINE_BYTES, SCREEN);
    EXPECT_EQ(r->BytesPerLine(), 0u);  // until the frame wrap takes the windows
    // Reset and the new screen draw everything; the watcher's first marks draw it once
    // more; then nothing changes and every line is skipped.
    EXPECT_EQ(Frame(), Lines('D', LINES));
    EXPECT_EQ(r->BytesPerLine(), LINE_BYTES);
    EXPECT_EQ(Frame(), Lines('D', LINES));
    EXPECT_EQ(Frame(), Lines('S', LINES));
    EXPECT_EQ(Frame(), Lines('S', LINES));

    // While line 20 is being drawn the guest writes line 41 (page 10, ahead of the
    // raster) and line 9 (page 2, behind it).
    const std::string frame = Frame([&](uint32_t line) {
        if (line == 20) {
            Store(SCREEN + 41 * LINE_BYTES, 0xA1A1A1A1);
            Store(SCREEN + 9 * LINE_BYTES + 8, 0x99999999);
        }
    });
    EXPECT_EQ(frame, Lines('S', 40) + Lines('D', 4) + Lines('S', 20));
    EXPECT_EQ(r->frame_words.back()[1], 0xA1A1A1A1u);  // line 41 as the guest wrote it
    EXPECT_EQ(Frame(), Lines('S', 8) + Lines('D', 4) + Lines('S', 52));
    EXPECT_EQ(Frame(), Lines('S', LINES));

    // Two stores into one page in one frame: drawn once, with both.
    Store(SCREEN + 60 * LINE_BYTES, 1);
    Store(SCREEN + 61 * LINE_BYTES, 2);
    EXPECT_EQ(Frame(), Lines('S', 60) + Lines('D', 4));
    EXPECT_EQ(r->frame_words.back()[0], 1u);
    EXPECT_EQ(r->frame_words.back()[1], 2u);
}

TEST_F(RendererTest, FrameSkipTwoDrawsOneFrameInThree)
{
    Screen(SCREEN, SCREEN + LINES * LINE_BYTES, SCREEN);
    r->SetFrameSkip(2);
    std::vector<std::string> seen;
    for (int i = 0; i < 7; ++i)
        seen.push_back(Frame() == "(skipped)" ? "skip" : "draw");
    EXPECT_EQ(seen, (std::vector<std::string>{"draw", "skip", "skip", "draw", "skip", "skip", "draw"}));
    // Skipped frames call no hook at all.
    EXPECT_EQ(r->begin_hooks, 3);
}

TEST_F(RendererTest, HostNotReadyDropsTheFrameAndTriesTheNext)
{
    Screen(SCREEN, SCREEN + LINES * LINE_BYTES, SCREEN);
    r->ready = 0;
    EXPECT_EQ(Frame(), "(skipped)");
    EXPECT_EQ(Frame(), "(skipped)");
    EXPECT_EQ(r->begin_hooks, 2);
    r->ready = 1;
    EXPECT_EQ(Frame(), Lines('D', LINES));
}

TEST_F(RendererTest, PaletteWriteMidFrameRedrawsTheRestAndTheNextFrame)
{
    Screen(SCREEN, SCREEN + LINES * LINE_BYTES, SCREEN);
    Frame();
    Frame();
    ASSERT_EQ(Frame(), Lines('S', LINES));
    const std::string frame = Frame([&](uint32_t line) {
        if (line == 30) {
            vidc->record.palette_changed = 1;
            vidc->record.any_changed = 1;
        }
    });
    EXPECT_EQ(frame, Lines('S', 30) + Lines('D', 34));
    EXPECT_EQ(Frame(), Lines('D', LINES));
    EXPECT_NE(r->updates.back() & VidcChangeFlags::Palette, 0u);
    EXPECT_EQ(Frame(), Lines('S', LINES));
}

TEST_F(RendererTest, UpdateLeftoversAreOfferedAgain)
{
    Screen(SCREEN, SCREEN + LINES * LINE_BYTES, SCREEN);
    Frame();
    r->updates.clear();
    // The host cannot take the palette yet.
    r->keep = VidcChangeFlags::Palette;
    Frame([&](uint32_t line) {
        if (line == 10) {
            vidc->record.palette_changed = 1;
            vidc->record.any_changed = 1;
        }
    });  // the palette is seen by the lines; Update gets it at the next wraps
    EXPECT_TRUE(r->updates.empty());
    Frame();
    Frame();
    ASSERT_EQ(r->updates.size(), 2u);
    EXPECT_EQ(r->updates[0], VidcChangeFlags::Palette);
    EXPECT_EQ(r->updates[1], VidcChangeFlags::Palette);
    EXPECT_EQ(vidc->record.any_changed, 1u);
    // New changes join the leftover, and once handled nothing more is offered.
    r->keep = 0;
    vidc->record.border_colour_changed = 1;
    Frame();
    EXPECT_EQ(r->updates.back(), VidcChangeFlags::Palette | VidcChangeFlags::BorderColour);
    const size_t offered = r->updates.size();
    Frame();
    EXPECT_EQ(r->updates.size(), offered);
}

TEST_F(RendererTest, ForceRedrawFromAnotherThread)
{
    Screen(SCREEN, SCREEN + LINES * LINE_BYTES, SCREEN);
    Frame();
    Frame();
    ASSERT_EQ(Frame(), Lines('S', LINES));
    std::thread ui([&] { r->ForceRedraw(); });
    ui.join();
    EXPECT_EQ(Frame(), Lines('D', LINES));
    EXPECT_EQ(r->updates.back(), VidcChangeFlags::FrameSize);
    EXPECT_EQ(Frame(), Lines('S', LINES));
}

TEST_F(RendererTest, RegistersAndPointers)
{
    Screen(SCREEN, SCREEN + LINES * LINE_BYTES, SCREEN);
    uint8_t* host = m.Host(SCREEN);
    EXPECT_EQ(Renderer::VideoStartPointer, host);
    EXPECT_EQ(Renderer::VideoEndPointer, host + LINES * LINE_BYTES);
    record->SetVideoCurrent(record, SCREEN + 0x1400);
    EXPECT_EQ(record->GetVideoCurrent(record), SCREEN + 0x1400);
    // Outside the screen the current pointer is held at its edges.
    record->SetVideoCurrent(record, SCREEN + 0x20000);
    EXPECT_EQ(Renderer::VideoCurrentPointer, Renderer::VideoEndPointer);
    // Setting the frame start to the same address again changes nothing.
    Frame();
    Frame();
    record->SetVideoInit(record, SCREEN);
    EXPECT_EQ(Frame(), Lines('S', LINES));
    // A frame start outside the screen draws every line of every frame.
    record->SetVideoInit(record, SCREEN + 0x40000);
    EXPECT_EQ(Frame(), Lines('D', LINES));
    EXPECT_EQ(Frame(), Lines('D', LINES));
    // The cursor.
    record->SetCursorInit(record, SCREEN + 0x80010);
    EXPECT_EQ(Renderer::CursorInitPointer, m.Host(SCREEN + 0x80010));
    record->SetCursorCurrent(record, SCREEN + 0x80110);
    EXPECT_EQ(record->GetCursorCurrent(record), SCREEN + 0x80110u);
    // The end register takes the address past the screen: the last byte's page.
    record->SetVideoEnd(record, SCREEN + 0x1000);
    EXPECT_EQ(r->Watcher()->LastPage(), (SCREEN >> 12));
    EXPECT_EQ(Renderer::VideoEndPointer, host + 0x1000);
}

TEST_F(RendererTest, ScreenOutsideOneHostBlockIsNotRead)
{
    struct Case {
        const char* what;
        uint32_t start, end;
    };
    const Case cases[] = {
        {"runs past the RAM", SCREEN + 0xFF000, SCREEN + 0x101000},
        {"no memory at all", 0x1000000, 0x1010000},
        {"end before start", SCREEN + 0x2000, SCREEN + 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen(c.start, c.end, c.start);
        EXPECT_EQ(r->ScreenBacked(), 0u);
        EXPECT_EQ(Renderer::VideoStartPointer, nullptr);
        EXPECT_EQ(Renderer::VideoCurrentPointer, nullptr);
        EXPECT_EQ(record->GetVideoCurrent(record), 0u);
        r->lines_with_data = 0;
        EXPECT_EQ(Frame(), Lines('D', LINES));  // drawn whole, but from nothing
        EXPECT_EQ(r->lines_with_data, 0u);
    }
}

TEST_F(RendererTest, LinesWrapAtTheEndOfTheScreen)
{
    // 2.5 lines of screen: the third line continues at the start.
    for (uint32_t i = 0; i < 640; ++i)
        m.Write(SCREEN + 4 * i, i);
    Screen(SCREEN, SCREEN + 2560, SCREEN);
    Frame();
    const std::vector<uint32_t>& words = r->frame_words.back();
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 256u);
    EXPECT_EQ(words[2], 512u);
    EXPECT_EQ(words[3], 128u);  // (3 x 1024) mod 2560 bytes: word 128
    // The wrapped line is gathered whole: its last word is the screen's word 127.
    record->BeginFrame(record);
    Renderer::VideoCurrentPointer = Renderer::VideoStartPointer + 2048;
    const uint8_t* line = r->DisplayLineData();
    ASSERT_NE(line, nullptr);
    uint32_t first = 0, last = 0;
    std::memcpy(&first, line, 4);
    std::memcpy(&last, line + LINE_BYTES - 4, 4);
    EXPECT_EQ(first, 512u);
    EXPECT_EQ(last, 127u);
}

TEST_F(RendererTest, CursorDataStaysInsideItsHostBlock)
{
    // Cursor data 16 bytes before the end of the RAM: nothing past it is handed out.
    record->SetCursorInit(record, SCREEN + 0xFFFF0);
    record->BeginFrame(record);
    EXPECT_EQ(r->CursorData(16), m.Host(SCREEN + 0xFFFF0));
    EXPECT_EQ(r->CursorData(17), nullptr);
    r->AdvanceCursor(8);
    EXPECT_EQ(r->CursorData(8), m.Host(SCREEN + 0xFFFF8));
    EXPECT_EQ(r->CursorData(9), nullptr);
    r->AdvanceCursor(100);  // held at the end of the block
    EXPECT_EQ(record->GetCursorCurrent(record), SCREEN + 0x100000);
    EXPECT_EQ(r->CursorData(1), nullptr);
    // Data across pages of one block is handed out whole.
    record->SetCursorInit(record, SCREEN + 0x1FF0);
    record->BeginFrame(record);
    EXPECT_EQ(r->CursorData(0x100), m.Host(SCREEN + 0x1FF0));
    // No memory at the cursor address: no data.
    record->SetCursorInit(record, 0x1000000);
    record->BeginFrame(record);
    EXPECT_EQ(r->CursorData(1), nullptr);
    EXPECT_EQ(record->GetCursorCurrent(record), 0u);
}
