// The run controller: start-up, the emulation thread and its handshake, the machine's
// life and the document's commands.
#include "winUI/CArchimedesDoc.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <QFileDialog>

#include "framework/ComponentManager.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/Module.h"
#include "framework/SystemClock.h"
#include "framework/WinComponentManager.h"
#include "platform/MessageBox.h"
#include "winUI/CPropertiesDlg.h"
#include "winUI/CSelectModelDlg.h"
#include "winUI/CommandLine.h"
#include "winUI/ConsoleLogger.h"
#include "winUI/HostKeys.h"
#include "winUI/StatusBar.h"
#include "winUI/SystemStatus.h"
#include "winUI/UiCalls.h"

namespace {

// "FloppyImage": the image drive's record through which the front end changes discs.
struct FloppyImageCall {
    InterfaceRecord head;
    uint32_t (*ChangeImage)(FloppyImageCall* record, const char* path);
};

// The disc sizes the image drive has a geometry for (80 cylinders, 2 heads): 9 and 18
// sectors of 512 bytes, 5 and 10 sectors of 1024 bytes a track.
constexpr uint64_t FLOPPY_IMAGE_SIZES[] = {737280, 819200, 1474560, 1638400};

// Why `path` cannot go into a floppy drive; empty when it can. The image is only opened
// for reading here, and closed again.
std::string FloppyImageProblem(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "it is a folder";
    if (!S_ISREG(info.st_mode))
        return "it is not a file";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    for (uint64_t size : FLOPPY_IMAGE_SIZES)
        if (static_cast<uint64_t>(info.st_size) == size)
            return {};
    char text[192];
    std::snprintf(text, sizeof text,
                  "it holds %" PRIu64 " bytes, not the size of a floppy disc image (737280, 819200, 1474560 or "
                  "1638400 bytes)",
                  static_cast<uint64_t>(info.st_size));
    return text;
}

Component* (*s_general_page_owner_factory)() = nullptr;
CArchimedesDoc* s_document = nullptr;

// Counters for panes made without a system clock.
std::atomic<int32_t> s_no_counter{0};

// Clocks of closed documents: kept for the life of the process, since plug-ins may still
// hold their records, and listed here (in a list that is never destroyed) so that they
// stay reachable.
std::vector<SystemClock*>* const s_retired_clocks = new std::vector<SystemClock*>;

} // namespace

CArchimedesDoc::CArchimedesDoc(WinComponentManager& manager) : m_manager(manager)
{
    s_document = this;
}

CArchimedesDoc::~CArchimedesDoc()
{
    OnCloseDocument();
    PauseMachine();
    delete m_status;
    m_status = nullptr;
    if (m_logger != nullptr)
        m_logger->CloseWindow();
    m_run_request.store(RequestQuit);
    m_run_event.Set();
    if (m_run_state.load() != NotStarted)
        WaitForState(Ended);
    m_thread.Join();
    // The clock is never freed (plug-ins may hold its records), but it leaves the list.
    if (m_clock != nullptr) {
        m_manager.RemoveGlobalComponent(m_clock->Record());
        s_retired_clocks->push_back(m_clock);
    }
    if (s_document == this)
        s_document = nullptr;
}

CArchimedesDoc* CArchimedesDoc::Instance()
{
    return s_document;
}

void CArchimedesDoc::SetGeneralPageOwnerFactory(Component* (*factory)())
{
    s_general_page_owner_factory = factory;
}

