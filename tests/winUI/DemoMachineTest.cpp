// The demo machine run in-process as the program runs it: a copy of the build's run
// folder as the working folder, the real document, frame and view with the program's
// host components; the view's picture against one drawn from the demo's layout and font,
// and the tone a held key plays in the file of SDL's disk driver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QImage>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "LoopModel.h"
#include "RunFolderCopy.h"
#include "SheetSupport.h"
#include "TestSupport.h"
#include "framework/Machine.h"
#include "framework/SystemClock.h"
#include "tools/support/HangGuard.h"
#include "translator/ArmCompiler.h"
#include "translator/JitProcessors.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/CMainFrame.h"
#include "winUI/CPropertiesDlg.h"
#include "winUI/DirectDrawRenderer.h"
#include "winUI/OptionsPages.h"
#include "winUI/PageOwners.h"
#include "winUI/ConsoleLogger.h"
#include "winUI/StatusBar.h"
#include "winUI/SystemStatus.h"
#include "winUI/ViewFlags.h"

namespace {

namespace fs = std::filesystem;

// The demo's layout (tools/run/DemoRom.s).
constexpr int WIDTH = 640, HEIGHT = 480, BAR_HEIGHT = 320, TEXT_X = 32, TEXT_Y = 352, CODES_Y = 384;
constexpr uint32_t BARS[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
constexpr uint32_t BACKGROUND = 0x203060, INK = 0xFFFFFF, BORDER = 0xC00000;
// The pointer's box (display column 400, row 100, 32 x 32): left out of the comparison.
const QRect POINTER(400, 100, 32, 32);

// The demo's font, read from its source: "@ glyph X" then ".byte" with eight rows.
std::map<char, std::array<uint8_t, 8>> ReadFont()
{
    std::map<char, std::array<uint8_t, 8>> font;
    std::ifstream in(DEMO_FONT);
    std::string line;
    char glyph = 0;
    while (std::getline(in, line)) {
        if (line.rfind("@ glyph ", 0) == 0) {
            const std::string name = line.substr(8);
            glyph = name == "space" ? ' ' : name[0];
        } else if (glyph != 0 && line.find(".byte") != std::string::npos) {
            std::array<uint8_t, 8> rows{};
            std::regex hex("0x([0-9A-F]{2})");
            int i = 0;
            for (std::sregex_iterator it(line.begin(), line.end(), hex); it != std::sregex_iterator() && i < 8; ++it)
                rows[i++] = static_cast<uint8_t>(std::stoul((*it)[1].str(), nullptr, 16));
            font[glyph] = rows;
            glyph = 0;
        }
    }
    return font;
}

// The display the demo draws, 640 x 480, with the scan codes line reading `codes`.
QImage Expected(const std::string& codes)
{
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            image.setPixel(x, y, 0xFF000000 | (y < BAR_HEIGHT ? BARS[x / 80] : BACKGROUND));
    const auto font = ReadFont();
    const auto text = [&](const std::string& line, int top) {
        for (size_t i = 0; i < line.size(); ++i) {
            const auto glyph = font.find(line[i]);
            if (glyph == font.end())
                continue;
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 8; ++col)
                    if (glyph->second[row] & (0x80 >> col))
                        image.setPixel(TEXT_X + 8 * static_cast<int>(i) + col, top + row, 0xFF000000 | INK);
        }
    };
    text("CORVANE DEMO", TEXT_Y);
    text(codes, CODES_Y);
    return image;
}

int Mismatches(const QImage& seen, const QImage& expected);

struct DemoMachine : testing::Test {
    DemoMachine() { Start(); }
    struct Deferred {};
    explicit DemoMachine(Deferred) {}
    ~DemoMachine() override
    {
        if (doc)
            Stop();
    }
    // Builds the document, frame and view in the working folder and starts the machine.
    void Start()
    {
        doc = std::make_unique<CArchimedesDoc>(*TestManager());
        doc->SetCommandLine(command_line);
        frame = new CMainFrame(doc.get());
        started = doc->OnNewDocument();
        frame->show();
        view = frame->View();
        started = started && view->OnInitialUpdate();
    }
    void Stop()
    {
        if (doc->CanCloseFrame())
            doc->OnCloseDocument();
        delete frame;
        doc.reset();
    }
    // Runs until `frames` more frames have been drawn; false past the liveness bound.
    bool WaitFrames(uint32_t frames)
    {
        uint32_t seen = 0;
        return ProcessUntil([&] {
            seen += FrameCounter.exchange(0);
            return seen >= frames;
        });
    }

