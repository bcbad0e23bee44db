// The program's main window over a running model with a PS/2 keyboard: key events with
// X11 key codes sent to the window reach the keyboard as scan code set 2 bytes, through
// the real DirectXInput polling on the emulation thread; capturing the mouse grabs and
// blanks it, and losing the focus gives it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>

#include "TestSupport.h"
#include "chips/PS2Keyboard.h"
#include "framework/Machine.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/CMainFrame.h"
#include "winUI/DirectSound.h"
#include "winUI/DirectXInput.h"

// Qt's own entry to the shortcut map for synthesised key presses (its test library uses
// it the same way).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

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
        ProcessUntil([&] { return frame->isActiveWindow(); });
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
        });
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
    ASSERT_TRUE(ProcessUntil([&] { return !frame->isActiveWindow(); }));
    EXPECT_FALSE(input->Filter()->Exclusive());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_NE(view->cursor().shape(), Qt::BlankCursor);
}

// Keys as the window system delivers them: a press first goes through the shortcut map
// (a menu's Alt+letter, Alt+Return), then to the open menu or else the focus widget,
// carrying its X11 key code.

struct Stroke {
    bool press;
    int key;       // Qt key
    uint32_t x11;  // X11 key code
};

void Deliver(const Stroke& s, Qt::KeyboardModifiers modifiers)
{
    QWidget* receiver = QApplication::activePopupWidget();
    if (receiver != nullptr && receiver->focusWidget() != nullptr)
        receiver = receiver->focusWidget();
    if (receiver == nullptr)
        receiver = QApplication::focusWidget();
    if (receiver == nullptr)
        receiver = QApplication::activeWindow();
    ASSERT_NE(receiver, nullptr);
    const QString text = s.key >= Qt::Key_A && s.key <= Qt::Key_Z ? QString(QChar(s.key - Qt::Key_A + 'a')) : QString();
    if (s.press && qt_sendShortcutOverrideEvent(receiver, 0, s.key, modifiers, text, false, 1))
        return;  // taken by a shortcut
    QKeyEvent event(s.press ? QEvent::KeyPress : QEvent::KeyRelease, s.key, modifiers, s.x11, 0, 0, text);
    QApplication::sendEvent(receiver, &event);
}

// The guest's view of set 2 bytes: "+11" a press of 11, "-11" its release (E0 codes as
// "E0 74").
std::vector<std::string> Strokes(const std::vector<int>& bytes)
{
    std::vector<std::string> out;
    bool release = false, extended = false;
    for (int b : bytes) {
        if (b == 0xF0) {
            release = true;
            continue;
        }
        if (b == 0xE0) {
            extended = true;
            continue;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%c%s%02X", release ? '-' : '+', extended ? "E0 " : "", b);
        out.emplace_back(name);
        release = extended = false;
    }
    return out;
}

// A release for every press and no release without its press.
::testing::AssertionResult Balanced(const std::vector<std::string>& strokes)
{
    std::multiset<std::string> held;
    for (const std::string& s : strokes) {
        const std::string code = s.substr(1);
        if (s[0] == '+') {
            held.insert(code);
        } else if (held.count(code) == 0) {
            return ::testing::AssertionFailure() << "release of " << code << " without a press";
        } else {
            held.erase(held.find(code));
        }
    }
    if (!held.empty())
        return ::testing::AssertionFailure() << *held.begin() << " never released";
    return ::testing::AssertionSuccess();
}

// Keys reach the guest only while the view has the keyboard: keys that open, move in and
// close a menu, and a shortcut's own key, leave the guest with a release for every press
// and nothing else; the menu moves with the navigation keys.
TEST_F(MainWindow, KeysNeverStickAroundMenusAndShortcuts)
{
    ASSERT_NE(keyboard, nullptr);
    // X11 key codes: Alt 64, F 41, Escape 9, Right 114, Return 36.
    const Stroke alt{true, Qt::Key_Alt, 64}, alt_up{false, Qt::Key_Alt, 64};
    const Stroke f{true, Qt::Key_F, 41}, f_up{false, Qt::Key_F, 41};
    const Stroke esc{true, Qt::Key_Escape, 9}, esc_up{false, Qt::Key_Escape, 9};
    const Stroke right{true, Qt::Key_Right, 114}, right_up{false, Qt::Key_Right, 114};
    const Stroke ret{true, Qt::Key_Return, 36}, ret_up{false, Qt::Key_Return, 36};
    QMenuBar* bar = frame->menuBar();
    struct Row {
        const char* what;
        std::vector<std::pair<Stroke, Qt::KeyboardModifiers>> strokes;
        bool menu_moves;  // Right moved the open menu to the next one
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, with_alt = Qt::AltModifier;
    const Row rows[] = {
        {"Alt+F, Escape",
         {{alt, with_alt}, {f, with_alt}, {f_up, with_alt}, {alt_up, none}, {esc, none}, {esc_up, none},
          {esc, none}, {esc_up, none}},
         false},
        {"Alt+F, Right, Escape",
         {{alt, with_alt}, {f, with_alt}, {f_up, with_alt}, {alt_up, none}, {right, none}, {right_up, none},
          {esc, none}, {esc_up, none}, {esc, none}, {esc_up, none}},
         true},
        {"Alt+Return", {{alt, with_alt}, {ret, with_alt}, {ret_up, with_alt}, {alt_up, none}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        view->activateWindow();
        view->setFocus();
        ASSERT_TRUE(ProcessUntil([&] { return frame->isActiveWindow() && view->hasFocus(); }));
        Drain();
        QAction* first_menu = nullptr;
        QAction* moved_to = nullptr;
        for (const auto& [stroke, modifiers] : row.strokes) {
            Deliver(stroke, modifiers);
            QApplication::processEvents();
            if (QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                if (first_menu == nullptr)
                    first_menu = open->menuAction();
                else if (open->menuAction() != first_menu)
                    moved_to = open->menuAction();
            }
        }
        if (row.menu_moves) {
            ASSERT_NE(first_menu, nullptr) << "Alt+F opened no menu";
            EXPECT_EQ(first_menu, bar->actions().value(0));
            EXPECT_EQ(moved_to, bar->actions().value(1)) << "Right did not move the menu";
        }
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // A marker typed into the view afterwards (A, 1C): once it has come through,
        // everything before it has (the view still gives its keys to the guest).
        view->activateWindow();
        view->setFocus();
        ASSERT_TRUE(ProcessUntil([&] { return frame->isActiveWindow() && view->hasFocus(); }));
        Deliver({true, Qt::Key_A, 38}, Qt::NoModifier);
        Deliver({false, Qt::Key_A, 38}, Qt::NoModifier);
        std::vector<std::string> strokes;
        const bool marked = ProcessUntil([&] {
            const std::vector<std::string> more = Strokes(Drain());
            strokes.insert(strokes.end(), more.begin(), more.end());
            return strokes.size() >= 2 && strokes[strokes.size() - 2] == "+1C" && strokes.back() == "-1C";
        });
        std::string seen;
        for (const std::string& s : strokes)
            seen += s + " ";
        ASSERT_TRUE(marked) << seen;
        strokes.resize(strokes.size() - 2);
        EXPECT_TRUE(Balanced(strokes)) << seen;
        // Only Alt (11) may have reached the guest, before the menu or shortcut took over.
        for (const std::string& s : strokes)
            EXPECT_EQ(s.substr(1), "11") << seen;
    }
}

} // namespace