bool CArchimedesDoc::OnNewDocument()
{
    // 1-3: the console first of all, the statistics registry, the Options sheet. A
    // second document in one process (tests) replaces the first one's logger.
    delete ConsoleLogger::Instance();
    m_logger = new ConsoleLogger;
    m_status = new SystemStatus;
    m_sheet = new CPropertiesDlg("Tessaly");

    // 4: the folders.
    std::error_code error;
    const std::string working = std::filesystem::current_path(error).string();
    ConsolePrintf("App directory: %s\n", working.c_str());
    m_app_folder = working + "/";
    m_models_folder = working + "/Models/";

    // 5-6: the settings file.
    m_settings = new ConfigFile((m_app_folder + "cv_rpc.cfg").c_str());
    if (m_settings->Load() == 0) {
        delete m_settings;
        m_settings = new ConfigFile((m_app_folder + "CV.cfg").c_str());
        if (m_settings->Load() == 0) {
            delete m_settings;
            m_settings = nullptr;
            platform::MessageBox("Failed to find config file\n");
            return EndProcess(1);
        }
    }
    if (m_settings->ErrorCount() != 0)
        ConsolePrintf("\n");  // ends the reader's line about the error
    ConsolePrintf("Loading config from %s\n", m_settings->Path());
    if (m_settings->ErrorCount() != 0) {
        // Running on would lose the settings the bad lines hold: start-up ends, the file
        // is left as it is.
        m_settings_damaged = true;
        const std::string message = std::string("Settings file ") + m_settings->Path() + " has an error at line " +
                                    std::to_string(m_settings->FirstErrorLine()) + "\n";
        platform::MessageBox(message.c_str());
        return EndProcess(1);
    }

    // 7: the command line.
    const CommandLineOptions options = ParseCommandLine(SplitCommandLine(m_command_line));
    m_floppy = options.floppy;

    // 8-9: version and console settings.
    m_settings->SetInt("WinUI", "Version", VersionNumber, -1);
    if (const char* log = m_settings->GetString("Console", "LogFile", nullptr))
        m_logger->SetLogFile(log);
    if (const int32_t ms = m_settings->GetInt("Console", "UpdateTime", 0); ms != 0)
        m_logger->SetUpdateTime(ms);
    m_logger->SetTimestamps(m_settings->GetInt("Console", "Timestamps", 0));

    // 10: the manager and the plug-ins.
    m_manager.SetAppSettings(m_settings);
    m_manager.SetAppFolder(m_app_folder.c_str());
    m_manager.ScanPlugins();

    // 11: the model.
    if (!ChooseModel(options.model))
        return EndProcess(m_model_dialog_exit ? 0 : 1);

    // 13-14: the global components.
    if (s_general_page_owner_factory != nullptr) {
        m_general_page_owner = s_general_page_owner_factory();
        if (m_general_page_owner != nullptr)
            m_manager.AddGlobalComponent(m_general_page_owner->Record());
    }
    m_status->AddGlobal();
    if (ComponentRecord* clock = m_manager.CreateComponent("SystemClock")) {
        m_clock = static_cast<SystemClock*>(static_cast<Component*>(clock->head.owner));
        m_manager.AddGlobalComponent(clock);
    }

    // 15: the status panes, right-aligned: system speed, frame rate, instruction rate.
    if (CArchimedesStatusBar* bar = CArchimedesStatusBar::Instance()) {
        bar->AddPane(new SysPane(m_clock != nullptr ? &m_clock->ElapsedTicks() : &s_no_counter), true);
        bar->AddPane(new FpsPane, true);
        bar->AddPane(new MipsPane(m_clock != nullptr ? &m_clock->ExecutedCount() : &s_no_counter), true);
    }

    // 16-18: the emulation thread, bound to the lowest processor, and the priorities.
    m_emulation_priority = PriorityFromSetting(m_settings->GetInt("WinUI", "ProcessorPriority", 0),
                                               platform::ThreadPriority::Lowest);
    m_thread.Start([this] { EmulationThread(); });
    m_thread.SetPriority(m_emulation_priority);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < 32; ++cpu)
            if (CPU_ISSET(cpu, &set)) {
                m_thread.SetAffinity(uint64_t{1} << cpu);
                break;
            }
    }
    m_ui_priority = PriorityFromSetting(m_settings->GetInt("WinUI", "UIPriority", 3),
                                        platform::ThreadPriority::AboveNormal);
    platform::SetCurrentThreadPriority(m_ui_priority);

    // 19: the settings are saved once the machine has started (StartMachine), so that
    // a start-up whose machine then fails leaves the file as it was.
    m_startup_save_pending = true;
    return true;
}

