// The expander run for compressed input, against a fake expander on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/data.h"
#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"
#include "tools/support/Liveness.h"

namespace {

// Puts a fake "Unwindle" first on PATH: it logs its arguments one a line, says something on
// both output streams, and writes the payload file (if there is one) to its second argument.
class ScrivletExpander : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInfo();
    std::filesystem::create_directory(dir.File("bin"));
    log = dir.File("log");
    payload = dir.File("payload");
    std::string script = "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" >> '" + log + "'\n"
                         "echo expander-noise\n"
                         "echo expander-message >&2\n"
                         "if [ -f '" + payload + "' ]; then cat '" + payload + "' > \"$2\"; fi\n"
                         "exit 0\n";
    std::string fake = dir.Write("bin/Unwindle", script);
    chmod(fake.c_str(), 0755);
    const char* path = std::getenv("PATH");
    saved_path = path != nullptr ? path : "";
    setenv("PATH", (dir.File("bin") + ":" + saved_path).c_str(), 1);
    setenv("TMPDIR", dir.Path().c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("TMPDIR");
    FreeImage();
    InitInfo();
  }
  std::vector<std::string> LoggedArguments() {
    std::istringstream in(TempDir::Read(log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Files named scrv* left in the temporary folder.
  int TemporaryFilesLeft() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().filename().string().rfind("scrv", 0) == 0) ++n;
    return n;
  }
  TempDir dir;
  std::string log;
  std::string payload;
  std::string saved_path;
};

// The expander's output is loaded as the kind of file the input is: a squeezed AIF's
// expansion is an AIF at its image base, as the same program never squeezed.
TEST_F(ScrivletExpander, ACompressedAifIsExpandedAndLoadedAsAnAif) {
  std::string squeezed = fixtures::Assembled("aif_squeezed.bin");
  std::string input = dir.Write("game,ff8", squeezed);
  const std::string plain = fixtures::Assembled("aif_plain.bin");
  dir.Write("payload", plain);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Load(input.c_str()), load_OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("expander-noise"), std::string::npos);  // its output goes to stderr
  std::vector<std::string> args = LoggedArguments();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], input);
  EXPECT_EQ(args[1].rfind(dir.File("scrv"), 0), 0u);
  EXPECT_EQ(args[1].size(), dir.File("scrv").size() + 6);
  EXPECT_EQ(info.file_type, FILETYPE_AIF);
  EXPECT_EQ(info.base, 0x8000u);
  EXPECT_EQ(info.exec, 0x8000u);
  EXPECT_EQ(info.limit, 0x8000u + info.size);
  EXPECT_EQ(info.size, ((plain.size() + 3) & ~size_t{3}) + 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.code), plain.size()), plain);
  EXPECT_EQ(TemporaryFilesLeft(), 0);
}

TEST_F(ScrivletExpander, AnAwkwardNameReachesTheExpanderUnchanged) {
  std::string name = "-odd name 'q' \"x\" $HOME;|&,ff8";
  dir.Write(name, fixtures::Assembled("aif_squeezed.bin"));
  dir.Write("payload", "expanded");
  std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  testing::internal::CaptureStderr();
  int result = Load(name.c_str());
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(result, load_OK);
  std::vector<std::string> args = LoggedArguments();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], name);
}

