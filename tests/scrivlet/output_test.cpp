// Output safety: whatever the input's name and bytes, an XML document is well-formed and an
// HTML document is valid.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/assemble.h"
#include "scrivlet/dissemble.h"
#include "scrivlet/emble.h"
#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/ListingFixture.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"

namespace {

// xmllint's verdict on a file: empty when well-formed.
std::string XmlProblems(const std::string& file) {
  std::string output;
  int status = RunChecker({"xmllint", "--noout", file}, &output);
  // The verdict rests on the exit status alone, so anything xmllint prints while succeeding is
  // dropped. On failure the status is appended, which keeps the result non-empty even when the
  // tool printed nothing.
  return status == 0 ? std::string() : output + " (status " + std::to_string(status) + ")";
}

// The catalog of the W3C DTDs (HTML 4.01 and its SGML declaration).
const char* const kHtmlCatalog = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";

bool HaveCheckers() {
  // onsgmls is only looked up with which, not run, so a broken installation shows up as a failing
  // test and not as a skip.
  return RunChecker({"xmllint", "--version"}) == 0 && RunChecker({"which", "onsgmls"}) == 0 &&
         std::filesystem::exists(kHtmlCatalog);
}

// onsgmls's errors on an HTML file validated against the DTD its DOCTYPE names: empty when
// the document is valid.
std::string HtmlErrors(const std::string& file) {
  std::string output;
  int status = RunChecker({"onsgmls", "-s", "-c", kHtmlCatalog, file}, &output);
  // Stricter than XmlProblems: any output counts as a failure, even with status 0.
  return status == 0 && output.empty() ? std::string()
                                       : output + " (status " + std::to_string(status) + ")";
}

// One input file: the suffix ends its name and carries the RISC OS file type as a comma and three
// hex digits, or is empty for an untyped file.
struct Input {
  const char* suffix;
  std::string bytes;
};

// The first and last entries hold the same bytes, once typed and once untyped. The two ,fff
// entries share a type but differ in content.
std::vector<Input> EveryKind() {
  return {
      {",ff8", fixtures::Assembled("aif_plain.bin")},
      {",ffa", fixtures::Module()},
      {",ffc", fixtures::Utility()},
      {",ffd", fixtures::ChunkFile("OBJ_HEAD")},
      {",fff", fixtures::ChunkFile("LIB_DIRY")},
      {",fff", fixtures::Archive()},
      {",e1f", fixtures::Assembled("elf_prog.elf")},
      {"", fixtures::Assembled("aif_plain.bin")},
  };
}

#ifdef SCRIVLET_BIN
TEST(ScrivletOutput, DocumentsForAwkwardNamesAreWellFormed) {
  if (!HaveCheckers()) GTEST_SKIP() << "xmllint, onsgmls or the HTML 4.01 DTD is missing";
  TempDir dir;
  // In turn: markup characters, control characters, bytes that are not valid UTF-8, and sequences
  // that look like markup endings or references. None contains a slash, so each can be a file
  // name.
  const std::string names[] = {
      "a<b>&c\"d'e", "\x01\x1f\x7f", "\x80\x9f\xa0\xff caf\xe9", "]]>--&amp;&#0;",
  };
  int n = 0;
  for (const Input& input : EveryKind()) {
    for (const std::string& stem : names) {
      // The counter keeps names apart where a stem and suffix recur, as with the two ,fff inputs.
      // It goes before the suffix, which must stay last.
      std::string name = stem + std::to_string(n++) + input.suffix;
      SCOPED_TRACE(name);
      std::string file = dir.Write(name, input.bytes);
      std::string xml = dir.File("out.xml");
      std::string html = dir.File("out.html");
      for (const char* option : {"-d", "-a", "-v"}) {
        RunResult r = RunProgram(SCRIVLET_BIN, {"-px", option, "-o", xml, file});
        // Must stop the test here: out.xml is reused, so after a failed run the check below could
        // pass on the previous run's document.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(XmlProblems(xml), "");
        r = RunProgram(SCRIVLET_BIN, {"-ph", option, "-o", html, file});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(HtmlErrors(html), "");
      }
    }
  }
}
#endif

// Every byte value through the line writers of both listing forms, with warnings.
std::string WriteListing(uint32_t format) {
  std::vector<uint32_t> words;
  // Packed low byte first, so in little-endian order the 64 words hold the bytes 0 to 255 in
  // sequence; the first word is 0x03020100.
  for (uint32_t i = 0; i < 256; i += 4) words.push_back(i | (i + 1) << 8 | (i + 2) << 16 | (i + 3) << 24);
  ListingFixture f(0x8000, words);
  ListingFixture::UseFormat(format);
  // Words cycle through code, data and neither while surmised cycles through 0 to 3. The periods 3
  // and 4 share no factor, so every pairing occurs within twelve words.
  for (uint32_t i = 0; i < words.size(); ++i) {
    MemUse& m = info.memuse[i];
    m.is_code = i % 3 == 0;
    m.is_data = i % 3 == 1;
    m.surmised = i % 4;
  }
  std::string name = DocumentText("\x01<&>\"'\x80\xff");
  std::fputs(FormatTag(tags[tag_DOC1], PROGRAM_NAME, name.c_str()).c_str(), info.out);
  info.disassemble = 1;
  Warning("Code found at %s, data expected", AddressLink(0x8004));
  for (uint32_t form = 0; form < 2; ++form) {
    info.asm_form = form;
    std::fputs(tags[form ? tag_ASM1 : tag_DISS1], info.out);
    // Goes two words past info.limit, so EmbleLine also gets addresses beyond it.
    for (uint32_t a = 0x8000; a < info.limit + 8; a += 4) {
      char text[512] = "";  // room for the markup and the 39 columns EmbleLine pads to
      std::string bytes;
      // The low address byte is the byte value, matching the image: 0x8040 gives the entries for
      // 0x40 to 0x43. The mask keeps the index within 256 past the end.
      for (int k = 0; k < 4; ++k) bytes += chars[(a + k) & 0xFF];
      std::snprintf(text, sizeof text, "%sDCB%s     %s", tags[tag_OPCODE1], tags[tag_OPCODE2],
                    bytes.c_str());
      std::string comment = std::string(tags[tag_STRING1]) + chars['"'] + bytes +
                            tags[tag_STRING2];
      // Alternate lines pass no instruction text, so 0x8000 has both text and comment and 0x8004 a
      // comment alone.
      EmbleLine(a, a % 8 == 0 ? text : nullptr, comment.c_str());
    }
    std::fputs(tags[form ? tag_ASM2 : tag_DISS2], info.out);
  }
  std::fputs(FormatTag(tags[tag_DOC2], PROGRAM_NAME).c_str(), info.out);
  return f.Take();
}

TEST(ScrivletOutput, EveryByteValueGivesAWellFormedListing) {
  if (!HaveCheckers()) GTEST_SKIP() << "xmllint, onsgmls or the HTML 4.01 DTD is missing";
  TempDir dir;
  std::string xml = dir.Write("listing.xml", WriteListing(format_XML));
  EXPECT_EQ(XmlProblems(xml), "");
  // The link inside the warning must survive as a nested element, not as escaped text, while its
  // ampersand is escaped.
  EXPECT_NE(TempDir::Read(xml).find("<Warning>Code found at <AddrLink address=\"00008004\">&amp;00008004</AddrLink>, "
                                     "data expected</Warning>"),
            std::string::npos);
  std::string html = dir.Write("listing.html", WriteListing(format_HTML));
  EXPECT_EQ(HtmlErrors(html), "");
  // WriteListing leaves the format it was given selected, so text is chosen again for whatever
  // runs next.
  ListingFixture::UseFormat(format_Text);
}

}  // namespace
