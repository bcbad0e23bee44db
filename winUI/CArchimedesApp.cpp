// The application. SIGTERM and SIGINT reach the event loop through a pipe that the
// signal handler writes one byte into; main installs the handler as its first step, and a
// signal that comes before the application has an event loop waits in the pipe. Whatever
// event loop runs then (the main loop, or a dialog or message box of start-up or of a
// command) ends: every open dialog is rejected, no further message box is shown, and every
// running loop is left. InitInstance also reads the pipe itself between its steps, before
// the document exists and after each stretch of start-up that runs no event loop. The
// document is closed as a host shut-down closes it (no question asked, settings not saved)
// only once nothing of it is on the stack: by Run after the main loop, or by InitInstance
// when the signal came during start-up.
#include "winUI/CArchimedesApp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <QDialog>
#include <QSocketNotifier>

#include "framework/WinComponentManager.h"
#include "winUI/CArchimedesDoc.h"
#include "winUI/CArchimedesView.h"
#include "winUI/CMainFrame.h"
#include "winUI/CommandLine.h"
#include "winUI/ConsoleLogger.h"
#include "winUI/QtMessageBox.h"

namespace {

int s_terminate_pipe[2] = {-1, -1};

void OnSignal(int)
{
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(s_terminate_pipe[1], &byte, 1);
    errno = saved_errno;
}

// Empties the pipe without waiting; whether a signal had come.
bool TakeSignals()
{
    bool taken = false;
    char bytes[64];
    while (s_terminate_pipe[0] >= 0 && read(s_terminate_pipe[0], bytes, sizeof bytes) > 0)
        taken = true;
    return taken;
}

} // namespace

void CArchimedesApp::CatchEndSignals()
{
    if (s_terminate_pipe[0] >= 0 || pipe2(s_terminate_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    sigset_t unblock;
    sigemptyset(&unblock);
    for (const int signal_number : {SIGTERM, SIGINT}) {
        struct sigaction action = {};
        sigaction(signal_number, nullptr, &action);
        if (action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = &OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
        sigaddset(&unblock, signal_number);
    }
    // Blocked by whatever started the process, a signal would wait for ever; one sent
    // meanwhile arrives now.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

CArchimedesApp::CArchimedesApp(int& argc, char** argv) : QApplication(argc, argv), m_argc(argc), m_argv(argv)
{
    setApplicationName("Corvane");
    setOrganizationName("Corvane");
    // The program ends with its main window (OnFrameClosed), not with the last window
    // on screen: the console, the System Status window and the full-screen window are
    // top-level windows of their own.
    setQuitOnLastWindowClosed(false);
}

CArchimedesApp::~CArchimedesApp()
{
    delete m_frame;
    delete m_doc;
}

bool CArchimedesApp::InitInstance(WinComponentManager& manager)
{
    CatchEndSignals();
    InstallQtMessageBox();
    if (s_terminate_pipe[0] >= 0) {
        m_terminate = new QSocketNotifier(s_terminate_pipe[0], QSocketNotifier::Read, this);
        connect(m_terminate, &QSocketNotifier::activated, this, &CArchimedesApp::OnTerminate);
    }
    // A signal that came while the process started ends it before start-up begins.
    if (EndedByTerminate())
        return false;
    m_doc = new CArchimedesDoc(manager);
    m_doc->SetCommandLine(JoinArguments(m_argc, m_argv));
    // A fatal failure once the program runs ends the process at once, with the log closed.
    m_doc->SetEndProcess([](int status) {
        if (ConsoleLogger* logger = ConsoleLogger::Instance())
            logger->CloseWindow();
        std::fflush(nullptr);
        std::_Exit(status);
    });
    m_frame = new CMainFrame(m_doc);
    connect(m_doc, &CArchimedesDoc::RedrawViews, m_frame->View(), qOverload<>(&QWidget::update));
    connect(m_frame, &CMainFrame::Closed, this, &CArchimedesApp::OnFrameClosed);
    if (!m_doc->OnNewDocument()) {
        m_exit_status = m_doc->ExitStatus();
        return false;
    }
    if (EndedByTerminate())
        return false;
    m_frame->show();
    if (!m_frame->View()->OnInitialUpdate()) {
        m_exit_status = m_doc->ExitStatus();
        return false;
    }
    return !EndedByTerminate();
}

bool CArchimedesApp::EndedByTerminate()
{
    // A signal that no event loop has seen counts as well.
    if (TakeSignals())
        NoteTerminate();
    if (!m_terminate_requested)
        return false;
    if (m_doc != nullptr)
        m_doc->OnCloseDocument();
    m_exit_status = 0;
    return true;
}

void CArchimedesApp::NoteTerminate()
{
    m_terminate_requested = true;
    if (m_doc != nullptr)
        m_doc->RequestTerminate();
}

int CArchimedesApp::Run()
{
    const int status = exec();
    if (m_doc != nullptr)
        m_doc->OnCloseDocument();
    delete m_frame;
    m_frame = nullptr;
    delete m_doc;
    m_doc = nullptr;
    return status;
}

void CArchimedesApp::OnFrameClosed()
{
    // The other windows close with the main window; the loop ends with status 0 and Run
    // closes the document.
    for (QWidget* widget : topLevelWidgets())
        if (widget != m_frame && widget->isVisible())
            widget->close();
    exit(0);
}

void CArchimedesApp::OnTerminate()
{
    TakeSignals();
    NoteTerminate();
    EndQtMessageBoxes();
    for (QWidget* widget : topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }
    // Leaves the running event loops, nested ones too; a loop started later returns at
    // once until the main loop runs.
    exit(0);
}
