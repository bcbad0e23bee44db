// The display renderer in a machine with a real VIDC20 over RAM: the VIDC's raster
// drives the renderer base, which drives the host renderer's frame flow. The screen and
// cursor DMA registers are set through the "Renderer" record as the IOMD sets them.
// Frames, skips, size changes served by a blocking call from the emulation thread, Stop
// mid-frame, the properties, triple buffering, paints while frames are drawn, full
// screen, and the view's picture against the reference conversion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "../chips/ArmChipMachine.h"
#include "../chips/VideoSoundMachine.h"
#include "../framework/BusHarness.h"
#include "chips/Iomd.h"
#include "chips/Vidc20.h"
#include "platform/MessageBox.h"
#include "tools/riscpc/RiscPcMachine.h"
#include "tools/support/Liveness.h"
#include "winUI/DirectDrawRenderer.h"
#include "winUI/StatusBar.h"
#include "winUI/UiCalls.h"
#include "winUI/ViewFlags.h"

namespace {

constexpr uint32_t VIDC = VidcBase::WINDOW_BASE;
constexpr uint32_t SCREEN = ChipMachine::RAM_BASE;
constexpr uint32_t CURSOR = ChipMachine::RAM_BASE + 0x80000;

// A view of the test's own class: it notes the messages the host components send it
// and, like the emulator's view, answers a surface message by rebuilding the renderer's
// surfaces when the renderer is the one it holds.
class MessageView : public QWidget, public HostView {
public:
    struct Message {
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
        bool operator==(const Message&) const = default;
        friend void PrintTo(const Message& m, std::ostream* out)
        {
            *out << "{0x" << std::hex << m.message << ", " << std::dec << m.wparam << ", " << (m.lparam & 0xFFFF)
                 << " | " << (m.lparam >> 16) << " << 16}";
        }
    };
    intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override
    {
        messages.push_back({message, wparam, lparam});
        if (message == ViewMessage::SurfacesChanged && renderer != nullptr)
            renderer->Reconfigure();
        return 0;
    }
    HostRenderer* Renderer() const override { return renderer; }

    HostRenderer* renderer = nullptr;
    std::vector<Message> messages;
};

// "WinUI" with a main window and a view inside it.
class TestWinUI : public Component {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<TestWinUI>, "TestWinUI");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }

    TestWinUI()
    {
        frame = std::make_unique<QMainWindow>();
        view = new MessageView;
        view->setAttribute(Qt::WA_OpaquePaintEvent);
        frame->setCentralWidget(view);
        record = {};
        record.head = {sizeof record, "WinUI", this};
        record.FrameWindow = [](WinUIRecord* r) -> QWidget* { return Self(r)->frame.get(); };
        record.ViewWindow = [](WinUIRecord* r) -> QWidget* { return Self(r)->view; };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    std::unique_ptr<QMainWindow> frame;
    MessageView* view;
    WinUIRecord record;

private:
    static TestWinUI* Self(WinUIRecord* r) { return static_cast<TestWinUI*>(r->head.owner); }
};

// Horizontal values as the VIDC20 takes them: the register value is the position less
// the chip's offset.
struct Mode {
    uint32_t width, height, bpp;
    uint32_t border_start() const { return 24; }
    uint32_t display_start() const { return 32; }
    uint32_t display_end() const { return display_start() + width; }
    uint32_t border_end() const { return display_end() + 8; }
    uint32_t frame_width() const { return border_end() + 16; }
    uint32_t border_first_line() const { return 4; }
    uint32_t display_first_line() const { return 8; }
    uint32_t display_end_line() const { return display_first_line() + height; }
    uint32_t border_end_line() const { return display_end_line() + 4; }
    uint32_t frame_lines() const { return border_end_line() + 8; }
    uint32_t line_bytes() const { return width * bpp / 8; }
};

struct VideoRig {
    VideoRig()
    {
        irq = m.Add(new TestInterrupts);
        ioc = m.Add(new TestIocControl);
        scheduler = m.Add(new TestScheduler);
        winui = m.Add(new TestWinUI);
        renderer = m.Add(new DirectDrawRenderer);
        vidc = m.Add(new Vidc20);
    }
    ~VideoRig() { Write(0xD0000000); }

