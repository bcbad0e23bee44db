// armrun end to end: assembled programs reach SWI 0x11 on every processor class with the
// expected registers, status, CRC and instruction count; the limit ends a run with
// status 2 and says so; bad arguments, bad images and machines that do not build end it
// with status 1 and a one-line message; -h and --help print the usage text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "tools/support/FilePower.h"
#include "tools/support/TempFolder.h"

namespace {

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Program(const char* stem)
{
    return std::string(CORVANE_TEST_BIN) + "/arm/" + stem + ".bin";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs armrun with an argument vector; with `modes_bind` set, without the power to pass
// file permission checks (the test may run as root, whom no file mode stops).
// `stdout_path`, when given, is opened as standard output in the place of the captured
// file (a device such as /dev/full).
Output RunArmRunArgs(const std::vector<std::string>& args, bool modes_bind = false,
                     const std::string& stdout_path = "")
{
    const std::string stem =
        (std::filesystem::temp_directory_path() / ("armrun-test-" + std::to_string(getpid()))).string();
    const std::string out_path = stdout_path.empty() ? stem + ".out" : stdout_path;
    const std::string err_path = stem + ".err";
    Output result;
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = stdout_path.empty() ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)
                                            : open(out_path.c_str(), O_WRONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (modes_bind && !GiveUpFilePower())
            _exit(125);
        alarm(120);  // a run that hangs ends with SIGALRM (status -1), not the test
        std::vector<char*> argv{const_cast<char*>(ARMRUN)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ARMRUN, argv.data());
        _exit(127);
    }
    int raw = 0;
    if (pid > 0 && waitpid(pid, &raw, 0) == pid)
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (stdout_path.empty()) {
        result.out = ReadAll(out_path);
        std::filesystem::remove(out_path);
    }
    result.err = ReadAll(err_path);
    std::filesystem::remove(err_path);
    return result;
}

// The words of `args`, which hold no quoted spaces.
Output RunArmRun(const std::string& args)
{
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string word; in >> word;)
        words.push_back(word);
    return RunArmRunArgs(words);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string RegisterLine(const uint32_t (&regs)[16])
{
    std::string line;
    char field[32];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(field, sizeof field, "%sr%d=%08x", i == 0 ? "" : " ", i, regs[i]);
        line += field;
    }
    return line;
}

// What the programs leave at 0x10000: bytes 0-255 with the first two words overwritten
// by R0 (5050) and R1 (0).
uint32_t ExpectedCrc()
{
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    const uint8_t head[8] = {0xBA, 0x13, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The statistics line: the instruction count, the time, the speed and, on a translating
// processor only, the instructions run in translated code.
const std::regex COUNT_LINE(R"(instructions=(\d+) seconds=(\d+\.\d+) mips=(\d+\.\d+)(?: translated=(\d+))?)");

TEST(ArmRunTest, ProgramsReachTheExitSwiOnEveryProcessor)
{
    struct Row {
        const char* cpu;
        const char* program;
        uint32_t r8;
        uint32_t swi_address;
        uint32_t psr;
        uint64_t instructions;  // 7 + 3 x 100 + 4 x 256, and 5 more for the switch to SVC32
    } rows[] = {
        {"Arm2", "armrun26", 0, 0x34, 0x600000C3, 1331},
        {"Arm3", "armrun26", 0, 0x34, 0x600000C3, 1331},
        {"Arm7", "armrun26", 0, 0x34, 0x600000C3, 1331},
        {"Arm7", "armrun32", 0xD3, 0x48, 0x600000D3, 1336},
        // The StrongARM resets into SVC32.
        {"StrongArm", "armrun26", 0, 0x34, 0x600000D3, 1331},
        {"StrongArm", "armrun32", 0xD3, 0x48, 0x600000D3, 1336},
    };
    setenv("CORVANE_JIT_FIRST_VISIT", "1", 1);
    char crc[32];
    std::snprintf(crc, sizeof crc, "crc=%08x", ExpectedCrc());
    // Each row on the interpreting processor, then on its translating one, translating at
    // the first visit: translated code charges the same budget, one unit per
    // instruction, and calls the clock through its record, so the count is the
    // interpreters'.
    for (const char* jit : {"", "JIT"}) {
        for (const Row& r : rows) {
            const std::string cpu = jit + std::string(r.cpu);
            SCOPED_TRACE(cpu + " " + r.program);
            const Output o = RunArmRun("--cpu " + cpu + " --crc 0x10000:256 " + Program(r.program));
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.err, "");
            const std::vector<std::string> lines = Lines(o.out);
            ASSERT_EQ(lines.size(), 4u) << o.out;
            const uint32_t regs[16] = {5050, 0, 0x10008, 256, 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C,
                                       r.r8, 0, 0, 0, 0, 0, 0, r.swi_address};
            EXPECT_EQ(lines[0], RegisterLine(regs));
            char psr[32];
            std::snprintf(psr, sizeof psr, "psr=%08x", r.psr);
            EXPECT_EQ(lines[1], psr);
            EXPECT_EQ(lines[2], crc);
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[3], m, COUNT_LINE)) << lines[3];
            EXPECT_EQ(std::stoull(m[1]), r.instructions);
            // A translating processor tells how much ran translated: most of the
            // program's loops; an interpreting one says nothing of it.
            ASSERT_EQ(m[4].matched, *jit != '\0') << lines[3];
            if (m[4].matched) {
                EXPECT_GE(std::stoull(m[4]), r.instructions / 2) << "too little ran translated";
            }
        }
    }
    unsetenv("CORVANE_JIT_FIRST_VISIT");
}

