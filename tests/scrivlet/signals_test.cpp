// The program ended by a signal in the middle of a long run on a large real file (the
// RISC OS ROM analysed as raw code, its disassembly with the register states written as
// HTML, some 35 MB): SIGINT, SIGTERM and SIGHUP each remove the -o document's temporary
// twin, leave the named file as it was and end the program by that signal; a signal that
// was ignored when the program started stays ignored, and the run then ends normally.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scrivlet/TempDir.h"

#ifdef SCRIVLET_BIN

namespace {

const std::string kRom = std::string(CORVANE_TESTDATA) + "/roms/risc_os.bin";

// The output's temporary twins in a folder.
std::vector<std::string> OutputTemporariesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".scrivlet-", 0) == 0)
      names.push_back(entry.path().filename().string());
  return names;
}

// Waits for the child to end, at most `seconds` (a liveness bound, not a timing); kills it
// and answers false past that.
bool WaitForEnd(pid_t pid, int* status, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    const pid_t waited = waitpid(pid, status, WNOHANG);
    if (waited == pid) return true;
    if (waited < 0 && errno != EINTR) return false;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

struct SignalCase {
  const char* name;
  int signal_number;
  bool ignored_at_start;  // the program starts with the signal ignored (as under nohup)
  uintmax_t bytes;        // sent once the temporary document holds this many bytes
};

// Each signal as soon as the temporary document exists and again while the listing is
// being written into it.
const SignalCase kCases[] = {
    {"SIGINT as the document opens", SIGINT, false, 0},
    {"SIGTERM as the document opens", SIGTERM, false, 0},
    {"SIGHUP as the document opens", SIGHUP, false, 0},
    {"SIGINT while the listing is written", SIGINT, false, 1 << 20},
    {"SIGTERM while the listing is written", SIGTERM, false, 1 << 20},
    {"SIGHUP while the listing is written", SIGHUP, false, 1 << 20},
    {"SIGHUP ignored from the start", SIGHUP, true, 1 << 20},
};

// The size of the one temporary document in the folder; false while there is none.
bool TemporarySize(const std::string& folder, uintmax_t* size) {
  const std::vector<std::string> names = OutputTemporariesIn(folder);
  std::error_code ec;
  if (names.size() != 1) return false;
  *size = std::filesystem::file_size(folder + "/" + names[0], ec);
  return !ec;
}

// Regression: only SIGINT was handled, and only once the document was open; a run ended by
// SIGTERM or SIGHUP left its hidden temporary document of many megabytes beside the output.
TEST(ScrivletSignals, ASignalMidRunRemovesTheTemporaryDocumentAndKeepsTheOutput) {
  if (!std::filesystem::exists(kRom)) GTEST_SKIP() << kRom << " absent";
  for (const SignalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.Write("listing.html", "an earlier listing");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.ignored_at_start) signal(c.signal_number, SIG_IGN);
      const int null = open("/dev/null", O_WRONLY);
      if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
      const char* argv[] = {SCRIVLET_BIN, "-d", "-xr", "-ph", "-o", out.c_str(), kRom.c_str(),
                            nullptr};
      execv(SCRIVLET_BIN, const_cast<char**>(argv));
      _exit(127);
    }

    // Mid-run: the temporary document exists, and the program is held there while the
    // signal is sent, so that it cannot have finished first.
    bool made = false;
    for (int i = 0; i < 60 * 1000 && !made; ++i) {
      uintmax_t size = 0;
      made = TemporarySize(dir.Path(), &size) && size >= c.bytes;
      if (!made) usleep(1000);
    }
    kill(pid, SIGSTOP);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    if (!made || !WIFSTOPPED(status)) {
      if (WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      FAIL() << (made ? "the run ended before it could be stopped" : "the temporary document did not grow");
    }
    EXPECT_EQ(OutputTemporariesIn(dir.Path()).size(), 1u);
    kill(pid, c.signal_number);
    kill(pid, SIGCONT);
    ASSERT_TRUE(WaitForEnd(pid, &status, 120)) << "the program did not end";

    if (c.ignored_at_start) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      const std::string listing = TempDir::Read(out);
      EXPECT_GT(listing.size(), 1000000u);
      EXPECT_EQ(listing.rfind("</HTML>"), listing.size() - std::strlen("</HTML>\n"));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
      EXPECT_EQ(TempDir::Read(out), "an earlier listing");
    }
    EXPECT_EQ(OutputTemporariesIn(dir.Path()), std::vector<std::string>{});
  }
}

}  // namespace

#endif  // SCRIVLET_BIN