    void Start(const Mode& mode)
    {
        winui->frame->resize(800, 700);
        winui->frame->show();
        m.settings.SetInt("Vidc20", "MaxLineBatch", 1, 0);
        m.Start();
        Write(0xD0000000);  // synthesiser V = R = 1
        SetMode(mode);
        RendererRecord* r = renderer->RendererInterface();
        r->SetVideoStart(r, SCREEN);
        r->SetVideoEnd(r, SCREEN + 0x40000);
        r->SetVideoInit(r, SCREEN);
        r->SetCursorInit(r, CURSOR);
        r->SetVideoDmaEnable(r, 1);
    }
    void Write(uint32_t value) { m.Write(VIDC, value); }
    void SetMode(const Mode& mode)
    {
        this->mode = mode;
        Write(0x80000000 | (mode.frame_width() - 8));
        Write(0x82000000 | (mode.border_start() - 12));
        Write(0x83000000 | (mode.display_start() - 18));
        Write(0x84000000 | (mode.display_end() - 18));
        Write(0x85000000 | (mode.border_end() - 12));
        Write(0x90000000 | (mode.frame_lines() - 2));
        Write(0x92000000 | (mode.border_first_line() - 1));
        Write(0x93000000 | (mode.display_first_line() - 1));
        Write(0x94000000 | (mode.display_end_line() - 1));
        Write(0x95000000 | (mode.border_end_line() - 1));
        const uint32_t code = mode.bpp == 1 ? 0 : mode.bpp == 2 ? 1 : mode.bpp == 4 ? 2 : mode.bpp == 8 ? 3
                              : mode.bpp == 16 ? 4 : 6;
        Write(0xE0000000 | code << 5);
    }
    // Palette entry i = a colour that differs in every channel; border and pointer colours.
    void SetColours()
    {
        Write(0x10000000);
        for (uint32_t i = 0; i < 256; ++i)
            Write(Palette(i));
        Write(0x40000000 | BORDER);
        Write(0x50000000 | 0x0000FF);
        Write(0x60000000 | 0x00FF00);
        Write(0x70000000 | 0xFF0000);
    }
    static uint32_t Palette(uint32_t i) { return (i * 0x10305) & 0xFFFFFF; }
    // The pointer at (x, line), 8 rows: a diagonal of colours 1-3.
    void SetPointer(uint32_t x, uint32_t line)
    {
        Write(0x86000000 | (x - 17));
        Write(0x96000000 | (line - 1));
        Write(0x97000000 | (line - 1 + 8));
        uint8_t* data = m.Host(CURSOR);
        std::memset(data, 0, 64);
        for (uint32_t row = 0; row < 8; ++row) {
            uint32_t word = (1u + row % 3) << (2 * row);
            std::memcpy(data + row * 8, &word, 4);
        }
    }
    // One raster line per event: the tests step line by line.
    void Fire()
    {
        const uint32_t before = vidc->RasterLine();
        scheduler->Fire();
        if (vidc->RasterLine() < before)
            ++wraps;
    }
    // Runs the raster until `frames` more frame wraps have passed.
    void RunFrames(uint32_t frames)
    {
        const uint32_t target = wraps + frames;
        while (wraps < target)
            Fire();
        QCoreApplication::processEvents();
    }
    // Sets the mode and runs `frames` frames on an emulation thread while the
    // user-interface thread waits, serving the renderer's blocking calls meanwhile.
    void SetModeOnEmulationThread(const Mode& next, uint32_t frames)
    {
        std::atomic<bool> done{false};
        std::thread emulation([&] {
            SetMode(next);
            RunFrames(frames);
            done = true;
            UiCalls::Instance().Wake();
        });
        UiCalls::Instance().WaitUntil([&] { return done.load(); });
        emulation.join();
    }
    void RunLines(uint32_t lines)
    {
        for (uint32_t i = 0; i < lines; ++i)
            Fire();
        QCoreApplication::processEvents();
    }
    // Runs to the start of the next frame (just after the wrap).
    void RunToFrameStart() { RunFrames(1); }

    static constexpr uint32_t BORDER = 0x204080;
    ChipMachine m;
    TestInterrupts* irq;
    TestIocControl* ioc;
    TestScheduler* scheduler;
    TestWinUI* winui;
    DirectDrawRenderer* renderer;
    Vidc20* vidc;
    Mode mode{};
    uint32_t wraps = 0;
};

QColor ColourOf(uint32_t vidc_colour)
{
    return QColor(vidc_colour & 0xFF, (vidc_colour >> 8) & 0xFF, (vidc_colour >> 16) & 0xFF);
}

// The guest pixel value at (x, y) of an 8 or 16 bpp screen at SCREEN.
uint32_t GuestPixel(VideoRig& d, uint32_t x, uint32_t y)
{
    const uint8_t* line = d.m.Host(SCREEN) + y * d.mode.line_bytes();
    if (d.mode.bpp == 8)
        return line[x];
    return line[2 * x] | line[2 * x + 1] << 8;
}

// The reference colour of a guest pixel value (8 bpp through the palette; 16 bpp red from
// bits 0-7, green 4-11, blue 8-15, each through the palette).
QColor Reference(uint32_t bpp, uint32_t value)
{
    if (bpp == 8)
        return ColourOf(VideoRig::Palette(value));
    const uint32_t red = VideoRig::Palette(value & 255) & 0xFF;
    const uint32_t green = (VideoRig::Palette((value >> 4) & 255) >> 8) & 0xFF;
    const uint32_t blue = (VideoRig::Palette((value >> 8) & 255) >> 16) & 0xFF;
    return QColor(red, green, blue);
}

void FillScreen(VideoRig& d)
{
    uint8_t* screen = d.m.Host(SCREEN);
    for (uint32_t i = 0; i < d.mode.line_bytes() * d.mode.height; ++i)
        screen[i] = static_cast<uint8_t>(i * 7 + i / 97);
}

// The picture the renderer should have made, built pixel by pixel: display, border and
// pointer, at the renderer's scales, in back-buffer coordinates.
QImage ReferencePicture(VideoRig& d, const QImage& like)
{
    const DisplayGeometry g = d.renderer->Geometry();
    QImage expected(like.size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    const Mode& m = d.mode;
    for (uint32_t line = m.border_first_line(); line < m.border_end_line(); ++line)
        for (uint32_t x = m.border_start(); x < m.border_end(); ++x) {
            QColor c = ColourOf(VideoRig::BORDER);
            if (line >= m.display_first_line() && line < m.display_end_line() && x >= m.display_start() &&
                x < m.display_end())
                c = Reference(m.bpp, GuestPixel(d, x - m.display_start(), line - m.display_first_line()));
            for (uint32_t k = 0; k < g.h_scale; ++k)
                for (uint32_t j = 0; j < g.v_scale; ++j)
                    expected.setPixelColor(x * g.h_scale + k, line * g.v_scale + j, c);
        }
    // The pointer: 8 rows, pixel `row` of row `row` in colour 1 + row % 3.
    const QColor pointer[3] = {ColourOf(0x0000FF), ColourOf(0x00FF00), ColourOf(0xFF0000)};
    const uint32_t px = d.renderer->CursorX(), py = d.renderer->CursorFirstLine();
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t k = 0; k < g.h_scale; ++k)
            for (uint32_t j = 0; j < g.v_scale; ++j)
                expected.setPixelColor((px + row) * g.h_scale + k, (py + row) * g.v_scale + j, pointer[row % 3]);
    return expected;
}

// The pictures of one test, as PNG files in a temporary folder of the test's own (two
// runs at once never share one). The folder is kept, and its path printed, only when the
// test has failed.
class Pictures {
public:
    Pictures() = default;
    ~Pictures()
    {
        if (::testing::Test::HasFailure() && m_saved) {
            m_folder.Keep();
            std::printf("the test's pictures are kept in %s\n", m_folder.Path().c_str());
        }
    }
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // Writes the image as <name>.png; its path.
    std::string Save(const QImage& image, const std::string& name)
    {
        const std::string path = m_folder.Prefix() + name + ".png";
        image.save(QString::fromStdString(path));
        m_saved = true;
        return path;
    }
    const std::string& Folder() const { return m_folder.Path(); }

private:
    TempFolder m_folder{"corvane-display"};
    bool m_saved = false;
};