TEST_F(ScrivletExpander, EveryCompressedKindRunsTheExpander) {
  struct Row {
    const char* name;
    std::string bytes;
    uint32_t file_type;
    uint32_t base;
    uint32_t relocatable;
  };
  // The output is loaded with the input's type: an untyped input's as a raw image at 0,
  // an AIF-typed one's (without a valid header) as a raw image at 0x8000, a module's as a
  // module.
  const Row rows[] = {
      {"mod,ffa", fixtures::Module(true), FILETYPE_MODULE, 0, 1},
      {"raw", fixtures::Assembled("raw_squeezed.bin"), FILETYPE_RAW, 0, 0},
      {"aif-without-header,ff8", fixtures::Assembled("raw_squeezed.bin"), FILETYPE_RAW,
       0x8000, 0},
  };
  dir.Write("payload", "expanded");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(log);
    std::string input = dir.Write(row.name, row.bytes);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Load(input.c_str()), load_OK);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(LoggedArguments().size(), 2u);
    EXPECT_EQ(info.file_type, row.file_type);
    EXPECT_EQ(info.base, row.base);
    EXPECT_EQ(info.relocatable, row.relocatable);
    EXPECT_EQ(info.size, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.code), 8), "expanded");
    EXPECT_EQ(info.memuse[2].construct, constr_EndOfFile);
  }
  EXPECT_EQ(TemporaryFilesLeft(), 0);
}

// Regression: an expander that wrote nothing (it refused the file) left an empty raw image,
// listed as if the input were empty, and the program ended with status 0.
TEST_F(ScrivletExpander, AnExpanderThatWritesNothingFailsTheLoad) {
  std::string input = dir.Write("mod,ffa", fixtures::Module(true));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Load(input.c_str()), load_NotExpanded);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to expand '" + input +
                     "' (the expander 'Unwindle' wrote nothing)\r\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(info.code, nullptr);
  EXPECT_EQ(info.memuse, nullptr);
  EXPECT_EQ(TemporaryFilesLeft(), 0);
}

TEST_F(ScrivletExpander, AnExpanderThatFailsFailsTheLoad) {
  struct Row {
    const char* script_end;
    std::string reason;
  };
  const Row rows[] = {
      {"exit 1\n", "(the expander 'Unwindle' ended with status 1)"},
      {"kill -9 $$\n", "(the expander 'Unwindle' was ended by signal 9)"},
  };
  dir.Write("payload", "a partial image");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script_end);
    std::string fake = dir.Write("bin/Unwindle", "#!/bin/sh\ncat '" + payload + "' > \"$2\"\n" +
                                                     row.script_end);
    chmod(fake.c_str(), 0755);
    std::string input = dir.Write("game,ff8", fixtures::Assembled("aif_squeezed.bin"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load(input.c_str()), load_NotExpanded);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Unable to expand '" + input + "' " + row.reason + "\r\n");
    EXPECT_EQ(info.code, nullptr);
    EXPECT_EQ(TemporaryFilesLeft(), 0);
  }
}

TEST_F(ScrivletExpander, OutputThatStillLooksCompressedIsLoadedOnce) {
  std::string squeezed = fixtures::Assembled("raw_squeezed.bin");
  dir.Write("payload", squeezed);
  std::string input = dir.Write("raw", squeezed);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Load(input.c_str()), load_OK);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(LoggedArguments().size(), 2u);
  EXPECT_EQ(info.size, squeezed.size() + 4);
}

