// The main window.
#include "winUI/CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "framework/ComponentManager.h"
#include "framework/Module.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/StatusBar.h"

// Only stores the pointer: the frame builds this member in its own initialiser list, before any of
// its widgets exist.
MainFrameComponent::MainFrameComponent(CMainFrame* frame) : m_frame(frame)
{
}

int MainFrameComponent::Connect()
{
    // A machine without either renderer leaves those menu entries without effect.
    DirectDrawRendererCalls* video = nullptr;
    SoundRendererCalls* sound = nullptr;
    // Both pointers start as null, so a record that is not filled in reaches Bind as null, which
    // the frame accepts.
    FindPeers({Optional(video, "DirectDrawRenderer"), Optional(sound, "SoundRenderer")});
    m_frame->Bind(video, sound);
    m_frame->setWindowTitle("Corvane");
    return 1;
}

int MainFrameComponent::Disconnect()
{
    // Bind also redraws the sound button, so dropping the records turns the picture to muted at
    // once.
    m_frame->Bind(nullptr, nullptr);
    return 1;
}

CMainFrame::CMainFrame(CArchimedesDoc* doc) : m_doc(doc), m_component(this)
{
    setObjectName("MainFrame");
    setWindowTitle("Tessaly");
    setMinimumSize(150, 150);

    QStyle* look = style();
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(MakeAction(Command::InsertFloppy, "Insert Floppy (Image)", "Select floppy image for drive 0"));
    file->addSeparator();
    file->addAction(MakeAction(Command::Exit, "E&xit"));
    QMenu* action = menuBar()->addMenu("Action");
    action->addAction(MakeAction(Command::PowerCycle, "Power Cycle"));
    action->addAction(MakeAction(Command::HardReset, "Hard Reset"));
    action->addAction(MakeAction(Command::Break, "Break"));
    QMenu* view = menuBar()->addMenu("&View");
    QAction* toolbar = MakeAction(Command::ViewToolbar, "&Toolbar");
    QAction* statusbar = MakeAction(Command::ViewStatusBar, "&Status Bar");
    // The checked state is set before toggled is connected below, so it only records that both
    // bars start out shown; the first click then hides one.
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    statusbar->setCheckable(true);
    statusbar->setChecked(true);
    view->addAction(toolbar);
    view->addAction(statusbar);
    view->addAction(MakeAction(Command::Console, "Console"));
    QMenu* window = menuBar()->addMenu("&Window");
    QAction* full = MakeAction(Command::FullScreen, "FullScreen", "Change to Full Screen");
    full->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    // Application scope lets Alt+Return and keypad Alt+Enter work while another window of the
    // program has the focus.
    full->setShortcutContext(Qt::ApplicationShortcut);
    window->addAction(full);
    window->addAction(MakeAction(Command::CaptureMouse, "Capture Mouse", "Hide windows pointer"));
    menuBar()->addMenu("Tools")->addAction(MakeAction(Command::Options, "Options"));
    menuBar()->addMenu("&Help")->addAction(MakeAction(Command::About, "&About Corvane"));
    // Commands without a menu entry.
    for (uint32_t id : {Command::ResetMachine, Command::Pause, Command::SelectModel, Command::SystemStatus,
                        Command::ToggleCapsLock, Command::ReleaseInfo, Command::CursorOff, Command::CursorOn})
        addAction(MakeAction(id, QString()));

    m_tools = addToolBar("Toolbar");
    m_tools->setObjectName("Toolbar");
    m_tools->setMovable(false);
    m_tools->setIconSize(QSize(16, 15));
    // These lookups are used without a null check, so the three actions must already have been
    // made by the menu code above.
    ActionFor(Command::InsertFloppy)->setIcon(look->standardIcon(QStyle::SP_DriveFDIcon));
    ActionFor(Command::CaptureMouse)->setIcon(look->standardIcon(QStyle::SP_ArrowUp));
    ActionFor(Command::FullScreen)->setIcon(look->standardIcon(QStyle::SP_TitleBarMaxButton));
    QAction* one_to_one = MakeAction(Command::ScaleOneToOne, "Scale 1:1", "Scale window to fit pixels 1:1");
    one_to_one->setIcon(look->standardIcon(QStyle::SP_TitleBarNormalButton));
    // Has to be made before UpdateSoundButton is called further down, which finds it by its id and
    // does nothing when it is absent.
    QAction* sound = MakeAction(Command::ToggleSound, "Sound");
    m_tools->addAction(ActionFor(Command::InsertFloppy));
    m_tools->addSeparator();
    m_tools->addAction(ActionFor(Command::CaptureMouse));
    m_tools->addAction(full);
    m_tools->addAction(one_to_one);
    m_tools->addSeparator();
    m_tools->addAction(sound);
    connect(toolbar, &QAction::toggled, m_tools, &QToolBar::setVisible);

    m_bar = new CArchimedesStatusBar(this);
    setStatusBar(m_bar);
    connect(statusbar, &QAction::toggled, m_bar, &QStatusBar::setVisible);

    m_view = new CArchimedesView(doc, this);
    setCentralWidget(m_view);
    // Gives the button its first picture. No sound record is bound yet, so this is the muted one.
    UpdateSoundButton();

    // The toolbar's sound picture follows the sound output.
    auto* poll = new QTimer(this);
    // Looks twice a second for changes made elsewhere. A tick that finds the same state returns
    // before it touches the icon.
    connect(poll, &QTimer::timeout, this, &CMainFrame::UpdateSoundButton);
    poll->start(500);

    // The slot is looked up by its text at run time, so renaming it or changing its parameter
    // still compiles but ends the notifications. The result is not checked: without a system bus
    // the window works and simply hears nothing about suspension.
    QDBusConnection::systemBus().connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                                         SLOT(OnPrepareForSleep(bool)));
    // Comes last because Connect calls back into Bind, which needs the actions and the sound
    // fields in place.
    m_component.AddGlobal();
}

