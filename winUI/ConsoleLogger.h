// ConsoleLogger: the process's one Console. Every module's text reaches Write, on any
// thread; it is optionally stamped line by line, copied whole into the log file and
// into a ring buffer, and the console window moves the ring's text into its edit
// control on a timer, on the user-interface thread only.
//
// CConsoleDlg: the console window (a QPlainTextEdit filling a dialog), the ring buffer
// and the log file. The window is made with the logger, on the user-interface thread,
// so a first Write from another thread never makes a widget there; it stays hidden
// until Show. Closing the window hides it; text keeps collecting.
//
// Lifetime: the logger lives until the process ends (plug-ins keep its record); at
// shut-down CloseWindow ends the log with "Console closed at" and destroys the window;
// text written after that goes to standard error.
#pragma once

#include <atomic>
#include <cstdio>
#include <shared_mutex>
#include <string>

#include <QDialog>

#include "framework/Console.h"
#include "platform/Sync.h"

class QPlainTextEdit;
class QTimer;

class CConsoleDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int RING_SIZE = 32768;
    static constexpr int RING_WRAP = 32764;       // the last position written before the wrap
    static constexpr int EDIT_LIMIT = 29000;      // the edit control is trimmed at this length
    static constexpr int EDIT_TRIM = 4097;        // characters dropped from its front

    CConsoleDlg();
    ~CConsoleDlg() override;

    // Closes an open log; a non-empty path is opened for writing (truncated) and starts
    // with "Console opened at <time>\n". A path that cannot be opened leaves no log.
    void OpenLog(const std::string& path);
    // Appends text (or exactly `count` bytes of it) to the log and the ring buffer;
    // any thread.
    void AppendText(const char* text);
    void AppendChars(const char* text, size_t count);
    // Moves new ring text into the edit control (the timer's work); UI thread.
    void Refresh();
    // Interval of the refresh timer; restarts a running timer.
    void SetInterval(int ms);
    int Interval() const { return m_interval; }
    // Ends the log with "Console closed at <time>\n", stops the timer; UI thread.
    void CloseLog();

    bool LogOpen();
    QPlainTextEdit* Edit() const { return m_edit; }
    // Ring text not yet shown, in order (line feeds stored as CR LF). UI thread, tests.
    std::string PendingText();

private:
    void Append(const char* text, size_t count);
    void Store(char c);

    QPlainTextEdit* m_edit;
    QTimer* m_timer;
    int m_interval = 1000;

    platform::RecursiveLock m_lock;  // ring, positions, log file
    char m_ring[RING_SIZE];
    int m_write = 0;
    int m_shown = 0;
    bool m_full = false;  // copying stopped before unshown text until the next refresh
    bool m_dirty = false;
    std::FILE* m_log = nullptr;
};

class ConsoleLogger : public Console {
public:
    // UI thread, with the application object made.
    ConsoleLogger();
    ~ConsoleLogger() override;

    void Write(const char* text) override;

    void SetLogFile(const char* path);
    void SetUpdateTime(int ms);
    void SetTimestamps(int flag) { m_timestamps.store(flag != 0); }
    void Show();
    // Shut-down: the log's closing line, the window destroyed. Later text goes to
    // standard error.
    void CloseWindow();

    CConsoleDlg* Window() const { return m_window; }
    // Everything shown and pending, for copying to standard error on a fatal exit.
    std::string AllText();

    // The process's logger, or null.
    static ConsoleLogger* Instance();

private:
    std::string m_log_path;
    int m_interval = 1000;
    std::atomic<bool> m_timestamps{false};
    std::atomic<bool> m_line_start{false};
    // Writers hold it shared while they use the window; CloseWindow takes it alone.
    std::shared_mutex m_window_lock;
    std::atomic<CConsoleDlg*> m_window{nullptr};
    bool m_closed = false;
};
