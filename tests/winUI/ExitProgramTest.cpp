// Leaving the program: the program's own main with a scripted user (ScriptedUser.cpp),
// started as a process on the offscreen platform in the run folder as the build ships it.
// The user opens windows of the program through its commands and then leaves it by
// File > Exit or by the main window's close button, or the program is sent a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "tools/support/ShippedRunFolder.h"
#include "framework/ConfigStore.h"
#include "winUI/CArchimedesDoc.h"

namespace {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal; -1 still running at the bound
    std::string error;
};

// Runs the scripted program in `run` with the script; when `signal` is nonzero, sends it to
// the program once the script is done. Waits up to the liveness bound for it to end, and
// kills it past that.
Outcome RunScript(const std::string& run, const std::string& script, const std::string& shots, int signal = 0)
{
    const std::string error_path = run + "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(run.c_str()) != 0)
            _exit(126);
        const int fd = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        LeaveEndSignalsAtTheirDefaults();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("CORVANE_SCRIPT", script.c_str(), 1);
        setenv("CORVANE_SHOTS", shots.c_str(), 1);
        execl(SCRIPTED_PROGRAM, "Corvane", static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    if (pid < 0)
        return outcome;
    if (signal != 0) {
        const bool done = WaitUntil([&] {
            std::ifstream in(error_path, std::ios::binary);
            const std::string error((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return error.find("Script: done\n") != std::string::npos;
        });
        if (done)
            kill(pid, signal);
    }
    // A program still running past the liveness bound is killed (status -1).
    outcome.status = WaitForChildToEnd(pid);
    std::ifstream in(error_path, std::ios::binary);
    outcome.error.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
}

std::string Id(uint32_t command)
{
    return std::to_string(command);
}

} // namespace

// File > Exit, the main window's close button, the host's shut-down request (SIGTERM) and
// Ctrl+C in the terminal (SIGINT) end the program with status 0 and the settings as
// start-up saved them, whatever other windows of the program are open: the console and
// the System Status window, its rows showing the running machine's values, the full-screen
// window, and the Options sheet, modal, for a signal. The machine, whose sound runs on
// SDL's dummy driver, is torn down while they show live data (the sanitizer build runs the
// same test), and the console's log gets its closing line.
TEST(ProgramExit, EveryWayOutEndsTheProgramWhateverElseIsOpen)
{
    struct Row {
        const char* what;
        const char* shots;   // the screenshots' name prefix
        std::string script;  // what the user does before leaving
        int signal = 0;      // sent once the script is done; 0: the script leaves
    };
    const std::string open_both = "running " + Id(Command::Console) + " " + Id(Command::SystemStatus) + " watch values";
    const std::string full = open_both + " " + Id(Command::FullScreen) + " fullscreen";
    const std::string sheet = open_both + " +" + Id(Command::Options) + " modal";
    const Row rows[] = {
        {"File > Exit", "exit_menu_", open_both + " shot " + Id(Command::Exit)},
        {"the close button", "exit_close_", open_both + " shot close"},
        {"the close button in full screen", "exit_full_", full + " shot close"},
        {"SIGTERM", "", open_both, SIGTERM},
        {"SIGINT", "", open_both, SIGINT},
        {"SIGINT in full screen", "", full, SIGINT},
        {"SIGTERM with the Options sheet up", "", sheet, SIGTERM},
        {"SIGINT with the Options sheet up", "", sheet, SIGINT},
    };
    const std::string shots = std::string(CORVANE_TEST_BIN) + "/screenshots/";
    std::filesystem::create_directories(shots);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        ASSERT_EQ(LayOutShippedRunFolder(folder.Prefix() + "run"), "");
        const std::string run = folder.Prefix() + "run/";
        const std::string settings =
            folder.Read("run/CV.cfg") + "\n[Console]\nUpdateTime = 50\nLogFile = \"" + run + "console.log\"\n";
        folder.Write("run/CV.cfg", settings);

        const Outcome outcome = RunScript(run, row.script, shots + row.shots, row.signal);
        EXPECT_NE(outcome.error.find("Script: done\n"), std::string::npos) << outcome.error;
        EXPECT_NE(outcome.status, -1) << "still running at the liveness bound: " << outcome.error;
        EXPECT_EQ(outcome.status, 0) << outcome.error;

        // The settings as start-up saved them: what the file held, and the version.
        ConfigFile saved((run + "CV.cfg").c_str());
        ASSERT_NE(saved.Load(), 0);
        EXPECT_EQ(saved.ErrorCount(), 0);
        EXPECT_EQ(saved.GetInt("WinUI", "Version", -1), 150);
        EXPECT_STREQ(saved.GetString("Model", "Name", ""), "Demo");
        EXPECT_EQ(saved.GetInt("Model", "forceselect", -1), 0);
        EXPECT_EQ(saved.GetInt("WinUI", "ProcessorPriority", -1), 3);
        EXPECT_EQ(saved.GetInt("Console", "UpdateTime", -1), 50);

        // The console was closed as at every end of the program.
        const std::string log = folder.Read("run/console.log");
        const size_t closed = log.rfind("Console closed at ");
        EXPECT_TRUE(closed != std::string::npos &&
                    log.size() - closed == std::string("Console closed at ").size() + 24 + 1)
            << log;
    }
}