// Regression: loops with no backward branch (an undefined instruction whose handler
// branches forward to it; a branch forward to 0x2000000 and on to 0x4000000, which wraps
// to 0 in a 26-bit mode) ran for ever on the translating processors, which checked the
// budget only at backward branches and PC writes. Every class now stops at the limit, at
// the same point of the loop's state as its interpreting twin, and the translating one ran
// it in translated code. undefloop.s turns the caches on, and with them translation;
// wrap.s does not, so its translating runs translate at the first visit
// (CORVANE_JIT_FIRST_VISIT), or JITArm3 and JITArm7 would only interpret it.
TEST(ArmRunTest, LoopsWithoutBackwardBranchesStopAtTheLimit)
{
    struct Row {
        const char* program;
        const char* options;
        std::vector<std::string> cpus;  // the interpreting ones; each also with "JIT"
        std::vector<uint32_t> loop;     // where the run may stop
        bool caches_on;                 // the program turns the caches on
    } rows[] = {
        {"undefloop", "", {"Arm2", "Arm3", "Arm7", "StrongArm"}, {0x4, 0x100}, true},
        {"wrap", "--ram 64 ", {"Arm2", "Arm3", "Arm7"}, {0x0, 0x4, 0x2000000}, false},
    };
    constexpr uint64_t MAX = 20000000;
    for (const Row& r : rows) {
        for (const std::string& twin : r.cpus) {
            std::string twin_registers;
            for (const std::string& cpu : {twin, "JIT" + twin}) {
                SCOPED_TRACE(cpu + " " + r.program);
                if (!r.caches_on && cpu != twin)
                    setenv("CORVANE_JIT_FIRST_VISIT", "1", 1);
                const Output o = RunArmRun("--cpu " + cpu + " " + r.options + "--max " + std::to_string(MAX) + " " +
                                           Program(r.program));
                unsetenv("CORVANE_JIT_FIRST_VISIT");
                ASSERT_EQ(o.status, 2) << "no stop at the limit\n" << o.out << o.err;
                const std::vector<std::string> lines = Lines(o.out);
                ASSERT_EQ(lines.size(), 3u) << o.out;
                std::smatch m;
                ASSERT_TRUE(std::regex_match(lines[2], m, COUNT_LINE)) << lines[2];
                const uint64_t executed = std::stoull(m[1]);
                EXPECT_GE(executed, MAX);
                EXPECT_LT(executed, MAX + 64) << "the limit was overrun";
                // Nearly all of the loop ran translated on the translating processor.
                ASSERT_EQ(m[4].matched, cpu != twin) << lines[2];
                if (m[4].matched) {
                    EXPECT_GE(std::stoull(m[4]), MAX / 2) << "too little ran translated";
                }
                // The registers but r15, which is one of the loop's addresses.
                const size_t r15 = lines[0].find(" r15=");
                ASSERT_NE(r15, std::string::npos) << lines[0];
                const uint32_t pc = static_cast<uint32_t>(std::stoul(lines[0].substr(r15 + 5), nullptr, 16));
                EXPECT_NE(std::find(r.loop.begin(), r.loop.end(), pc), r.loop.end()) << lines[0];
                const std::string registers = lines[0].substr(0, r15) + " " + lines[1];
                if (cpu == twin)
                    twin_registers = registers;
                else
                    EXPECT_EQ(registers, twin_registers);
            }
        }
    }
}

