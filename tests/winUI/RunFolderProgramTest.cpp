// The program as a new user runs it: the run folder as the build ships it as the working
// folder, the program started as a process on the offscreen platform.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoopModel.h"
#include "TestSupport.h"
#include "tools/support/FilePower.h"
#include "tools/support/ShippedRunFolder.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string error;
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> environment;  // set for the program
    bool modes_bind = false;  // file modes stop the program even when the tests run as root
    std::optional<int> nice = std::nullopt;  // the nice value the program starts at (raised from this process's)
    std::vector<int> ignored = {};  // signals the program starts with ignored
    std::vector<int> pending = {};  // signals sent to it before it starts, blocked so that they wait for it
};

// Runs the program in the folder with `arguments`; `while_running` runs with its process
// id. Waits up to the liveness bound for it to end.
Outcome RunWith(const TempFolder& folder, const std::vector<std::string>& arguments,
                const std::function<void(pid_t)>& while_running, const RunOptions& options = {})
{
    const std::string error_path = folder.Prefix() + "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.Path().c_str()) != 0)
            _exit(126);
        const int fd = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (options.modes_bind && !GiveUpFilePower())
            _exit(125);
        if (options.nice && setpriority(PRIO_PROCESS, 0, *options.nice) != 0)
            _exit(124);
        LeaveEndSignalsAtTheirDefaults();
        for (const int ignored : options.ignored)
            signal(ignored, SIG_IGN);
        // A blocked signal stays pending across exec: the program finds it there from its
        // first instruction on.
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int pending : options.pending)
            sigaddset(&blocked, pending);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        for (const int pending : options.pending)
            raise(pending);
        std::vector<char*> argv{const_cast<char*>("Corvane")};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(CORVANE_PROGRAM, argv.data());
        _exit(127);
    }
    Outcome outcome;
    if (pid < 0)
        return outcome;
    if (while_running)
        while_running(pid);
    // A program still running past the liveness bound is killed (status -1).
    outcome.status = WaitForChildToEnd(pid);
    outcome.error = folder.Read("stderr.txt");
    return outcome;
}

// Runs the program in the folder until it ends by itself.
Outcome RunIn(const TempFolder& folder)
{
    return RunWith(folder, {}, {});
}

// Waits up to `timeout_ms` (the liveness bound unless the wait is for something that
// must not happen) for `done`.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = LIVENESS_MS)
{
    return WaitUntil(done, std::chrono::milliseconds(20), std::chrono::milliseconds(timeout_ms));
}

// Whether the process holds `path` open.
bool HoldsOpen(pid_t pid, const std::string& path)
{
    std::error_code error;
    const std::string wanted = fs::canonical(path, error).string();
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code link_error;
        if (fs::read_symlink(entry.path(), link_error).string() == wanted && !link_error)
            return true;
    }
    return false;
}

// Lays out the run folder into `folder` with the build's own step (cmake -P), as each build
// does, with the plug-ins `plugins` (;-separated); the status of cmake.
int LayOutRunFolder(const TempFolder& folder, const std::string& plugins = "")
{
    const std::string source = CORVANE_RUN_SOURCE;
    const std::string command = std::string("'") + CMAKE_COMMAND + "' '-DRUN=" + folder.Prefix() + "run' '-DSOURCE=" +
                                source + "' '-DDEMO_ROM=" + CORVANE_DEMO_ROM + "' '-DPLUGINS=" + plugins + "' -P '" +
                                source + "/Layout.cmake'";
    return std::system(command.c_str());
}

