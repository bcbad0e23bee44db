// The application. SIGTERM reaches the event loop through a pipe that the signal
// handler writes one byte into. Whatever event loop runs then (the main loop, or a
// dialog or message box of start-up or of a command) ends: every open dialog is
// rejected, no further message box is shown, and every running loop is left. The
// document is closed as a host shut-down closes it (no question asked, settings not
// saved) only once nothing of it is on the stack: by Run after the main loop, or by
// InitInstance when the signal came during start-up.
#include "winUI/CArchimedesApp.h"

#include <signal.h>
#include <unistd.h>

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
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(s_terminate_pipe[1], &byte, 1);
}

} // namespace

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
    InstallQtMessageBox();
    if (pipe(s_terminate_pipe) == 0) {
        m_terminate = new QSocketNotifier(s_terminate_pipe[0], QSocketNotifier::Read, this);
        connect(m_terminate, &QSocketNotifier::activated, this, &CArchimedesApp::OnTerminate);
        struct sigaction action = {};
        action.sa_handler = &OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
    }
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
    if (!m_doc->TerminateRequested())
        return false;
    m_doc->OnCloseDocument();
    m_exit_status = 0;
    return true;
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
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(s_terminate_pipe[0], &byte, 1);
    if (m_doc != nullptr)
        m_doc->RequestTerminate();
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
