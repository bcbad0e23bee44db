// CArchimedesDoc: the run controller. Start-up (OnNewDocument) sets up the console, the
// statistics registry and the Options sheet, reads the settings file and the command
// line, loads the plug-ins, chooses and builds the model, makes the global host
// components and the status panes and starts the emulation thread. Afterwards the
// document owns the machine and runs it: start, pause, resume, resets, power cycle,
// the quit query and shut-down.
//
// Two threads meet here. The emulation thread only calls the processor's Run; all the
// rest, every broadcast included, runs on the user-interface thread while the
// emulation thread rests. The handshake is RunRequest (written by the user-interface
// thread), RunState (written by the emulation thread) and the auto-reset RunEvent.
// Stop is broadcast only after the thread rests, Start only before it is released.
// While the user-interface thread waits for the emulation thread it keeps running the
// blocking calls the emulation thread makes into it (UiCalls), so neither waits for
// the other.
//
// Checks and limits: fatal start-up failures end the process with a
// non-zero status (choosing "Exit" in the model dialog ends it with 0) and copy the
// console's text to standard error; a settings or model file with bad lines ends
// start-up with a message naming the file and the line, and is never saved over;
// start-up saves the settings only once its machine has started, so a start-up that
// fails leaves the file as it was;
// ResumeMachine returns once the thread runs, so a pause right after a resume always
// finds it running; a machine already torn down is not asked to quit or torn down again;
// the host components leave the global list before deletion.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "framework/ProcessorRecord.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

class CPropertiesDlg;
class ConfigFile;
class Component;
class ConsoleLogger;
class Machine;
class QWidget;
class SystemClock;
class SystemStatus;
class WinComponentManager;

// Command identifiers of the menus, the toolbar and the status bar.
namespace Command {
enum : uint32_t {
    HardReset = 32773,
    Pause = 32774,
    ResetMachine = 32776,
    InsertFloppy = 32789,
    Options = 32791,
    CaptureMouse = 32795,
    FullScreen = 32801,
    ToggleSound = 32802,
    ScaleOneToOne = 32804,
    Console = 32807,
    SystemStatus = 32814,
    SelectModel = 32817,
    Break = 32819,
    PowerCycle = 32821,
    ToggleCapsLock = 32823,
    CursorOff = 32824,
    CursorOn = 32825,
    ReleaseInfo = 32834,
    About = 57664,
    Exit = 57665,
    ViewToolbar = 59392,
    ViewStatusBar = 59393,
    FpsPane = 59142,
    MipsPane = 59143,
    SysPane = 59144,
};
}