// Every file under `top` (links followed), by its path below `top`, with what it holds.
std::map<std::string, std::string> FilesUnder(const fs::path& top)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(top, fs::directory_options::follow_directory_symlink, error);
         entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_directory())
            continue;
        std::ifstream in(entry->path(), std::ios::binary);
        files[entry->path().lexically_relative(top).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// The shipped run folder in `folder`, whatever the user has done in the build's own.
void LayOutShipped(const TempFolder& folder)
{
    const std::string failed = LayOutShippedRunFolder(folder.Path());
    ASSERT_EQ(failed, "");
}

// Adds the model "DemoDisc": the demo machine with the Risc PC's floppy hardware (the
// 37c665 and an ImageFloppyDrive), which runs without a real ROM.
void AddDiscModel(const TempFolder& folder)
{
    folder.Write("Models/DemoDisc/model.cfg",
                 folder.Read("Models/Demo/model.cfg") + "\n[37c665]\n\n[ImageFloppyDrive]\n");
    folder.Write("Models/DemoDisc/demo.rom", folder.Read("Models/Demo/demo.rom"));
}

} // namespace

TEST(RunFolderProgram, StartUpFailuresEndWithAMessageAndAStatus)
{
    struct Row {
        const char* what;
        const char* file;     // written (or removed when `text` is null) in the copy
        const char* text;
        const char* message;  // expected on standard error
    };
    const Row rows[] = {
        {"no settings file", "CV.cfg", nullptr, "Failed to find config file"},
        {"no demo ROM", "Models/Demo/demo.rom", nullptr, "No roms found in: "},
        {"corrupt demo ROM", "Models/Demo/demo.rom", "not a ROM container, just some text",
         "Component Rom failed to initialise"},
        {"settings file with a syntax error", "CV.cfg", "[Model]\nName = \"Demo\"\nforceselect 0\n",
         "CV.cfg has an error at line 3"},
        {"model file with a syntax error", "Models/Demo/model.cfg",
         "[PhysicalBus]\nwidth = 32\n\n[StrongArm]\n\n[Rom]\nfilename = \"demo.rom\nbase = 0\n",
         "Models/Demo/model.cfg has an error at line 7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        LayOutShipped(folder);
        if (row.text == nullptr)
            fs::remove(folder.Prefix() + row.file);
        else
            folder.Write(row.file, row.text);
        const std::string settings = folder.Read("CV.cfg");
        const std::string model = folder.Read("Models/Demo/model.cfg");
        const Outcome outcome = RunIn(folder);
        EXPECT_NE(outcome.status, 0);
        EXPECT_NE(outcome.status, -1) << "still running";
        EXPECT_NE(outcome.error.find(row.message), std::string::npos) << outcome.error;
        EXPECT_EQ(folder.Read("CV.cfg"), settings) << "settings changed";
        EXPECT_EQ(folder.Read("Models/Demo/model.cfg"), model) << "model file changed";
    }
}

// A model with a part that cannot initialise is refused with the message and the status
// of every such model, whether the part is one of the model's own sections (RAM of no
// valid size) or one that another part builds for itself (the IOMD's video RAM, asked
// for as 1 GiB), and the program ends without freeing anything twice. The video RAM is
// named as such after the RAM's own message, with the section and setting that asked for
// it, so that the user does not look at the model's [Ram] section.
TEST(RunFolderProgram, AModelWithAPartThatCannotInitialiseIsRefused)
{
    struct Row {
        const char* was;  // in the Demo model
        const char* now;
        const char* refusal;  // the RAM's own message, or null for none
        const char* named;    // the line that names the part, or null for none
    };
    const Row rows[] = {
        {"size = 0x1000000", "size = -1", "Ram size 0xffffffff is not a power of two of at least 4096 bytes\n",
         nullptr},
        {"vram = 0x100000", "vram = 0x40000000", "Failed to allocate memory for 1024Mb ram at 0x2000000\n",
         "The Ram at 0x2000000 is the video RAM of Iomd, asked for by the vram setting in the model's [Iomd] "
         "section\n"},
    };
    for (const auto& [was, now, refusal, named] : rows) {
        SCOPED_TRACE(now);
        TempFolder folder;
        LayOutShipped(folder);
        std::string model = folder.Read("Models/Demo/model.cfg");
        const size_t at = model.find(was);
        ASSERT_NE(at, std::string::npos) << model;
        model.replace(at, std::string(was).size(), now);
        folder.Write("Models/Demo/model.cfg", model);
        const Outcome outcome = RunIn(folder);
        EXPECT_EQ(outcome.status, 1) << outcome.error;
        EXPECT_NE(outcome.error.find("Component Ram failed to initialise"), std::string::npos) << outcome.error;
        EXPECT_NE(outcome.error.find("Model failed to initialise"), std::string::npos) << outcome.error;
        EXPECT_EQ(outcome.error.find("free"), std::string::npos) << outcome.error;
        const size_t refused_at = outcome.error.find(refusal);
        EXPECT_NE(refused_at, std::string::npos) << outcome.error;
        if (named == nullptr) {
            EXPECT_EQ(outcome.error.find("video RAM"), std::string::npos) << outcome.error;
        } else {
            const size_t named_at = outcome.error.find(named);
            EXPECT_NE(named_at, std::string::npos) << outcome.error;
            EXPECT_EQ(named_at, refused_at + std::string(refusal).size()) << "named right after the RAM's message";
        }
    }
}

TEST(RunFolderProgram, TheCorruptRomIsNamed)
{
    TempFolder folder;
    LayOutShipped(folder);
    folder.Write("Models/Demo/demo.rom", std::string(64, '\x5A'));
    const Outcome outcome = RunIn(folder);
    EXPECT_EQ(outcome.status, 1);
    const bool named = outcome.error.find("Models/Demo/demo.rom") != std::string::npos;
    EXPECT_TRUE(named) << outcome.error;
}

// The README's RiscPC model run before its ROM was converted: the ROM's message, status
// 1, and the console (on standard error) naming each file looked for once: the one in the
// model's folder and the one in the run folder.
TEST(RunFolderProgram, TheRiscPcWithoutItsRomNamesTheFilesItLookedFor)
{
    TempFolder folder;
    LayOutShipped(folder);
    const Outcome outcome = RunWith(folder, {"-model", "RiscPC"}, nullptr);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.error.find("Unable to load ROMS specified in this model\n"), std::string::npos) << outcome.error;
    const std::string lead = "No roms found in: ";
    const size_t at = outcome.error.find(lead);
    ASSERT_NE(at, std::string::npos) << outcome.error;
    const size_t end = outcome.error.find('\n', at);
    std::istringstream words(outcome.error.substr(at + lead.size(), end - at - lead.size()));
    std::vector<std::string> files;
    for (std::string word; words >> word;)
        files.push_back(fs::path(word).lexically_relative(fs::canonical(folder.Path())).string());
    EXPECT_EQ(files, (std::vector<std::string>{"Models/RiscPC/riscos.rom", "riscos.rom"})) << outcome.error;
}

