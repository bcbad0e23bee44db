// Shared pieces of the front-end tests: the process's manager, temporary folders,
// captured message boxes, event-loop helpers and screenshots.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "framework/WinComponentManager.h"
#include "platform/MessageBox.h"
#include "tools/support/Liveness.h"
#include "tools/support/TempFolder.h"

// Waits up to the liveness bound for the child process to end: its exit status, or 128 and
// the signal that ended it; -1 when it was still running, and it is then killed.
inline int WaitForChildToEnd(pid_t pid)
{
    int status = 0;
    if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// In a child about to start the program: SIGINT and SIGTERM at their default actions and
// not blocked, as a shell in a terminal starts a program, whatever this test process
// inherited from what started it.
inline void LeaveEndSignalsAtTheirDefaults()
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Registers the classes the tests build machines from (framework, processors and the
// tests' own components).
void MakeTestClasses();

inline WinComponentManager*& TestManager()
{
    static WinComponentManager* manager = nullptr;
    return manager;
}

// Captures every message box and answers from a script (OK when the script runs out).
class MessageBoxCapture {
public:
    MessageBoxCapture() { s_current = this; m_previous = platform::SetMessageBoxHandler(&Handle); }
    ~MessageBoxCapture() { platform::SetMessageBoxHandler(m_previous); s_current = nullptr; }
    std::vector<std::string> texts;
    std::vector<platform::MessageBoxResult> answers;

private:
    static platform::MessageBoxResult Handle(const char* text, platform::MessageBoxButtons)
    {
        MessageBoxCapture* self = s_current;
        self->texts.emplace_back(text);
        if (self->answers.empty())
            return platform::MessageBoxResult::Ok;
        const platform::MessageBoxResult answer = self->answers.front();
        self->answers.erase(self->answers.begin());
        return answer;
    }
    static inline MessageBoxCapture* s_current = nullptr;
    platform::MessageBoxHandler m_previous;
};

// Runs the event loop until the condition holds or `timeout_ms` pass; true when it held.
// A wait for something that must happen keeps the default, a liveness bound; a shorter
// one is for a wait whose outcome is not asserted.
inline bool ProcessUntil(const std::function<bool()>& done, int timeout_ms = LIVENESS_MS)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// When a modal dialog of type T appears, runs the action on it.
template <typename T>
class WhenModal {
public:
    explicit WhenModal(std::function<void(T*)> action)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, action] {
            // Acts again on every tick while the dialog is still up, so a busy machine
            // that was not ready the first time does not leave it open.
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                seen = true;
                action(dialog);
            }
        });
        m_timer.start();
    }
    bool seen = false;

private:
    QTimer m_timer;
};

// Saves a picture of the widget under the build folder's screenshots/, for a look.
inline void Screenshot(QWidget* widget, const std::string& name)
{
    const std::string folder = std::string(CORVANE_TEST_BIN) + "/screenshots/";
    std::filesystem::create_directories(folder);
    widget->grab().save(QString::fromStdString(folder + name + ".png"));
}
