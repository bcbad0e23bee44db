// The program as a new user runs it: a copy of the build's run folder as the working
// folder, the program started as a process on the offscreen platform.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string error;
};

// Runs the program in the folder; `after_ms` > 0 sends SIGTERM after that many
// milliseconds. Waits up to 30 seconds for it to end.
Outcome RunIn(const TempFolder& folder, int after_ms = 0)
{
    const std::string error_path = folder.Path() + "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.Path().c_str()) != 0)
            _exit(126);
        const int fd = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(CORVANE_PROGRAM, "Corvane", static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    if (pid < 0)
        return outcome;
    if (after_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        kill(pid, SIGTERM);
    }
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (outcome.status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    outcome.error = folder.Read("stderr.txt");
    return outcome;
}

void CopyRunFolder(const TempFolder& folder)
{
    std::error_code error;
    fs::copy(CORVANE_RUN_FOLDER, folder.Path(), fs::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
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
        CopyRunFolder(folder);
        if (row.text == nullptr)
            fs::remove(folder.Path() + row.file);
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

TEST(RunFolderProgram, TheCorruptRomIsNamed)
{
    TempFolder folder;
    CopyRunFolder(folder);
    folder.Write("Models/Demo/demo.rom", std::string(64, '\x5A'));
    const Outcome outcome = RunIn(folder);
    EXPECT_EQ(outcome.status, 1);
    const bool named = outcome.error.find("Models/Demo/demo.rom") != std::string::npos;
    EXPECT_TRUE(named) << outcome.error;
}

TEST(RunFolderProgram, SigtermEndsTheRunningDemoWithStatusZero)
{
    TempFolder folder;
    CopyRunFolder(folder);
    const Outcome outcome = RunIn(folder, 3000);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    // A start-up that succeeded saved the settings.
    EXPECT_NE(folder.Read("CV.cfg").find("Version = 150"), std::string::npos) << folder.Read("CV.cfg");
}