bool CArchimedesDoc::ChooseModel(const std::optional<std::string>& command_line_model)
{
    if (command_line_model && !command_line_model->empty() && BuildModel(*command_line_model))
        return true;
    const int32_t force = m_settings->GetInt("Model", "forceselect", 1);
    m_model_name = m_settings->GetString("Model", "Name", "");
    if (force != 0 || m_model_name.empty())
        OnSelectModel();
    if (m_model_name.empty())
        return false;
    m_model_dialog_exit = false;
    return BuildModel(m_model_name);
}

bool CArchimedesDoc::EndProcess(int status)
{
    m_exit_status = status;
    if (status != 0 && m_logger != nullptr) {
        const std::string text = m_logger->AllText();
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
    if (m_end_process)
        m_end_process(status);
    return false;
}

bool CArchimedesDoc::SaveSettings()
{
    if (m_settings == nullptr)
        return false;
    if (m_settings_damaged) {
        ConsolePrintf("Settings not saved: %s has errors\n", m_settings->Path());
        return false;
    }
    return m_settings->Save() != 0;
}

bool CArchimedesDoc::BuildModel(const std::string& name)
{
    if (name.empty())
        return false;
    const std::string folder = m_models_folder + name + "/";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return false;
    m_model_name = name;
    m_model_store = new ConfigFile((folder + "model.cfg").c_str());
    ConsolePrintf("Building model %s\n", name.c_str());
    m_model_store->Load();
    if (m_model_store->ErrorCount() != 0) {
        // A machine built without what the bad lines say would run wrongly.
        const std::string message = std::string("Model file ") + m_model_store->Path() + " has an error at line " +
                                    std::to_string(m_model_store->FirstErrorLine()) + "\n";
        ConsolePrintf("\n");
        if (m_running_before)
            ConsolePrintf("%s", message.c_str());
        else
            platform::MessageBox(message.c_str());
        delete m_model_store;
        m_model_store = nullptr;
        return false;
    }
    m_machine = BuildMachine(m_model_store, name.c_str());
    m_machine->SetModelFolder(folder.c_str());
    m_manager.SetCurrentMachine(m_machine);
    // A part the model names and no loaded plug-in provides is missing from the machine:
    // said at start-up in the building lines' own words (a power cycle builds the same
    // model again and says it on the console only).
    if (!m_running_before && !m_machine->NotFound().empty()) {
        std::string message;
        for (const std::string& section : m_machine->NotFound())
            message += "creating component " + section + ": not found\n";
        platform::MessageBox(message.c_str());
    }
    return true;
}

bool CArchimedesDoc::StartMachine()
{
    if (m_machine == nullptr)
        return true;
    m_machine->Initialise();
    m_started = true;
    if (!m_machine->Refused().empty()) {
        // A machine without one of its parts would run wrongly: stop here.
        for (const std::string& name : m_machine->Refused())
            ConsolePrintf("Component %s failed to initialise\n", name.c_str());
        TearDownMachine();
        if (m_running_before) {
            platform::MessageBox("Model failed to run, choose another.");
            return false;
        }
        platform::MessageBox("Model failed to initialise\n");
        return EndProcess(1);
    }
    m_machine->Connect();
    m_processor = RecordCast<ProcessorRecord>(m_machine->FindInterface("Processor", 0));
    if (m_processor == nullptr) {
        platform::MessageBox("No valid processor in model\n");
        TearDownMachine();
        return EndProcess(1);
    }
    // A refused image is named once, not again at every reset.
    if (m_floppy && !InsertFloppy(*m_floppy))
        m_floppy.reset();
    m_status->Activate();
    m_running_before = true;
    // A start-up the host ended leaves the settings file as it was.
    if (m_startup_save_pending && !m_terminate_requested) {
        m_startup_save_pending = false;
        SaveSettings();
    }
    return true;
}

bool CArchimedesDoc::InsertFloppy(const std::string& path)
{
    auto* floppy = RecordCast<FloppyImageCall>(m_manager.FindInterface("FloppyImage", 0));
    std::string problem;
    if (floppy == nullptr || floppy->ChangeImage == nullptr)
        problem = "the model has no floppy drive";
    else
        problem = FloppyImageProblem(path);
    if (problem.empty() && floppy->ChangeImage(floppy, path.c_str()) == 0)
        problem = "the drive could not open it";
    if (!problem.empty()) {
        const std::string message = "Cannot insert the floppy image " + path + ": " + problem + "\n";
        ConsolePrintf("%s", message.c_str());
        platform::MessageBox(message.c_str());
        return false;
    }
    ConsolePrintf("Floppy image %s inserted\n", path.c_str());
    return true;
}

void CArchimedesDoc::EmulationThread()
{
    for (;;) {
        const uint32_t request = m_run_request.load();
        if (request == RequestQuit) {
            m_run_state.store(Ended);
            UiCalls::Instance().Wake();
            return;
        }
        if (request == RequestRun) {
            m_run_state.store(Running);
            UiCalls::Instance().Wake();
            if (ProcessorRecord* processor = m_processor)
                processor->Run(processor);
            else
                m_run_event.Wait();
            continue;
        }
        m_run_state.store(Paused);
        UiCalls::Instance().Wake();
        m_run_event.Wait();
    }
}

void CArchimedesDoc::WaitForState(uint32_t state)
{
    UiCalls::Instance().WaitUntil([&] {
        const uint32_t now = m_run_state.load();
        // A stop asked for just before Run began may have been taken by its entry; ask
        // again until the thread rests.
        if (now == Running && state == Paused) {
            if (m_processor != nullptr)
                m_processor->RequestStop(m_processor);
            m_run_event.Set();
        }
        return now == state;
    });
}

void CArchimedesDoc::PauseMachine()
{
    if (m_run_state.load() != Running)
        return;
    m_run_request.store(RequestPause);
    // Asked at once: the wait below first runs the calls the emulation thread has queued
    // for this thread, which may take a while (a window resize for a mode change).
    if (m_processor != nullptr)
        m_processor->RequestStop(m_processor);
    WaitForState(Paused);
    if (m_machine != nullptr)
        m_machine->Stop();
}

void CArchimedesDoc::ResumeMachine()
{
    if (m_run_state.load() == Running || m_machine == nullptr || m_processor == nullptr)
        return;
    m_machine->Start();
    m_run_request.store(RequestRun);
    m_run_event.Set();
    if (m_run_state.load() != NotStarted || m_thread.Running())
        WaitForState(Running);
}

void CArchimedesDoc::ResetMachine()
{
    if (m_machine != nullptr)
        m_machine->Reset();
}

void CArchimedesDoc::TearDownMachine()
{
    if (m_status != nullptr)
        m_status->Deactivate();
    if (m_machine != nullptr && m_started) {
        m_machine->Disconnect();
        m_machine->Finalise();
    }
    m_started = false;
    // The processor's record went with Finalise.
    m_processor = nullptr;
    if (m_sheet != nullptr)
        while (m_sheet->GetPageCount() > 0)
            m_sheet->RemovePage(m_sheet->GetPage(0));
}

void CArchimedesDoc::DeleteMachine()
{
    if (m_machine != nullptr) {
        m_manager.SetCurrentMachine(nullptr);
        delete m_machine;
        m_machine = nullptr;
    }
    delete m_model_store;
    m_model_store = nullptr;
    m_processor = nullptr;
}

void CArchimedesDoc::AddOptionsPage(QWidget* page)
{
    if (m_sheet != nullptr)
        m_sheet->AddPage(page);
}

void CArchimedesDoc::RemoveOptionsPage(QWidget* page)
{
    if (m_sheet != nullptr)
        m_sheet->RemovePage(page);
}

bool CArchimedesDoc::CanCloseFrame()
{
    PauseMachine();
    const int agreed = m_machine != nullptr && m_started ? m_machine->QueryQuit() : 1;
    if (agreed == 0 &&
        platform::MessageBox("Do you really want to quit?", platform::MessageBoxButtons::OkCancel) ==
            platform::MessageBoxResult::Cancel) {
        ResumeMachine();
        return false;
    }
    TearDownMachine();
    return true;
}

void CArchimedesDoc::OnCloseDocument()
{
    PauseMachine();
    // A close without the quit query (the host shutting down) still finalises the
    // machine before it is destroyed, and stops the status window's reads of its values.
    if (m_started)
        TearDownMachine();
    DeleteMachine();
    if (m_settings != nullptr) {
        m_manager.SetAppSettings(nullptr);
        delete m_settings;
        m_settings = nullptr;
    }
    if (m_general_page_owner != nullptr) {
        m_manager.RemoveGlobalComponent(m_general_page_owner->Record());
        delete m_general_page_owner;
        m_general_page_owner = nullptr;
    }
    delete m_sheet;
    m_sheet = nullptr;
    if (m_status != nullptr)
        m_manager.RemoveGlobalComponent(m_status->Record());
}

bool CArchimedesDoc::OnCommand(uint32_t id)
{
    switch (id) {
    case Command::InsertFloppy: OnInsertFloppy(); return true;
    case Command::Options: OnOptions(); return true;
    case Command::HardReset: OnHardReset(); return true;
    case Command::PowerCycle: OnPowerCycle(); return true;
    case Command::Console: OnConsole(); return true;
    case Command::ResetMachine: OnResetMachine(); return true;
    case Command::Pause: PauseMachine(); return true;
    case Command::SelectModel: OnSelectModel(); return true;
    case Command::SystemStatus: OnSystemStatus(); return true;
    case Command::ToggleCapsLock: OnToggleCapsLock(); return true;
    case Command::ReleaseInfo: OnReleaseInfo(); return true;
    default: return false;
    }
}

void CArchimedesDoc::OnInsertFloppy()
{
    QFileDialog dialog(nullptr, "Insert Floppy (Image)");
    dialog.setObjectName("InsertFloppy");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    InsertFloppy(dialog.selectedFiles().front().toStdString());
}

void CArchimedesDoc::OnOptions()
{
    if (m_sheet == nullptr || m_sheet->exec() != QDialog::Accepted)
        return;
    SaveSettings();
    if (m_machine != nullptr)
        m_machine->SaveSettings();
}

void CArchimedesDoc::OnHardReset()
{
    PauseMachine();
    ResetMachine();
    ResumeMachine();
}

void CArchimedesDoc::OnPowerCycle()
{
    PauseMachine();
    TearDownMachine();
    DeleteMachine();
    if (!BuildModel(m_model_name)) {
        platform::MessageBox("Model failed to run, choose another.");
        return;
    }
    if (!StartMachine())
        return;
    ResetMachine();
    ResumeMachine();
}

void CArchimedesDoc::OnConsole()
{
    if (m_logger != nullptr)
        m_logger->Show();
}

void CArchimedesDoc::OnResetMachine()
{
    PauseMachine();
    if (m_machine == nullptr)
        return;
    TearDownMachine();
    if (!StartMachine())
        return;
    ResetMachine();
    ResumeMachine();
    Q_EMIT RedrawViews();
}

bool CArchimedesDoc::OnSelectModel()
{
    CSelectModelDlg dialog;
    dialog.models_folder = m_models_folder;
    dialog.show_at_startup = m_settings != nullptr ? m_settings->GetInt("Model", "forceselect", 1) : 1;
    dialog.default_name = m_model_name;
    if (dialog.exec() != QDialog::Accepted) {
        m_model_name.clear();
        m_model_dialog_exit = true;
        return false;
    }
    m_model_dialog_exit = false;
    m_model_name = dialog.chosen_name;
    if (m_settings != nullptr) {
        m_settings->SetInt("Model", "forceselect", dialog.show_at_startup, -1);
        m_settings->SetString("Model", "Name", m_model_name.c_str(), -1);
        SaveSettings();
    }
    return true;
}

void CArchimedesDoc::OnSystemStatus()
{
    if (m_status != nullptr)
        m_status->Show();
}

void CArchimedesDoc::OnToggleCapsLock()
{
    SynthesiseCapsLock();
}

void CArchimedesDoc::OnReleaseInfo()
{
    CReleaseInfoDlg dialog;
    dialog.exec();
}