CMainFrame::~CMainFrame()
{
    // The component holds a plain pointer to this frame, so it leaves the list before the frame's
    // members go.
    m_component.RemoveGlobal();
}

// Ties an action to its id twice: the object name is the id in decimal, which ActionFor searches
// for, and the lambda passes the id to OnCommand. An id of 40 gives the name "40". The window is
// the parent and deletes the action.
QAction* CMainFrame::MakeAction(uint32_t id, const QString& text, const QString& tip)
{
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setObjectName(QString::number(id));
    if (!tip.isEmpty())
        action->setStatusTip(tip);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    if (text.isEmpty())
        addAction(action);
    return action;
}

QAction* CMainFrame::ActionFor(uint32_t id) const
{
    // Searches the window's whole object tree, so it also finds actions that are only on the
    // toolbar.
    return findChild<QAction*>(QString::number(id));
}

// Tries the frame first, then the view, then the document; the first one to return true ends the
// search.
bool CMainFrame::OnCommand(uint32_t id)
{
    switch (id) {
    case Command::Exit:
        // Goes through closeEvent, so the document can still refuse. The command counts as handled
        // either way.
        close();
        return true;
    case Command::About:
        QMessageBox::about(this, "About Corvane", "Corvane\nVersion 1.6");
        return true;
    case Command::ViewToolbar:
    case Command::ViewStatusBar:
        return true;  // the checkable actions toggle the bars themselves
    default:
        break;
    }
    // The document sees an id only after the view has declined it. When the view takes the sound
    // toggle, the picture changes now instead of at the next timer tick.
    if (m_view != nullptr && m_view->OnCommand(id)) {
        if (id == Command::ToggleSound)
            UpdateSoundButton();
        return true;
    }
    return m_doc != nullptr && m_doc->OnCommand(id);
}

void CMainFrame::Bind(DirectDrawRendererCalls* renderer, SoundRendererCalls* sound)
{
    m_renderer = renderer;
    m_sound = sound;
    UpdateSoundButton();
}

void CMainFrame::UpdateSoundButton()
{
    QAction* sound = ActionFor(Command::ToggleSound);
    if (sound == nullptr)
        return;
    // Sound counts as on only if a record is bound, it supplies IsEnabled and that call returns
    // nonzero.
    const bool on = m_sound != nullptr && m_sound->IsEnabled != nullptr && m_sound->IsEnabled(m_sound) != 0;
    const int image = on ? 4 : 5;
    // The property remembers the picture last set. Before the first call it reads as 0, which is
    // neither 4 nor 5, so that call always sets an icon.
    if (sound->property("image").toInt() == image)
        return;
    sound->setProperty("image", image);
    sound->setIcon(style()->standardIcon(on ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
}

void CMainFrame::OnPrepareForSleep(bool suspending)
{
    if (suspending) {
        ConsolePrintf("Machine Suspended\r\n");
        if (m_doc != nullptr)
            m_doc->PauseMachine();
    } else {
        ConsolePrintf("Machine Resumed\r\n");
        if (m_doc != nullptr)
            m_doc->ResumeMachine();
    }
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A refusal leaves the window open and Closed is not emitted. Without a document the window
    // closes unasked.
    if (m_doc != nullptr && !m_doc->CanCloseFrame()) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT Closed();
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Both the record and its WindowMoved entry are optional, so each is tested before the call.
    if (m_renderer != nullptr && m_renderer->WindowMoved != nullptr)
        m_renderer->WindowMoved(m_renderer);
}
