// Tests of the compressed-AIF expander: round trips through the test squeezer, the
// decoding rules on hand-made streams, every failure and its message and exit status,
// and the squeezed executables among the shared RISC OS files.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/unwindle/Squeezer.h"
#include "tools/support/FilePower.h"
#include "unwindle/Unwindle.h"

namespace fs = std::filesystem;
using namespace unwindle;
using namespace unwindle::test;

namespace {

// Closing line of the failure messages in FailureCases, which add it after their own text, or use
// it alone for files that are not squeezed. The two out-of-sync table messages do not carry it.
const std::string EXITING = "Exiting -- no decompressed file produced\n";

// Reads to the end in binary mode. A file that cannot be opened gives an empty vector and no
// error, so callers check existence first or compare with bytes that cannot be empty.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes on return, so the bytes are in the file before a child program is started on
// it. An old file of the same name is cut to nothing first.
void WriteFile(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Also turns an absent file into an empty string, so a test for "no output" cannot tell an empty
// file from one never made.
std::string ReadText(const fs::path& path) {
  auto bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// The standard fixes the sequence of mt19937, so equal count and seed give equal bytes on each run
// and platform. Only the low 8 bits of each draw are kept.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

// Reads the image made by the build. If it is missing the result is empty, which the size checks
// in the tests turn into a failure before anything indexes the header.
std::vector<uint8_t> AssembledProgram() {
  return ReadFile(fs::path(CORVANE_TEST_BIN) / "arm" / "aif_demo.bin");
}

// 64-bit FNV-1a: xor the byte in first, then multiply, with wrap-around modulo 2^64. It pins an
// expanded image to one number, so the image itself need not be stored.
uint64_t Fnv1a(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

// A compressed file from the bytes in the order the expander reads them.
std::vector<uint8_t> FromReadOrder(std::vector<uint8_t> read_order, std::vector<uint8_t> tables,
                                   uint32_t shorts, uint32_t longs, uint32_t decoded_size) {
  // The header comes from an image with an empty body; AssembleSqueezed replaces its word 0 with
  // the branch to D.
  SqueezedParts parts;
  parts.header = MakePlainAif({});
  // The expander walks the data from its end downwards, so the bytes are stored reversed: read
  // order 0x99, 0, 3 lies in the file as 3, 0, 0x99.
  parts.data.assign(read_order.rbegin(), read_order.rend());
  parts.tables = std::move(tables);
  parts.short_count = shorts;
  parts.long_count = longs;
  parts.decoded_size = decoded_size;
  return AssembleSqueezed(parts);
}

// Collects the words after the 128-byte header in address order. One to three odd bytes at the end
// would be dropped, so a caller that cares about the exact length must check it separately.
std::vector<uint32_t> BodyWords(const std::vector<uint8_t>& image) {
  std::vector<uint32_t> words;
  for (size_t at = AIF_HEADER_SIZE; at + 4 <= image.size(); at += 4)
    words.push_back(ReadWord(image, at));
  return words;
}

// A fresh folder that lives as long as the object. It is kept as a local and not copied, since a
// copy's destructor would delete the same folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "unwindle-XXXXXX").string();
    // mkdtemp writes the chosen name over the XXXXXX in the buffer, which is why the pattern is a
    // modifiable string and not a literal.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw on a filesystem error, which matters in a
    // destructor that may run while a failed test unwinds.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// What a finished run left behind. A status of 128 or more means a signal ended the program (128
// plus its number); -1 stays only until the wait result is filled in.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs the expander program with `args`; `in_child` runs in the child before exec.
ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::function<void()>& in_child = {},
                      const std::string& program = UNWINDLE_PROGRAM) {
  // Both streams go to files and not pipes, so a child that prints a lot cannot block while the
  // parent is still waiting for it.
  TempDir streams;
  fs::path out_path = streams / "stdout", err_path = streams / "stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Redirection comes before `in_child`, so a hook can replace standard output again, and a
    // limit it sets does not hinder opening these two files.
    dup2(out, 1);
    dup2(err, 2);
    if (in_child) in_child();
    // The first argument is the program's own name, followed by `args` and the null that execv
    // needs. The casts only satisfy its signature; the strings stay alive in `args` until the new
    // program replaces the process.
    std::vector<char*> argv{const_cast<char*>("Unwindle")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. _exit skips destructors, so the child does not delete the
    // `streams` folder that the parent is about to read. 127 differs from the 0 and 1 the tests
    // expect of the program.
    _exit(127);
  }
  ProgramRun run;
  int wait_status = 0;
  // The streams are read only after the child has ended; before that they could be incomplete.
  waitpid(pid, &wait_status, 0);
  // WEXITSTATUS has a meaning only for a normal exit, so death by a signal is mapped apart: a
  // segmentation fault, signal 11 on Linux, gives 139 and cannot pass for status 1.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = ReadText(out_path);
  run.err = ReadText(err_path);
  return run;
}

// ---------------------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
  const char* name;
  // A function and not the bytes, so each image is built when its row is run, inside that row's
  // trace.
  std::function<std::vector<uint8_t>()> plain;  // the plain AIF image
  bool spare_word;
  // Set for bodies that use each class of table code and data nibble and fill both tables; the
  // loop then checks the squeezer's counts too.
  bool covers_every_code;
};

// Squeezes each image and expands it again in memory. The result differs from the input in word 0
// alone, which is what ExpectedExpansion accounts for.
TEST(UnwindleRoundTrip, SqueezedImagesExpandByteForByte) {
  const RoundTripCase cases[] = {
      {"empty body", [] { return MakePlainAif({}); }, false, false},
      {"empty body, spare word", [] { return MakePlainAif({}); }, true, false},
      {"one random word", [] { return MakePlainAif(RandomBytes(4, 1)); }, false, false},
      {"three random words", [] { return MakePlainAif(RandomBytes(12, 2)); }, true, false},
      {"8 zero bytes", [] { return MakePlainAif(std::vector<uint8_t>(8)); }, false, false},
      {"4 KB of zeros", [] { return MakePlainAif(std::vector<uint8_t>(4096)); }, true, false},
      {"64 KB of zeros", [] { return MakePlainAif(std::vector<uint8_t>(65536)); }, false, false},
      {"4 KB random", [] { return MakePlainAif(RandomBytes(4096, 3)); }, true, false},
      {"64 KB + 4 random", [] { return MakePlainAif(RandomBytes(65540, 4)); }, false, false},
      {"table-rich values", [] { return MakePlainAif(TableRichBody()); }, true, true},
      {"table-rich values, no spare", [] { return MakePlainAif(TableRichBody()); }, false, true},
      {"assembled ARM program", AssembledProgram, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> plain = c.plain();
    // An image shorter than its header, such as the empty result of a missing program file, stops
    // here instead of reaching the squeezer.
    ASSERT_GE(plain.size(), AIF_HEADER_SIZE);
    SqueezeStats stats;
    std::vector<uint8_t> squeezed = Squeeze(plain, c.spare_word, &stats);
    Expansion e = ExpandAif(squeezed);
    ASSERT_EQ(e.status, ExpandStatus::Ok) << FailureMessage(e, c.name);
    EXPECT_TRUE(e.image == ExpectedExpansion(plain));
    if (c.covers_every_code) {
      // Without these counts a squeezer that stopped using some code would leave the round trip
      // passing while the expander's branch for it went untested.
      for (int i = 0; i < 5; ++i) {
        EXPECT_GT(stats.short_codes[i], 0) << "short table code class " << i;
        EXPECT_GT(stats.long_codes[i], 0) << "long table code class " << i;
      }
      for (int i = 0; i < 4; ++i) EXPECT_GT(stats.nibbles[i], 0) << "data nibble class " << i;
      // The table counts are words 3 and 4 of SqueezeInfo, at byte offsets 12 and 16. Both must be
      // exactly at the limit, which is the largest count the expander accepts.
      EXPECT_EQ(ReadWord(squeezed, SqueezeInfoOffset(squeezed) + 12), MAX_TABLE_ENTRIES);
      EXPECT_EQ(ReadWord(squeezed, SqueezeInfoOffset(squeezed) + 16), MAX_TABLE_ENTRIES);
    }
  }
}

// Guards the input of the other tests: if the build produced something else, the round trips would
// say little about real programs.
TEST(UnwindleRoundTrip, AssembledProgramIsARealAifImage) {
  std::vector<uint8_t> plain = AssembledProgram();
  ASSERT_GT(plain.size(), 1024u);
  EXPECT_EQ(ReadWord(plain, 0), MOV_R0_R0);
  // Word 4 is SWI OS_Exit, which the expander requires before it accepts a file as AIF.
  EXPECT_EQ(ReadWord(plain, 16), 0xEF000011u);
  // Word 5 is the read-only size, header included. It equals the whole file here, so the image
  // holds no read-write data after it.
  EXPECT_EQ(ReadWord(plain, 20), plain.size());
}

TEST(UnwindleRoundTrip, ProgramWritesTheExpandedImage) {
  TempDir dir;
  std::vector<uint8_t> plain = AssembledProgram();
  WriteFile(dir / "Demo,ff8", Squeeze(plain));
  // Both paths must behave alike, so the same checks run through each of them.
  for (const std::string& program : {std::string(UNWINDLE_PROGRAM), std::string(UNWINDLE_LINK)}) {
    SCOPED_TRACE(program);
    // Without this the second path could pass on the output left by the first.
    fs::remove(dir / "out");
    ProgramRun run = RunProgram({(dir / "Demo,ff8").string(), (dir / "out").string()}, {}, program);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(ReadFile(dir / "out") == ExpectedExpansion(plain));
  }
}

// With one argument the output lands beside the input, under the input's name plus ".unpacked".
TEST(UnwindleRoundTrip, DefaultOutputNameAddsUnpacked) {
  TempDir dir;
  std::vector<uint8_t> plain = MakePlainAif(RandomBytes(400, 5));
  WriteFile(dir / "Prog", Squeeze(plain));
  ProgramRun run = RunProgram({(dir / "Prog").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ReadFile(dir / "Prog.unpacked") == ExpectedExpansion(plain));
}

TEST(UnwindleRoundTrip, OutputReplacesALongerFile) {
  TempDir dir;
  std::vector<uint8_t> plain = MakePlainAif(RandomBytes(40, 6));
  WriteFile(dir / "in", Squeeze(plain));
  // The new image is 168 bytes (128 of header, 40 of body), so any of the 10000 old bytes left
  // behind it would make the comparison fail.
  WriteFile(dir / "out", std::vector<uint8_t>(10000, 0xAA));
  EXPECT_EQ(RunProgram({(dir / "in").string(), (dir / "out").string()}).status, 0);
  EXPECT_TRUE(ReadFile(dir / "out") == ExpectedExpansion(plain));
}

// Regression: "Unwindle x x" wrote over its own input, and a write failing part-way then
// deleted it. An output naming the input file, by any name, is refused before anything is
// written.
TEST(UnwindleRoundTrip, TheInputIsNeverWrittenOver) {
  TempDir dir;
  std::vector<uint8_t> squeezed = Squeeze(MakePlainAif(RandomBytes(800, 8)));
  WriteFile(dir / "in", squeezed);
  // Two further names for one file: the symbolic link has to be followed to see it, while the hard
  // link is an equal directory entry that only the file's identity gives away.
  fs::create_symlink(dir / "in", dir / "link");
  fs::create_hard_link(dir / "in", dir / "hard");
  const std::string in = (dir / "in").string();
  struct Row {
    std::vector<std::string> args;
    std::string output;
  };
  // Comparing path strings would catch just the first row. The last one reaches the file by a link
  // on the input side and by a "." component on the output side.
  const Row rows[] = {
      {{in, in}, in},
      {{in, (dir / "link").string()}, (dir / "link").string()},
      {{in, (dir / "hard").string()}, (dir / "hard").string()},
      {{(dir / "link").string(), (dir / "." / "in").string()}, (dir / "." / "in").string()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    ProgramRun run = RunProgram(row.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Unable to create output file \"" + row.output + "\" (it is the input file)\n");
    EXPECT_TRUE(ReadFile(dir / "in") == squeezed);
    // Replacing the output by a rename would have turned the link into an ordinary file while "in"
    // still held its bytes, so the link is checked by itself.
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
  }
}

// A normal end replaces an existing output and keeps its permissions; a new output gets the
// usual ones.
TEST(UnwindleRoundTrip, AReplacedOutputKeepsItsPermissions) {
  TempDir dir;
  std::vector<uint8_t> plain = MakePlainAif(RandomBytes(64, 9));
  WriteFile(dir / "in", Squeeze(plain));
  WriteFile(dir / "out", std::vector<uint8_t>{'o', 'l', 'd'});
  // 0640 differs from the 0644 a new file gets under mask 022, so kept permissions can be told
  // from fresh ones.
  chmod((dir / "out").c_str(), 0640);
  EXPECT_EQ(RunProgram({(dir / "in").string(), (dir / "out").string()}).status, 0);
  EXPECT_TRUE(ReadFile(dir / "out") == ExpectedExpansion(plain));
  struct stat st {};
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The mask belongs to the process and the child inherits it. It is fixed at 022, so 0666 becomes
  // 0644 whatever the caller's setting, and is put back right after the run.
  mode_t mask = umask(022);
  EXPECT_EQ(RunProgram({(dir / "in").string(), (dir / "new").string()}).status, 0);
  umask(mask);
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // rfind with start 0 finds the prefix only at the very beginning, so the check reads "no name
  // starts with .unwindle-": no working file may stay in the output's folder.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind(".unwindle-", 0), 0u) << entry.path();
}

// ---------------------------------------------------------------------------------------
// Decoding rules on hand-made streams

struct StreamCase {
  const char* name;
  std::vector<uint8_t> read_order;  // data bytes in the order the expander reads them
  // Codes of the short table, directly followed by those of the long one. Entries are running sums
  // that start from 0xFFFFFFFF, so code 11, which adds 1, makes a first entry of 0.
  std::vector<uint8_t> tables;
  // Entry counts, not bytes: one run code can make up to nine entries.
  uint32_t shorts, longs;
  // In address order. The length must be even, because each control byte yields two words, and the
  // decoded size is computed from it.
  std::vector<uint32_t> expected_words;
};

// A control byte holds two nibbles, the low one for the word at the lower address. Nibble 0 is a
// zero word, 1 a literal of four bytes, 2 to 8 a long-table block and 9 to 15 a short-table block
// of 256 entries. A short takes one index byte; a long takes an index byte and then the word's low
// byte.
TEST(UnwindleDecoding, HandMadeStreams) {
  // 257 short entries 0..256 from runs of +1: 28 runs of 9, then one of 5.
  std::vector<uint8_t> runs(28, 9);
  // The five brings the sum to 28 * 9 + 5 = 257, one entry past the first block, so index 0 of the
  // second block is the value 256.
  runs.push_back(5);
  // 1791 entries from 199 runs of 9, then a run of 9 of which only one entry fits.
  std::vector<uint8_t> full_runs(200, 9);
  // Two sums behind the expected words. Code 95 with byte 0x10 adds 3 * 256 + 0x10 = 0x310; code
  // 176 with 0x34, 0x12 adds 2 * 65536 + 0x1234 = 0x21234, giving 0x21544. The explicit long delta
  // 0x332211 on top of -1 makes entry 0 equal 0x332210, and the following code 11 makes entry 1
  // equal 0x332211. In the last row nibble 15 is block 6, so the index is 6 * 256 + 255 = 1791.
  const StreamCase cases[] = {
      // Codes 12 then 3: 0xFFFFFFFF + 2 = 1, then 2, 3, 4.
      {"short codes 12 then 3", {0x99, 0, 3}, {12, 3}, 4, 0, {1, 4}},
      {"control 0x00: two zero words, one byte", {0x00}, {}, 0, 0, {0, 0}},
      {"control 0x11: two literal words, nine bytes",
       {0x11, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}, {}, 0, 0,
       {0x12345678, 0x89ABCDEF}},
      // The first group read gives the last pair of words.
      {"groups consume exactly their bytes",
       {0x11, 1, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x99, 1, 0}, {11, 20}, 2, 0,
       {10, 0, 0, 0, 1, 2}},
      {"long entry times 256 plus the low byte", {0x22, 1, 0x44, 0, 0x33},
       {0, 0x11, 0x22, 0x33, 11}, 0, 2, {0x33221144, 0x33221033}},
      {"nibble 10 selects the second block of 256 shorts", {0x0A, 0}, runs, 257, 0, {256, 0}},
      {"explicit short delta", {0x09, 0}, {0, 0x01, 0x00, 0x00, 0x80}, 1, 0, {0x80000000, 0}},
      {"two-byte and three-byte codes", {0x99, 1, 2}, {11, 92 + 3, 0x10, 174 + 2, 0x34, 0x12},
       3, 0, {0x310, 0x21544}},
      {"a run past the count stops at it", {0x99, 0, 1}, {9}, 2, 0, {0, 1}},
      {"a run past 1792 entries stops at the table's end", {0x0F, 255}, full_runs, 1792, 0,
       {1791, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Derived from the expected words, so a row cannot state a size that disagrees with them.
    uint32_t decoded = uint32_t(c.expected_words.size() * 4);
    auto file = FromReadOrder(c.read_order, c.tables, c.shorts, c.longs, decoded);
    Expansion e = ExpandAif(file);
    ASSERT_EQ(e.status, ExpandStatus::Ok) << FailureMessage(e, c.name);
    EXPECT_EQ(BodyWords(e.image), c.expected_words);
    // Word 0 was the branch to the decompression code. Expansion leaves a BL that is never
    // executed, so a start of the expanded image runs on to word 1.
    EXPECT_EQ(ReadWord(e.image, 0), NEVER_BL);
  }
}

// ---------------------------------------------------------------------------------------
// Failures: status, message, exit status, and no output file

// A valid compressed file to damage: 1 KB of random words, with or without the spare word.
std::vector<uint8_t> Base(bool spare_word = false) {
  // The fixed seed makes each call return the same bytes, so a test can compare a file on disk
  // with a new Base().
  return Squeeze(MakePlainAif(RandomBytes(1024, 11)), spare_word);
}

// Word numbers as the cases use them: 0 decoded size, 1 encoded size, 2 tables size, 3 short
// count, 4 long count.
void SetInfo(std::vector<uint8_t>& file, int word, uint32_t value) {
  WriteWord(file, SqueezeInfoOffset(file) + 4 * word, value);
}

// Lets a case set a field relative to its valid value, such as one pair of words more than the
// true decoded size.
uint32_t GetInfo(const std::vector<uint8_t>& file, int word) {
  return ReadWord(file, SqueezeInfoOffset(file) + 4 * word);
}

// Builds a BL at address 0. The ARM program counter reads 8 ahead and the offset counts words, so
// target 124 gives (124 - 8) / 4 = 29, or 0xEB00001D. The target must be a multiple of 4, at least
// 8, and small enough for the 24-bit offset.
uint32_t BranchWithLinkTo(uint32_t target) { return 0xEB000000 | ((target - 8) / 4); }

struct FailureCase {
  const char* name;
  // Called once per row; each call starts from a new file, so damage from one case does not reach
  // the next.
  std::function<std::vector<uint8_t>()> file;
  ExpandStatus status;
  std::string message;  // "%s" stands for the input file name
};

// Replaces the first "%s" alone and returns a message without one unchanged, so a single text
// serves both the library check and the program check with its full path.
std::string WithName(std::string message, const std::string& name) {
  if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, name);
  return message;
}

// Each case damages one thing and keeps what is checked earlier valid, so that the named status is
// the one reached. A new case needs the same care, or an earlier check will answer for it.
std::vector<FailureCase> FailureCases() {
  const std::string not_aif = "File %s is not an compressed AIF absolute file\n" + EXITING;
  // Returns a builder that overwrites one header word at a byte offset. The builders capture by
  // copy because they are stored in the table and run after this function has returned.
  auto patched = [](int offset, uint32_t value) {
    return [=] {
      auto f = Base();
      WriteWord(f, size_t(offset), value);
      return f;
    };
  };
  // Like `patched`, for a SqueezeInfo field. The value is a function of the undamaged file,
  // because limits such as the file size are known only once that file exists.
  auto info = [](int word, std::function<uint32_t(const std::vector<uint8_t>&)> value,
                 bool spare = false) {
    return [=] {
      auto f = Base(spare);
      SetInfo(f, word, value(f));
      return f;
    };
  };
  // Adapts a constant to the function that `info` expects; the file passed in is ignored.
  auto fixed = [](uint32_t v) { return [=](const std::vector<uint8_t>&) { return v; }; };
  return {
      {"empty file", [] { return std::vector<uint8_t>{}; }, ExpandStatus::NotCompressedAif, not_aif},
      {"19 bytes", [] { auto f = Base(); f.resize(19); return f; }, ExpandStatus::NotCompressedAif,
       not_aif},
      {"word 1 neither BL nor MOV r0,r0", patched(4, 0xE1A00001), ExpandStatus::NotCompressedAif,
       not_aif},
      {"word 2 neither BL nor MOV r0,r0", patched(8, 0xEA000010), ExpandStatus::NotCompressedAif,
       not_aif},
      {"word 3 MOV r0,r0", patched(12, MOV_R0_R0), ExpandStatus::NotCompressedAif, not_aif},
      {"word 4 not OS_Exit", patched(16, 0xEF000012), ExpandStatus::NotCompressedAif, not_aif},
      {"word 0 an ordinary instruction", patched(0, 0xE3A00000), ExpandStatus::NotCompressedAif,
       not_aif},
      {"plain AIF: word 0 MOV r0,r0", patched(0, MOV_R0_R0), ExpandStatus::NotSqueezed, EXITING},
      {"word 0 BL with the never condition", patched(0, 0xFB000100), ExpandStatus::NotSqueezed,
       EXITING},
      {"D below the header end", patched(0, BranchWithLinkTo(124)), ExpandStatus::NotSqueezed,
       EXITING},
      {"D less than 512 bytes before the end",
       [] {
         // D at size - 508 leaves 508 bytes from D to the end, one word short of the 512 required.
         // BoundaryFilesStillExpand has the matching file with exactly 512.
         auto f = Base();
         WriteWord(f, 0, BranchWithLinkTo(uint32_t(f.size() - 508)));
         return f;
       },
       ExpandStatus::NotSqueezed, EXITING},
      {"D far beyond the file", patched(0, 0xEB7FFFFF), ExpandStatus::NotSqueezed, EXITING},
      {"1793 shorts", info(3, fixed(1793)), ExpandStatus::TooManyShorts,
       "Error: Number of shorts is too large to be possible!\n" + EXITING},
      {"1793 longs", info(4, fixed(1793)), ExpandStatus::TooManyLongs,
       "Error: Number of longs is too large to be possible!\n" + EXITING},
      {"encoded size reaches the file size",
       info(1, [](const auto& f) { return uint32_t(f.size()) - 128 - GetInfo(f, 2); }),
       ExpandStatus::EncodedSizeTooLarge,
       "Error: Encoded size is larger than actual file size!\n" + EXITING},
      {"encoded size wrapping 32 bits", info(1, fixed(0xFFFFFFF0)),
       ExpandStatus::EncodedSizeTooLarge,
       "Error: Encoded size is larger than actual file size!\n" + EXITING},
      {"tables reaching into the header",
       [] {
         auto f = Base();
         // An encoded size of 0 keeps the encoded-size check from firing first, since the large
         // tables size below counts towards that sum as well.
         SetInfo(f, 1, 0);
         // The tables end where SqueezeInfo begins, so this size makes them start at byte 127, one
         // byte inside the 128-byte header.
         SetInfo(f, 2, uint32_t(SqueezeInfoOffset(f)) - 127);
         return f;
       },
       ExpandStatus::TablesDoNotFit, "Error: Compression tables do not fit in the file!\n" + EXITING},
      {"decoded size beyond what the data can hold", info(0, fixed(0xFFFFFFF8)),
       ExpandStatus::DecodedSizeTooLarge,
       "Error: Decoded size is larger than the encoded data can hold!\n" + EXITING},
      {"tables ending early", info(3, [](const auto& f) { return GetInfo(f, 3) + 600; }),
       ExpandStatus::TablesOutOfSync, "ERROR: Out of sync after decoding compression tables!\n"},
      {"explicit table code cut by SqueezeInfo",
       [] { return FromReadOrder({}, {11, 11, 0, 1}, 3, 0, 0); }, ExpandStatus::TablesOutOfSync,
       "ERROR: Out of sync after decoding compression tables!\n"},
      {"decoded size one pair more than the data",
       info(0, [](const auto& f) { return GetInfo(f, 0) + 8; }), ExpandStatus::DataTruncated,
       "ERROR: Encoded data ends before the decoded size is reached!\n" + EXITING},
      {"last group's literal cut short",
       [] { return FromReadOrder({0x11, 1, 2, 3, 4, 5, 6}, {}, 0, 0, 8); },
       ExpandStatus::DataTruncated,
       "ERROR: Encoded data ends before the decoded size is reached!\n" + EXITING},
      {"decoded size one pair less than the data",
       info(0, [](const auto& f) { return GetInfo(f, 0) - 8; }), ExpandStatus::DataTooLong,
       "ERROR: Encoded data is larger than the decoded size!\n" + EXITING},
      {"five spare bytes below the data",
       [] {
         SqueezedParts parts;
         parts.header = MakePlainAif({});
         // One byte more than the four that a squeezed image may have between the header and its
         // data. The single control byte 0x00 already yields the full 8 decoded bytes, so these
         // five are left over.
         parts.spare = {1, 2, 3, 4, 5};
         parts.data = {0x00};
         parts.decoded_size = 8;
         return AssembleSqueezed(parts);
       },
       ExpandStatus::DataTooLong,
       "ERROR: Encoded data is larger than the decoded size!\n" + EXITING},
      {"short index beyond the count", [] { return FromReadOrder({0x99, 2, 0}, {11, 11}, 2, 0, 8); },
       ExpandStatus::MissingTableEntry,
       "ERROR: Encoded data uses a table entry that does not exist!\n" + EXITING},
      {"long index beyond the count",
       [] { return FromReadOrder({0x82, 0, 7, 1, 0}, {11}, 0, 1, 8); },
       ExpandStatus::MissingTableEntry,
       "ERROR: Encoded data uses a table entry that does not exist!\n" + EXITING},
  };
}

// Runs each case twice: in memory for the status and message, then through the program for the
// exit status and streams. The two messages differ just in the file name.
TEST(UnwindleFailures, StatusMessageExitStatusAndNoOutput) {
  TempDir dir;
  for (const auto& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = c.file();
    Expansion e = ExpandAif(file);
    // Compared as integers so that a mismatch prints both numbers.
    EXPECT_EQ(int(e.status), int(c.status)) << FailureMessage(e, "input");
    // A failure must not hand back a partly decoded image.
    EXPECT_TRUE(e.image.empty());
    EXPECT_EQ(FailureMessage(e, "input"), WithName(c.message, "input"));

    fs::path input = dir / "bad", output = dir / "bad.out";
    WriteFile(input, file);
    // The folder is shared by all rows; an output wrongly written for one must not be counted
    // against the next.
    fs::remove(output);
    ProgramRun run = RunProgram({input.string(), output.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, WithName(c.message, input.string()));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(output));
  }
}

// The accepted side of the limits in FailureCases. A check made one step too strict would pass
// there and fail here.
TEST(UnwindleFailures, BoundaryFilesStillExpand) {
  struct Row {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
  };
  const Row rows[] = {
      {"XOS_Exit with a condition in word 4",
       [] {
         auto f = Base();
         // Condition nibble 1 and the X bit (0x20000) are added to SWI 0x11. Both are ignored when
         // word 4 is recognised, whereas another SWI number, such as 0x12, is refused.
         WriteWord(f, 16, 0x1F020011);
         return f;
       }},
      {"1792 shorts and longs",
       [] { return Squeeze(MakePlainAif(TableRichBody())); }},
      {"four spare bytes below the data", [] { return Base(true); }},
      {"decoded size 0", [] { return FromReadOrder({}, {}, 0, 0, 0); }},
      {"encoded size just below the file size",
       [] {
         auto f = Base();
         // Header, encoded size and tables size now add up to one byte less than the file; the
         // failing case adds up to exactly the file size. The value is still larger than the real
         // data, and the file expands all the same.
         SetInfo(f, 1, uint32_t(f.size()) - 129 - GetInfo(f, 2));
         return f;
       }},
      {"D exactly 512 bytes before the end", [] { return Base(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Expansion e = ExpandAif(row.file());
    EXPECT_EQ(e.status, ExpandStatus::Ok) << FailureMessage(e, "input");
  }
  // Decoded size 0: the header alone, with word 0 never executed.
  Expansion empty = ExpandAif(FromReadOrder({}, {}, 0, 0, 0));
  // With no groups to decode the image is the 128-byte header and nothing else; the rest of the
  // header is still copied.
  ASSERT_EQ(empty.image.size(), AIF_HEADER_SIZE);
  EXPECT_EQ(ReadWord(empty.image, 0), NEVER_BL);
  EXPECT_EQ(ReadWord(empty.image, 16), 0xEF000011u);
}

// The decompression code ends exactly 512 bytes after D, so losing even the last byte puts D too
// close to the end. Cuts below 20 bytes fail sooner, for want of the five words that identify AIF.
TEST(UnwindleFailures, EveryTruncationFailsCleanly) {
  std::vector<uint8_t> whole = Base(true);
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    // A vector of its own that ends at the cut, not a view of `whole`, whose remaining bytes would
    // still be there behind it.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
    EXPECT_NE(ExpandAif(cut).status, ExpandStatus::Ok);
  }
  // Truncated files through the program: a message, status 1, no output.
  TempDir dir;
  // An empty file, one byte less than the five identifying words, a cut past the header, and the
  // loss of the last byte alone.
  for (size_t length : {size_t(0), size_t(19), size_t(200), whole.size() - 1}) {
    SCOPED_TRACE(length);
    WriteFile(dir / "cut", std::span(whole).first(length));
    ProgramRun run = RunProgram({(dir / "cut").string(), (dir / "cut.out").string()});
    EXPECT_EQ(run.status, 1);
    // The text depends on where the cut falls, so just its presence is checked; the exact messages
    // are covered by FailureCases.
    EXPECT_NE(run.err, "");
    EXPECT_FALSE(fs::exists(dir / "cut.out"));
  }
}

TEST(UnwindleFailures, FailureLeavesAnExistingOutputAlone) {
  // The analyser hands over an empty temporary file and reads it back afterwards.
  TempDir dir;
  auto bad = Base();
  // 5000 is above the limit of 1792 entries, so the file is refused before there is anything to
  // write.
  SetInfo(bad, 3, 5000);
  WriteFile(dir / "in", bad);
  WriteFile(dir / "out", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
  ProgramRun run = RunProgram({(dir / "in").string(), (dir / "out").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadText(dir / "out"), "keep");
}

// Every bad invocation: the exit status, the message, and the files left as they were.
TEST(UnwindleCommandLine, UsageAndFileErrors) {
  TempDir dir;
  WriteFile(dir / "good", Base());
  WriteFile(dir / "empty", std::vector<uint8_t>{});
  WriteFile(dir / "locked", Base());
  // Mode 0 denies reading to everyone, the owner included, except to a process with root's power
  // over files.
  chmod((dir / "locked").c_str(), 0);
  WriteFile(dir / "keep", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
  fs::create_directory(dir / "folder");
  const std::string usage = "Usage: Unwindle inputfile [outputfile]\n";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    // Marks a row whose outcome depends on file modes, so that its child gives up the power to
    // ignore them.
    bool unprivileged = false;
  };
  const std::string good = (dir / "good").string();
  const std::string missing = (dir / "missing").string();
  const std::string empty = (dir / "empty").string();
  const std::string locked = (dir / "locked").string();
  const std::string folder = (dir / "folder").string();
  const std::string keep = (dir / "keep").string();
  const std::string no_dir_out = (dir / "no" / "such" / "out").string();
  const Row rows[] = {
      {"no arguments", {}, usage},
      {"three arguments", {good, "a", "b"}, usage},
      {"missing input", {missing, keep},
       "File to be decompressed \"" + missing + "\" not found (No such file or directory)\n"},
      {"input below a file", {good + "/x", keep},
       "File to be decompressed \"" + good + "/x\" not found (Not a directory)\n"},
      {"folder as input", {folder},
       "File to be decompressed \"" + folder + "\" could not be read (Is a directory)\n"},
      {"unreadable input", {locked, keep},
       "File to be decompressed \"" + locked + "\" could not be read (Permission denied)\n", true},
      {"empty input", {empty, keep},
       "File " + empty + " is not an compressed AIF absolute file\n" + EXITING},
      {"output in a missing folder", {good, no_dir_out},
       "Unable to create output file \"" + no_dir_out + "\" (No such file or directory)\n"},
      {"output is a folder", {good, folder},
       "Unable to create output file \"" + folder + "\" (Is a directory)\n"},
      {"output is the input", {good, good},
       "Unable to create output file \"" + good + "\" (it is the input file)\n"},
  };
  // Run so that a file's mode stops the program even when the test runs as root.
  const std::function<void()> bound_by_modes = [] {
    // A status that the program itself is not expected to return: if the power cannot be dropped,
    // the row fails on 125 instead of testing the wrong thing.
    if (!GiveUpFilePower()) _exit(125);
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramRun run = RunProgram(row.args, row.unprivileged ? bound_by_modes : std::function<void()>());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.out, "");
    // The input is intact even in the row that names it as its own output.
    EXPECT_TRUE(ReadFile(dir / "good") == Base());
    EXPECT_EQ(ReadText(dir / "keep"), "keep");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
  }
  // Besides the prepared entries nothing may have appeared: no output under another name and no
  // working file.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "good" || name == "empty" || name == "locked" || name == "keep" ||
                name == "folder")
        << name;
  }
}

// Regression: -h and --help were taken as file names.
TEST(UnwindleCommandLine, HelpPrintsTheUsage) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{option}, std::vector<std::string>{option, "in", "out"}}) {
      // The option wins even when file names follow it. The text goes to standard output with
      // status 0, whereas a wrong argument count sends the same text to standard error with status
      // 1.
      ProgramRun run = RunProgram(args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "Usage: Unwindle inputfile [outputfile]\n");
      EXPECT_EQ(run.err, "");
    }
  }
}

// A usage text that standard output does not take is a failure, with the system's reason.
TEST(UnwindleCommandLine, HelpThatCannotBeWrittenFails) {
  // Linux offers this device, on which each write fails with "no space left"; on systems without
  // it the test is skipped.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto to_full_device = [] {
    int full = open("/dev/full", O_WRONLY);
    // Runs after RunProgram's own redirection and takes over descriptor 1. Status 126 sets a
    // failed setup apart from the program's own 1.
    if (full < 0 || dup2(full, 1) < 0) _exit(126);
  };
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    ProgramRun run = RunProgram({option}, to_full_device);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unable to write to standard output (No space left on device)\n");
  }
}

TEST(UnwindleCommandLine, LongOutputNames) {
  TempDir dir;
  std::vector<uint8_t> plain = MakePlainAif(RandomBytes(64, 12));
  WriteFile(dir / "in", Squeeze(plain));
  // 255 characters is the longest name a Linux folder entry holds; past it, a message.
  std::string longest = (dir / std::string(255, 'n')).string();
  // At the full 255 characters, a working name made by lengthening the output's name would no
  // longer fit, so this run also rules that approach out.
  EXPECT_EQ(RunProgram({(dir / "in").string(), longest}).status, 0);
  EXPECT_TRUE(ReadFile(longest) == ExpectedExpansion(plain));
  std::string too_long = (dir / std::string(300, 'n')).string();
  ProgramRun run = RunProgram({(dir / "in").string(), too_long});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Unable to create output file \"" + too_long + "\" (File name too long)\n");
}

