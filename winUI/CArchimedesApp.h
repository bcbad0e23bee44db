// CArchimedesApp: the application object ("Corvane"). InitInstance makes the main
// window with its view, runs the document's start-up and the view's initial update;
// closing the main window ends the program, whatever other windows are open; the host's
// shut-down request (SIGTERM), at any moment, ends the program with status 0
// and closes the document without the quit query.
#pragma once

#include <QApplication>

class CArchimedesDoc;
class CMainFrame;
class QSocketNotifier;
class WinComponentManager;

class CArchimedesApp : public QApplication {
    Q_OBJECT
public:
    CArchimedesApp(int& argc, char** argv);
    ~CArchimedesApp() override;

    // False when the process must end; ExitStatus says with what.
    bool InitInstance(WinComponentManager& manager);
    int ExitStatus() const { return m_exit_status; }
    // The event loop, then the document closed and destroyed; the exit status.
    int Run();

    CMainFrame* Frame() const { return m_frame; }

private:
    // The main window closed (File > Exit, its close button): every other window closes
    // and the event loop ends.
    void OnFrameClosed();
    void OnTerminate();
    // After a step of start-up: when the host asked the program to end meanwhile, the
    // document is closed and the status is 0.
    bool EndedByTerminate();

    int m_argc;
    char** m_argv;
    CArchimedesDoc* m_doc = nullptr;
    CMainFrame* m_frame = nullptr;
    QSocketNotifier* m_terminate = nullptr;
    int m_exit_status = 0;
};