// Compares two images over a rectangle; on a mismatch writes both among the test's
// pictures and names the first differing pixel.
std::string Compare(Pictures& pictures, const QImage& actual, const QImage& expected, const QRect& area,
                    const char* name)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF)) {
                pictures.Save(actual, std::string(name) + "-actual");
                pictures.Save(expected, std::string(name) + "-expected");
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs (images in " +
                       pictures.Folder() + ")";
            }
    return "";
}

}  // namespace

TEST(DisplayRenderer, FramesShowTheConvertedPictureWithBorderAndPointer)
{
    Pictures pictures;
    for (uint32_t bpp : {8u, 16u}) {
        SCOPED_TRACE(bpp);
        VideoRig d;
        d.Start({320, 256, bpp});
        d.SetColours();
        d.SetPointer(100, 60);
        FillScreen(d);
        d.RunFrames(3);
        const QImage picture = d.renderer->PresentImage();
        ASSERT_FALSE(picture.isNull());
        const DisplayGeometry g = d.renderer->Geometry();
        EXPECT_EQ(g.h_scale, 2u);
        EXPECT_EQ(g.v_scale, 2u);
        EXPECT_EQ(picture.width(), static_cast<int>(d.mode.frame_width() * 2));
        const QImage expected = ReferencePicture(d, picture);
        EXPECT_EQ(Compare(pictures, picture, expected, QRect(g.picture.left, g.picture.top, g.picture.Width(), g.picture.Height()),
                          bpp == 8 ? "frame8" : "frame16"),
                  "");
    }
}

TEST(DisplayRenderer, TheViewShowsThePictureAndGrabEqualsTheReference)
{
    struct Row {
        uint32_t bpp, border;
        const char* name;
    } rows[] = {{8, 1, "view8"}, {16, 1, "view16"}, {8, 0, "view8-noborder"}};
    Pictures pictures;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t bpp = row.bpp;
        VideoRig d;
        d.m.settings.SetInt("DirectDrawRenderer", "Border", static_cast<int32_t>(row.border), 0);
        d.Start({320, 256, bpp});
        d.SetColours();
        d.SetPointer(40, 30);
        FillScreen(d);
        d.RunFrames(2);
        // A view a little larger than the picture: centred, with border-coloured bands.
        const DisplayGeometry first = d.renderer->Geometry();
        d.winui->view->setFixedSize(first.picture.Width() + 40, first.picture.Height() + 20);
        QCoreApplication::processEvents();
        d.renderer->WindowMoved();  // as the view does when it is resized
        d.RunFrames(1);
        d.m.machine->Stop();  // paused: the frame in progress gives the lock back
        const DisplayGeometry g = d.renderer->Geometry();
        EXPECT_EQ(g.destination.left, 20);
        EXPECT_EQ(g.destination.top, 10);
        const QImage grab = d.winui->view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage reference = ReferencePicture(d, d.renderer->PresentImage());
        QImage expected(grab.size(), QImage::Format_RGB32);
        expected.fill(row.border ? ColourOf(VideoRig::BORDER) : QColor(Qt::black));
        for (int y = 0; y < g.destination.Height(); ++y)
            for (int x = 0; x < g.destination.Width(); ++x)
                expected.setPixel(g.destination.left + x, g.destination.top + y,
                                  reference.pixel(g.source.left + x, g.source.top + y));
        EXPECT_EQ(Compare(pictures, grab, expected, grab.rect(), row.name), "");
        pictures.Save(grab, row.name);
    }
}

// A frame is drawn over the whole raster: a paint in the middle of it shows the last
// finished picture, never an empty view, and leaves the frame to go on.
TEST(DisplayRenderer, APaintDuringAFrameShowsTheLastPicture)
{
    Pictures pictures;
    VideoRig d;
    d.Start({320, 256, 8});
    d.SetColours();
    d.SetPointer(40, 30);
    FillScreen(d);
    d.RunFrames(2);
    const DisplayGeometry first = d.renderer->Geometry();
    d.winui->view->setFixedSize(first.picture.Width() + 40, first.picture.Height() + 20);
    QCoreApplication::processEvents();
    d.renderer->WindowMoved();
    d.RunFrames(1);
    d.RunLines(100);
    ASSERT_EQ(d.renderer->Locked(), 1u) << "the frame holds the lock";
    const DisplayGeometry g = d.renderer->Geometry();
    const QImage grab = d.winui->view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage reference = ReferencePicture(d, d.renderer->PresentImage());
    QImage expected(grab.size(), QImage::Format_RGB32);
    expected.fill(ColourOf(VideoRig::BORDER));
    for (int y = 0; y < g.destination.Height(); ++y)
        for (int x = 0; x < g.destination.Width(); ++x)
            expected.setPixel(g.destination.left + x, g.destination.top + y,
                              reference.pixel(g.source.left + x, g.source.top + y));
    EXPECT_EQ(Compare(pictures, grab, expected, grab.rect(), "view-locked"), "");
    EXPECT_EQ(d.renderer->Locked(), 1u);
}

TEST(DisplayRenderer, FrameSkipTwoDrawsOneFrameInThree)
{
    VideoRig d;
    d.Start({320, 256, 8});
    d.renderer->SetProperty(8, 2);
    d.RunFrames(2);
    const uint32_t presents = d.renderer->Presents();
    const uint32_t frames = FrameCounter.load();
    std::string locked;
    for (uint32_t i = 0; i < 9; ++i) {
        d.m.Write(SCREEN + 4 * i, i + 1);  // the guest draws something every frame
        d.RunFrames(1);
        locked += d.renderer->Locked() ? 'L' : '-';
    }
    EXPECT_EQ(locked.find('L') % 3, locked.rfind('L') % 3);
    EXPECT_EQ(std::count(locked.begin(), locked.end(), 'L'), 3) << locked;
    EXPECT_EQ(d.renderer->Presents() - presents, 3u);
    EXPECT_EQ(FrameCounter.load() - frames, 3u);
}

