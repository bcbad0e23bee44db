// Real RISC OS files from the shared test data: each kind recognised, compressed ones handed
// to the expander, and a well-formed document for each.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/analyse.h"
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
    // The expander's output is loaded as the input's kind (here the fake expander below
    // hands the squeezed image back, which is not expanded a second time).
    {"!EraseCVS_!RunImage,ff8", load_OK, FILETYPE_AIF, 0x8000, 0, true},
    {"ROMPatch_!RunImage,ff8", load_OK, FILETYPE_AIF, 0x8000, 0, true},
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
    {"ZeroPain,ffa", load_OK, FILETYPE_MODULE, 0, 1, true},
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
    std::string fake =
        dir.Write("bin/Unwindle", "#!/bin/sh\ntouch '" + marker + "'\ncat \"$1\" > \"$2\"\n");
    chmod(fake.c_str(), 0755);
    const char* path = std::getenv("PATH");
    saved_path = path != nullptr ? path : "";
    setenv("PATH", (dir.File("bin") + ":" + saved_path).c_str(), 1);
    setenv("TMPDIR", dir.Path().c_str(), 1);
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

// What the analysis finds in the headers of the plain files: values read from each file's
// header words by hand.
struct Mark {
  uint32_t address;
  int codeinfo;   // -1: not checked
  int construct;  // -1: not checked
  bool entry;
};

struct Analysed {
  const char* name;
  uint32_t code32;
  uint32_t apcs;
  uint32_t rw_words;  // words marked read-write
  std::vector<Mark> marks;
};

const Analysed kAnalysed[] = {
    // 32-bit C programs: zero initialisation at 0x8040, the main entry from word 3's BL.
    {"MsgTok,ff8", 1, 1, 1,
     {{0x8000, -1, constr_AIFHeader, true}, {0x8040, 4, -1, false}, {0x89FC, 5, -1, false},
      {0x8014, -1, constr_AIFHeader, false}, {0x9B28, -1, constr_RWAreaStart, false}}},
    {"m1time,ff8", 1, 1, 0, {{0x8040, 4, -1, false}, {0x827C, 5, -1, false}}},
    // 26-bit, with a read-write area that runs to the end of the file.
    {"BandLimit,ff8", 0, 1, 0x399,
     {{0x82B4, 5, -1, false}, {0x8830, -1, constr_RWAreaStart, false}}},
    // Word 0 is 0; the main entry still comes from word 3.
    {"dtest,ff8", 0, 1, 0xE8C / 4, {{0x8218, 5, -1, false}}},
    // Modules: the header's entries, the SWI decoding table and the flags word.
    {"Squash,ffa", 0, 0, 0,
     {{0, -1, constr_ModuleHeader, false}, {0x70, 7, -1, true}, {0xE4, 11, -1, true},
      {0x4C, -1, constr_SWITable, false}, {0x6C, -1, constr_ModuleFlags, false}}},
    // A short header: the title at 0x1C, so the words from 28 are not SWI fields.
    {"SerialUtil,ffa", 0, 0, 0,
     {{0x48, 7, -1, true}, {0x108, 8, -1, true}, {0x1EC, 9, -1, true},
      {28, -1, constr_None, false}}},
    {"TML_HostP0,ffa", 0, 0, 0,
     {{0x148, 7, -1, true}, {0x1A4, 8, -1, true}, {0x1C4, 11, -1, true},
      {0x30, -1, constr_SWITable, false}}},
    {"SysMono,ffa", 0, 0, 0,
     {{0x5C, 7, -1, true}, {0x7C, 8, -1, true}, {0x58, -1, constr_ModuleFlags, false}}},
    // An AOF object: one code area at 156 holding one global symbol at its start.
    {"msgs,ffd", 0, 1, 0,
     {{0, -1, constr_ChunkFileHeader, false}, {92, -1, constr_ObjIdfn, false},
      {112, -1, constr_ObjHead, false}, {156, 25, constr_ObjAreaStart, false},
      {520, -1, constr_ObjSymt, false}, {536, -1, constr_ObjStrt, false}}},
};

