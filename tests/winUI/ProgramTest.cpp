// The program itself, run in a temporary working folder on the offscreen platform.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "TestSupport.h"

namespace {

// Each test writes settings and model files into a fresh folder, runs the program there as a child
// process and judges it from outside, by its exit status, its standard error and the files it
// leaves. RunProgram hands the child's process id to a callback before it waits, which is how a
// test can signal a running program.
const char* const MODEL = "[PhysicalBus]\nbuswidth = 32\n\n[Ram]\nbase = 0\nsize = 0x100000\n\n[Arm7]\n";

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string error;
};

// Starts the program in the folder; `while_running` runs with its process id; then
// waits up to the liveness bound for it to end.
Outcome RunProgram(const TempFolder& folder, const std::function<void(pid_t)>& while_running = {})
{
    const std::string error_path = folder.Prefix() + "stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit, so it never runs the exit handlers or flushes the
        // buffers that fork copied from the test process.
        if (chdir(folder.Path().c_str()) != 0)
            _exit(126);
        const int fd = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(CORVANE_PROGRAM, "Corvane", static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    if (pid < 0)
        return outcome;
    if (while_running)
        while_running(pid);
    // A program still running past the liveness bound is killed (status -1).
    outcome.status = WaitForChildToEnd(pid);
    // Read only after the wait, when the child can write no more.
    outcome.error = folder.Read("stderr.txt");
    return outcome;
}

} // namespace

TEST(Program, FatalStartUpFailuresEndWithAStatusAndTheConsoleText)
{
    struct Row { const char* what; const char* settings; const char* model; const char* message; };
    // Null settings leave CV.cfg unwritten; a null message leaves only the status and the console
    // text to check. The last row names a model "Gone" while only Models/Test exists.
    const Row rows[] = {
        {"no settings file", nullptr, MODEL, "Failed to find config file"},
        {"no processor", "[Model]\nforceselect = 0\nName = \"Test\"\n", "[PhysicalBus]\nbuswidth = 32\n",
         "No valid processor in model"},
        {"model folder gone", "[Model]\nforceselect = 0\nName = \"Gone\"\n", MODEL, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        folder.Write("Models/Test/model.cfg", row.model);
        if (row.settings != nullptr)
            folder.Write("CV.cfg", std::string("[SystemClock]\nAutoDetectProcSpeed = 0\n") + row.settings);
        const Outcome outcome = RunProgram(folder);
        EXPECT_NE(outcome.status, 0);
        // A crash reads as 128 or more: SIGSEGV, signal 11, gives 139.
        EXPECT_LT(outcome.status, 128) << "ended by a signal";
        if (row.message != nullptr) {
            EXPECT_NE(outcome.error.find(row.message), std::string::npos) << outcome.error;
        }
        // The console's text follows on standard error.
        EXPECT_NE(outcome.error.find("App directory: "), std::string::npos) << outcome.error;
    }
}

TEST(Program, HostShutDownClosesWithoutAskingAndEndsTheLog)
{
    TempFolder folder;
    folder.Write("Models/Test/model.cfg", MODEL);
    folder.Write("CV.cfg", "[SystemClock]\nAutoDetectProcSpeed = 0\n[Model]\nforceselect = 0\nName = \"Test\"\n"
                           "[Console]\nUpdateTime = 50\nLogFile = \"" + folder.Prefix() + "console.log\"\n");
    const Outcome outcome = RunProgram(folder, [&](pid_t pid) {
        // Running once the start-up lines reach the log.
        EXPECT_TRUE(WaitUntil(
            [&] { return folder.Read("console.log").find("creating component Arm7: ok") != std::string::npos; }));
        kill(pid, SIGTERM);
    });
    // Death by the signal itself would read as 128 + 15 = 143, so 0 means the program handled it.
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    const std::string log = folder.Read("console.log");
    // Searching backwards from position 0 can match only at the start.
    EXPECT_EQ(log.rfind("Console opened at ", 0), 0u) << log;
    const size_t closed = log.rfind("Console closed at ");
    ASSERT_NE(closed, std::string::npos) << log;
    // The closing line is the log's last: 18 characters of text, 24 more and a final one, 43 in
    // all.
    EXPECT_EQ(log.size() - closed, std::string("Console closed at ").size() + 24 + 1);
    // The settings written above hold no Version, so the program has saved the file.
    EXPECT_NE(folder.Read("CV.cfg").find("Version = 150"), std::string::npos);
}
