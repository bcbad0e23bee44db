// The program's main window over a running model with a PS/2 keyboard: key events with
// X11 key codes sent to the window reach the keyboard as scan code set 2 bytes, through
// the real DirectXInput polling on the emulation thread; capturing the mouse grabs and
// blanks it, and losing the focus gives it back.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>

#include "TestSupport.h"
#include "chips/PS2Keyboard.h"
#include "framework/Machine.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/CMainFrame.h"
#include "winUI/DirectSound.h"
#include "winUI/DirectXInput.h"

namespace {

const char* const SETTINGS = "[SystemClock]\nAutoDetectProcSpeed = 0\nProcessorSpeed = 700\n\n"
                             "[Model]\nforceselect = 0\nName = \"Test\"\n";
const char* const MODEL = "[PhysicalBus]\nbuswidth = 32\n\n[Ram]\nbase = 0\nsize = 0x100000\n\n[Arm7]\n\n"
                          "[QuietInterrupts]\n\n[PS2Keyboard]\n";

class WorkingFolder : public TempFolder {
public:
    WorkingFolder() : m_saved(std::filesystem::current_path()) { std::filesystem::current_path(Path()); }
    ~WorkingFolder() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};

struct MainWindow : testing::Test {
    MainWindow()
    {
        folder.Write("Models/Test/model.cfg", MODEL);
        folder.Write("CV.cfg", SETTINGS);
        doc = std::make_unique<CArchimedesDoc>(*TestManager());
        frame = new CMainFrame(doc.get());
        if (!doc->OnNewDocument())
            ADD_FAILURE() << "start-up failed";
        frame->show();
        if (!frame->View()->OnInitialUpdate())
            ADD_FAILURE() << "the machine did not start";
        view = frame->View();
        ProcessUntil([&] { return frame->isActiveWindow(); }, 2000);
        input = dynamic_cast<DirectXInput*>(view->Input());
        ComponentRecord* c = doc->CurrentMachine()->FindComponent("PS2Keyboard", 0);
        keyboard = c != nullptr ? static_cast<PS2Keyboard*>(static_cast<Component*>(c->head.owner)) : nullptr;
    }
    ~MainWindow() override
    {
        if (doc->CanCloseFrame())
            doc->OnCloseDocument();
        delete frame;
        doc.reset();
    }
    void Key(uint32_t evdev, bool press)
    {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, 0, Qt::NoModifier, evdev + 8, 0, 0);
        QApplication::sendEvent(view, &event);
    }
    // The bytes the keyboard holds for the guest, read with the machine paused.
    std::vector<int> Drain()
    {
        doc->PauseMachine();
        std::vector<int> bytes;
        while (keyboard->KeyboardQueued() > 0) {
            uint8_t byte = 0;
            keyboard->ReadKeyboardData(&byte);
            bytes.push_back(byte);
        }
        doc->ResumeMachine();
        return bytes;
    }

    WorkingFolder folder;
    MessageBoxCapture boxes;
    std::unique_ptr<CArchimedesDoc> doc;
    CMainFrame* frame = nullptr;
    CArchimedesView* view = nullptr;
    DirectXInput* input = nullptr;
    PS2Keyboard* keyboard = nullptr;
};

TEST_F(MainWindow, KeysReachThePs2KeyboardAsSet2Bytes)
{
    ASSERT_NE(input, nullptr) << "the view made the real input component";
    ASSERT_NE(keyboard, nullptr);
    EXPECT_NE(dynamic_cast<DirectSound*>(view->Sound()), nullptr);
    ASSERT_EQ(input->Filter()->Window(), frame);
    EXPECT_EQ(input->Filter()->MouseArea(), view);
    Drain();  // the self-test answer after reset
    struct Row {
        uint32_t evdev;
        std::vector<int> bytes;
    } rows[] = {
        {30, {0x1C, 0xF0, 0x1C}},                      // A
        {97, {0xE0, 0x14, 0xE0, 0xF0, 0x14}},          // Right Ctrl
        {119, {0xE0, 0x7E, 0xE0, 0xF0, 0x7E}},         // Pause: no release
        {102, {0xE0, 0x6C, 0xE0, 0xF0, 0x6C}},         // Home
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.evdev);
        Key(r.evdev, true);
        Key(r.evdev, false);
        std::vector<int> bytes;
        ProcessUntil([&] {
            const std::vector<int> more = Drain();
            bytes.insert(bytes.end(), more.begin(), more.end());
            return bytes.size() >= r.bytes.size();
        }, 20000);  // returns as soon as the bytes are there; a loaded host may be slow
        EXPECT_EQ(bytes, r.bytes);
    }
}

TEST_F(MainWindow, MouseCaptureAndRelease)
{
    ASSERT_NE(input, nullptr);
    frame->ActionFor(Command::CaptureMouse)->trigger();
    EXPECT_TRUE(input->Filter()->Exclusive());
    EXPECT_EQ(QWidget::mouseGrabber(), view);
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
    // Another window taking the focus gives the mouse back.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(ProcessUntil([&] { return !frame->isActiveWindow(); }, 2000));
    EXPECT_FALSE(input->Filter()->Exclusive());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_NE(view->cursor().shape(), Qt::BlankCursor);
}

} // namespace
