// Real RISC OS files from the shared test data: each kind recognised, compressed ones handed
// to the expander, and a well-formed document for each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/data.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"

namespace {

const std::string kRiscOs = std::string(CORVANE_TESTDATA) + "/riscos/";

struct RealFile {
  const char* name;
  int result;
  uint32_t file_type;
  uint32_t base;
  uint32_t relocatable;
  bool expanded;  // handed to the expander
};

const RealFile kFiles[] = {
    {"!EraseCVS_!RunImage,ff8", load_OK, FILETYPE_RAW, 0, 0, true},
    {"ROMPatch_!RunImage,ff8", load_OK, FILETYPE_RAW, 0, 0, true},
    {"MsgTok,ff8", load_OK, FILETYPE_AIF, 0x8000, 0, false},
    {"m1time,ff8", load_OK, FILETYPE_AIF, 0x8000, 0, false},
    {"BandLimit,ff8", load_OK, FILETYPE_AIF, 0x8000, 0, false},
    {"dtest,ff8", load_OK, FILETYPE_AIF, 0x8000, 0, false},
    {"MineHunt_Resources_!RunImage,ff8", load_OK, FILETYPE_RAW, 0x8000, 0, false},
    {"!FSLock_!RunImage,ff8", load_OK, FILETYPE_RAW, 0x8000, 0, false},
    {"Squash,ffa", load_OK, FILETYPE_MODULE, 0, 1, false},
    {"SerialUtil,ffa", load_OK, FILETYPE_MODULE, 0, 1, false},
    {"TML_HostP0,ffa", load_OK, FILETYPE_MODULE, 0, 1, false},
    {"SysMono,ffa", load_OK, FILETYPE_MODULE, 0, 1, false},
    {"ZeroPain,ffa", load_OK, FILETYPE_RAW, 0, 0, true},
    {"NewSound,ffc", load_OK, FILETYPE_RAW, 0, 1, false},
    {"halfwd,ffc", load_OK, FILETYPE_RAW, 0, 1, false},
    {"string,ffc", load_OK, FILETYPE_RAW, 0, 1, false},
    {"msgs,ffd", load_OK, FILETYPE_AOF, 0, 1, false},
    {"ressave", load_OK, FILETYPE_RAW, 0, 0, false},  // untyped files are not sniffed
    {"test7,fae", load_Unknown, 0xFAE, 0, 0, false},
    {"Res,fae", load_Unknown, 0xFAE, 0, 0, false},
    {"Templates,fec", load_Unknown, 0xFEC, 0, 0, false},
    {"Sprites,ff9", load_Unknown, 0xFF9, 0, 0, false},
    {"NoSprites,ff9", load_Unknown, 0xFF9, 0, 0, false},
    {"Mode100,ff9", load_Unknown, 0xFF9, 0, 0, false},
};

// A fake expander on PATH that notes that it ran and hands the input back unchanged.
class ScrivletRealFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(kRiscOs)) GTEST_SKIP() << "no " << kRiscOs;
    InitInfo();
    std::filesystem::create_directory(dir.File("bin"));
    marker = dir.File("ran");
    std::string fake = dir.Write("bin/Unwindle", "#!/bin/sh\ntouch '" + marker + "'\ncat \"$1\" > \"$2\"\n");
    chmod(fake.c_str(), 0755);
    const char* path = std::getenv("PATH");
    saved_path = path != nullptr ? path : "";
    setenv("PATH", (dir.File("bin") + ":" + saved_path).c_str(), 1);
    setenv("TMPDIR", dir.path.c_str(), 1);
  }
  void TearDown() override {
    if (!saved_path.empty()) setenv("PATH", saved_path.c_str(), 1);
    unsetenv("TMPDIR");
    FreeImage();
    InitInfo();
  }
  TempDir dir;
  std::string marker;
  std::string saved_path;
};

TEST_F(ScrivletRealFiles, EachKindIsRecognised) {
  for (const RealFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    std::string file = kRiscOs + f.name;
    if (!std::filesystem::exists(file)) continue;
    std::filesystem::remove(marker);
    testing::internal::CaptureStderr();
    int result = Load(file.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, f.result) << err;
    EXPECT_EQ(std::filesystem::exists(marker), f.expanded);
    if (result != load_OK) {
      char message[64];
      std::snprintf(message, sizeof message, "Do not understand files of type &%03X\r\n",
                    f.file_type);
      EXPECT_EQ(err, message);
      continue;
    }
    EXPECT_EQ(info.file_type, f.file_type);
    EXPECT_EQ(info.base, f.base);
    EXPECT_EQ(info.relocatable, f.relocatable);
    if (!f.expanded) {
      EXPECT_EQ(info.size, ((std::filesystem::file_size(file) + 3) & ~3u) + 4);
    }
  }
}

#ifdef SCRIVLET_BIN
TEST_F(ScrivletRealFiles, EachLoadableFileGivesAWellFormedDocument) {
  if (RunChecker({"xmllint", "--version"}) != 0) GTEST_SKIP() << "xmllint is not installed";
  for (const RealFile& f : kFiles) {
    SCOPED_TRACE(f.name);
    std::string file = kRiscOs + f.name;
    if (!std::filesystem::exists(file)) continue;
    std::string out = dir.File("out.xml");
    RunResult r = RunProgram(SCRIVLET_BIN, {"-px", "-d", "-o", out, file});
    EXPECT_EQ(r.status, f.result == load_OK ? 0 : 3) << r.err;
    if (r.status != 0) continue;
    std::string problems;
    EXPECT_EQ(RunChecker({"xmllint", "--noout", out}, &problems), 0) << problems;
  }
}

// With the project's own expander (built beside the program), a squeezed executable comes
// back larger and plain.
TEST_F(ScrivletRealFiles, TheRealExpanderUnpacksASqueezedExecutable) {
  std::string bin = std::filesystem::path(SCRIVLET_BIN).parent_path().string();
  if (!std::filesystem::exists(bin + "/Unwindle")) GTEST_SKIP() << "Unwindle is not built";
  std::string file = kRiscOs + "!EraseCVS_!RunImage,ff8";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Load(file.c_str()), load_OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(info.file_type, FILETYPE_RAW);
  EXPECT_EQ(info.base, 0u);
  EXPECT_GT(info.size, std::filesystem::file_size(file) + 4) << err;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_NE(entry.path().filename().string().rfind("scrv", 0), 0u) << entry.path();
}

// A squeezed module goes to the expander, which expands only AIF images: the load fails
// with the expander's refusal instead of listing an empty image.
TEST_F(ScrivletRealFiles, TheRealExpanderRefusesASqueezedModule) {
  std::string bin = std::filesystem::path(SCRIVLET_BIN).parent_path().string();
  if (!std::filesystem::exists(bin + "/Unwindle")) GTEST_SKIP() << "Unwindle is not built";
  std::string file = kRiscOs + "ZeroPain,ffa";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
  RunResult r = RunProgram(SCRIVLET_BIN, {file});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Unable to expand '" + file + "' (the expander 'Unwindle' ended with status 1)"),
            std::string::npos)
      << r.err;
}
#endif

}  // namespace