    // The picture of `shown` (the view unless said) once two grabs a few frames apart
    // agree (the window follows the mode's hint and the renderer draws from the
    // emulation thread). A paused machine draws no frames: its grabs agree at once.
    QImage SettledPicture(QWidget* shown = nullptr)
    {
        shown = shown != nullptr ? shown : view;
        QImage last = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int tries = 0; tries < 20; ++tries) {
            if (doc->IsMachineRunning())
                WaitFrames(3);
            else
                ProcessUntil([] { return false; }, 100);
            QImage next = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (next == last)
                return next;
            last = next;
        }
        return last;
    }

    // The settled picture once it shows `codes`, or the last one past the liveness bound
    // (the machine runs on its own thread; a loaded host may be slow).
    QImage PictureShowing(const std::string& codes, QWidget* shown = nullptr)
    {
        const QImage expected = Expected(codes);
        QElapsedTimer timer;
        timer.start();
        QImage seen = SettledPicture(shown);
        while (Mismatches(seen, expected) != 0 && timer.elapsed() < LIVENESS_MS)
            seen = SettledPicture(shown);
        return seen;
    }

    RunFolderCopy folder;
    MessageBoxCapture boxes;
    std::string command_line;  // the program's arguments
    std::unique_ptr<CArchimedesDoc> doc;
    CMainFrame* frame = nullptr;
    CArchimedesView* view = nullptr;
    bool started = false;
};

void SaveBoth(const QImage& seen, const QImage& expected, const std::string& name)
{
    const std::string folder = std::string(CORVANE_TEST_BIN) + "/screenshots/";
    fs::create_directories(folder);
    seen.save(QString::fromStdString(folder + name + "-seen.png"));
    expected.save(QString::fromStdString(folder + name + "-expected.png"));
}

// The display's top left corner in the view's picture (inside the border: the first
// bar's first white pixel), or (-1, -1).
QPoint DisplayCorner(const QImage& seen)
{
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            if ((seen.pixel(x, y) & 0xFFFFFF) == BARS[0])
                return {x, y};
    return {-1, -1};
}

// The display's pixels that differ from `expected` (the pointer's box left out).
int Mismatches(const QImage& seen, const QImage& expected)
{
    const QPoint corner = DisplayCorner(seen);
    if (corner.x() < 0)
        return WIDTH * HEIGHT;
    int mismatches = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            if (POINTER.contains(x, y))
                continue;
            if (corner.x() + x >= seen.width() || corner.y() + y >= seen.height() ||
                (seen.pixel(corner.x() + x, corner.y() + y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF))
                ++mismatches;
        }
    return mismatches;
}

// Compares the view with the demo's picture showing `codes`; both saved on a mismatch.
void ExpectPicture(const QImage& seen, const std::string& codes, const std::string& name)
{
    const QImage expected = Expected(codes);
    // The display sits inside the border; find it from the first bar's white.
    ASSERT_GE(seen.width(), WIDTH);
    ASSERT_GE(seen.height(), HEIGHT);
    const int left = DisplayCorner(seen).x(), top = DisplayCorner(seen).y();
    ASSERT_GT(left, 0) << "no white bar inside a border";
    ASSERT_GT(top, 0) << "no white bar inside a border";
    EXPECT_EQ(Mismatches(seen, expected), 0);
    // The border around the display.
    EXPECT_EQ(seen.pixel(left - 1, top + 10) & 0xFFFFFF, BORDER);
    EXPECT_EQ(seen.pixel(left + 10, top - 1) & 0xFFFFFF, BORDER);
    EXPECT_EQ(seen.pixel(left + WIDTH, top + 10) & 0xFFFFFF, BORDER);
    EXPECT_EQ(seen.pixel(left + 10, top + HEIGHT) & 0xFFFFFF, BORDER);
    if (::testing::Test::HasFailure())
        SaveBoth(seen.copy(left, top, WIDTH, HEIGHT), expected, name);
}

TEST_F(DemoMachine, DrawsBarsBorderTextAndTheKeyboardsReset)
{
    ASSERT_TRUE(started) << "the demo did not start";
    ASSERT_TRUE(WaitFrames(10)) << "no frames drawn";
    Screenshot(view, "demo");
    // The keyboard answered its reset with FA (acknowledge) and AA (self-test passed).
    ExpectPicture(PictureShowing("FA AA"), "FA AA", "demo");
}