TEST_F(ScrivletExpander, AnUncompressedImageDoesNotRunIt) {
  std::string input = dir.Write("plain,ff8", fixtures::Assembled("aif_plain.bin"));
  ASSERT_EQ(Load(input.c_str()), load_OK);
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(ScrivletExpander, AMissingExpanderIsReported) {
  setenv("PATH", dir.File("empty").c_str(), 1);
  std::string input = dir.Write("game,ff8", fixtures::Assembled("aif_squeezed.bin"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Load(input.c_str()), load_NotExpanded);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Unable to expand '" + input +
                     "' (the expander 'Unwindle' could not be run: No such file or directory)\r\n");
  EXPECT_EQ(info.code, nullptr);
  EXPECT_EQ(TemporaryFilesLeft(), 0);
}

#ifdef SCRIVLET_BIN
// Regression: a compressed input whose expansion failed (the expander missing from PATH, or
// a squeezed module, which the expander refuses) was listed as an empty image and the
// program ended with status 0; it ends with status 3 and the -o file stays as it was.
TEST_F(ScrivletExpander, AFailedExpansionEndsWithStatus3) {
  const std::string keep = dir.Write("keep.html", "an earlier listing");
  const std::string fresh = dir.File("fresh.html");
  const std::string real_expander =
      std::filesystem::path(SCRIVLET_BIN).parent_path().string() + "/Unwindle";
  ASSERT_TRUE(std::filesystem::exists(real_expander));
  std::filesystem::create_directory(dir.File("real"));
  std::filesystem::create_symlink(real_expander, dir.File("real/Unwindle"));
  const std::string module = dir.Write("mod,ffa", fixtures::Module(true));
  const std::string game = dir.Write("game,ff8", fixtures::Assembled("aif_squeezed.bin"));
  struct Row {
    const char* what;
    std::string path;
    std::string input;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"no expander on PATH", dir.File("empty"), game,
       {"Unable to expand '" + game + "' (the expander 'Unwindle' could not be run: "
                                      "No such file or directory)\r\n"}},
      {"a squeezed module", dir.File("real"), module,
       {"is not an compressed AIF absolute file",
        "Unable to expand '" + module + "' (the expander 'Unwindle' ended with status 1)\r\n"}},
  };
  for (const Row& row : rows) {
    for (const std::string& out : {keep, fresh}) {
      SCOPED_TRACE(std::string(row.what) + " into " + out);
      setenv("PATH", row.path.c_str(), 1);
      RunResult r = RunProgram(SCRIVLET_BIN, {"-o", out, row.input});
      setenv("PATH", saved_path.c_str(), 1);
      EXPECT_EQ(r.status, 3);
      for (const std::string& word : row.words)
        EXPECT_NE(r.err.find(word), std::string::npos) << word << " in " << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(TempDir::Read(keep), "an earlier listing");
      EXPECT_FALSE(std::filesystem::exists(fresh));
      EXPECT_EQ(TemporaryFilesLeft(), 0);
    }
  }
}

TEST_F(ScrivletExpander, TheExpandersOutputStaysOutOfTheDocument) {
  dir.Write("payload", "expanded");
  std::string input = dir.Write("game,ff8", fixtures::Assembled("aif_squeezed.bin"));
  RunResult r = RunProgram(SCRIVLET_BIN, {"-v", "-px", input});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("expander"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Unsqueezing...\r\n"), std::string::npos);
  EXPECT_NE(r.err.find("expander-noise"), std::string::npos);
  EXPECT_NE(r.err.find("expander-message"), std::string::npos);
}

// The signals that end the program at once, each removing what it has made.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How a run that was signalled while the expander ran ended.
struct Interrupted {
  int status = -1;            // the program's wait status
  int temporaries_before = 0;  // the expander's temporary files while it ran
  bool expander_alive = false;  // the expander still ran once the program had ended
};

// Runs the program on a squeezed input with an expander that notes that it started (with
// its process number) and waits; sends the program `signal_number` then.
Interrupted ScrivletExpanderInterrupted(const TempDir& dir, int signal_number,
                                        const std::string& out = "") {
  Interrupted result;
  const std::string started = dir.File("started");
  std::filesystem::remove(started);
  std::string fake = dir.Write("bin/Unwindle", "#!/bin/sh\necho $$ > '" + started +
                                                   ".new'\nmv '" + started + ".new' '" +
                                                   started + "'\nexec sleep 20\n");
  chmod(fake.c_str(), 0755);
  std::string input = dir.Write("game,ff8", fixtures::Assembled("aif_squeezed.bin"));
  std::vector<const char*> argv = {SCRIVLET_BIN};
  if (!out.empty()) {
    argv.push_back("-o");
    argv.push_back(out.c_str());
  }
  argv.push_back(input.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, SCRIVLET_BIN, &actions, nullptr, const_cast<char**>(argv.data()),
                            environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i) usleep(10000);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().filename().string().rfind("scrv", 0) == 0) ++result.temporaries_before;
  kill(pid, signal_number);
  waitpid(pid, &result.status, 0);
  if (std::filesystem::exists(started)) {
    const pid_t expander = static_cast<pid_t>(std::stol(TempDir::Read(started)));
    result.expander_alive = kill(expander, 0) == 0;
    if (result.expander_alive) kill(expander, SIGTERM);
  }
  return result;
}

