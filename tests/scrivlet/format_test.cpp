// Formatting files: the keys a file gives, the escapes of its tag texts, the fallback to text
// output, and a whole document written in a user format against a reviewed one in golden/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/data.h"
#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"

namespace {

class ScrivletFormatting : public ::testing::Test {
 protected:
  void SetUp() override { InitInfo(); }
  void TearDown() override {
    FreeFormatting();
    InitInfo();
    tags = texttags;
    chars = textchars;
  }
  TempDir dir;
};

TEST_F(ScrivletFormatting, KeysMissingKeysAndEscapes) {
  std::string file = dir.Write("Format",
                               "FileType:&123\n"
                               "TagStart:[\n"
                               "EntityEnd:3\n"
                               "Char66:B!\n"
                               "tag_DOC1:one\\ntwo\\\\three\\tfour\\qfive\n"
                               "tag_DOC2:%s%s%n\n");
  ASSERT_EQ(LoadFormatting(file.c_str()), 1);
  EXPECT_EQ(info.format, static_cast<uint32_t>(format_File));
  EXPECT_EQ(info.out_type, 0x123u);
  EXPECT_STREQ(tag_start, "[");
  EXPECT_STREQ(tag_end, "");  // missing: an empty text
  EXPECT_STREQ(entity_end, "3");
  EXPECT_STREQ(chars['B'], "B!");
  EXPECT_STREQ(chars['A'], "");  // no Char65: nothing is written for the letter A
  // Escapes: \n, \\ and \t; a backslash before anything else gives nothing for the pair.
  EXPECT_STREQ(tags[tag_DOC1], "one\ntwo\\three\tfourfive");
  EXPECT_STREQ(tags[tag_DISS1], "");
  // Stray conversions stand as written when the tag is formatted.
  EXPECT_STREQ(tags[tag_DOC2], "%s%s%n");
}

TEST_F(ScrivletFormatting, AFileWithoutFileTypeKeepsTheOutputType) {
  std::string file = dir.Write("Format", "TagStart:<\n");
  info.out_type = 0xFAF;
  ASSERT_EQ(LoadFormatting(file.c_str()), 1);
  EXPECT_EQ(info.out_type, 0xFAFu);
}

// A file that cannot be read leaves text output, even after an HTML option.
TEST_F(ScrivletFormatting, AnUnreadableFileFallsBackToText) {
  info.format = format_HTML;
  info.out_type = 0xFAF;
  tags = htmltags;
  chars = htmlchars;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadFormatting(dir.File("missing").c_str()), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error reading formatting file info"), std::string::npos);
  EXPECT_EQ(info.format, static_cast<uint32_t>(format_Text));
  EXPECT_EQ(info.out_type, 0xFFFu);
  EXPECT_EQ(tags, texttags);
  EXPECT_EQ(chars, textchars);
}

#ifdef SCRIVLET_BIN
TEST_F(ScrivletFormatting, ADocumentInAUserFormat) {
  const std::string format = std::string(SCRIVLET_GOLDEN_DIR) + "/format.msgs";
  const std::string golden = std::string(SCRIVLET_GOLDEN_DIR) + "/format.out";
  dir.Write("prog,ff8", fixtures::Assembled("aif_plain.bin"));
  RunResult r = RunProgram(SCRIVLET_BIN, {"-p", format, "-d", "-s", "prog,ff8"}, dir.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  if (std::getenv("SCRIVLET_UPDATE_GOLDEN") != nullptr)
    std::ofstream(golden, std::ios::binary) << r.out;
  EXPECT_EQ(r.out, TempDir::Read(golden));
  // The statistics' closing tag holds conversions it has no arguments for.
  EXPECT_NE(r.out.find("[/stats %s%s%n]"), std::string::npos);
}
#endif

}  // namespace