TEST(DisplayRenderer, ASizeChangeIsServedByABlockingCallFromTheEmulationThread)
{
    VideoRig d;
    d.Start({320, 256, 8});
    d.SetColours();
    d.RunFrames(2);
    const int32_t old_width = d.renderer->Geometry().buffer_width;
    d.SetModeOnEmulationThread({640, 256, 8}, 3);
    EXPECT_EQ(d.renderer->SurfacesReady(), 1u);
    EXPECT_EQ(d.renderer->Geometry().buffer_width, static_cast<int32_t>(d.mode.frame_width()));
    EXPECT_NE(d.renderer->Geometry().buffer_width, old_width);
    EXPECT_EQ(d.renderer->Geometry().v_scale, 2u);
    EXPECT_EQ(d.renderer->PendingFlags(), 0u) << "Update handled everything";
    EXPECT_EQ(d.renderer->Pixels().OutputUnitBytes(), 4u);
}

// The renderer reaches the view through HostView, whatever the view's class: a size
// change asks the view that holds it to rebuild the surfaces, and then hints the window
// size of the new picture with its border (from 24 to 680 across, lines 4 to 268
// doubled: 656 x 528), resizing the window (4, the default) and not full screen.
TEST(DisplayRenderer, ASizeChangeReachesTheViewThroughHostView)
{
    VideoRig d;
    d.winui->view->renderer = d.renderer;
    d.Start({320, 256, 8});
    d.SetColours();
    d.RunFrames(2);
    d.winui->view->messages.clear();
    d.SetModeOnEmulationThread({640, 256, 8}, 3);
    const std::vector<MessageView::Message> expected = {
        {ViewMessage::SurfacesChanged, 0, 0},
        {ViewMessage::WindowHint, 4, 656 | 528 << 16},
    };
    EXPECT_EQ(d.winui->view->messages, expected);
    EXPECT_EQ(d.renderer->SurfacesReady(), 1u);
    EXPECT_EQ(d.renderer->Geometry().buffer_width, static_cast<int32_t>(d.mode.frame_width()));
}

TEST(DisplayRenderer, StopMidFrameUnlocksAndTheNextFrameLocksAgain)
{
    VideoRig d;
    d.Start({320, 256, 8});
    d.RunFrames(2);
    d.RunToFrameStart();
    d.RunLines(100);
    ASSERT_EQ(d.renderer->Locked(), 1u);
    d.m.machine->Stop();
    EXPECT_EQ(d.renderer->Locked(), 0u);
    const uint32_t presents = d.renderer->Presents();
    const uint32_t frames = FrameCounter.load();
    // The rest of the frame draws nothing and is not presented, but counts as a frame.
    d.RunFrames(1);
    EXPECT_EQ(d.renderer->Presents(), presents);
    EXPECT_EQ(FrameCounter.load(), frames + 1);
    d.RunLines(10);
    EXPECT_EQ(d.renderer->Locked(), 1u);
}

// A paint holds the picture it draws by its handle for as long as it draws: frames go on
// being drawn and shown meanwhile, none of them writes the held picture, and they take
// turns in the same few buffers (presenting allocates nothing).
TEST(DisplayRenderer, APaintHoldingThePictureCostsNoFrameAndKeepsItsPicture)
{
    VideoRig d;
    d.Start({320, 256, 8});
    d.SetColours();
    d.RunFrames(2);
    // What the guest draws is shown from the next frame on (the frame has looked at the
    // screen's first page by the time it starts).
    const auto draw = [&d](uint32_t value) {
        for (uint32_t x = 0; x < d.mode.line_bytes() * 4; x += 4)
            d.m.Write(SCREEN + x, value * 0x01010101u);
    };
    d.RunLines(100);
    draw(1);
    d.RunToFrameStart();
    const QImage held = d.renderer->ShownPicture();
    ASSERT_FALSE(held.isNull());
    const QImage before = held.copy();
    const uint32_t frames = FrameCounter.load();
    const uint32_t failures = LockFailureCounter.load();
    const uint32_t presents = d.renderer->Presents();
    std::vector<const uchar*> buffers;
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        d.RunLines(100);
        EXPECT_EQ(d.renderer->Locked(), 1u) << "the frame is drawn while the paint holds its picture";
        draw(i + 2);  // the guest draws something every frame
        d.RunToFrameStart();
        const uchar* bits = d.renderer->ShownPicture().constBits();
        EXPECT_NE(bits, held.constBits()) << "a frame wrote the held picture";
        if (std::find(buffers.begin(), buffers.end(), bits) == buffers.end())
            buffers.push_back(bits);
    }
    EXPECT_EQ(FrameCounter.load() - frames, 8u);
    EXPECT_EQ(d.renderer->Presents() - presents, 8u);
    EXPECT_EQ(LockFailureCounter.load(), failures);
    EXPECT_EQ(held, before) << "the held picture changed under its paint";
    EXPECT_LE(buffers.size(), 2u) << "the frames took new buffers instead of reusing their own";
    // The last picture shows the guest's last drawing.
    const DisplayGeometry g = d.renderer->Geometry();
    const QImage last = d.renderer->ShownPicture();
    EXPECT_EQ(last.pixelColor(static_cast<int>(d.mode.display_start() * g.h_scale),
                              static_cast<int>(d.mode.display_first_line() * g.v_scale)),
              ColourOf(VideoRig::Palette(8)));
}