// Regression: only SIGINT was handled; SIGTERM and SIGHUP ended the program by their default
// action, leaving its temporary files behind.
TEST_F(ScrivletExpander, ASignalEndsTheProgramByTheSignal) {
  // SIGINT is blocked while its handler runs: raised again there without unblocking it, it
  // stayed pending and the program exited with status 130 instead.
  for (int signal_number : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal_number));
    Interrupted run = ScrivletExpanderInterrupted(dir, signal_number);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal_number) << run.status;
  }
}

// The expander's temporary file is removed, and the expander ended first, so that it cannot
// write the file again after the program has gone.
TEST_F(ScrivletExpander, ASignalWhileTheExpanderRunsLeavesNoTemporaryFile) {
  for (int signal_number : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal_number));
    Interrupted run = ScrivletExpanderInterrupted(dir, signal_number);
    EXPECT_EQ(run.temporaries_before, 1);
    EXPECT_EQ(TemporaryFilesLeft(), 0);
    EXPECT_FALSE(run.expander_alive);
  }
}

// The state letter of a process from /proc ('T' while stopped), or 0 when it is gone.
char ProcessState(pid_t pid) {
  const std::string stat = TempDir::Read("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : 0;
}

// Regression: the program sent a stopped expander the signal and waited for it with no
// bound; a stopped process does not act on the signal until it is continued, so the
// program hung until someone continued the expander. The expander here stops itself once
// it has started; the program must end by the signal and take the expander with it.
TEST_F(ScrivletExpander, ASignalEndsTheProgramWhileTheExpanderIsStopped) {
  const std::string started = dir.File("started");
  std::string fake = dir.Write("bin/Unwindle", "#!/bin/sh\necho $$ > '" + started +
                                                   ".new'\nmv '" + started + ".new' '" +
                                                   started + "'\nkill -STOP $$\nexec sleep 20\n");
  chmod(fake.c_str(), 0755);
  const std::string input = dir.Write("game,ff8", fixtures::Assembled("aif_squeezed.bin"));
  for (int signal_number : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal_number));
    std::filesystem::remove(started);
    const char* argv[] = {SCRIVLET_BIN, input.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, SCRIVLET_BIN, &actions, nullptr,
                                    const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    pid_t expander = 0;
    const bool stopped = WaitUntil([&] { return std::filesystem::exists(started); }) &&
                         (expander = static_cast<pid_t>(std::stol(TempDir::Read(started)))) > 0 &&
                         WaitUntil([&] { return ProcessState(expander) == 'T'; });
    int status = 0;
    bool ended = false;
    if (stopped) {
      EXPECT_EQ(TemporaryFilesLeft(), 1);
      kill(pid, signal_number);
      ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    }
    if (!ended) {  // tidy up after a hang
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    const bool expander_alive = expander > 0 && kill(expander, 0) == 0;
    if (expander_alive) kill(expander, SIGKILL);
    ASSERT_TRUE(stopped) << "the expander did not start and stop";
    EXPECT_TRUE(ended) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_FALSE(expander_alive);
    EXPECT_EQ(TemporaryFilesLeft(), 0);
  }
}

TEST_F(ScrivletExpander, ASignalLeavesTheOutputFileAsItWas) {
  for (int signal_number : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal_number));
    std::string keep = dir.Write("keep.txt", "an earlier listing");
    Interrupted run = ScrivletExpanderInterrupted(dir, signal_number, keep);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal_number) << run.status;
    EXPECT_EQ(TempDir::Read(keep), "an earlier listing");
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      EXPECT_NE(entry.path().filename().string().rfind(".scrivlet-", 0), 0u) << entry.path();
  }
}

#endif

}  // namespace
