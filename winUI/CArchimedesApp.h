// CArchimedesApp: the application object ("Corvane"). InitInstance makes the main
// window with its view, runs the document's start-up and the view's initial update;
// closing the main window ends the program, whatever other windows are open.
//
// SIGTERM (the host's shut-down request) and SIGINT (Ctrl+C in the terminal that started
// the program) end it with status 0, whatever windows are open, and close the document
// without the quit query. That holds for a signal at any moment from main's first step
// (CatchEndSignals) on, and for one sent earlier while blocked, which waits for that step.
// It does not hold:
// - for a signal that reaches the process before that step, while the system loads it
//   and its libraries and runs their static initialisers: no handler exists yet, and the
//   signal ends the process by its default action (status 128 plus its number);
// - for a signal the process was started with ignored, which stays ignored (a shell
//   without job control starts a background command with SIGINT ignored);
// - when start-up fails before it sees the signal: a signal that comes during start-up is
//   seen at start-up's next event loop or check, and a failure met first ends the program
//   with the failure's status.
#pragma once

#include <QApplication>

class CArchimedesDoc;
class CMainFrame;
class QSocketNotifier;
class WinComponentManager;

class CArchimedesApp : public QApplication {
    Q_OBJECT
public:
    // Makes SIGTERM and SIGINT end the program, unless the process was started with one
    // ignored; both are unblocked. Main's first step, before anything that takes time;
    // InitInstance calls it too, and a second call does nothing.
    static void CatchEndSignals();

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
    // An end signal in an event loop: every dialog and loop ends.
    void OnTerminate();
    // Before and after the steps of start-up: when a signal asked the program to end
    // meanwhile, the document (when there is one) is closed and the status is 0.
    bool EndedByTerminate();
    void NoteTerminate();

    int m_argc;
    char** m_argv;
    CArchimedesDoc* m_doc = nullptr;
    CMainFrame* m_frame = nullptr;
    QSocketNotifier* m_terminate = nullptr;
    int m_exit_status = 0;
    bool m_terminate_requested = false;
};
