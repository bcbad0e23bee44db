#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include "FakeHost.h"
#include "TestSupport.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/CMainFrame.h"
#include "winUI/CPropertiesDlg.h"
#include "winUI/CSelectModelDlg.h"
#include "winUI/ConsoleLogger.h"
#include "winUI/StatusBar.h"
#include "winUI/SystemStatus.h"
#include "winUI/ViewFlags.h"

namespace {

// Name must match the folder Models/Test that the fixture writes, since start-up loads that model
// without asking.
const char* const SETTINGS = "[SystemClock]\nAutoDetectProcSpeed = 0\nProcessorSpeed = 700\n\n"
                             "[Model]\nforceselect = 0\nName = \"Test\"\n";
const char* const MODEL = "[PhysicalBus]\nbuswidth = 32\n\n[Ram]\nbase = 0\nsize = 0x100000\n\n[Arm7]\n\n"
                          "[Recorder]\nfloppy = 1\n";

// Makes the temporary folder the current one for the object's lifetime. The old folder is saved
// before the constructor body changes it, and the destructor body goes back there before the base
// class is destroyed.
class WorkingFolder : public TempFolder {
public:
    WorkingFolder() : m_saved(std::filesystem::current_path()) { std::filesystem::current_path(Path()); }
    ~WorkingFolder() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};

// What was recorded, once the events waiting (window activation) have been handled.
std::vector<std::string> Log()
{
    QApplication::processEvents();
    return RecorderLog::Get().Take();
}

// The same without the input's activation calls, which modal dialogs cause.
std::vector<std::string> LogWithoutActivation()
{
    std::vector<std::string> log = Log();
    std::erase_if(log, [](const std::string& entry) { return entry.starts_with("input:SetActive"); });
    return log;
}

// For steps whose log also holds entries the test does not list, where comparing the whole log
// would be too strict.
bool Has(const std::vector<std::string>& log, const std::string& entry)
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

// The program's window over a running model: the real frame, view and document.
struct Desktop : testing::Test {
    Desktop()
    {
        // The recorder is shared by the whole process, so entries from an earlier test are dropped
        // before this one starts.
        Log();
        // Both files have to be in place before OnNewDocument, which reads the settings and picks
        // the model.
        folder.Write("Models/Test/model.cfg", MODEL);
        folder.Write("CV.cfg", SETTINGS);
        RecorderLog::Get().query_quit_answer.store(1);
        doc = std::make_unique<CArchimedesDoc>(*TestManager());
        frame = new CMainFrame(doc.get());
        // A constructor cannot use the fatal ASSERT macros, so a failed start is recorded here and
        // the set-up goes on.
        if (!doc->OnNewDocument())
            ADD_FAILURE() << "start-up failed";
        frame->show();
        if (!frame->View()->OnInitialUpdate())
            ADD_FAILURE() << "the machine did not start";
        view = frame->View();
        // The size and the activation arrive through the event loop. Waiting for both gives the
        // tests a fixed start: a 640 by 512 view in the active window.
        ProcessUntil([&] { return view->size() == QSize(640, 512) && frame->isActiveWindow(); });
    }
    ~Desktop() override
    {
        // These two flags are global and a test may leave them set, so they are cleared before the
        // close and do not reach the next test.
        PauseInBackground.store(0);
        WindowFullScreen.store(0);
        if (doc->CanCloseFrame())
            doc->OnCloseDocument();
        // The frame was built on a plain pointer to the document, so it has to go before the
        // document does.
        delete frame;
        doc.reset();
        Log();
    }
    void Trigger(uint32_t id)
    {
        QAction* action = frame->ActionFor(id);
        // A failed ASSERT only returns from Trigger; the calling test carries on with its next
        // line.
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
    FakeRenderer* Renderer() const { return dynamic_cast<FakeRenderer*>(view->Renderer()); }
    FakeSound* Sound() const { return dynamic_cast<FakeSound*>(view->Sound()); }

    // Declared first and so destroyed last: the working folder stays current until the document
    // and the message box capture are gone.
    WorkingFolder folder;
    MessageBoxCapture boxes;
    std::unique_ptr<CArchimedesDoc> doc;
    CMainFrame* frame = nullptr;
    CArchimedesView* view = nullptr;
};

} // namespace

TEST_F(Desktop, MenusToolbarAndTitle)
{
    EXPECT_EQ(frame->windowTitle(), "Corvane");  // set when the machine connected
    EXPECT_EQ(frame->minimumSize(), QSize(150, 150));
    struct Item { const char* menu; const char* text; uint32_t id; };
    const Item items[] = {
        {"&File", "Insert Floppy (Image)", 32789}, {"&File", "E&xit", 57665},
        {"Action", "Power Cycle", 32821}, {"Action", "Hard Reset", 32773}, {"Action", "Break", 32819},
        {"&View", "&Toolbar", 59392}, {"&View", "&Status Bar", 59393}, {"&View", "Console", 32807},
        {"&Window", "FullScreen", 32801}, {"&Window", "Capture Mouse", 32795},
        {"Tools", "Options", 32791}, {"&Help", "&About Corvane", 57664},
    };
    // Text and id must match on the same action in the named menu, so a right label on the wrong
    // command fails.
    for (const Item& item : items) {
        SCOPED_TRACE(item.text);
        bool found = false;
        for (QAction* menu : frame->menuBar()->actions())
            if (menu->text() == item.menu)
                for (QAction* action : menu->menu()->actions())
                    found = found || (action->text() == item.text && action->data().toUInt() == item.id);
        EXPECT_TRUE(found);
    }
    std::vector<uint32_t> buttons;
    // A separator is written as 0, which lets one list check the buttons, their order and their
    // grouping.
    for (QAction* action : frame->Tools()->actions())
        buttons.push_back(action->isSeparator() ? 0 : action->data().toUInt());
    EXPECT_EQ(buttons, (std::vector<uint32_t>{32789, 0, 32795, 32801, 32804, 0, 32802}));
    EXPECT_EQ(frame->ActionFor(32789)->statusTip(), "Select floppy image for drive 0");
    EXPECT_EQ(frame->ActionFor(32795)->statusTip(), "Hide windows pointer");
    EXPECT_EQ(frame->ActionFor(32801)->statusTip(), "Change to Full Screen");
    EXPECT_EQ(frame->ActionFor(32804)->statusTip(), "Scale window to fit pixels 1:1");
    EXPECT_TRUE(frame->ActionFor(32801)->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_Return)));
    for (uint32_t id : {32776u, 32774u, 32817u, 32814u, 32823u, 32834u, 32824u, 32825u}) {
        SCOPED_TRACE(id);
        EXPECT_NE(frame->ActionFor(id), nullptr);
    }
    // The status bar holds the three panes from the right: instruction rate, frame rate, speed.
    EXPECT_EQ(frame->Bar()->PaneCount(), 3);
    // Tick fills the panes at once instead of waiting for a timer. Only the prefixes are compared,
    // because the figures depend on the running machine.
    frame->Bar()->Tick();
    EXPECT_TRUE(frame->Bar()->SlotText(7).startsWith("Mips: "));
    EXPECT_TRUE(frame->Bar()->SlotText(8).startsWith("Fps: "));
    EXPECT_TRUE(frame->Bar()->SlotText(9).startsWith("Sys: "));
    // The sound button follows the bound "SoundRenderer".
    EXPECT_EQ(frame->ActionFor(32802)->property("image").toInt(), 4);
    // The fake sound starts enabled, which goes with image 4; one trigger turns it off and the
    // button changes to 5.
    Trigger(32802);
    EXPECT_EQ(frame->ActionFor(32802)->property("image").toInt(), 5);
    Screenshot(frame, "main_window");
}

