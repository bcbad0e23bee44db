// romconv on bad input: every refusal's status, its one-line message with the system's
// reason, and the files left as they were; -h and --help print the usage text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/support/FilePower.h"
#include "tools/support/TempFolder.h"

namespace {

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder any user may pass through, removed with everything in it; Write gives the
// file its mode and returns its path.
struct Folder : TempFolder {
    Folder() : TempFolder("romconv-test", Access::EVERYONE) {}
    std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const
    {
        TempFolder::Write(name, bytes);
        chmod(File(name).c_str(), mode);
        return File(name);
    }
};

// Runs romconv; with `modes_bind`, without the power to pass file permission checks (root
// passes every one). `stdout_path`, when given, is opened as standard output in the place
// of the captured file (a device such as /dev/full).
Output RunRomConv(const std::vector<std::string>& args, bool modes_bind = false,
                  const std::string& stdout_path = "")
{
    const Folder streams;
    const std::string out_path = stdout_path.empty() ? streams.File("out") : stdout_path;
    const std::string err_path = streams.File("err");
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = stdout_path.empty() ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                            : open(out_path.c_str(), O_WRONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (modes_bind && !GiveUpFilePower())
            _exit(125);
        std::vector<char*> argv{const_cast<char*>(ROMCONV)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ROMCONV, argv.data());
        _exit(127);
    }
    Output result;
    int raw = 0;
    if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    if (stdout_path.empty())
        result.out = ReadAll(out_path);
    result.err = ReadAll(err_path);
    return result;
}

// Regression: -h was a usage error (status 2) while --help printed the usage. A usage text
// that standard output does not take (a full device) ended with status 1 and no word.
TEST(RomConv, HelpAndDashHAlikePrintTheUsage)
{
    struct Row {
        const char* option;
        const char* stdout_path;  // "" for the captured file
        int status;
        const char* out;          // how standard output starts
        const char* err;
    };
    const Row rows[] = {
        {"-h", "", 0, "usage: romconv IMAGE CONTAINER\n", ""},
        {"--help", "", 0, "usage: romconv IMAGE CONTAINER\n", ""},
        {"-h", "/dev/full", 1, "", "romconv: Unable to write to standard output (No space left on device)\n"},
        {"--help", "/dev/full", 1, "", "romconv: Unable to write to standard output (No space left on device)\n"},
    };
    const bool full_device = std::filesystem::exists("/dev/full");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.option) + " > " + row.stdout_path);
        if (row.stdout_path[0] != '\0' && !full_device)
            continue;
        const Output o = RunRomConv({row.option}, false, row.stdout_path);
        EXPECT_EQ(o.status, row.status);
        EXPECT_TRUE(o.out.starts_with(row.out)) << o.out;
        EXPECT_EQ(o.err, row.err);
    }
    if (!full_device)
        GTEST_SKIP() << "no /dev/full";
}

// Every bad invocation: its status, the key words of its message, and the files as they were.
TEST(RomConv, BadInvocations)
{
    const Folder folder;
    const std::string image_bytes(5000, 'I');
    const std::string image = folder.Write("image.bin", image_bytes);
    const std::string empty = folder.Write("empty.bin", "");
    const std::string locked = folder.Write("locked.bin", image_bytes, 0);
    const std::string keep = folder.Write("keep.rom", "an earlier container");
    const std::string fresh = folder.File("fresh.rom");
    const std::string missing = folder.File("missing.bin");
    const std::string sub = folder.File("sub");
    std::filesystem::create_directory(sub);
    struct Row {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> words;
        bool unprivileged = false;
    };
    const std::vector<Row> rows = {
        {{}, 2, {"usage: romconv"}},
        {{image}, 2, {"usage: romconv"}},
        {{image, keep, fresh}, 2, {"usage: romconv"}},
        {{"-x", image, keep}, 2, {"romconv: unknown option -x"}},
        {{missing, keep}, 1, {"romconv: cannot read " + missing + ": No such file or directory"}},
        {{missing, fresh}, 1, {"No such file or directory"}},
        {{sub, keep}, 1, {"romconv: cannot read " + sub + ": Is a directory"}},
        {{empty, keep}, 1, {"romconv: cannot convert " + empty + ": the image is empty"}},
        {{locked, fresh}, 1, {"romconv: cannot read " + locked + ": Permission denied"}, true},
        {{image, sub}, 1, {"romconv: cannot write " + sub + ": Is a directory"}},
        {{image, folder.File("no/such.rom")}, 1, {"No such file or directory"}},
        {{image, image}, 1, {"romconv: cannot write " + image + ": it is the image itself"}},
        {{keep, keep}, 1, {"it is the image itself"}},
    };
    for (const Row& row : rows) {
        std::string trace;
        for (const std::string& a : row.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        const Output o = RunRomConv(row.args, row.unprivileged);
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.out, "");
        for (const std::string& word : row.words)
            EXPECT_NE(o.err.find(word), std::string::npos) << word << " in " << o.err;
        if (row.status == 1) {
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        }
        EXPECT_EQ(ReadAll(image), image_bytes);
        EXPECT_EQ(ReadAll(keep), "an earlier container");
        EXPECT_FALSE(std::filesystem::exists(fresh));
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            ++entries;
        EXPECT_EQ(entries, 5u);  // nothing left behind
    }
}

// A normal run replaces an existing container and keeps its permissions.
TEST(RomConv, AReplacedContainerKeepsItsPermissions)
{
    const Folder folder;
    const std::string image = folder.Write("image.bin", std::string(4096, 'A'));
    const std::string out = folder.Write("out.rom", "old", 0640);
    const Output o = RunRomConv({image, out});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(ReadAll(out), "old");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