TEST_F(DemoMachine, AKeyShowsItsScanCode)
{
    ASSERT_TRUE(started) << "the demo did not start";
    // The demo has reset the keyboard and waits for codes.
    ExpectPicture(PictureShowing("FA AA"), "FA AA", "demo-reset");
    // X11 key code 38 is A: PS/2 set 2 make code 1C.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    QApplication::sendEvent(view, &press);
    ExpectPicture(PictureShowing("FA AA 1C"), "FA AA 1C", "demo-key");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    QApplication::sendEvent(view, &release);
    ExpectPicture(PictureShowing("FA AA 1C F0 1C"), "FA AA 1C F0 1C", "demo-release");
}

// The System Status window of the shipped model (a translating StrongARM) offers each
// watch under its component's class: the code cache's among them, which it lists for
// itself. Only the translator's two statistics have no class to go by.
TEST_F(DemoMachine, TheSystemStatusNamesEachWatchAfterItsComponentsClass)
{
    ASSERT_TRUE(started) << "the demo did not start";
    QComboBox* names = doc->Status()->Window()->Names();
    std::set<std::string> offered;
    for (int i = 0; i < names->count(); ++i)
        offered.insert(names->itemText(i).toStdString());
    for (const char* watch : {"DynCache:PTE", "DynCache:Alloced Cache Pages", "DynCache:Code Modify Check",
                              "SystemClock:overrun", "Vidc20:vidcbatch", "DirectDrawRenderer:Pblits"})
        EXPECT_EQ(offered.count(watch), 1u) << watch;
    const std::set<std::string> classless = {"Unnamed:C Max inst len", "Unnamed:C Max block len"};
    for (const std::string& name : offered)
        EXPECT_TRUE(name.rfind("Unnamed:", 0) != 0 || classless.count(name) != 0) << name;
}

// The real ROM on the Risc PC model, as the README has a user run it: converted with
// romconv into the file the model names, the settings naming the model.
struct RealRom : DemoMachine {
    RealRom() : DemoMachine(Deferred{}) {}
    // Converts the ROM into the model's file and names the model in the settings; false
    // when the shared test files hold no ROM.
    // The longest wait for the ROM's desktop mode: its start-up takes 20 to 30 seconds of
    // processor time here, which on a host loaded with three test runs to a core took
    // more than a minute.
    static constexpr int DESKTOP_WAIT_MS = 180000;

    bool Prepare()
    {
        const std::string image = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";
        if (!fs::exists(image))
            return false;
        const std::string command =
            std::string(ROMCONV) + " '" + image + "' '" + folder.Prefix() + "Models/RiscPC/riscos.rom' > /dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        folder.Write("CV.cfg", "[Model]\nName = \"RiscPC\"\nforceselect = 0\n");
        return true;
    }
    // A copy of a real disc image from the shared test files in the temporary folder, as
    // `name`; empty when the shared files hold none.
    std::string CopyDisc(const char* disc, const std::string& name)
    {
        const std::string source = std::string(CORVANE_TESTDATA) + "/discs/" + disc;
        const std::string copy = folder.Prefix() + "discs/" + name;
        std::error_code error;
        fs::create_directories(folder.Prefix() + "discs", error);
        if (!fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error))
            return {};
        return copy;
    }
    // Inserts `path` through File > Insert Floppy, typed into the dialog's name field.
    void InsertFloppy(const std::string& path)
    {
        WhenModal<QFileDialog> pick([&](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(path));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        doc->OnCommand(Command::InsertFloppy);
        EXPECT_TRUE(pick.seen);
    }
};

// The files this process holds open (their resolved paths): a drive holds its image open.
std::set<std::string> OpenFiles()
{
    std::set<std::string> open;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code link_error;
        const fs::path target = fs::read_symlink(entry.path(), link_error);
        if (!link_error)
            open.insert(target.string());
    }
    return open;
}