class CArchimedesDoc : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t VersionNumber = 150;
    enum : uint32_t { RequestQuit = 0, RequestRun = 1, RequestPause = 2 };
    enum : uint32_t { NotStarted = 0, Running = 1, Paused = 2, Ended = 3 };

    explicit CArchimedesDoc(WinComponentManager& manager);
    // Second half of shut-down: pause, the console window closed, the emulation thread
    // ended.
    ~CArchimedesDoc() override;

    // The program's command-line text (JoinArguments), read by start-up.
    void SetCommandLine(std::string text) { m_command_line = std::move(text); }
    // Start-up. False when the process must end; ExitStatus says with what.
    bool OnNewDocument();
    int ExitStatus() const { return m_exit_status; }
    // Where a process end goes once the program runs (the program ends the process;
    // tests only look at ExitStatus). Unset: nothing but the status is recorded.
    void SetEndProcess(std::function<void(int)> end) { m_end_process = std::move(end); }

    bool BuildModel(const std::string& name);
    // Initialise and Connect, the processor, the command-line floppy, the status window.
    // False (after the message and the teardown) when the model has no processor.
    bool StartMachine();
    void PauseMachine();
    void ResumeMachine();
    void ResetMachine();
    void TearDownMachine();
    bool IsMachineRunning() const { return m_run_state.load() == Running; }

    void AddOptionsPage(QWidget* page);
    void RemoveOptionsPage(QWidget* page);

    // The quit query; true allows the close.
    bool CanCloseFrame();
    // First half of shut-down: the machine, the settings store (unsaved), the Options
    // sheet go. Also the close for SIGTERM or SIGINT, which asks nothing.
    void OnCloseDocument();
    // A signal asked the program to end (SIGTERM, SIGINT): a start-up still under way goes
    // on to its end without saving the settings, and the application then closes the
    // document.
    void RequestTerminate() { m_terminate_requested = true; }
    bool TerminateRequested() const { return m_terminate_requested; }

    // The document's commands; false for an id that is not one of them.
    bool OnCommand(uint32_t id);
    void OnInsertFloppy();
    // Puts the image into the model's floppy drive. A missing, unreadable or folder image,
    // or one whose size is no floppy disc's, is refused with a message box and a console
    // line naming the file and the reason, and the drive keeps what it holds; so is any
    // image when the model has no floppy drive. True when the drive took the image.
    bool InsertFloppy(const std::string& path);
    void OnOptions();
    void OnHardReset();
    void OnPowerCycle();
    void OnConsole();
    void OnResetMachine();
    // OK: the chosen name; otherwise the model name becomes empty. True on OK.
    bool OnSelectModel();
    void OnSystemStatus();
    void OnToggleCapsLock();
    void OnReleaseInfo();

    // The state shared with the emulation thread.
    uint32_t RunRequest() const { return m_run_request.load(); }
    uint32_t RunState() const { return m_run_state.load(); }

    Machine* CurrentMachine() const { return m_machine; }
    ProcessorRecord* Processor() const { return m_processor; }
    ConfigFile* Settings() const { return m_settings; }
    const std::string& ModelName() const { return m_model_name; }
    const std::string& AppFolder() const { return m_app_folder; }
    ConsoleLogger* Logger() const { return m_logger; }
    SystemStatus* Status() const { return m_status; }
    CPropertiesDlg* Sheet() const { return m_sheet; }
    SystemClock* Clock() const { return m_clock; }
    WinComponentManager& Manager() const { return m_manager; }
    platform::ThreadPriority EmulationPriority() const { return m_emulation_priority; }
    platform::ThreadPriority UiPriority() const { return m_ui_priority; }

    // The Options issue's General page owner, made by start-up when set.
    static void SetGeneralPageOwnerFactory(Component* (*factory)());
    // The one document, or null.
    static CArchimedesDoc* Instance();

Q_SIGNALS:
    // The views should repaint (after a Reset command).
    void RedrawViews();

private:
    void EmulationThread();
    // The user-interface thread's wait for the emulation thread.
    void WaitForState(uint32_t state);
    bool ChooseModel(const std::optional<std::string>& command_line_model);
    void DeleteMachine();
    bool SaveSettings();
    // Records the status, copies the console to standard error (non-zero status) and
    // hands the status to the end-process function. Returns false.
    bool EndProcess(int status);

    WinComponentManager& m_manager;
    std::string m_command_line;
    std::string m_app_folder;
    std::string m_models_folder;
    ConfigFile* m_settings = nullptr;
    bool m_settings_damaged = false;
    std::string m_model_name;
    std::optional<std::string> m_floppy;
    Machine* m_machine = nullptr;
    // Between StartMachine's Initialise and TearDownMachine: a torn-down machine gets no
    // second Disconnect, Finalise or quit query.
    bool m_started = false;
    // A machine of this document has started once: a later failure to start is not fatal.
    bool m_running_before = false;
    // Start-up's save of the settings, made when its machine has started.
    bool m_startup_save_pending = false;
    ConfigFile* m_model_store = nullptr;
    ProcessorRecord* m_processor = nullptr;
    std::atomic<uint32_t> m_run_request{RequestPause};
    std::atomic<uint32_t> m_run_state{NotStarted};
    platform::Event m_run_event{platform::Event::Kind::AutoReset, false};
    platform::Thread m_thread;
    platform::ThreadPriority m_emulation_priority = platform::ThreadPriority::Normal;
    platform::ThreadPriority m_ui_priority = platform::ThreadPriority::Normal;

    ConsoleLogger* m_logger = nullptr;
    SystemStatus* m_status = nullptr;
    CPropertiesDlg* m_sheet = nullptr;
    Component* m_general_page_owner = nullptr;
    SystemClock* m_clock = nullptr;
    bool m_model_dialog_exit = false;
    bool m_terminate_requested = false;
    int m_exit_status = 0;
    std::function<void(int)> m_end_process;
};