// Frames back to back on a thread of their own and paints one after another on this
// one, as on a host with a free core for each: neither waits for the other, every frame
// is drawn and counted, and every paint shows one finished frame whole (the band the
// guest fills with the frame's number at each frame's start is of one colour, and the
// numbers shown never go back).
TEST(DisplayRenderer, FramesBackToBackAndPaintsWithoutPauseEachShowWholeFrames)
{
    VideoRig d;
    d.Start({320, 256, 8});
    d.SetColours();
    d.RunFrames(2);
    const DisplayGeometry first = d.renderer->Geometry();
    d.winui->view->setFixedSize(first.picture.Width(), first.picture.Height());
    QCoreApplication::processEvents();
    d.renderer->WindowMoved();
    d.RunFrames(2);
    const DisplayGeometry g = d.renderer->Geometry();
    const auto in_view = [&](uint32_t x, uint32_t line) {
        const int bx = static_cast<int>((d.mode.display_start() + x) * g.h_scale);
        const int by = static_cast<int>((d.mode.display_first_line() + line) * g.v_scale);
        return QPoint(g.destination.left + bx - g.source.left, g.destination.top + by - g.source.top);
    };
    constexpr uint32_t FRAMES = 60;
    constexpr uint32_t BAND_LINES = 8;
    const uint32_t frames_before = FrameCounter.load();
    const uint32_t failures_before = LockFailureCounter.load();
    std::atomic<bool> done{false};
    std::thread emulation([&] {
        for (uint32_t n = 1; n <= FRAMES; ++n) {
            for (uint32_t i = 0; i < d.mode.line_bytes() * BAND_LINES; i += 4)
                d.m.Write(SCREEN + i, n * 0x01010101u);
            const uint32_t target = d.wraps + 1;
            while (d.wraps < target)
                d.Fire();
        }
        done = true;
        UiCalls::Instance().Wake();
    });
    std::vector<QImage> grabs;
    while (!done) {
        grabs.push_back(d.winui->view->grab().toImage().convertToFormat(QImage::Format_RGB32));
        UiCalls::Instance().RunPending();
    }
    emulation.join();
    EXPECT_EQ(FrameCounter.load() - frames_before, FRAMES);
    EXPECT_EQ(LockFailureCounter.load(), failures_before);
    ASSERT_FALSE(grabs.empty());
    int last = 0;
    for (size_t i = 0; i < grabs.size(); ++i) {
        SCOPED_TRACE(i);
        const QColor top = grabs[i].pixelColor(in_view(0, 0));
        int number = -1;
        for (int n = 0; n <= static_cast<int>(FRAMES); ++n)
            if (top == ColourOf(VideoRig::Palette(static_cast<uint32_t>(n))))
                number = n;
        ASSERT_GE(number, 0) << "not a frame's colour";
        EXPECT_EQ(grabs[i].pixelColor(in_view(319, BAND_LINES - 1)), top) << "a torn picture";
        EXPECT_GE(number, last);
        last = number;
    }
}

