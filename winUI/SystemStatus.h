// SystemStatus: the process's statistics registry and its window. Components register
// their watches with it (WatchRegistry); the user picks names in the window and each
// picked name gets a row whose value is refreshed once a second while a machine runs.
// The picked names outlive machines: after a rebuild, Activate shows rows again for the
// names the new machine registers.
//
// CSystemStatusDlg: "System Status", a combo box of every registered name, "Add" and
// "Remove", and a two-column list ("Variable", "Value"). Everything runs on the
// user-interface thread; values are read while the machine runs (the variables are
// atomics).
#pragma once

#include <string>
#include <vector>

#include <QDialog>

#include "framework/WatchRegistry.h"

class QComboBox;
class QTreeWidget;
class QTimer;
class SystemStatus;

class CSystemStatusDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSystemStatusDlg(SystemStatus* owner);

    void AddRow(WatchEntry* entry);
    void RemoveRow(WatchEntry* entry);
    void Clear();
    void AddName(const char* full_name);
    void StartRefreshTimer();
    void StopRefreshTimer();
    bool RefreshTimerRunning() const;
    // The timer's work: every row's value text read again.
    void RefreshValues();

    QComboBox* Names() const { return m_names; }
    QTreeWidget* Rows() const { return m_rows; }

private:
    void OnAdd();
    void OnRemove();

    SystemStatus* m_owner;
    QComboBox* m_names;
    QTreeWidget* m_rows;
    QTimer* m_timer;
};

class SystemStatus : public WatchRegistry {
public:
    // Makes the window (hidden) and becomes the process's registry.
    SystemStatus();
    ~SystemStatus() override;
    // The entries go; so do the rows that point at them (names stay watched).
    int Finalise() override;

    // Watch: a registered name gets a row (also when it already has one).
    void SelectWatch(const char* full_name) override;
    // Unwatch: the first occurrence of a watched name and one of its rows go.
    void DeselectWatch(const char* full_name) override;

    void Show();
    // A machine started: the window refilled from the registry, the timer started.
    void Activate();
    // The machine goes away: the timer stopped.
    void Deactivate();

    const std::vector<std::string>& WatchList() const { return m_watch_list; }
    CSystemStatusDlg* Window() const { return m_window; }

private:
    std::vector<std::string> m_watch_list;
    bool m_active = false;
    CSystemStatusDlg* m_window;
};