bool HeldOpen(const std::string& path)
{
    std::error_code error;
    return OpenFiles().count(fs::canonical(path, error).string()) != 0;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo with SDL's disk driver writing what the program plays (16-bit stereo frames)
// to a file of the run folder copy.
struct DemoSound : DemoMachine {
    DemoSound() : DemoMachine(Deferred{})
    {
        setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
        Start();
    }
    ~DemoSound() override
    {
        if (doc)
            Stop();
        unsetenv("SDL_DISKAUDIOFILE");
    }
    uintmax_t AudioBytes() const
    {
        std::error_code error;
        const uintmax_t size = fs::file_size(audio, error);
        return error ? 0 : size;
    }
    // Runs until the device has played `seconds` more of sound (the disk driver plays in
    // real time); false past the liveness bound.
    bool Play(double seconds)
    {
        const uintmax_t target = AudioBytes() + static_cast<uintmax_t>(seconds * 44100) * 4;
        return ProcessUntil([&] { return AudioBytes() >= target; });
    }
    void Key(QEvent::Type type)
    {
        // X11 key code 38 is A.
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
        QApplication::sendEvent(view, &event);
    }
    std::vector<int16_t> Recording() const
    {
        std::ifstream in(audio, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    std::string audio = folder.Prefix() + "audio.raw";
};

// Frequency of one channel of interleaved stereo frames [first, last) from the spacing of
// its rising zero crossings (interpolated between the frames around each). A host too
// busy to feed the device leaves gaps of silence in the tone: spacings far from the
// median are left out.
double Frequency(const std::vector<int16_t>& samples, size_t first, size_t last, int channel, double rate)
{
    std::vector<double> crossings;
    for (size_t f = first + 1; f < last; ++f) {
        const double a = samples[(f - 1) * 2 + channel], b = samples[f * 2 + channel];
        if (a < 0 && b >= 0)
            crossings.push_back(static_cast<double>(f - 1) + a / (a - b));
    }
    std::vector<double> spacings;
    for (size_t i = 1; i < crossings.size(); ++i)
        spacings.push_back(crossings[i] - crossings[i - 1]);
    if (spacings.empty())
        return 0;
    std::vector<double> sorted = spacings;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0;
    int count = 0;
    for (double spacing : spacings)
        if (spacing > median / 2 && spacing < median * 3 / 2)
            sum += spacing, ++count;
    return count * rate / sum;
}

// The Loop model (LoopModel.h) as the program runs it.
struct LoopMachine : DemoMachine {
    LoopMachine() : DemoMachine(Deferred{})
    {
        made = AddLoopModel(folder);
        folder.Write("CV.cfg", "[Model]\nName = \"Loop\"\nforceselect = 0\n");
        Start();
    }
    // The machine's translating processor, or null.
    JITStrongArm* Processor() const
    {
        ComponentRecord* record =
            doc->CurrentMachine() != nullptr ? doc->CurrentMachine()->FindComponent("JITStrongArm", 0) : nullptr;
        return record != nullptr ? dynamic_cast<JITStrongArm*>(static_cast<Component*>(record->head.owner)) : nullptr;
    }
    // Whether the machine runs: the clock counts instructions within `ms` (the count is
    // the Mips pane's, which only ever sets it back to 0).
    bool Runs(int ms)
    {
        std::atomic<int32_t>& count = doc->Clock()->ExecutedCount();
        count.store(0);
        return ProcessUntil([&] { return count.load() != 0; }, ms);
    }
    // Milliseconds the command took (reported, not judged).
    int64_t Timed(uint32_t command)
    {
        QElapsedTimer timer;
        timer.start();
        frame->OnCommand(command);
        return timer.elapsed();
    }

    bool made = false;
};

// Full screen as the user reaches it: the General page's "Pause in background" set
// through Tools > Options, Window > FullScreen from the menu, Alt+Return typed into the
// window that has the keyboard. The demo, or the Risc PC on the real ROM (Prepare), is
// started by the test.
struct FullScreen : RealRom {
    // The program's start-up makes the General page's owner; so does this one.
    FullScreen()
    {
        PauseInBackground.store(0);  // the process's flag, as at the program's start
        InstallGeneralPageOwner();
    }
    ~FullScreen() override
    {
        if (doc)
            Stop();
        CArchimedesDoc::SetGeneralPageOwnerFactory(nullptr);
        PauseInBackground.store(0);
    }
    // What the window and the machine are doing, for a failure's message.
    std::string State() const
    {
        QWidget* active = QApplication::activeWindow();
        return "run state " + std::to_string(doc->RunState()) + ", paused for background " +
               std::to_string(view->PausedForBackground()) + ", full screen wanted " +
               std::to_string(Renderer()->FullScreenWanted()) + " active " +
               std::to_string(Renderer()->FullScreenActive()) + ", view's flag " +
               std::to_string(WindowFullScreen.load()) + ", active window " +
               (active == nullptr ? std::string("none") : active->objectName().toStdString());
    }
    DirectDrawRenderer* Renderer() const { return dynamic_cast<DirectDrawRenderer*>(view->Renderer()); }
    // Ticks or clears "Pause in background" on the General page and presses OK.
    void SetPauseInBackground(bool on)
    {
        WhenSheet steps([&](CPropertiesDlg* sheet) {
            auto* general = qobject_cast<CGeneralProperties*>(sheet->GetPage(0));
            auto* box = general != nullptr ? qobject_cast<QCheckBox*>(general->Control(1064)) : nullptr;
            if (box == nullptr) {
                ADD_FAILURE() << "no General page with its \"Pause in background\" box";
                sheet->reject();
                return;
            }
            sheet->Tabs()->setCurrentWidget(general);
            EXPECT_EQ(box->text(), "Pause in background");
            if (box->isChecked() != on)
                box->click();
            sheet->OkButton()->click();
        });
        frame->ActionFor(Command::Options)->trigger();
        EXPECT_EQ(PauseInBackground.load(), on ? 1 : 0);
    }
    // Window > FullScreen, chosen in the main window's menu (so with the main window
    // active unless another program is in front); true once the full-screen window is up
    // and has the keyboard (within the liveness bound).
    bool EnterFullScreen(bool from_the_front = true)
    {
        if (from_the_front) {
            frame->activateWindow();
            EXPECT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == frame; }))
                << "the main window did not come to the front";
        }
        frame->ActionFor(Command::FullScreen)->trigger();
        return ProcessUntil([&] {
            QWidget* window = Renderer()->FullScreenWindow();
            return Renderer()->FullScreenActive() != 0 && window != nullptr && window->isVisible() &&
                   QApplication::activeWindow() == window && WindowFullScreen.load() != 0;
        });
    }
    // Alt+Return typed into the window that has the keyboard; true once the picture is
    // back in the view (within the liveness bound).
    bool AltReturn()
    {
        QWidget* active = QApplication::activeWindow();
        EXPECT_EQ(active, Renderer()->FullScreenWindow()) << "the full-screen window does not have the keyboard";
        if (active == nullptr)
            return false;
        // X11 key code 36 is Return.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier, 36, 0, 0x8, "\r");
        QApplication::sendEvent(active, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::AltModifier, 36, 0, 0x8, "\r");
        QApplication::sendEvent(active, &release);
        return ProcessUntil([&] {
            return Renderer()->FullScreenActive() == 0 && Renderer()->FullScreenWindow() == nullptr &&
                   Renderer()->TargetWindow() == view && frame->isVisible() && WindowFullScreen.load() == 0;
        });
    }
    // Pixels of the picture that are not black.
    static int Lit(const QImage& picture)
    {
        int lit = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                lit += (picture.pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
        return lit;
    }
    // The full-screen window shows the demo's picture (its display, pixel for pixel).
    void ExpectFullScreenPicture(const std::string& name)
    {
        QWidget* window = Renderer()->FullScreenWindow();
        ASSERT_NE(window, nullptr);
        const QImage seen = PictureShowing("FA AA", window);
        Screenshot(window, name);
        EXPECT_GT(Lit(seen), seen.width() * seen.height() / 2) << "a black full screen";
        EXPECT_EQ(Mismatches(seen, Expected("FA AA")), 0) << "the demo's picture is not in the full-screen window";
    }
};

} // namespace

