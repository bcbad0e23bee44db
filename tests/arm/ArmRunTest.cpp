// armrun end to end: assembled programs reach SWI 0x11 on every processor class with the
// expected registers, status, CRC and instruction count; the limit ends a run with
// status 2; bad arguments and machines that do not build end it with status 1 and a
// message.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <zlib.h>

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

Output RunArmRun(const std::string& args)
{
    const std::string err_path =
        (std::filesystem::temp_directory_path() / ("armrun-test-" + std::to_string(getpid()) + ".err")).string();
    const std::string command = std::string(ARMRUN) + " " + args + " 2>'" + err_path + "'";
    Output result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(err_path);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::filesystem::remove(err_path);
    return result;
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
    char crc[32];
    std::snprintf(crc, sizeof crc, "crc=%08x", ExpectedCrc());
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.cpu) + " " + r.program);
        const Output o = RunArmRun(std::string("--cpu ") + r.cpu + " --crc 0x10000:256 " + Program(r.program));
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
        ASSERT_TRUE(std::regex_match(lines[3], m, std::regex(R"(instructions=(\d+) seconds=(\d+\.\d+) mips=(\d+\.\d+))")))
            << lines[3];
        EXPECT_EQ(std::stoull(m[1]), r.instructions);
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
}

TEST(ArmRunTest, ErrorsExitWithAMessage)
{
    const std::string image = Program("armrun26");
    struct Row {
        std::string args;
        const char* message;
    } rows[] = {
        {"", "--cpu CLASS is required"},
        {"--cpu Arm2", "no image given"},
        {"--cpu", "--cpu needs a processor class name"},
        {"--cpu Bogus " + image, "no component class named Bogus"},
        {"--cpu Arm2 /nonexistent/armrun.bin", "cannot read the image /nonexistent/armrun.bin"},
        {"--cpu Arm2 --ram 3 " + image, "--ram needs a power of two"},
        {"--cpu Arm2 --ram 0x10x " + image, "--ram needs a power of two"},
        {"--cpu Arm2 --ram 128 " + image, "128 MB of RAM do not fit on a 26-bit bus"},
        {"--cpu Arm2 --ram 1 --load 0xFFFF0 " + image, "does not fit in 1 MB of RAM"},
        {"--cpu Arm2 --load -4 " + image, "--load needs an address"},
        {"--cpu Arm2 --max 0 " + image, "--max needs a positive instruction count"},
        {"--cpu Arm2 --crc 0x10000 " + image, "--crc needs ADDR:LEN"},
        {"--cpu Arm2 --crc 0x3FFFFFF:2 " + image, "the CRC range lies beyond the 26-bit bus"},
        {"--cpu Arm2 --frobnicate " + image, "unknown option --frobnicate"},
        {"--cpu Arm2 " + image + " " + image, "more than one image"},
        {"--cpu Arm3Core " + image, "the machine does not build: Arm3Core is not an ARM processor"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args);
        const Output o = RunArmRun(r.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("armrun: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
    }
}

} // namespace