// On a loaded host the view's paint lands while the emulation thread draws a frame, and
// the frame ends while the paint is still at work. Frames run on a thread of their own;
// in each, once the top of the screen has been drawn, the view is grabbed (a paint) and
// the frame runs on to its end 20 ms later. Every frame of the raster must be drawn and
// counted for the Fps pane, and each paint shows the last finished picture, whole: the
// band at the top of the screen shows the frame's number, so the paint made during frame
// n shows n - 1.
TEST(DisplayRenderer, PaintsDuringFramesCostNoFrameAndShowTheLastFinishedPicture)
{
    VideoRig d;
    d.Start({320, 256, 8});
    d.SetColours();
    d.RunFrames(2);
    const DisplayGeometry first = d.renderer->Geometry();
    d.winui->view->setFixedSize(first.picture.Width() + 40, first.picture.Height() + 20);
    QCoreApplication::processEvents();
    d.renderer->WindowMoved();
    d.RunFrames(2);
    constexpr uint32_t FRAMES = 12;
    constexpr uint32_t BAND_LINES = 16;
    const uint32_t mid_frame_lines = d.mode.display_first_line() + BAND_LINES + 40;
    // What the guest draws in a frame after its band lines is shown from the next frame
    // on (the frame has looked at the screen's first page by the time it starts).
    const auto draw = [&d](uint32_t n) {
        for (uint32_t i = 0; i < d.mode.line_bytes() * BAND_LINES; i += 4)
            d.m.Write(SCREEN + i, n * 0x01010101u);
    };
    d.RunLines(mid_frame_lines);
    draw(1);
    d.RunToFrameStart();  // frame 0 ends with the band at 0; frame 1 shows 1
    const DisplayGeometry g = d.renderer->Geometry();
    // Where display pixel (x, line) of the guest lands in the view.
    const auto in_view = [&](uint32_t x, uint32_t line) {
        const int bx = static_cast<int>((d.mode.display_start() + x) * g.h_scale);
        const int by = static_cast<int>((d.mode.display_first_line() + line) * g.v_scale);
        return QPoint(g.destination.left + bx - g.source.left, g.destination.top + by - g.source.top);
    };
    const uint32_t frames_before = FrameCounter.load();
    const uint32_t failures_before = LockFailureCounter.load();
    const uint32_t presents_before = d.renderer->Presents();

    std::atomic<int> mid_frame{-1}, painting{-1}, painted{-1};
    std::atomic<uint32_t> wraps_seen{0};
    std::atomic<bool> done{false};
    std::thread emulation([&] {
        const auto wait_for = [](std::atomic<int>& flag, int value) {
            const auto give_up = std::chrono::steady_clock::now() + LIVENESS;
            while (flag.load() < value && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        };
        const uint32_t start_wraps = d.wraps;
        for (uint32_t n = 1; n <= FRAMES; ++n) {
            for (uint32_t i = 0; i < mid_frame_lines; ++i)
                d.Fire();
            mid_frame = static_cast<int>(n);
            UiCalls::Instance().Wake();
            wait_for(painting, static_cast<int>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            draw(n + 1);
            const uint32_t target = d.wraps + 1;
            while (d.wraps < target)
                d.Fire();
            wait_for(painted, static_cast<int>(n));
        }
        wraps_seen = d.wraps - start_wraps;
        done = true;
        UiCalls::Instance().Wake();
    });
    std::vector<QImage> grabs;
    for (int n = 1; n <= static_cast<int>(FRAMES); ++n) {
        UiCalls::Instance().WaitUntil([&] { return mid_frame.load() >= n || done.load(); });
        if (done)
            break;
        painting = n;
        grabs.push_back(d.winui->view->grab().toImage().convertToFormat(QImage::Format_RGB32));
        painted = n;
    }
    UiCalls::Instance().WaitUntil([&] { return done.load(); });
    emulation.join();

    ASSERT_EQ(wraps_seen.load(), FRAMES);
    EXPECT_EQ(LockFailureCounter.load() - failures_before, 0u) << "frames skipped for a paint";
    EXPECT_EQ(FrameCounter.load() - frames_before, FRAMES) << "frames counted for the Fps pane";
    EXPECT_EQ(d.renderer->Presents() - presents_before, FRAMES) << "frames drawn and shown";
    ASSERT_EQ(grabs.size(), FRAMES);
    for (uint32_t n = 1; n <= FRAMES; ++n) {
        SCOPED_TRACE(n);
        const QImage& grab = grabs[n - 1];
        const QColor expected = ColourOf(VideoRig::Palette(n - 1));
        for (const QPoint p : {in_view(0, 0), in_view(319, BAND_LINES - 1), in_view(160, 7)})
            EXPECT_EQ(grab.pixelColor(p), expected) << "at " << p.x() << "," << p.y();
    }
}

TEST(DisplayRenderer, PropertyTable)
{
    VideoRig d;
    d.Start({320, 256, 8});
    struct Row {
        uint32_t index;
        const char* key;  // null: no key written
        uint32_t value;
        bool gettable;
    } rows[] = {
        {0, "free_scale", 1, true},         {4, "CanChangeMode", 0, true},   {5, nullptr, 24, false},
        {6, "Border", 0, true},             {7, "TripleBuffer", 1, true},    {8, "FrameSkip", 3, true},
        {9, "AutoWindowResize", 0, true},   {10, "FullScreenStartup", 1, true}, {11, "Large16bitPalette", 0, true},
        {12, "MinRefresh", 50, true},       {13, "MaxRefresh", 90, true},    {1, nullptr, 7, false},
        {2, nullptr, 7, false},             {14, nullptr, 7, false},
    };
    PropertiesRecord* p = d.m.Find<PropertiesRecord>("DirectDrawProperties");
    ASSERT_NE(p, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(p->Set(p, row.index, &row.value), 1u);
        uint32_t got = 0xDEAD;
        EXPECT_EQ(p->Get(p, row.index, &got), 1u);
        EXPECT_EQ(got, row.gettable ? row.value : 0xDEADu);
        if (row.key != nullptr) {
            EXPECT_EQ(d.m.settings.GetInt("DirectDrawRenderer", row.key, -1), static_cast<int32_t>(row.value));
        }
    }
    uint32_t got = 0xDEAD;
    p->Get(p, 3, &got);
    EXPECT_EQ(got, 0xDEADu);
    EXPECT_EQ(d.renderer->FrameSkip(), 3u);
}

TEST(DisplayRenderer, TripleBufferingAlternatesAndIsOffAfterARestart)
{
    {
        VideoRig d;
        d.Start({320, 256, 8});
        d.RunFrames(2);
        const uint32_t on = 1;
        PropertiesRecord* p = d.m.Find<PropertiesRecord>("DirectDrawProperties");
        p->Set(p, 7, &on);
        d.RunFrames(2);
        EXPECT_EQ(d.renderer->TripleBufferingActive(), 1u);
        std::vector<const uint8_t*> draws;
        for (int i = 0; i < 4; ++i) {
            d.RunFrames(1);
            draws.push_back(d.renderer->DrawBuffer());
        }
        EXPECT_NE(draws[0], draws[1]);
        EXPECT_EQ(draws[0], draws[2]);
        EXPECT_EQ(draws[1], draws[3]);
    }
    VideoRig again;
    again.m.settings.SetInt("DirectDrawRenderer", "TripleBuffer", 1, 0);
    again.Start({320, 256, 8});
    again.RunFrames(2);
    EXPECT_EQ(again.renderer->TripleBufferingActive(), 0u);
    uint32_t value = 9;
    PropertiesRecord* p = again.m.Find<PropertiesRecord>("DirectDrawProperties");
    p->Get(p, 7, &value);
    EXPECT_EQ(value, 0u);
}

TEST(DisplayRenderer, FullScreenOnOffAndAltReturn)
{
    VideoRig d;
    d.Start({320, 256, 8});
    d.RunFrames(2);
    const QRect saved = d.winui->frame->geometry();
    struct Step {
        const char* name;
        std::function<void()> act;
        uint32_t active;
    } steps[] = {
        {"on", [&] { d.renderer->SetFullScreen(1); }, 1},
        {"off", [&] { d.renderer->SetFullScreen(0); }, 0},
        {"on again", [&] { d.renderer->SetFullScreen(1); }, 1},
        {"Alt+Return", [&] {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
             QApplication::sendEvent(d.renderer->FullScreenWindow(), &press);
         }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        d.RunFrames(2);
        EXPECT_EQ(d.renderer->FullScreenActive(), step.active);
        if (step.active) {
            ASSERT_NE(d.renderer->FullScreenWindow(), nullptr);
            EXPECT_EQ(d.renderer->TargetWindow(), d.renderer->FullScreenWindow());
            EXPECT_EQ(d.renderer->CooperativeWindow(), d.renderer->FullScreenWindow());
            // The window covers the screen it is on, with or without a window manager:
            // its own geometry (what the window system shows where nothing carries out
            // the full-screen state) is the screen's too.
            QWidget* window = d.renderer->FullScreenWindow();
            ASSERT_NE(window->screen(), nullptr);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->geometry(), window->screen()->geometry());
            EXPECT_EQ(window->normalGeometry(), window->screen()->geometry());
            // Other keys typed there are swallowed.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
            QApplication::sendEvent(d.renderer->FullScreenWindow(), &key);
            EXPECT_TRUE(key.isAccepted());
            EXPECT_EQ(d.renderer->FullScreenWanted(), 1u);
        } else {
            EXPECT_EQ(d.renderer->FullScreenWindow(), nullptr);
            EXPECT_EQ(d.renderer->TargetWindow(), d.winui->view);
            EXPECT_EQ(d.winui->frame->geometry(), saved);
        }
    }
}

// The machine torn down while the full-screen window shows (the quit, a power cycle):
// Finalise deletes that window, and the renderer goes back to the view as the window it
// draws into and to the frame as its cooperative window, so a paint that the last frame
// queued finds no freed window when it runs.
TEST(DisplayRenderer, TearDownInFullScreenLeavesNoFreedWindowBehind)
{
    // Full-screen windows that earlier tests left for deletion go first: their renderers
    // have gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VideoRig d;
    d.Start({320, 256, 8});
    d.RunFrames(2);
    d.renderer->SetFullScreen(1);
    d.RunFrames(2);
    ASSERT_EQ(d.renderer->FullScreenActive(), 1u);
    const QPointer<QWidget> window = d.renderer->FullScreenWindow();
    ASSERT_FALSE(window.isNull());
    // A frame ends; its paint is queued and not yet run.
    const uint32_t target = d.wraps + 1;
    while (d.wraps < target)
        d.Fire();
    d.m.StopTo(test_machine::Step::Built);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(d.renderer->FullScreenWindow(), nullptr);
    EXPECT_EQ(d.renderer->TargetWindow(), d.winui->view);
    EXPECT_EQ(d.renderer->CooperativeWindow(), d.winui->frame.get());
    EXPECT_EQ(WindowFullScreen.load(), 0);
    QCoreApplication::processEvents();
    // Started again, so that the rig ends as it began.
    d.m.StartTo(test_machine::Step::Started);
}

TEST(DisplayRenderer, CheckResultTable)
{
    VideoRig d;
    d.Start({320, 256, 8});
    static std::vector<std::string> boxes;
    const platform::MessageBoxHandler old = platform::SetMessageBoxHandler([](const char* text, platform::MessageBoxButtons) {
        boxes.push_back(text);
        return platform::MessageBoxResult::Ok;
    });
    struct Row {
        uint32_t code;
        uint32_t result;
        const char* box;
    } rows[] = {
        {0, 1, nullptr},
        {0x88760096, 1, nullptr},
        {0x8007000E, 0, "DirectDraw out of memory at line 7\n"},
        {0x80070057, 0, "Invalid DirectDraw parameter at line 7\n"},
        {0x88760082, 0, "Invalid DirectDraw object at line 7\n"},
        {0x887601AE, 0, nullptr},
        {0x8876021C, 0, nullptr},
        {0x887601C2, 0, nullptr},
        {0x12345678, 0, "Unknown DirectDraw error (0x12345678)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        boxes.clear();
        EXPECT_EQ(d.renderer->CheckResult(row.code, 7), row.result);
        if (row.box != nullptr) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], row.box);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    boxes.clear();
    EXPECT_EQ(DirectDrawRenderer::ShowError("Failed to get Direct Draw"), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Direct Draw Renderer:\n\nFailed to get Direct Draw");
    platform::SetMessageBoxHandler(old);
}

namespace {

// The colour of guest pixel value `value` through a VIDC palette (8 bpp: the entry; 16
// bpp: red from bits 0-7, green 4-11, blue 8-15, each through the palette).
QColor ThroughPalette(const VidcRecord& vidc, uint32_t bpp, uint32_t value)
{
    if (bpp == 8)
        return ColourOf(vidc.palette[value & 255]);
    return QColor(vidc.palette[value & 255] & 0xFF, (vidc.palette[(value >> 4) & 255] >> 8) & 0xFF,
                  (vidc.palette[(value >> 8) & 255] >> 16) & 0xFF);
}

}  // namespace

TEST(DisplayRenderer, AnArmProgramDrawsAKnownFrameThroughIomdAndVidc20)
{
    Pictures pictures;
    for (uint32_t bpp : {8u, 16u}) {
        SCOPED_TRACE(bpp);
        ArmChipMachine a;
        a.m.settings.SetInt("Vidc20", "MaxLineBatch", 8, 0);
        TestWinUI* winui = a.m.Add(new TestWinUI);
        a.m.Add(new Iomd);
        Vidc20* vidc = a.m.Add(new Vidc20);
        DirectDrawRenderer* renderer = a.m.Add(new DirectDrawRenderer);
        winui->frame->resize(800, 700);
        winui->frame->show();
        a.Start("DrawFrame");
        const uint32_t depth = bpp;
        std::memcpy(a.ram->Memory() + 0xFFFC, &depth, 4);
        const uint32_t frames = FrameCounter.load();
        ASSERT_TRUE(a.Run(2000));
        QCoreApplication::processEvents();
        EXPECT_GT(FrameCounter.load() - frames, 3u);
        a.m.machine->Stop();
        // The view sized to the picture: the grab is the picture itself.
        const DisplayGeometry first = renderer->Geometry();
        winui->view->setFixedSize(first.picture.Width(), first.picture.Height());
        QCoreApplication::processEvents();
        renderer->WindowMoved();
        const DisplayGeometry g = renderer->Geometry();
        ASSERT_EQ(g.h_scale, 2u);
        ASSERT_EQ(g.v_scale, 2u);
        ASSERT_EQ(g.source, g.picture);
        const QImage grab = winui->view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(grab.width(), g.picture.Width());

        // The reference conversion, pixel by pixel from guest memory and the VIDC state.
        const VidcRecord& v = *vidc->VidcInterface();
        const uint8_t* screen = a.ram->Memory() + 0x80000;
        const uint8_t* cursor = a.ram->Memory() + 0x70000;
        QImage expected(grab.size(), QImage::Format_RGB32);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const uint32_t gx = (g.picture.left + x) / 2, gy = (g.picture.top + y) / 2;
                QColor c = ColourOf(v.border_colour);
                if (gx >= v.display_start && gx < v.display_end && gy >= v.display_first_line &&
                    gy < v.display_end_line) {
                    const uint32_t px = gx - v.display_start, py = gy - v.display_first_line;
                    const uint8_t* p = screen + (py * 320 + px) * (bpp / 8);
                    c = ThroughPalette(v, bpp, bpp == 8 ? p[0] : p[0] | p[1] << 8);
                }
                if (gx >= v.cursor_x && gx < v.cursor_x + 32 && gy >= v.cursor_first_line &&
                    gy < v.cursor_first_line + v.cursor_height) {
                    const uint32_t row = gy - v.cursor_first_line, pixel = gx - v.cursor_x;
                    uint32_t words[2];
                    std::memcpy(words, cursor + 8 * row, 8);
                    const uint32_t n = (words[pixel / 16] >> (2 * (pixel % 16))) & 3;
                    if (n != 0)
                        c = ColourOf(v.cursor_colours[n]);
                }
                expected.setPixelColor(x, y, c);
            }
        EXPECT_EQ(Compare(pictures, grab, expected, grab.rect(), bpp == 8 ? "arm8" : "arm16"), "");
        pictures.Save(grab, bpp == 8 ? "arm8" : "arm16");
    }
}

namespace {

const bool s_classes_made = (MakeClassRecords({&PhysicalBus::Class, &Ram::Class, &Rom::Class, &StrongArm::Class,
                                               &DirectDrawRenderer::Class, &TestWinUI::Class}),
                             MakeChipClasses(), true);

// A Risc PC model file with this renderer and a "WinUI" for it, its ROM the assembled
// program; time is the instruction count, as in the chip tests' Risc PC.
class RiscPcDisplay : public InstructionTimeMachine<> {
public:
    // Down before the model folder goes.
    ~RiscPcDisplay() { Down(); }

    std::string Build(const std::string& image)
    {
        const std::string model =
            "[PhysicalBus]\nwidth = 32\n\n[SystemClock]\nAutoDetectProcSpeed = 0\nProcessorSpeed = 200\n\n"
            "[StrongArm]\n\n[Rom]\nfilename = \"program.rom\"\nbase = 0\n\n"
            "[Ram]\nbase = 0x10000000\nsize = 0x1000000\n\n[TestWinUI]\n\n[DirectDrawRenderer]\n\n"
            "[Iomd]\nvram = 0x100000\n\n[Vidc20]\n";
        if (std::string failed = BuildModel(folder.Prefix(), image, ROMCONV, "program.rom", model); !failed.empty())
            return failed;
        if (console.All().find("Failed\n") != std::string::npos)
            return "the model does not build:\n" + console.All();
        FindRunParts("StrongArm");
        renderer = FindPart<DirectDrawRenderer>("DirectDrawRenderer");
        winui = FindPart<TestWinUI>("TestWinUI");
        vidc = FindPart<Vidc20>("Vidc20");
        ram = FindPart<Ram>("Ram");
        if (processor == nullptr || clock_record == nullptr || renderer == nullptr || winui == nullptr ||
            vidc == nullptr || ram == nullptr || arm == nullptr)
            return "the model lacks a part:\n" + console.All();
        StartTo(test_machine::Step::Started);
        return "";
    }

    TempFolder folder;
    DirectDrawRenderer* renderer = nullptr;
    TestWinUI* winui = nullptr;
    Vidc20* vidc = nullptr;
    Ram* ram = nullptr;
};

}  // namespace

TEST(DisplayRenderer, AnArmProgramOnTheRiscPcModelDrawsAKnownFrame)
{
    ASSERT_TRUE(s_classes_made);
    Pictures pictures;
    for (uint32_t bpp : {8u, 16u}) {
        SCOPED_TRACE(bpp);
        RiscPcDisplay rpc;
        const std::string built = rpc.Build(std::string(CORVANE_TEST_BIN) + "/arm/DrawFrameRiscPc.bin");
        ASSERT_EQ(built, "");
        rpc.winui->frame->resize(800, 700);
        rpc.winui->frame->show();
        std::memcpy(rpc.ram->Memory() + 0xFFFC, &bpp, 4);
        const uint32_t frames = FrameCounter.load();
        rpc.Run(20000000);
        QCoreApplication::processEvents();
        EXPECT_GT(FrameCounter.load() - frames, 3u);
        rpc.machine->Stop();
        const DisplayGeometry first = rpc.renderer->Geometry();
        rpc.winui->view->setFixedSize(first.picture.Width(), first.picture.Height());
        QCoreApplication::processEvents();
        rpc.renderer->WindowMoved();
        const DisplayGeometry g = rpc.renderer->Geometry();
        ASSERT_EQ(g.h_scale, 2u);
        ASSERT_EQ(g.v_scale, 2u);
        ASSERT_EQ(g.source, g.picture);
        const QImage grab = rpc.winui->view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(grab.width(), g.picture.Width());
        const VidcRecord& v = *rpc.vidc->VidcInterface();
        const uint8_t* screen = rpc.ram->Memory() + 0x80000;
        const uint8_t* cursor = rpc.ram->Memory() + 0x70000;
        QImage expected(grab.size(), QImage::Format_RGB32);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const uint32_t gx = (g.picture.left + x) / 2, gy = (g.picture.top + y) / 2;
                QColor c = ColourOf(v.border_colour);
                if (gx >= v.display_start && gx < v.display_end && gy >= v.display_first_line &&
                    gy < v.display_end_line) {
                    const uint32_t px = gx - v.display_start, py = gy - v.display_first_line;
                    const uint8_t* p = screen + (py * 320 + px) * (bpp / 8);
                    c = ThroughPalette(v, bpp, bpp == 8 ? p[0] : p[0] | p[1] << 8);
                }
                if (gx >= v.cursor_x && gx < v.cursor_x + 32 && gy >= v.cursor_first_line &&
                    gy < v.cursor_first_line + v.cursor_height) {
                    const uint32_t row = gy - v.cursor_first_line, pixel = gx - v.cursor_x;
                    uint32_t words[2];
                    std::memcpy(words, cursor + 8 * row, 8);
                    const uint32_t n = (words[pixel / 16] >> (2 * (pixel % 16))) & 3;
                    if (n != 0)
                        c = ColourOf(v.cursor_colours[n]);
                }
                expected.setPixelColor(x, y, c);
            }
        EXPECT_EQ(Compare(pictures, grab, expected, grab.rect(), bpp == 8 ? "riscpc8" : "riscpc16"), "");
        pictures.Save(grab, bpp == 8 ? "riscpc8" : "riscpc16");
    }
}