// Silence until a key goes down, a 1 kHz tone on both channels while it is held, silence
// again after its release.
TEST_F(DemoSound, AHeldKeyPlaysAThousandHertzTone)
{
    ASSERT_TRUE(started) << "the demo did not start";
    ExpectPicture(PictureShowing("FA AA"), "FA AA", "demo-sound");
    ASSERT_NE(doc->Logger()->AllText().find("DirectSound: Sound format 16bits, 2 channels, 44100Hz\n"),
              std::string::npos)
        << doc->Logger()->AllText();
    ASSERT_TRUE(Play(0.5)) << "the device does not play";
    const size_t before = static_cast<size_t>(AudioBytes() / 4);
    Key(QEvent::KeyPress);
    ASSERT_TRUE(Play(1.5));
    Key(QEvent::KeyRelease);
    ExpectPicture(PictureShowing("FA AA 1C F0 1C"), "FA AA 1C F0 1C", "demo-sound-release");
    const size_t released = static_cast<size_t>(AudioBytes() / 4);
    ASSERT_TRUE(Play(1.0));
    Stop();  // closes the device, which finishes the file
    const std::vector<int16_t> samples = Recording();
    const size_t frames = samples.size() / 2;
    size_t first = 0;
    while (first < frames && samples[first * 2] == 0 && samples[first * 2 + 1] == 0)
        ++first;
    size_t last = frames;
    while (last > first && samples[(last - 1) * 2] == 0 && samples[(last - 1) * 2 + 1] == 0)
        --last;
    std::printf("%zu frames: silence to %zu (key down at %zu), sound to %zu (key up at %zu)\n", frames, first,
                before, last, released);
    EXPECT_GE(first, before) << "sound before the key went down";
    EXPECT_GT(released, first) << "no sound while the key was held";
    EXPECT_LT(last, frames) << "the tone did not stop after the key's release";
    ASSERT_GT(last - first, 44100u / 2) << "less than half a second of tone";
    // The steady middle, past the start and short of the end.
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const double frequency = Frequency(samples, first + 4410, last - 4410, channel, 44100);
        std::printf("channel %d: %.2f Hz\n", channel, frequency);
        EXPECT_NEAR(frequency, 1000, 10);
    }
}

