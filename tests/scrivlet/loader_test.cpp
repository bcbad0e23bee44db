// Image loading: file kinds, layouts, loader messages, and growing the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/data.h"
#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/TempDir.h"

namespace {

using fixtures::Assembled;

// Load leaves its result in the global info, so it is reset before each test. TearDown calls
// FreeImage first, while info still describes the loaded image, and resets info after that.
class ScrivletLoad : public ::testing::Test {
 protected:
  void SetUp() override { InitInfo(); }
  void TearDown() override {
    FreeImage();
    InitInfo();
  }
  // Loads a file and returns the result, keeping the loader's messages.
  int LoadCapturing(const std::string& file) {
    // Reading the captured text also ends the capture, so the two calls must stay paired round
    // Load.
    testing::internal::CaptureStderr();
    int result = Load(file.c_str());
    messages = testing::internal::GetCapturedStderr();
    return result;
  }
  TempDir dir;
  std::string messages;
};

// Each row gives a file name, its bytes and the fields Load must set. The digits after the comma
// steer the choice, but the contents count too: under ffd, ELF bytes come out as ELF and chunk
// bytes as AOF. Where a header is not accepted, the kind drops to raw, while base and relocatable
// stay those of the file type.
TEST_F(ScrivletLoad, RecognisesEveryKind) {
  std::string aif = Assembled("aif_plain.bin");
  std::string no_exit = aif;
  fixtures::SetWord(no_exit, 16, 0);
  std::string elf_exec = Assembled("elf_prog.elf");
  std::string elf_rel = Assembled("elf_prog.o");
  std::string elf_core = elf_exec;
  // Byte 16 is the low byte of e_type in the ELF header, and 4 marks a core file. It loads with
  // the same base and entry as the executable.
  elf_core[16] = 4;
  ASSERT_GT(aif.size(), 64u);
  ASSERT_GT(elf_exec.size(), 52u);
  struct Row {
    const char* name;
    std::string bytes;
    uint32_t file_type;
    uint32_t base;
    uint32_t exec;
    uint32_t relocatable;
  };
  const Row rows[] = {
      {"prog,ff8", aif, FILETYPE_AIF, 0x8000, 0x8000, 0},
      {"prog,fd3", aif, FILETYPE_AIF, 0x8000, 0x8000, 0},
      {"prog,ff8", no_exit, FILETYPE_RAW, 0x8000, 0x8000, 0},
      {"prog,ff8", aif.substr(0, 10), FILETYPE_RAW, 0x8000, 0x8000, 0},
      {"mod,ffa", fixtures::Module(), FILETYPE_MODULE, 0, 0, 1},
      {"mod,ffa", "", FILETYPE_MODULE, 0, 0, 1},
      {"util,ffc", fixtures::Utility(), FILETYPE_UTILITY, 0, 0, 1},
      {"util,ffc", fixtures::Utility(false), FILETYPE_RAW, 0, 0, 1},
      {"util,ffc", fixtures::Utility().substr(0, 10), FILETYPE_RAW, 0, 0, 1},
      {"obj,ffd", fixtures::ChunkFile("OBJ_HEAD"), FILETYPE_AOF, 0, 0, 1},
      {"obj,ffd", fixtures::ChunkFile("OBJ_HEAD").substr(0, 16), FILETYPE_AOF, 0, 0, 1},
      {"lib,fff", fixtures::ChunkFile("LIB_DIRY"), FILETYPE_ALF, 0, 0, 1},
      {"prog,e1f", elf_exec, FILETYPE_ELF, 0x8000, 0x8018, 0},
      {"core,e1f", elf_core, FILETYPE_ELF, 0x8000, 0x8018, 0},
      {"prog.o,ffd", elf_rel, FILETYPE_ELF, 0, 24, 1},
      {"arc,fff", fixtures::Archive(), FILETYPE_AR, 0, 0, 1},
      {"plain", aif, FILETYPE_RAW, 0, 0, 0},
      {"empty", "", FILETYPE_RAW, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " of " + std::to_string(row.bytes.size()) + " bytes");
    std::string file = dir.Write(row.name, row.bytes);
    ASSERT_EQ(LoadCapturing(file), load_OK) << messages;
    EXPECT_EQ(messages, "");
    EXPECT_EQ(info.file_type, row.file_type);
    EXPECT_EQ(info.base, row.base);
    EXPECT_EQ(info.exec, row.exec);
    EXPECT_EQ(info.relocatable, row.relocatable);
    // The image is the file rounded up to whole words plus one extra word: 10 bytes give 12 + 4 =
    // 16, and an empty file still gives 4.
    const uint32_t size = ((static_cast<uint32_t>(row.bytes.size()) + 3) & ~3u) + 4;
    EXPECT_EQ(info.size, size);
    EXPECT_EQ(info.limit, row.base + size);
    // Built with an explicit length, so that zero bytes inside the file are compared and do not
    // end the string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.code), row.bytes.size()), row.bytes);
    for (uint32_t i = static_cast<uint32_t>(row.bytes.size()); i < size; ++i)
      ASSERT_EQ(info.code[i], 0) << i;
    // There is one memuse record per word, and the extra word's record carries the end mark. A
    // 16-byte image has four records, with the mark in record 3.
    const uint32_t records = size / 4;
    EXPECT_EQ(info.memuse[records - 1].construct, constr_EndOfFile);
    for (uint32_t i = 0; i + 1 < records; ++i) ASSERT_EQ(info.memuse[i].construct, 0u) << i;
  }
}

TEST_F(ScrivletLoad, LoaderMessages) {
  std::string elf = Assembled("elf_prog.elf");
  std::string elf_type5 = elf;
  // Puts values into e_type that the loader turns down. The 13-byte row below ends before offset
  // 16, and its type is reported as 0 too.
  elf_type5[16] = 5;
  std::string elf_type0 = elf;
  elf_type0[16] = 0;
  std::filesystem::create_directory(dir.File("folder,ff8"));
  struct Row {
    std::string name;
    std::string bytes;
    int result;
    std::string message;
  };
  // The chunk name is printed as two little-endian words, the second first: NAME is 454D414E and
  // JUNK is 4B4E554A. Cut to 12 bytes, the file has lost its name and the message shows zeros.
  const Row rows[] = {
      {"empty,ffd", "", load_Unknown, "Cannot handle non AOF/ALF/ELF/AR data files\r\n"},
      {"text,fff", "Hello there", load_Unknown, "Cannot handle non AOF/ALF/ELF/AR data files\r\n"},
      {"chunk,ffd", fixtures::ChunkFile("JUNKNAME"), load_Unknown,
       "Unknown chunk file format 454D414E4B4E554A\r\n"},
      {"chunk,ffd", fixtures::ChunkFile("OBJ_HEAD").substr(0, 12), load_Unknown,
       "Unknown chunk file format 0000000000000000\r\n"},
      {"elf,e1f", elf_type5, load_Unknown, "Cannot handle type 5 ELF files\r\n"},
      {"elf,e1f", elf_type0, load_Unknown, "Cannot handle type 0 ELF files\r\n"},
      {"elf,e1f", elf.substr(0, 13), load_Unknown, "Cannot handle type 0 ELF files\r\n"},
      {"data,123", "abcd", load_Unknown, "Do not understand files of type &123\r\n"},
      {"sprite,ff9", "abcd", load_Unknown, "Do not understand files of type &FF9\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string file = dir.Write(row.name, row.bytes);
    EXPECT_EQ(LoadCapturing(file), row.result);
    EXPECT_EQ(messages, row.message);
    EXPECT_EQ(info.code, nullptr);
    EXPECT_EQ(info.memuse, nullptr);
  }
  std::string missing = dir.File("missing");
  EXPECT_EQ(LoadCapturing(missing), load_NotFound);
  EXPECT_EQ(messages, "File '" + missing + "' not found\r\n");
  // A folder is reported as such even when its name carries a program's suffix.
  std::string folder = dir.File("folder,ff8");
  EXPECT_EQ(LoadCapturing(folder), load_NotFile);
  EXPECT_EQ(messages, "'" + folder + "' is not a file\r\n");
}

TEST_F(ScrivletLoad, ACommaInAFolderNameDoesNotTypeTheFile) {
  // The folder has an AOF suffix and the file has none. A search for the comma through the whole
  // path would wrongly find type ffd.
  std::filesystem::create_directory(dir.File("a,ffd"));
  std::string file = dir.Write("a,ffd/prog", "some text");
  ASSERT_EQ(LoadCapturing(file), load_OK) << messages;
  EXPECT_EQ(info.file_type, FILETYPE_RAW);
}

TEST_F(ScrivletLoad, AnAifHeaderPlacingTheImagePastTheAddressSpaceIsRaw) {
  std::string aif = Assembled("aif_plain.bin");
  // The word at offset 40 holds the AIF image base. This value leaves 16 bytes below the top of
  // the 32-bit address space, too few for the image, so the base falls back to 0x8000.
  fixtures::SetWord(aif, 40, 0xFFFFFFF0);
  ASSERT_EQ(LoadCapturing(dir.Write("high,ff8", aif)), load_OK);
  EXPECT_EQ(info.file_type, FILETYPE_RAW);
  EXPECT_EQ(info.base, 0x8000u);
}

TEST_F(ScrivletLoad, AnAifHeaderWithAnUnalignedImageBaseIsRaw) {
  // Words lie at base + 4n: a base inside a word would put every word out of step with the
  // addresses the code uses, so such a header is not taken as valid.
  for (uint32_t base : {0x8001u, 0x8002u, 0x8003u}) {
    SCOPED_TRACE(base);
    std::string aif = Assembled("aif_plain.bin");
    fixtures::SetWord(aif, 40, base);
    ASSERT_EQ(LoadCapturing(dir.Write("odd,ff8", aif)), load_OK);
    EXPECT_EQ(info.file_type, FILETYPE_RAW);
    EXPECT_EQ(info.base, 0x8000u);
    EXPECT_EQ(info.exec, 0x8000u);
  }
  std::string aif = Assembled("aif_plain.bin");
  // An aligned base other than the default is taken up, so the cases above fell back because of
  // alignment and not because the header's base is ignored.
  fixtures::SetWord(aif, 40, 0x8004);
  ASSERT_EQ(LoadCapturing(dir.Write("even,ff8", aif)), load_OK);
  EXPECT_EQ(info.file_type, FILETYPE_AIF);
  EXPECT_EQ(info.base, 0x8004u);
}

TEST_F(ScrivletLoad, ALoadReplacesTheEarlierImage) {
  ASSERT_EQ(LoadCapturing(dir.Write("one", std::string(100, 'x'))), load_OK);
  ASSERT_EQ(LoadCapturing(dir.Write("two,ffa", fixtures::Module())), load_OK);
  // The first file alone would give 104; nothing of it may remain in the new size.
  EXPECT_EQ(info.size, 36u + 4u);
  EXPECT_EQ(info.file_type, FILETYPE_MODULE);
}

TEST_F(ScrivletLoad, ExtendGrowsTheImageAndMovesTheEndMark) {
  ASSERT_EQ(LoadCapturing(dir.Write("prog,ff8", Assembled("aif_plain.bin"))), load_OK);
  const uint32_t size = info.size;
  const uint32_t limit = info.limit;
  // Marks the first record, so that the check further down shows that growing keeps existing
  // records.
  info.memuse[0].is_code = 1;
  // Extend takes the new total size in bytes, not the amount to add.
  ASSERT_EQ(Extend(size), 1);  // the same size: the mark stays where it is
  EXPECT_EQ(info.memuse[size / 4 - 1].construct, constr_EndOfFile);
  EXPECT_EQ(Extend(size - 8), 1);  // smaller: nothing changes
  EXPECT_EQ(info.size, size);
  // 64 more bytes add 16 records. The old end mark must go back to constr_None, or the image would
  // seem to end in the middle.
  ASSERT_EQ(Extend(size + 64), 1);
  EXPECT_EQ(info.size, size + 64);
  EXPECT_EQ(info.limit, limit + 64);
  EXPECT_EQ(info.memuse[size / 4 - 1].construct, constr_None);
  EXPECT_EQ(info.memuse[(size + 64) / 4 - 1].construct, constr_EndOfFile);
  EXPECT_EQ(info.memuse[0].is_code, 1);
  for (uint32_t i = size; i < size + 64; ++i) ASSERT_EQ(info.code[i], 0);
  // The end is now limit + 64, so the last word lies at limit + 60 and limit + 64 is the first
  // address without a record.
  EXPECT_EQ(GetAddr(limit + 60), 0u);
  EXPECT_NE(UseOf(limit + 60), nullptr);
  EXPECT_EQ(UseOf(limit + 64), nullptr);
}

TEST_F(ScrivletLoad, ExtendRefusesToPassTheAddressSpace) {
  std::string aif = Assembled("aif_plain.bin");
  // This base leaves 0x10000 bytes up to the top: enough for the program to load, but not for the
  // 0x20000 asked for below, which would end at 0x100010000.
  fixtures::SetWord(aif, 40, 0xFFFF0000);
  ASSERT_EQ(LoadCapturing(dir.Write("high,ff8", aif)), load_OK);
  ASSERT_EQ(info.base, 0xFFFF0000u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Extend(0x20000), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to extend code area"),
            std::string::npos);
  // After the refusal the end mark must still match info.size.
  EXPECT_EQ(info.memuse[info.size / 4 - 1].construct, constr_EndOfFile);
}

}  // namespace