TEST_F(Desktop, ViewActions)
{
    Log();
    struct Row { uint32_t id; std::vector<std::string> log; int captured; };
    // The rows run in order on one window and build on each other. The first captures the mouse,
    // so the first 32801 only releases it and the second asks for full screen. The two 32802 rows
    // turn the sound off and on again, leaving it as it was.
    const Row rows[] = {
        {32795, {"input:SetMouseExclusive(1)"}, 1},
        {32801, {"input:SetMouseExclusive(0)"}, 0},  // captured in a window: only releases the mouse
        {32801, {"renderer:SetFullScreen(1)"}, 0},
        {32819, {"input:SendBreak"}, 0},
        {32824, {"input:SetMouseEventMask(1)"}, 0},
        {32825, {"input:SetMouseEventMask(3)"}, 0},
        {32802, {"sound:SetEnabled(0)"}, 0},
        {32802, {"sound:SetEnabled(1)"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Trigger(row.id);
        EXPECT_EQ(Log(), row.log);
        EXPECT_EQ(view->MouseCaptured(), row.captured);
    }
    // Full screen reported, then FullScreen asks the renderer to leave it.
    view->OnWindowHint(2 | 4, 640 | (480 << 16));
    Log();
    Trigger(32801);
    EXPECT_EQ(Log(), std::vector<std::string>{"renderer:SetFullScreen(0)"});
}

TEST_F(Desktop, DocumentActions)
{
    Log();
    // A hard reset keeps the machine: it is stopped, reset in two passes and started again, with
    // no Destroy in the log.
    Trigger(Command::HardReset);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Stop@Rest", "Reset@Rest", "PostReset@Rest", "Start@Rest"}));
    Trigger(Command::Pause);
    EXPECT_EQ(doc->RunState(), CArchimedesDoc::Paused);
    EXPECT_EQ(Log(), std::vector<std::string>{"Stop@Rest"});
    doc->ResumeMachine();
    Log();

    Trigger(Command::Console);
    EXPECT_TRUE(doc->Logger()->Window()->isVisible());
    Trigger(Command::SystemStatus);
    EXPECT_TRUE(doc->Status()->Window()->isVisible());
    Trigger(Command::ToggleCapsLock);  // no X11 display here: nothing happens

    {
        // The handler has to be set up before Trigger, because the dialog runs inside that call
        // and something must close it.
        WhenModal<QDialog> close([](QDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), "ReleaseInfo");
            Screenshot(dialog, "release_info");
            dialog->reject();
        });
        Trigger(Command::ReleaseInfo);
        EXPECT_TRUE(close.seen);
    }
    {
        folder.Write("Models/Other/model.cfg", MODEL);
        WhenModal<CSelectModelDlg> choose([](CSelectModelDlg* dialog) {
            dialog->List()->setCurrentRow(0);  // "Other"
            dialog->accept();
        });
        Trigger(Command::SelectModel);
        EXPECT_EQ(doc->ModelName(), "Other");
        EXPECT_STREQ(doc->CurrentMachine()->ModelName(), "Test");  // rebuilt at the next power cycle
    }
    {
        // 819200 bytes is 800 times 1024.
        folder.Write("disc.adf", std::string(819200, '\0'));  // an 800K disc
        WhenModal<QFileDialog> pick([&](QFileDialog* dialog) {
            // The whole path typed into the name field, as a user would.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(folder.Prefix() + "disc.adf"));
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Trigger(Command::InsertFloppy);
        EXPECT_EQ(LogWithoutActivation(), std::vector<std::string>{"ChangeImage(" + folder.Prefix() + "disc.adf)"});
        EXPECT_TRUE(doc->IsMachineRunning());
    }
    {
        WhenModal<CPropertiesDlg> ok([](CPropertiesDlg* sheet) {
            EXPECT_EQ(sheet->windowTitle(), "Tessaly");
            sheet->OkButton()->click();
        });
        // The marker is so far only in the settings held in memory; finding it in CV.cfg
        // afterwards shows that OK wrote the file.
        doc->Settings()->SetInt("WinUI", "Marker", 1, -1);  // something to save
        Trigger(Command::Options);
        EXPECT_TRUE(ok.seen);
        EXPECT_NE(folder.Read("CV.cfg").find("Marker = 1"), std::string::npos);
    }
    // The power cycle comes after the model choice on purpose: the machine was still "Test" after
    // choosing "Other", and only this rebuild, seen as Destroy in the log, switches it.
    Trigger(Command::PowerCycle);
    const std::vector<std::string> log = LogWithoutActivation();
    EXPECT_TRUE(Has(log, "Destroy"));
    EXPECT_STREQ(doc->CurrentMachine()->ModelName(), "Other");
    EXPECT_TRUE(doc->IsMachineRunning());

    // Exit closes the window after the quit query.
    Trigger(Command::Exit);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(Has(Log(), "QueryQuit@Rest"));
}

TEST_F(Desktop, WindowHints)
{
    struct Row {
        const char* what;
        uintptr_t flags;
        int width;
        int height;
        std::vector<std::string> log;
        int full;
        int captured;
        QSize view;
    };
    // Each row starts from the state the row before left. Flag 4 lets a windowed hint resize the
    // view, so 800 by 600 is taken, while 640 by 256 without it is not. A width of 90 is refused
    // even with the flag. Flag 2 means full screen: the view keeps its 800 by 600 size and the
    // mouse is captured in mode 2 until a windowed hint releases it.
    const Row rows[] = {
        {"windowed, resize", 4, 800, 600, {}, 0, 0, QSize(800, 600)},
        {"windowed, no resize", 0, 640, 256, {}, 0, 0, QSize(800, 600)},
        {"too narrow", 4, 90, 400, {}, 0, 0, QSize(800, 600)},
        {"to full screen", 2, 640, 480, {"input:SetMouseExclusive(2)", "input:SetMouseExclusive(1)"}, 2, 2,
         QSize(800, 600)},
        {"full screen again", 2 | 4, 640, 480, {"input:SetMouseExclusive(1)"}, 2, 2, QSize(800, 600)},
        {"back to a window", 4, 640, 512, {"input:SetMouseExclusive(0)"}, 0, 0, QSize(640, 512)},
    };
    Log();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Sent as the renderer sends it: from another thread, waiting for the answer.
        std::atomic<bool> done{false};
        std::thread sender([&] {
            // The size travels in one value, width in the low 16 bits and height above them: 800
            // by 600 is 800 + 600 * 65536 = 39322400.
            CArchimedesView::SendMessage(view, ViewMessage::WindowHint, row.flags, row.width | (row.height << 16));
            done.store(true);
        });
        // The sender is blocked until this thread handles the message, so events must be processed
        // before the join; joining first would leave both threads waiting for each other.
        EXPECT_TRUE(ProcessUntil([&] { return done.load(); }));
        sender.join();
        EXPECT_EQ(Log(), row.log);
        EXPECT_EQ(WindowFullScreen.load(), row.full);
        EXPECT_EQ(view->MouseCaptured(), row.captured);
        // The hint is remembered even when the view does not follow it, as with the width of 90.
        EXPECT_EQ(view->HintWidth(), row.width);
        EXPECT_TRUE(ProcessUntil([&] { return view->size() == row.view; })) << view->width() << "x"
                                                                                  << view->height();
    }
    // 1:1 uses the last hint.
    view->OnWindowHint(0, 700 | (300 << 16));
    // The hint before this had no resize flag, so it was only stored; the command is what applies
    // 700 by 300.
    Trigger(Command::ScaleOneToOne);
    EXPECT_TRUE(ProcessUntil([&] { return view->size() == QSize(700, 300); }));
}

TEST_F(Desktop, OneToOneBeforeAnyHintGives640By512)
{
    frame->resize(500, 400);
    // The view has to leave 640 by 512 first, or the last check could pass without the command
    // doing anything.
    ASSERT_TRUE(ProcessUntil([&] { return view->size() != QSize(640, 512); }));
    Trigger(Command::ScaleOneToOne);
    EXPECT_TRUE(ProcessUntil([&] { return view->size() == QSize(640, 512); }));
}

TEST_F(Desktop, SurfacesChangedRebuildsInOrder)
{
    // Capturing first makes the last step visible: the rebuild has to restore the capture once the
    // devices are attached again.
    view->OnCaptureMouse();
    Log();
    std::atomic<bool> done{false};
    std::thread sender([&] {
        CArchimedesView::SendMessage(view, ViewMessage::SurfacesChanged, 0, 0);
        done.store(true);
    });
    ProcessUntil([&] { return done.load(); });
    sender.join();
    // The input lets go of its devices before the renderer is reconfigured and gets them back only
    // afterwards.
    EXPECT_EQ(Log(), (std::vector<std::string>{"input:SetActive(0)", "input:ReleaseDevices", "renderer:Reconfigure",
                                               "input:AttachDevices", "input:SetActive(1)",
                                               "input:SetMouseExclusive(1)"}));
}

TEST_F(Desktop, DeactivationPausesAndMutesWhenAsked)
{
    auto* properties = view->WinUIProperties();
    uint32_t value = 7;
    // The property has the opposite sense to PauseInBackground: it reads 1 while the flag is 0.
    // The 7 put in beforehand shows that Get really wrote the value.
    EXPECT_EQ(properties->Get(properties, 0, &value), 1u);
    EXPECT_EQ(value, 1u);  // runs in the background
    value = 0;
    // Set answers 1 even for an index it ignores, so the flag itself is checked. value stays 0 and
    // is used again below to switch background running off.
    EXPECT_EQ(properties->Set(properties, 3, &value), 1u);  // other indexes change nothing
    EXPECT_EQ(PauseInBackground.load(), 0);

    // Run in background: deactivation only tells the input.
    Log();
    // Called directly, so this part does not depend on how the platform moves activation between
    // windows.
    view->OnActivateView(false);
    EXPECT_EQ(Log(), std::vector<std::string>{"input:SetActive(0)"});
    EXPECT_TRUE(doc->IsMachineRunning());

    QWidget other;
    other.show();
    ProcessUntil([&] { return other.isActiveWindow(); }, 300);  // the platform may activate it
    // The frame must be active again before the setting changes, so that activating the other
    // window is a real loss of activation.
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(ProcessUntil([&] { return frame->isActiveWindow(); }));
    Log();
    EXPECT_EQ(properties->Set(properties, 0, &value), 1u);  // run in background: off
    EXPECT_EQ(PauseInBackground.load(), 1);
    Log();
    QApplication::setActiveWindow(&other);
    EXPECT_TRUE(ProcessUntil([&] { return view->PausedForBackground(); }));
    // The sound is muted before the machine stops, and on return it is switched on before the
    // machine starts.
    EXPECT_EQ(LogWithoutActivation(), (std::vector<std::string>{"sound:SetEnabled(0)", "Stop@Rest"}));
    EXPECT_FALSE(doc->IsMachineRunning());
    EXPECT_EQ(Sound()->enabled, 0);
    QApplication::setActiveWindow(frame);
    EXPECT_TRUE(ProcessUntil([&] { return !view->PausedForBackground(); }));
    EXPECT_EQ(LogWithoutActivation(), (std::vector<std::string>{"sound:SetEnabled(1)", "Start@Rest"}));
    EXPECT_TRUE(doc->IsMachineRunning());
}

TEST_F(Desktop, HostSuspendPausesAndResumeRestarts)
{
    Log();
    // The slot is called directly with the suspend notice and then the resume notice: true stops
    // the machine, false starts it.
    frame->OnPrepareForSleep(true);
    EXPECT_FALSE(doc->IsMachineRunning());
    frame->OnPrepareForSleep(false);
    EXPECT_TRUE(doc->IsMachineRunning());
    EXPECT_EQ(Log(), (std::vector<std::string>{"Stop@Rest", "Start@Rest"}));
    doc->Logger()->Window()->Refresh();
    const QString text = doc->Logger()->Window()->Edit()->toPlainText();
    EXPECT_TRUE(text.contains("Machine Suspended\n") && text.contains("Machine Resumed\n"));
}

TEST_F(Desktop, WinUIRecordReachesTheWindows)
{
    auto* winui = RecordCast<WinUIRecord>(TestManager()->FindInterface("WinUI", 0));
    ASSERT_NE(winui, nullptr);
    EXPECT_EQ(winui->FrameWindow(winui), frame);
    EXPECT_EQ(winui->ViewWindow(winui), view);
    int32_t x = 3;
    int32_t y = 4;
    // The fake renderer doubles the point, so x going from 3 to 6 shows that the record passed the
    // call through the view to the renderer.
    EXPECT_EQ(winui->GuestToHost(winui, &x, &y), 1);
    EXPECT_EQ(x, 6);
    Log();
    winui->SetKeyboardActive(winui, 1);
    winui->SetMouseEventMask(winui, 3);
    EXPECT_EQ(Log(), (std::vector<std::string>{"input:SetKeyboardActive(1)", "input:SetMouseEventMask(3)"}));
    // The close request closes the frame after the quit query.
    CArchimedesView::SendMessage(view, ViewMessage::CloseRequest, 0, 0);
    EXPECT_TRUE(ProcessUntil([&] { return !frame->isVisible(); }));
}

// The frame says that it has closed (which ends the program) only when the close goes
// through: Cancel at "Do you really want to quit?" keeps the window and the running
// machine, OK closes it once.
TEST_F(Desktop, TheFrameSaysClosedOnlyWhenTheCloseGoesThrough)
{
    int closed = 0;
    QObject::connect(frame, &CMainFrame::Closed, [&] { ++closed; });
    // An answer of 0 to the quit query is what brings up the question; the fixture's usual 1 is
    // restored at the end, as the recorder outlives this test.
    RecorderLog::Get().query_quit_answer.store(0);
    struct Row {
        const char* what;
        platform::MessageBoxResult answer;
        bool visible;
        int closed;
    };
    // Cancel has to come first, because OK closes the window and stops the machine. The count then
    // goes from 0 to 1, not 2.
    const Row rows[] = {
        {"Cancel", platform::MessageBoxResult::Cancel, true, 0},
        {"OK", platform::MessageBoxResult::Ok, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        boxes.texts.clear();
        boxes.answers = {row.answer};
        Trigger(Command::Exit);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Do you really want to quit?"});
        EXPECT_EQ(frame->isVisible(), row.visible);
        EXPECT_EQ(doc->IsMachineRunning(), row.visible);
        EXPECT_EQ(closed, row.closed);
    }
    RecorderLog::Get().query_quit_answer.store(1);
}

TEST_F(Desktop, BlackUnlessRunningAndTheRendererFollowsTheWindow)
{
    // Running: the renderer repaints the picture.
    const int redraws = Renderer()->redraws;
    // repaint paints before it returns, so the counter can be compared at once. The check asks for
    // more, not exactly one more, since other paints may be counted too.
    view->repaint();
    EXPECT_GT(Renderer()->redraws, redraws);
    // Paused: black.
    doc->PauseMachine();
    const QImage picture = view->grab().toImage();
    // Two points near opposite corners are checked, so a picture that is black in only one part
    // does not pass.
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(picture.width() - 5, picture.height() - 5), QColor(Qt::black));
    Screenshot(frame, "main_window_paused");
    doc->ResumeMachine();

    // A resize of the view tells the renderer; a move of the frame calls its record.
    const int moves = Renderer()->moves;
    frame->resize(frame->width() + 20, frame->height());
    EXPECT_TRUE(ProcessUntil([&] { return Renderer()->moves > moves; }));
    Log();
    frame->move(frame->x() + 30, frame->y() + 10);
    // Take is used instead of Log because Log would process events again inside ProcessUntil. Each
    // poll empties the recorder, but the wait ends on the first match.
    EXPECT_TRUE(ProcessUntil([&] { return Has(RecorderLog::Get().Take(), "renderer:record WindowMoved"); }));

    // The bars can be hidden from the View menu.
    Trigger(Command::ViewToolbar);
    Trigger(Command::ViewStatusBar);
    EXPECT_FALSE(frame->Tools()->isVisible());
    EXPECT_FALSE(frame->Bar()->isVisible());
}

namespace {

// Sets the flag for the object's lifetime and puts it back even when the test fails, as later
// fixtures create their renderer from the same static.
struct FullScreenAtStart {
    FullScreenAtStart() { FakeRenderer::full_screen_at_start = 1; }
    ~FullScreenAtStart() { FakeRenderer::full_screen_at_start = 0; }
};
// The order of the bases matters: FullScreenAtStart is built first, so the flag is set before
// Desktop's constructor creates the renderer, and it is cleared only after Desktop is gone.
struct DesktopStartingFullScreen : FullScreenAtStart, Desktop {};

} // namespace

TEST_F(DesktopStartingFullScreen, TheRendererIsAskedForFullScreenOnceRunning)
{
    // The fixture's start has been logged; the request comes after the machine's Start.
    doc->PauseMachine();
    std::vector<std::string> log = RecorderLog::Get().Take();
    const auto start = std::find(log.begin(), log.end(), "Start@Rest");
    const auto full = std::find(log.begin(), log.end(), "renderer:SetFullScreen(1)");
    // Must come before the order check: with no request in the log, full would be end() and any
    // Start would count as earlier. A missing Start needs no check of its own, since end() is not
    // less than full.
    ASSERT_NE(full, log.end());
    EXPECT_LT(start, full);
}