TEST_F(RealRom, TheViewFollowsTheModeTheKernelSets)
{
    const std::string image = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";
    if (!fs::exists(image))
        GTEST_SKIP() << "no " << image;
    const std::string command =
        std::string(ROMCONV) + " '" + image + "' '" + folder.Prefix() + "Models/RiscPC/riscos.rom' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    folder.Write("CV.cfg", "[Model]\nName = \"RiscPC\"\nforceselect = 0\n");
    Start();
    ASSERT_TRUE(started) << "the Risc PC did not start";
    // The kernel first sets a 640 x 256 mode, then its 640 x 480 desktop mode.
    const bool desktop = ProcessUntil([&] { return view->HintWidth() == 640 && view->HintHeight() == 480; },
                                      DESKTOP_WAIT_MS);
    std::printf("the view's hint after the real ROM's start-up: %d x %d\n", view->HintWidth(), view->HintHeight());
    EXPECT_TRUE(desktop);
    Screenshot(view, "real-rom");
}

// The README's run with a floppy: the copy of a real ADFS disc named by -floppy is in the
// drive while the ROM starts; Insert Floppy changes it for another copy; bad images named
// there give a message box and a console line naming the file and the reason and change
// nothing; neither copy is written by the run.
TEST_F(RealRom, AFloppyNamedOnTheCommandLineOrInsertedReachesTheDrive)
{
    if (!Prepare())
        GTEST_SKIP() << "no ROM in " << CORVANE_TESTDATA;
    const std::string first = CopyDisc("ADFS E 800K.adl", "first.adf");
    const std::string second = CopyDisc("ADFS F 1600K.adl", "second.adf");
    if (first.empty() || second.empty())
        GTEST_SKIP() << "no discs in " << CORVANE_TESTDATA;
    const std::string first_bytes = FileBytes(first), second_bytes = FileBytes(second);
    command_line = "-floppy " + first;
    Start();
    ASSERT_TRUE(started) << "the Risc PC did not start";
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_NE(doc->Logger()->AllText().find("Floppy image " + first + " inserted"), std::string::npos)
        << doc->Logger()->AllText();
    EXPECT_TRUE(HeldOpen(first)) << "the drive does not hold " << first;
    // The ROM's start-up screen: its 640 x 480 mode.
    const bool desktop = ProcessUntil([&] { return view->HintWidth() == 640 && view->HintHeight() == 480; },
                                      DESKTOP_WAIT_MS);
    EXPECT_TRUE(desktop);
    Screenshot(view, "real-rom-floppy");

    // The file dialog itself takes only existing files, not folders: an image of no
    // floppy's size is what reaches the check through it.
    folder.Write("discs/odd.adf", std::string(1000, 'x'));
    const std::string odd = folder.Prefix() + "discs/odd.adf";
    boxes.texts.clear();
    InsertFloppy(odd);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find(odd), std::string::npos) << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find("1000 bytes"), std::string::npos) << boxes.texts[0];
    EXPECT_NE(doc->Logger()->AllText().find(boxes.texts[0]), std::string::npos) << doc->Logger()->AllText();
    // The disc in the drive stays.
    EXPECT_TRUE(HeldOpen(first));
    EXPECT_FALSE(HeldOpen(odd));

    boxes.texts.clear();
    InsertFloppy(second);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_TRUE(HeldOpen(second)) << "the drive does not hold " << second;
    EXPECT_FALSE(HeldOpen(first)) << "the first disc was not taken out";
    ASSERT_TRUE(WaitFrames(10));
    Stop();
    EXPECT_FALSE(HeldOpen(second));
    EXPECT_TRUE(FileBytes(first) == first_bytes) << "the first copy changed";
    EXPECT_TRUE(FileBytes(second) == second_bytes) << "the second copy changed";
}

