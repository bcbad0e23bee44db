// Damaged and truncated inputs of every kind through the sanitized program: each run ends
// with a status (document or loader message) and the sanitizers find nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"

#ifdef SCRIVLET_ASAN_BIN

namespace {

struct Sample {
  std::string suffix;
  std::string bytes;
};

// Some kinds come up more than once with different contents, such as the plain and the squeezed
// image under ,ff8. The last sample has no suffix, so its file name gives no hint of a type.
std::vector<Sample> Samples() {
  return {
      {",ff8", fixtures::Assembled("aif_plain.bin")},
      {",ff8", fixtures::Assembled("aif_squeezed.bin")},
      {",ffa", fixtures::Module(true)},
      {",ffc", fixtures::Utility()},
      {",ffd", fixtures::ChunkFile("OBJ_HEAD")},
      {",fff", fixtures::ChunkFile("LIB_DIRY")},
      {",fff", fixtures::Archive()},
      {",e1f", fixtures::Assembled("elf_prog.elf")},
      {",e1f", fixtures::Assembled("elf_prog.o")},
      {"", fixtures::Assembled("raw_squeezed.bin")},
  };
}

class ScrivletDamaged : public ::testing::Test {
 protected:
  // Check runs the program with bin as its whole PATH, so a command looked up there by name can
  // find just this script. It exits 0 and writes nothing, like a helper that claims success but
  // leaves no output.
  void SetUp() override {
    std::filesystem::create_directory(dir.File("bin"));  // no expander on the path
    std::string fake = dir.Write("bin/Unwindle", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  }
  void Check(const std::string& name, const std::string& bytes, const char* format) {
    std::string file = dir.Write(name, bytes);
    RunResult r = RunProgram("/usr/bin/env",
                             {"PATH=" + dir.File("bin"), "TMPDIR=" + dir.Path(), SCRIVLET_ASAN_BIN,
                              format, "-d", "-o", dir.File("out"), file});
    // Status alone is not enough: the undefined behaviour sanitizer by default prints a "runtime
    // error" line and lets the program go on, so a bad run could still end in 0. Hence the two
    // searches of stderr.
    EXPECT_TRUE(r.status == 0 || r.status == 3) << name << " status " << r.status << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << name << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << name << "\n" << r.err;
    std::filesystem::remove(file);
  }
  TempDir dir;
};

TEST_F(ScrivletDamaged, TruncatedHeaders) {
  const size_t lengths[] = {0, 1, 3, 4, 7, 8, 12, 13, 16, 17, 20, 41, 56, 57, 63, 64};
  int n = 0;
  for (const Sample& s : Samples()) {
    for (size_t length : lengths) {
      // A sample shorter than the cut is skipped; one of exactly that length goes through whole.
      if (length > s.bytes.size()) continue;
      SCOPED_TRACE(s.suffix + " cut to " + std::to_string(length));
      Check("cut" + std::to_string(n++) + s.suffix, s.bytes.substr(0, length), "-px");
    }
  }
}

TEST_F(ScrivletDamaged, RandomlyDamagedBytes) {
  // The seed is fixed and the C++ standard defines this generator's output, so a failing round can
  // be repeated.
  std::mt19937 random(20071016);
  int n = 0;
  for (const Sample& s : Samples()) {
    for (int round = 0; round < 4; ++round) {
      std::string bytes = s.bytes;
      for (int k = 0; k < 6; ++k) {
        // Damage stays within the first 64 bytes. The modulus needs a sample that is not empty,
        // and two of the six hits can land on the same byte.
        size_t at = random() % std::min<size_t>(bytes.size(), 64);
        bytes[at] = static_cast<char>(random());
      }
      SCOPED_TRACE(s.suffix + " round " + std::to_string(round));
      Check("damaged" + std::to_string(n++) + s.suffix, bytes, round % 2 ? "-ph" : "-px");
    }
  }
}

}  // namespace

#endif  // SCRIVLET_ASAN_BIN