TEST(RunFolderLayout, ModelFilesTheUserChangedSurviveARebuild)
{
    TempFolder folder;
    ASSERT_EQ(LayOutRunFolder(folder), 0);
    // The shipped files arrive as they stand.
    const std::string shipped_settings = folder.Read("run/CV.cfg");
    const std::string shipped_riscpc = folder.Read("run/Models/RiscPC/model.cfg");
    EXPECT_NE(shipped_settings.find("[Model]"), std::string::npos) << shipped_settings;
    EXPECT_NE(shipped_riscpc.find("[JITStrongArm]"), std::string::npos) << shipped_riscpc;
    // What Options > OK writes into the files, and a stale demo ROM.
    const std::string riscpc = shipped_riscpc + "\n[Processor]\npoweronreset = 1\n";
    const std::string demo = folder.Read("run/Models/Demo/model.cfg") + "\n[Processor]\npoweronreset = 1\n";
    const std::string settings = shipped_settings + "\n[WinUI]\nProcessorPriority = 2\n";
    folder.Write("run/Models/RiscPC/model.cfg", riscpc);
    folder.Write("run/Models/Demo/model.cfg", demo);
    folder.Write("run/CV.cfg", settings);
    folder.Write("run/Models/Demo/demo.rom", "stale");

    ASSERT_EQ(LayOutRunFolder(folder), 0);
    EXPECT_EQ(folder.Read("run/Models/RiscPC/model.cfg"), riscpc);
    EXPECT_EQ(folder.Read("run/Models/Demo/model.cfg"), demo);
    EXPECT_EQ(folder.Read("run/CV.cfg"), settings);
    // The demo ROM is the build's, refreshed.
    std::ifstream rom(CORVANE_DEMO_ROM, std::ios::binary);
    const std::string built((std::istreambuf_iterator<char>(rom)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(built.empty());
    EXPECT_EQ(folder.Read("run/Models/Demo/demo.rom"), built);
}

// The folder the program tests run in is the run folder as the build lays it out afresh,
// file for file, whatever the user has done in the build's own `build/run` (a converted
// ROM, the hard disc image the RiscPC model made, edited settings and model files), with
// the plug-ins the build makes and no other (not a folder in the build's plug-in folder
// left by a renamed or removed plug-in).
TEST(RunFolderLayout, TheProgramTestsRunInTheRunFolderAsShipped)
{
    std::string plugins;
    for (const fs::path& plugin : ShippedPlugins())
        plugins += (plugins.empty() ? "" : ";") + plugin.string();
    ASSERT_FALSE(plugins.empty()) << "the build makes no plug-in";
    TempFolder built;
    ASSERT_EQ(LayOutRunFolder(built, plugins), 0);
    const std::map<std::string, std::string> shipped = FilesUnder(built.Prefix() + "run");
    ASSERT_TRUE(shipped.count("CV.cfg") && shipped.count("Models/Demo/demo.rom") && shipped.count("Models/RiscPC/model.cfg"));

    TempFolder folder;
    LayOutShipped(folder);
    const std::map<std::string, std::string> tested = FilesUnder(folder.Path());
    for (const auto& [name, bytes] : tested) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(shipped.count(name)) << "not shipped, " << bytes.size() << " bytes";
        if (shipped.count(name)) {
            EXPECT_TRUE(shipped.at(name) == bytes) << "differs from the shipped file";
        }
    }
    for (const auto& [name, bytes] : shipped)
        EXPECT_TRUE(tested.count(name)) << name << " missing";
}

// A shut-down request (SIGTERM) or Ctrl+C (SIGINT) while the model dialog is open
// (forceselect = 1) ends the program with status 0, the dialog closed, the settings not
// saved (the start-up had not finished) and nothing freed used.
TEST(RunFolderProgram, AnEndSignalInTheModelDialogEndsWithStatusZero)
{
    for (const int end_signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(end_signal));
        TempFolder folder;
        LayOutShipped(folder);
        const std::string settings = "[Model]\nName = \"Demo\"\nforceselect = 1\n[Console]\nUpdateTime = 50\n"
                                     "LogFile = \"" + folder.Prefix() + "console.log\"\n";
        folder.Write("CV.cfg", settings);
        const Outcome outcome = RunWith(folder, {}, [&](pid_t pid) {
            // The plug-ins' lines reach the log file once an event loop runs: the dialog's.
            EXPECT_TRUE(WaitFor([&] { return folder.Read("console.log").find("Loading Plugin") != std::string::npos; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(pid, end_signal);
        });
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        EXPECT_EQ(folder.Read("CV.cfg"), settings);
    }
}

// A shut-down request (SIGTERM) or Ctrl+C (SIGINT) while a message box of the start-up
// waits for its answer ends the program with status 0: the box is closed, the settings are
// not saved (the start-up had not finished) and nothing freed is used (the sanitizer build
// runs the same test). The boxes: a model file with an error, named by -model, while the model is being chosen
// (start-up then goes on with the settings' model), and a floppy image the model has no
// drive for, while the machine starts. The box is shown on the offscreen platform only
// for such a test, which it tells when it is up.
TEST(RunFolderProgram, AnEndSignalWhileAStartUpMessageBoxWaitsEndsWithStatusZero)
{
    struct Row {
        const char* what;
        std::vector<std::string> arguments;  // "<>" stands for the folder
        const char* box;                     // the start of the box's text
        int signal;
    };
    const char* const broken = "Model file <>Models/Broken/model.cfg has an error at line 2";
    const char* const no_drive = "Cannot insert the floppy image <>disc.adf: the model has no floppy drive";
    const Row rows[] = {
        {"model file with an error, SIGTERM", {"-model", "Broken"}, broken, SIGTERM},
        {"floppy without a drive, SIGTERM", {"-floppy", "<>disc.adf"}, no_drive, SIGTERM},
        {"model file with an error, SIGINT", {"-model", "Broken"}, broken, SIGINT},
        {"floppy without a drive, SIGINT", {"-floppy", "<>disc.adf"}, no_drive, SIGINT},
    };
    const auto in_folder = [](std::string text, const TempFolder& folder) {
        const size_t at = text.find("<>");
        return at == std::string::npos ? text : text.replace(at, 2, folder.Prefix());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        LayOutShipped(folder);
        folder.Write("Models/Broken/model.cfg", "[Rom]\nfilename \"demo.rom\"\n");
        const std::string settings = "[Model]\nName = \"Demo\"\nforceselect = 0\n[Console]\nUpdateTime = 50\n"
                                     "LogFile = \"" + folder.Prefix() + "console.log\"\n";
        folder.Write("CV.cfg", settings);
        std::vector<std::string> arguments;
        for (const std::string& argument : row.arguments)
            arguments.push_back(in_folder(argument, folder));
        const std::string box = "Message box up: " + in_folder(row.box, folder);
        bool up = false, waiting = false;
        const Outcome outcome = RunWith(
            folder, arguments,
            [&](pid_t pid) {
                up = WaitFor([&] { return folder.Read("stderr.txt").find(box) != std::string::npos; });
                // The box waits: the start-up goes no further and the program runs on.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const std::string error = folder.Read("stderr.txt");
                int status = 0;
                waiting = up && waitpid(pid, &status, WNOHANG) == 0 && folder.Read("CV.cfg") == settings &&
                          error.find("Message box up:", error.find(box) + 1) == std::string::npos;
                kill(pid, row.signal);
            },
            {{{"CORVANE_OFFSCREEN_BOXES", "1"}}, false});
        EXPECT_TRUE(up) << "the box never came up: " << outcome.error;
        EXPECT_TRUE(waiting) << "the box did not wait for its answer: " << outcome.error;
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        EXPECT_EQ(folder.Read("CV.cfg"), settings);
    }
}

// A floppy image the user cannot read, named by -floppy, is refused with a message box
// (on standard error, offscreen) and a console line naming the file and the reason, and
// the drive stays empty. Root reads a file whatever its mode, so the program runs without
// the power to pass permission checks; the same image made readable is taken in the same
// way, so the refusal is the permission's. (Insert Floppy makes the
// same check; the in-process real-ROM tests take that road with the other bad images.)
TEST(RunFolderProgram, AFloppyImageTheUserCannotReadIsRefused)
{
    struct Row {
        const char* what;
        fs::perms mode;
        bool taken;
    };
    const Row rows[] = {
        {"no read permission", fs::perms::none, false},
        {"readable", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        LayOutShipped(folder);
        AddDiscModel(folder);
        folder.Write("CV.cfg", folder.Read("CV.cfg") + "[Console]\nUpdateTime = 50\nLogFile = \"" + folder.Prefix() +
                                   "console.log\"\n");
        // The image is the tests' own.
        const std::string image = folder.Prefix() + "disc.adf";
        folder.Write("disc.adf", std::string(819200, '\0'));
        fs::permissions(image, row.mode);
        const std::string refusal = "Cannot insert the floppy image " + image + ": Permission denied\n";
        const std::string taken = "Floppy image " + image + " inserted\n";
        bool held = false;
        const Outcome outcome = RunWith(
            folder, {"-model", "DemoDisc", "-floppy", image},
            [&](pid_t pid) {
                WaitFor([&] {
                    const std::string log = folder.Read("console.log");
                    return log.find(refusal) != std::string::npos || log.find(taken) != std::string::npos;
                });
                // A taken image is waited for; a refused one must stay unopened for a second.
                held = WaitFor([&] { return HoldsOpen(pid, image); }, row.taken ? LIVENESS_MS : 1000);
                kill(pid, SIGTERM);
            },
            {{}, true});
        ASSERT_NE(outcome.status, 125) << "the program could not be started without the power over file modes";
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        const std::string log = folder.Read("console.log");
        EXPECT_EQ(held, row.taken);
        if (row.taken) {
            EXPECT_NE(log.find(taken), std::string::npos) << log;
            EXPECT_EQ(outcome.error.find("Cannot insert"), std::string::npos) << outcome.error;
        } else {
            EXPECT_NE(log.find(refusal), std::string::npos) << log;
            EXPECT_NE(outcome.error.find(refusal), std::string::npos) << "no message box: " << outcome.error;
            EXPECT_EQ(log.find("inserted"), std::string::npos) << log;
        }
        fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(folder.Read("disc.adf") == std::string(819200, '\0')) << "the image changed";
    }
}

// The README's run of the real ROM with a floppy: the copy of a real ADFS disc is in the
// drive, SIGTERM ends the program with status 0, and the copy is unchanged.
TEST(RunFolderProgram, TheRiscPcWithAFloppyEndsWithStatusZeroAndTheImageUnchanged)
{
    const std::string rom = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";
    const std::string disc = std::string(CORVANE_TESTDATA) + "/discs/ADFS E 800K.adl";
    if (!fs::exists(rom) || !fs::exists(disc))
        GTEST_SKIP() << "no ROM or disc in " << CORVANE_TESTDATA;
    TempFolder folder;
    LayOutShipped(folder);
    const std::string command =
        std::string(ROMCONV) + " '" + rom + "' '" + folder.Prefix() + "Models/RiscPC/riscos.rom' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string image = folder.Prefix() + "disc.adf";
    fs::copy_file(disc, image);
    const std::string bytes = folder.Read("disc.adf");
    folder.Write("CV.cfg", folder.Read("CV.cfg") + "[Console]\nUpdateTime = 50\nLogFile = \"" + folder.Prefix() +
                               "console.log\"\n");
    bool held = false;
    const Outcome outcome = RunWith(folder, {"-model", "RiscPC", "-floppy", image}, [&](pid_t pid) {
        held = WaitFor([&] { return HoldsOpen(pid, image); });
        // Running the ROM for a while.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        kill(pid, SIGTERM);
    });
    EXPECT_TRUE(held) << "the drive never held " << image;
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    const std::string log = folder.Read("console.log");
    EXPECT_NE(log.find("Floppy image " + image + " inserted"), std::string::npos) << log;
    EXPECT_TRUE(folder.Read("disc.adf") == bytes) << "the image changed";
}

// The program running a guest that loops without a backward branch in translated code
// (LoopModel.h) ends with status 0 on a shut-down request.
TEST(RunFolderProgram, SigtermEndsAMachineLoopingWithoutABackwardBranch)
{
    TempFolder folder;
    LayOutShipped(folder);
    ASSERT_TRUE(AddLoopModel(folder));
    folder.Write("CV.cfg", folder.Read("CV.cfg") + "[Console]\nUpdateTime = 50\nLogFile = \"" + folder.Prefix() +
                               "console.log\"\n");
    std::chrono::steady_clock::time_point asked;
    const Outcome outcome = RunWith(folder, {"-model", LOOP_MODEL}, [&](pid_t pid) {
        // The machine runs once its settings are saved; then the loop for a while.
        EXPECT_TRUE(WaitFor([&] { return folder.Read("CV.cfg").find("Version = 150") != std::string::npos; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        asked = std::chrono::steady_clock::now();
        kill(pid, SIGTERM);
    });
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    // Ending at all is what is tested (a program still running past the liveness bound is
    // killed, which is no status 0); how fast a request is honoured is for a benchmark to
    // measure.
    EXPECT_EQ(outcome.status, 0) << "ended " << took << " ms after the request: " << outcome.error;
    std::printf("the program ended %lld ms after the request\n", static_cast<long long>(took));
    const std::string log = folder.Read("console.log");
    EXPECT_NE(log.find("Building model Loop\n"), std::string::npos) << log;
    EXPECT_NE(log.find("creating component JITStrongArm: ok\n"), std::string::npos) << log;
}

namespace {

// The nice value this test process started with, read while it loads.
const int s_test_start_nice = [] {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
}();

// The highest nice value, the lowest priority there is.
constexpr int NICEST = 19;

// Why a program started at `start_nice` cannot show a thread set below Normal, or empty
// when it can: at the highest nice value every lower priority gives that same value, so a
// thread left at Lowest reads as one at Normal.
std::string NoRoomBelow(int start_nice)
{
    if (start_nice < NICEST)
        return "";
    return "started at nice " + std::to_string(start_nice) + ", the lowest priority there is: a thread set below " +
           "Normal runs at the same nice value as one at Normal, so the settings cannot be told apart (run the " +
           "test at a nice value below " + std::to_string(NICEST) + " to check them)";
}

struct ThreadNice {
    std::string name;   // as the kernel has it (at most 15 bytes)
    std::string label;  // "<thread id> (<name>)"
    int nice = 0;
};

// Every thread of the process with its nice value, from /proc.
std::vector<ThreadNice> ThreadNiceValues(pid_t pid)
{
    std::vector<ThreadNice> threads;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;  // the thread ended while the folder was read
        // Fields after the name's closing parenthesis: state is field 3, nice field 19.
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        int nice = 0;
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19)
                nice = std::stoi(field);
        threads.push_back({stat.substr(open + 1, close - open - 1), stat.substr(0, close + 1), nice});
    }
    return threads;
}

// The threads of the shipped Demo run with `options`, with their nice values, read once
// the demo runs; the program then ends by SIGTERM with status 0.
std::vector<ThreadNice> ThreadsOfTheRunningDemo(const RunOptions& options)
{
    TempFolder folder;
    LayOutShipped(folder);
    std::vector<ThreadNice> threads;
    const Outcome outcome = RunWith(folder, {}, [&](pid_t pid) {
        // The demo runs once its settings are saved.
        WaitFor([&] { return folder.Read("CV.cfg").find("Version = 150") != std::string::npos; });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        threads = ThreadNiceValues(pid);
        kill(pid, SIGTERM);
    }, options);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    return threads;
}

} // namespace

// The shipped settings run every thread of the program at normal priority or above: the
// emulation at the lowest setting left RISC OS a few frames a second on a busy host. Normal
// is the priority the program was started with, here this test's own; a test started at the
// highest nice value, where no thread can run below Normal, is skipped.
TEST(RunFolderProgram, TheShippedSettingsRunEveryThreadAtNormalPriority)
{
    if (const std::string no_room = NoRoomBelow(s_test_start_nice); !no_room.empty())
        GTEST_SKIP() << no_room;
    const std::vector<ThreadNice> threads = ThreadsOfTheRunningDemo({});
    EXPECT_GT(threads.size(), 1u);
    for (const ThreadNice& thread : threads)
        EXPECT_LE(thread.nice, s_test_start_nice) << thread.label;
}

// The program keeps the priority it was started with: started at nice 12 (or at this
// test's own nice value when that is higher), every thread runs at that nice value with the
// shipped settings (Normal for the emulation and the user interface), none below it and
// none above it. Started at the highest nice value, where nothing can run below it, the
// test is skipped. The one exception is the audio library's mixing thread, SDL's, named
// "SDLAudioP" and the device's number, which raises its own priority where the host allows:
// it may run above, never below.
TEST(RunFolderProgram, ThePriorityTheProgramWasStartedWithIsKept)
{
    RunOptions options;
    options.nice = std::max(12, s_test_start_nice);
    if (const std::string no_room = NoRoomBelow(*options.nice); !no_room.empty())
        GTEST_SKIP() << no_room;
    const std::vector<ThreadNice> threads = ThreadsOfTheRunningDemo(options);
    EXPECT_GT(threads.size(), 1u);
    for (const ThreadNice& thread : threads) {
        if (thread.name.rfind("SDLAudioP", 0) == 0)
            EXPECT_LE(thread.nice, *options.nice) << thread.label;
        else
            EXPECT_EQ(thread.nice, *options.nice) << thread.label;
    }
}

// SIGTERM (the host's shut-down request) and SIGINT (Ctrl+C in the terminal that started
// the program) end the running demo with status 0. Its sound runs on SDL's dummy driver:
// SDL's mixing thread is there when the signal comes, so SDL's audio, and with it its event
// handling, which would turn either signal into a quit event that nothing reads, has been
// started.
TEST(RunFolderProgram, AnEndSignalEndsTheRunningDemoWithStatusZero)
{
    for (const int end_signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(end_signal));
        TempFolder folder;
        LayOutShipped(folder);
        bool saved = false, sound = false;
        const Outcome outcome = RunWith(folder, {}, [&](pid_t pid) {
            // A start-up that succeeded saved the settings; then the demo runs for a while.
            saved = WaitFor([&] { return folder.Read("CV.cfg").find("Version = 150") != std::string::npos; });
            sound = WaitFor([&] {
                const std::vector<ThreadNice> threads = ThreadNiceValues(pid);
                return std::any_of(threads.begin(), threads.end(),
                                   [](const ThreadNice& thread) { return thread.name.rfind("SDLAudio", 0) == 0; });
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(pid, end_signal);
        });
        EXPECT_TRUE(saved) << folder.Read("CV.cfg");
        EXPECT_TRUE(sound) << "SDL's audio never ran";
        EXPECT_EQ(outcome.status, 0) << outcome.error;
    }
}

// A SIGTERM or SIGINT that is there before the program's first instruction ends it with
// status 0 before its start-up begins: no settings read (the log file they name is never
// made), none saved. The signal is sent to the child before it starts the program, blocked
// so that it waits for the program, which takes it as soon as it can catch it. That is the
// earliest a signal can reach the program, at a moment that does not depend on how fast the
// host runs either process.
TEST(RunFolderProgram, AnEndSignalPendingAtStartEndsTheProgramBeforeItsStartUp)
{
    for (const int end_signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(end_signal));
        TempFolder folder;
        LayOutShipped(folder);
        const std::string settings =
            folder.Read("CV.cfg") + "[Console]\nUpdateTime = 50\nLogFile = \"" + folder.Prefix() + "console.log\"\n";
        folder.Write("CV.cfg", settings);
        RunOptions options;
        options.pending = {end_signal};
        const Outcome outcome = RunWith(folder, {}, {}, options);
        EXPECT_EQ(outcome.status, 0) << outcome.error;
        EXPECT_EQ(folder.Read("CV.cfg"), settings);
        EXPECT_FALSE(fs::exists(folder.Prefix() + "console.log")) << folder.Read("console.log");
    }
}

// A signal that the program was started with ignored stays ignored: a shell without job
// control starts a command in the background with SIGINT ignored, so that Ctrl+C reaches
// only what runs in the foreground. The running demo goes on after it, and the other
// signal then ends it with status 0.
TEST(RunFolderProgram, AnEndSignalIgnoredAtStartStaysIgnored)
{
    struct Row {
        int ignored;
        int ends;
    };
    for (const Row& row : {Row{SIGINT, SIGTERM}, Row{SIGTERM, SIGINT}}) {
        SCOPED_TRACE(strsignal(row.ignored));
        TempFolder folder;
        LayOutShipped(folder);
        RunOptions options;
        options.ignored = {row.ignored};
        bool went_on = false;
        const Outcome outcome = RunWith(folder, {}, [&](pid_t pid) {
            EXPECT_TRUE(WaitFor([&] { return folder.Read("CV.cfg").find("Version = 150") != std::string::npos; }));
            kill(pid, row.ignored);
            // Must not end: watched for a second, without reaping the process.
            went_on = !WaitFor([&] {
                siginfo_t info{};
                return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == pid;
            }, 1000);
            kill(pid, row.ends);
        }, options);
        EXPECT_TRUE(went_on) << "ended by the ignored signal";
        EXPECT_EQ(outcome.status, 0) << outcome.error;
    }
}