TEST(UnwindleCommandLine, WriteFailureIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  WriteFile(dir / "in", Base());
  ProgramRun run = RunProgram({(dir / "in").string(), "/dev/full"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Unable to write output file \"/dev/full\" (No space left on device)\n");
  // The cleanup after a failed write must not remove an output that is a device and not a file of
  // the program's making.
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// A write failing part-way leaves no partial file, and an existing output as it was.
TEST(UnwindleCommandLine, PartialOutputIsRemoved) {
  TempDir dir;
  // The image is 128 + 8192 = 8320 bytes, about twice the limit set below, so the write is sure to
  // be cut off.
  std::vector<uint8_t> plain = MakePlainAif(RandomBytes(8192, 13));
  WriteFile(dir / "in", Squeeze(plain));
  WriteFile(dir / "kept", std::vector<uint8_t>{'k', 'e', 'e', 'p'});
  // A file size limit below the image makes the write stop part-way.
  auto limit_file_size = [] {
    // Crossing the limit normally kills the process with SIGXFSZ. When the signal is ignored the
    // write fails with "File too large" instead, and an ignored signal stays ignored across exec,
    // as the limit itself does.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  // First an output that does not exist yet, then one that does. Both conditions are checked after
  // each run.
  for (const char* out : {"out", "kept"}) {
    SCOPED_TRACE(out);
    ProgramRun run = RunProgram({(dir / "in").string(), (dir / out).string()}, limit_file_size);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Unable to write output file \"" + (dir / out).string() + "\" (File too large)\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_EQ(ReadText(dir / "kept"), "keep");
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().filename().string().rfind(".unwindle-", 0), 0u) << entry.path();
  }
}

TEST(UnwindleCommandLine, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room for its shadow memory";
#endif
  TempDir dir;
  // Input: a sparse 256 MB file, more than the address-space limit below.
  {
    int fd = open((dir / "huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sets the length without writing any data, so the 268435456 bytes take next to no disk space
    // where sparse files are supported.
    ASSERT_EQ(ftruncate(fd, 256 << 20), 0);
    close(fd);
  }
  // Output: 60 MB of decoded bytes from 7.5 MB of encoded data.
  SqueezedParts parts;
  parts.header = MakePlainAif({});
  // Each zero control byte decodes to two zero words, so (60 << 20) / 8 = 7864320 bytes give
  // 62914560: the input fits below the limit and its expansion does not.
  parts.data.assign((60 << 20) / 8, 0x00);
  parts.decoded_size = 60 << 20;
  WriteFile(dir / "big", AssembleSqueezed(parts));
  auto limit_memory = [] {
    struct rlimit limit {48 << 20, 48 << 20};
    // An address-space limit survives exec, so it binds the expander and not the test process.
    setrlimit(RLIMIT_AS, &limit);
  };
  ProgramRun input = RunProgram({(dir / "huge").string(), (dir / "out").string()}, limit_memory);
  EXPECT_EQ(input.status, 1);
  // The message about input memory goes to standard output, the one about decoded bytes below to
  // standard error; each check pins the other stream as empty.
  EXPECT_EQ(input.out, "No memory for 268435456 bytes of data\n");
  EXPECT_EQ(input.err, "");
  ProgramRun output = RunProgram({(dir / "big").string(), (dir / "out").string()}, limit_memory);
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.err, "No memory for " + std::to_string(128 + (60 << 20)) + " decoded bytes\n");
  EXPECT_EQ(output.out, "");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// ---------------------------------------------------------------------------------------
// Real squeezed executables

const fs::path RISCOS = fs::path(CORVANE_TESTDATA) / "riscos";

// The expected result for one file: its size with the header included, and the FNV-1a hash of all
// those bytes, word 0 as the expander leaves it.
struct RealSqueezed {
  const char* file;
  uint32_t expanded_size;
  uint64_t expanded_hash;
};

TEST(UnwindleRealFiles, SqueezedExecutablesExpandToPlainAif) {
  const RealSqueezed files[] = {
      {"!EraseCVS_!RunImage,ff8", 12088, 0x21faf09b8d81b476},
      {"ROMPatch_!RunImage,ff8", 11984, 0xf3be3653f033a004},
  };
  int found = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    fs::path path = RISCOS / f.file;
    // Files that are absent are passed over, and the test is skipped only if none was there, so a
    // partial set still gets checked.
    if (!fs::exists(path)) continue;
    ++found;
    std::vector<uint8_t> squeezed = ReadFile(path);
    Expansion e = ExpandAif(squeezed);
    ASSERT_EQ(e.status, ExpandStatus::Ok) << FailureMessage(e, f.file);
    const auto& image = e.image;
    // A plain AIF image: read-only plus read-write sizes, rounded up to a word pair.
    EXPECT_EQ(image.size(), f.expanded_size);
    // Words 5 and 6 are the read-only and read-write sizes. Decoding works in pairs of words, so
    // the sum is rounded up to 8: a sum of 12084 gives 12088.
    EXPECT_EQ(image.size(), (size_t(ReadWord(image, 20)) + ReadWord(image, 24) + 7) & ~size_t(7));
    EXPECT_EQ(ReadWord(image, 0), NEVER_BL);
    // Bytes 4 to 127 are taken over unchanged from the compressed file.
    EXPECT_TRUE(std::equal(squeezed.begin() + 4, squeezed.begin() + 128, image.begin() + 4));
    // Follows the BL in word 3: offset times 4, plus its own address 12 and the 8 by which the
    // program counter runs ahead. An offset of 0x20 gives 148. The mask wraps to 26 bits, so a
    // backward offset works too: 0xFFFFFF gives 16.
    uint32_t entry = ((ReadWord(image, 12) & 0x00FFFFFF) * 4 + 12 + 8) & 0x03FFFFFC;
    EXPECT_GE(entry, AIF_HEADER_SIZE);
    EXPECT_LT(entry, ReadWord(image, 20));
    EXPECT_EQ(Fnv1a(image), f.expanded_hash) << std::hex << Fnv1a(image);
    // The expanded image squeezes and expands again unchanged.
    std::vector<uint8_t> plain = image;
    // Restores the usual first word of a plain image. The next expansion turns it into the
    // never-executed BL again, so its result can be compared with `image` directly.
    WriteWord(plain, 0, MOV_R0_R0);
    Expansion again = ExpandAif(Squeeze(plain));
    ASSERT_EQ(again.status, ExpandStatus::Ok);
    EXPECT_TRUE(again.image == image);
  }
  if (found == 0) GTEST_SKIP() << "no squeezed files in " << RISCOS;
}

TEST(UnwindleRealFiles, ProgramExpandsASqueezedExecutable) {
  fs::path path = RISCOS / "!EraseCVS_!RunImage,ff8";
  if (!fs::exists(path)) GTEST_SKIP() << path << " absent";
  TempDir dir;
  ProgramRun run = RunProgram({path.string(), (dir / "out").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // ExpandAif serves as the reference here; its own result for this file is pinned by the hash in
  // the test above.
  EXPECT_TRUE(ReadFile(dir / "out") == ExpandAif(ReadFile(path)).image);
}

// Inputs that are not squeezed AIF must be told apart: a plain AIF image passes the header checks
// and is refused for its word 0, while modules fail the header checks themselves.
TEST(UnwindleRealFiles, OtherKindsAreRefused) {
  struct Row {
    const char* file;
    ExpandStatus status;
  };
  const Row rows[] = {
      {"ZeroPain,ffa", ExpandStatus::NotCompressedAif},  // a squeezed module
      {"MsgTok,ff8", ExpandStatus::NotSqueezed},         // a plain AIF image
      {"dtest,ff8", ExpandStatus::NotCompressedAif},     // word 0 is 0
      {"Squash,ffa", ExpandStatus::NotCompressedAif},    // a module
  };
  int found = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    fs::path path = RISCOS / row.file;
    if (!fs::exists(path)) continue;
    ++found;
    // Only the status is compared, as the messages for it are covered by FailureCases.
    EXPECT_EQ(ExpandAif(ReadFile(path)).status, row.status);
  }
  if (found == 0) GTEST_SKIP() << "no files in " << RISCOS;
}

// Images from outside the build go through the test squeezer, so the round trip also meets values
// not made up for it.
TEST(UnwindleRealFiles, PlainExecutablesRoundTrip) {
  int found = 0;
  for (const char* name : {"MsgTok,ff8", "m1time,ff8", "BandLimit,ff8"}) {
    SCOPED_TRACE(name);
    fs::path path = RISCOS / name;
    if (!fs::exists(path)) continue;
    ++found;
    std::vector<uint8_t> plain = ReadFile(path);
    // The squeezer takes a whole number of words, so another length is reported here and not
    // passed on.
    ASSERT_EQ(plain.size() % 4, 0u);
    Expansion e = ExpandAif(Squeeze(plain));
    ASSERT_EQ(e.status, ExpandStatus::Ok) << FailureMessage(e, name);
    EXPECT_TRUE(e.image == ExpectedExpansion(plain));
  }
  if (found == 0) GTEST_SKIP() << "no plain AIF files in " << RISCOS;
}

}  // namespace