TEST_F(ScrivletRealFiles, HeadersEntriesAndSymbols) {
  for (const Analysed& a : kAnalysed) {
    SCOPED_TRACE(a.name);
    std::string file = kRiscOs + a.name;
    if (!std::filesystem::exists(file)) continue;
    InitInfo();
    testing::internal::CaptureStderr();
    ASSERT_EQ(Load(file.c_str()), load_OK);
    testing::internal::GetCapturedStderr();
    Analyse();
    EXPECT_EQ(info.code32, a.code32);
    EXPECT_EQ(info.apcs, a.apcs);
    uint32_t rw = 0;
    for (uint32_t w = info.base; w < info.limit; w += 4) rw += UseOf(w)->rw_area;
    EXPECT_EQ(rw, a.rw_words);
    for (const Mark& m : a.marks) {
      SCOPED_TRACE(m.address);
      const MemUse* use = UseOf(m.address);
      ASSERT_NE(use, nullptr);
      if (m.codeinfo >= 0) {
        EXPECT_TRUE(use->is_code);
        EXPECT_EQ(use->codeinfo, static_cast<uint32_t>(m.codeinfo));
      }
      if (m.construct >= 0) {
        EXPECT_EQ(use->construct, static_cast<uint32_t>(m.construct));
      }
      if (m.entry) {
        EXPECT_TRUE(use->entry);
      }
    }
    FreeImage();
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
// back larger and plain, and is loaded as the AIF it is: at its image base, with the
// header's decompression call gone.
TEST_F(ScrivletRealFiles, TheRealExpanderUnpacksASqueezedExecutable) {
  std::string bin = std::filesystem::path(SCRIVLET_BIN).parent_path().string();
  if (!std::filesystem::exists(bin + "/Unwindle")) GTEST_SKIP() << "Unwindle is not built";
  std::string file = kRiscOs + "!EraseCVS_!RunImage,ff8";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Load(file.c_str()), load_OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(info.file_type, FILETYPE_AIF);
  EXPECT_EQ(info.base, 0x8000u);
  EXPECT_EQ(info.exec, 0x8000u);
  EXPECT_EQ(info.words[10], 0x8000u);               // the header's image base
  EXPECT_NE(info.words[0] >> 24, 0xEBu);            // no decompression call (BL) left
  EXPECT_GT(info.size, std::filesystem::file_size(file) + 4) << err;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string().rfind("scrv", 0), 0u) << entry.path();
}

// A squeezed executable and its expanded twin (the expander's output saved as an AIF) give
// the same listing, the first comment line (the input's name) apart, in each form; the
// squeezed one lists its AIF header.
TEST_F(ScrivletRealFiles, ASqueezedExecutableListsAsItsExpandedTwin) {
  std::string bin = std::filesystem::path(SCRIVLET_BIN).parent_path().string();
  if (!std::filesystem::exists(bin + "/Unwindle")) GTEST_SKIP() << "Unwindle is not built";
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
  for (const char* name : {"!EraseCVS_!RunImage,ff8", "ROMPatch_!RunImage,ff8"}) {
    SCOPED_TRACE(name);
    std::string file = kRiscOs + name;
    if (!std::filesystem::exists(file)) continue;
    std::string twin = dir.File("twin,ff8");
    RunResult expand = RunProgram(bin + "/Unwindle", {file, twin});
    ASSERT_EQ(expand.status, 0) << expand.err;
    for (const char* form : {"-d", "-a"}) {
      SCOPED_TRACE(form);
      RunResult squeezed = RunProgram(SCRIVLET_BIN, {form, file});
      RunResult plain = RunProgram(SCRIVLET_BIN, {form, twin});
      ASSERT_EQ(squeezed.status, 0) << squeezed.err;
      ASSERT_EQ(plain.status, 0) << plain.err;
      // Both listings open with "; Scrivlet analysis of <name>"; the -a listing names the
      // input once more in its comment lines ("; From <name>").
      auto without_name = [](std::string listing) {
        for (const char* key : {"; Scrivlet analysis of ", "; From "}) {
          const size_t at = listing.find(key);
          if (at != std::string::npos) listing.erase(at, listing.find('\n', at) - at);
        }
        return listing;
      };
      EXPECT_EQ(without_name(squeezed.out), without_name(plain.out));
      if (form[1] == 'd') {
        EXPECT_NE(squeezed.out.find("00008000 : "), std::string::npos);
        for (const char* header : {"; Decompression code call", "; Self relocation code call",
                                   "; Main entry call", "; Program exit instruction",
                                   "; Read-only area size"})
          EXPECT_NE(squeezed.out.find(header), std::string::npos) << header;
      }
    }
    std::filesystem::remove(twin);
  }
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
  EXPECT_NE(r.err.find("Unable to expand '" + file +
                       "' (the expander 'Unwindle' ended with status 1)"),
            std::string::npos)
      << r.err;
}
#endif

}  // namespace