// A bad image named by -floppy gives a message box and a console line naming the file and
// the reason during start-up, which then goes on with the drive empty; the file is left
// as it was.
TEST_F(RealRom, ABadFloppyOnTheCommandLineLeavesTheDriveEmpty)
{
    if (!Prepare())
        GTEST_SKIP() << "no ROM in " << CORVANE_TESTDATA;
    folder.Write("discs/short.adf", std::string(4096, '\0'));
    fs::create_directories(folder.Prefix() + "discs/folder.adf");
    struct Row {
        const char* name;
        const char* reason;
    };
    const Row rows[] = {
        {"missing.adf", "No such file or directory"},
        {"folder.adf", "it is a folder"},
        {"short.adf", "it holds 4096 bytes, not the size of a floppy disc image (737280, 819200, 1474560 or "
                      "1638400 bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.Prefix() + "discs/" + row.name;
        command_line = "-floppy " + path;
        boxes.texts.clear();
        Start();
        ASSERT_TRUE(started) << "the Risc PC did not start";
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], "Cannot insert the floppy image " + path + ": " + row.reason + "\n");
        EXPECT_NE(doc->Logger()->AllText().find(boxes.texts[0]), std::string::npos) << doc->Logger()->AllText();
        EXPECT_FALSE(HeldOpen(path));
        EXPECT_TRUE(WaitFrames(3));
        Stop();
    }
    EXPECT_EQ(folder.Read("discs/short.adf"), std::string(4096, '\0'));
}

// A guest that loops without a backward branch, in translated code: Pause, Reset (the
// machine's reset and the rebuild of the toolbar's Reset) and Exit are each honoured, and
// Exit closes the window and tears the machine down without asking. How soon is the pause
// benchmark's to measure (bench/PauseBench.cpp); here a request that is never honoured
// ends the test through the hang guard.
TEST_F(LoopMachine, PauseResetAndExitStopTheTranslatedLoop)
{
    // A request the machine never honours would leave the user interface waiting for ever.
    HangGuard guard(300, "the machine never honoured a request");
    ASSERT_TRUE(made) << "the Loop model was not made";
    ASSERT_TRUE(started) << "the Loop model did not start";
    ASSERT_NE(Processor(), nullptr);
    ASSERT_TRUE(Runs(60000));
    // Let the loop run for a while.
    ProcessUntil([] { return false; }, 500);

    std::printf("Pause took %lld ms\n", static_cast<long long>(Timed(Command::Pause)));
    EXPECT_EQ(doc->RunState(), CArchimedesDoc::Paused);
    EXPECT_FALSE(Runs(1000)) << "the machine still runs after Pause";
    // The loop ran in translated code (read while the emulation thread rests).
    const uint64_t translated = Processor()->compiler->Work().instructions;
    std::printf("%llu instructions run in translated code\n", static_cast<unsigned long long>(translated));
    EXPECT_GT(translated, 100000u) << "the loop did not run translated";

    // The machine reset from the pause, and then the toolbar's Reset while the loop runs.
    std::printf("the machine's reset took %lld ms\n", static_cast<long long>(Timed(Command::HardReset)));
    EXPECT_TRUE(doc->IsMachineRunning());
    EXPECT_TRUE(Runs(60000));
    ProcessUntil([] { return false; }, 500);
    std::printf("Reset took %lld ms\n", static_cast<long long>(Timed(Command::ResetMachine)));
    EXPECT_TRUE(doc->IsMachineRunning());
    EXPECT_TRUE(Runs(60000));
    ProcessUntil([] { return false; }, 500);

    std::printf("Exit took %lld ms\n", static_cast<long long>(Timed(Command::Exit)));
    EXPECT_FALSE(frame->isVisible()) << "the window did not close";
    EXPECT_EQ(doc->RunState(), CArchimedesDoc::Paused);
    EXPECT_EQ(doc->Processor(), nullptr) << "the machine was not torn down";
    EXPECT_TRUE(boxes.texts.empty());
}

// With "Pause in background" set, full screen is the view's own window: it shows the
// running machine's picture, and Alt+Return typed there brings the main window back,
// the machine still running.
TEST_F(FullScreen, WithPauseInBackgroundShowsThePictureAndAltReturnLeaves)
{
    HangGuard guard(180, "full screen never gave the window back");
    Start();
    ASSERT_TRUE(started) << "the demo did not start";
    ExpectPicture(PictureShowing("FA AA"), "FA AA", "fullscreen-before");
    SetPauseInBackground(true);
    ASSERT_TRUE(EnterFullScreen()) << "no full-screen window: " << State();
    EXPECT_FALSE(view->PausedForBackground()) << "the full-screen window counted as the background";
    ExpectFullScreenPicture("fullscreen-pause-in-background");
    EXPECT_TRUE(doc->IsMachineRunning());
    ASSERT_TRUE(AltReturn()) << "Alt+Return did not leave full screen: " << State();
    EXPECT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == frame; }))
        << "the main window did not get the keyboard back";
    ExpectPicture(PictureShowing("FA AA"), "FA AA", "fullscreen-after");
    EXPECT_TRUE(doc->IsMachineRunning());
    EXPECT_FALSE(view->PausedForBackground());
    EXPECT_EQ(WindowFullScreen.load(), 0);
    EXPECT_TRUE(boxes.texts.empty());
}