TEST(ArmRunTest, LoadAddressAndRamSize)
{
    // Zero words before the program execute as ANDEQ R0, R0, R0 and lead into it.
    const Output o = RunArmRun("--cpu Arm3 --ram 1 --load 0x8000 " + Program("armrun26"));
    EXPECT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 3u) << o.out;
    EXPECT_NE(lines[0].find(" r15=00008034"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[2].starts_with("instructions=" + std::to_string(0x8000 / 4 + 1331) + " ")) << lines[2];
}

TEST(ArmRunTest, InstructionLimit)
{
    const Output o = RunArmRun("--cpu Arm2 --max 50 " + Program("armrun26"));
    EXPECT_EQ(o.status, 2) << o.err;
    const std::vector<std::string> lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 3u) << o.out;
    EXPECT_TRUE(lines[0].starts_with("r0=")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("psr=")) << lines[1];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[2], m, std::regex(R"(^instructions=(\d+) )"))) << lines[2];
    // The stop comes at the end of the batch that reaches the limit.
    const uint64_t executed = std::stoull(m[1]);
    EXPECT_GE(executed, 50u);
    EXPECT_LT(executed, 70u);
    EXPECT_EQ(o.err, "armrun: stopped after " + std::to_string(executed) + " instructions (--max 50)\n");
}

// Regression: reaching --max ended the run with status 2 and nothing said.
TEST(ArmRunTest, ReachingTheLimitSaysSo)
{
    const Output o = RunArmRun("--cpu Arm7 --max 1000000 --load 0x8000 --ram 1 " + Program("armrun26"));
    EXPECT_EQ(o.status, 0) << o.err;  // within the limit: nothing said
    EXPECT_EQ(o.err, "");
    const Output stopped = RunArmRun("--cpu StrongArm --max 100 " + Program("armrun32"));
    EXPECT_EQ(stopped.status, 2);
    EXPECT_TRUE(stopped.err.starts_with("armrun: stopped after 1")) << stopped.err;
}

// Regression: -h and --help were unknown options.
TEST(ArmRunTest, HelpPrintsTheUsageText)
{
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        const Output o = RunArmRunArgs({option});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(o.out.starts_with("usage: armrun --cpu CLASS")) << o.out;
        EXPECT_NE(o.out.find("2 stopped by --max, after at least N instructions"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("--max N          stop once at least N instructions have run"), std::string::npos)
            << o.out;
        EXPECT_EQ(RunArmRunArgs({"--cpu", "Arm2", option, "/nonexistent"}).status, 0);
    }
}

// Regression: a usage text that standard output did not take (a full device) ended the
// program with status 1 and no word.
TEST(ArmRunTest, HelpThatCannotBeWrittenFails)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const std::vector<std::vector<std::string>> rows = {
        {"-h"},
        {"--help"},
        {"--cpu", "Arm2", "-h", "/nonexistent"},
    };
    for (const std::vector<std::string>& args : rows) {
        SCOPED_TRACE(args[args.size() > 1 ? 2 : 0]);
        const Output o = RunArmRunArgs(args, false, "/dev/full");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "armrun: Unable to write to standard output (No space left on device)\n");
    }
}

// A private folder that nobody but root may write, and any user may pass through; Write
// gives the file its mode and returns its path.
struct Folder : TempFolder {
    Folder() : TempFolder("armrun-files", Access::EVERYONE) {}
    std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const
    {
        TempFolder::Write(name, bytes);
        chmod(File(name).c_str(), mode);
        return File(name);
    }
};

// Regression: a folder as IMAGE ended in an uncaught exception (an abort, status 134).
TEST(ArmRunTest, AFolderImageIsRefusedNotAborted)
{
    const Folder folder;
    const Output o = RunArmRunArgs({"--cpu", "Arm7", folder.Path()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "armrun: cannot read the image " + folder.Path() + ": Is a directory\n");
}

// Regression: an empty image ran (zero words, ANDEQ R0, R0, R0) until killed; --load 3
// was accepted and the program was never fetched as written.
TEST(ArmRunTest, EmptyImagesAndUnalignedLoadsAreRefusedNotRun)
{
    const Folder folder;
    const std::string empty = folder.Write("empty", "");
    Output o = RunArmRunArgs({"--cpu", "Arm2", empty});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "armrun: the image " + empty + " is empty\n");
    o = RunArmRunArgs({"--cpu", "Arm2", "--load", "3", Program("armrun26")});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "armrun: --load needs a word-aligned address, not \"3\"\n");
}