// A switch asked for while the machine rests, paused by the user or in the background,
// is made at once both ways, and full screen shows the picture the machine last drew.
TEST_F(FullScreen, ASwitchAskedForWhileTheMachineIsPausedHappensBothWays)
{
    HangGuard guard(240, "a switch while paused never happened");
    Start();
    ASSERT_TRUE(started) << "the demo did not start";
    ExpectPicture(PictureShowing("FA AA"), "FA AA", "paused-fullscreen-before");
    QWidget other;
    other.setWindowTitle("another program");
    struct Row {
        const char* name;
        bool pause_in_background;
        std::function<void()> pause;
        bool stays_paused;  // the user's pause outlives the switch; the background's ends with it
    } rows[] = {
        {"paused by the user", false, [&] { doc->OnCommand(Command::Pause); }, true},
        {"paused in the background", true,
         [&] {
             other.show();
             other.activateWindow();
             EXPECT_TRUE(ProcessUntil([&] { return view->PausedForBackground(); }));
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetPauseInBackground(row.pause_in_background);
        frame->activateWindow();
        ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == frame; }));
        ASSERT_TRUE(doc->IsMachineRunning()) << State();
        row.pause();
        ASSERT_EQ(doc->RunState(), CArchimedesDoc::Paused);
        ASSERT_TRUE(EnterFullScreen(row.stays_paused)) << "the switch to full screen waited for the machine: " << State();
        EXPECT_EQ(WindowFullScreen.load(), 2);
        ExpectFullScreenPicture(std::string("paused-fullscreen-") + (row.stays_paused ? "user" : "background"));
        EXPECT_EQ(doc->IsMachineRunning(), !row.stays_paused);
        ASSERT_TRUE(AltReturn()) << "the switch back to the window waited for the machine: " << State();
        EXPECT_EQ(WindowFullScreen.load(), 0);
        ExpectPicture(PictureShowing("FA AA"), "FA AA", "paused-fullscreen-back");
        EXPECT_EQ(doc->IsMachineRunning(), !row.stays_paused);
        doc->ResumeMachine();
        EXPECT_TRUE(doc->IsMachineRunning());
        ASSERT_TRUE(WaitFrames(3));
        other.hide();
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// The Risc PC on the real ROM: once its start-up text is on the screen, full screen with
// "Pause in background" set shows that text as the window did (the screen is mostly
// black: the lit pixels are compared), and Alt+Return brings the window back.
TEST_F(FullScreen, TheRiscPcShowsItsPictureAndAltReturnLeaves)
{
    if (!Prepare())
        GTEST_SKIP() << "no ROM in " << CORVANE_TESTDATA;
    HangGuard guard(DESKTOP_WAIT_MS / 1000 + 120, "full screen never gave the Risc PC's window back");
    Start();
    ASSERT_TRUE(started) << "the Risc PC did not start";
    // The kernel's 640 x 480 mode with its start-up lines written.
    int lit = 0;
    const bool written = ProcessUntil(
        [&] {
            if (view->HintWidth() != 640 || view->HintHeight() != 480)
                return false;
            lit = Lit(SettledPicture());
            return lit > 2000;
        },
        DESKTOP_WAIT_MS);
    ASSERT_TRUE(written) << "the ROM wrote nothing in its 640 x 480 mode (" << lit << " lit pixels)";
    SetPauseInBackground(true);
    ASSERT_TRUE(EnterFullScreen()) << "no full-screen window: " << State();
    EXPECT_FALSE(view->PausedForBackground()) << "the full-screen window counted as the background";
    // The text, a blinking cursor aside.
    int seen = 0;
    EXPECT_TRUE(ProcessUntil([&] {
        seen = Lit(SettledPicture(Renderer()->FullScreenWindow()));
        return seen >= lit * 9 / 10;
    })) << seen << " lit pixels in full screen, " << lit << " in the window";
    Screenshot(Renderer()->FullScreenWindow(), "fullscreen-riscpc");
    EXPECT_TRUE(doc->IsMachineRunning());
    ASSERT_TRUE(AltReturn()) << "Alt+Return did not leave full screen: " << State();
    EXPECT_TRUE(ProcessUntil([&] { return Lit(SettledPicture()) >= lit * 9 / 10; }));
    EXPECT_TRUE(doc->IsMachineRunning());
    EXPECT_TRUE(boxes.texts.empty());
}