TEST(ArmRunTest, ErrorsExitWithAMessage)
{
    const std::string image = Program("armrun26");
    const Folder folder;
    const std::string empty = folder.Write("empty.bin", "");
    const std::string unreadable = folder.Write("unreadable.bin", ReadAll(image), 0);
    const std::string missing = folder.File("missing.bin");
    struct Row {
        std::string args;
        std::vector<const char*> words;  // key words of the one-line message
        bool modes_bind = false;  // run so that the file modes stop it
    } rows[] = {
        {"", {"--cpu CLASS is required"}},
        {"--cpu Arm2", {"no image given"}},
        {"--cpu", {"--cpu needs a processor class name"}},
        {"--cpu Arm2 " + image + " --ram", {"--ram needs a size"}},
        {"--cpu Arm2 " + image + " --load", {"--load needs an address"}},
        {"--cpu Arm2 " + image + " --max", {"--max needs an instruction count"}},
        {"--cpu Arm2 " + image + " --crc", {"--crc needs ADDR:LEN"}},
        {"--cpu Bogus " + image, {"no component class named Bogus", "the processor classes are Arm2, Arm3, Arm7, JITArm2, JITArm3, JITArm7, JITStrongArm, StrongArm"}},
        {"--cpu Arm3Core " + image, {"Arm3Core is not an ARM processor", "the processor classes are Arm2, Arm3, Arm7"}},
        {"--cpu Arm2 /nonexistent/armrun.bin", {"cannot read the image /nonexistent/armrun.bin: No such file or directory"}},
        {"--cpu Arm2 " + missing, {"cannot read the image", missing.c_str(), "No such file or directory"}},
        {"--cpu Arm2 " + folder.Path(), {"cannot read the image", folder.Path().c_str(), "Is a directory"}},
        {"--cpu Arm2 " + empty, {"the image", empty.c_str(), "is empty"}},
        {"--cpu Arm2 " + unreadable, {"cannot read the image", unreadable.c_str(), "Permission denied"}, true},
        {"--cpu Arm2 --ram 3 " + image, {"--ram needs a power of two"}},
        {"--cpu Arm2 --ram 0x10x " + image, {"--ram needs a power of two"}},
        {"--cpu Arm2 --ram 128 " + image, {"128 MB of RAM do not fit on a 26-bit bus"}},
        {"--cpu Arm2 --ram 1 --load 0xFFFF0 " + image, {"does not fit in 1 MB of RAM", image.c_str()}},
        {"--cpu Arm2 --ram 1 --load 0x100000 " + image, {"the load address 0x100000 lies beyond 1 MB of RAM"}},
        {"--cpu Arm2 --ram 1 /dev/zero", {"/dev/zero", "does not fit in 1 MB of RAM"}},
        {"--cpu Arm2 --load 3 " + image, {"--load needs a word-aligned address, not \"3\""}},
        {"--cpu Arm2 --load 0x8002 " + image, {"--load needs a word-aligned address"}},
        {"--cpu Arm2 --load -4 " + image, {"--load needs an address"}},
        {"--cpu Arm2 --max 0 " + image, {"--max needs a positive instruction count"}},
        {"--cpu Arm2 --crc 0x10000 " + image, {"--crc needs ADDR:LEN"}},
        {"--cpu Arm2 --crc 0x3FFFFFF:2 " + image, {"the CRC range lies beyond the 26-bit bus"}},
        {"--cpu Arm2 --frobnicate " + image, {"unknown option --frobnicate"}},
        {"--cpu Arm2 " + image + " " + image, {"more than one image"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args);
        std::vector<std::string> words;
        std::istringstream in(r.args);
        for (std::string word; in >> word;)
            words.push_back(word);
        const Output o = RunArmRunArgs(words, r.modes_bind);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(o.err.starts_with("armrun: ")) << o.err;
        EXPECT_EQ(Lines(o.err).size(), 1u) << o.err;
        for (const char* word : r.words)
            EXPECT_NE(o.err.find(word), std::string::npos) << word << " in " << o.err;
    }
    // The refused files are as they were.
    EXPECT_EQ(ReadAll(empty), "");
    EXPECT_EQ(ReadAll(unreadable), ReadAll(image));
}

} // namespace
