// Listing lines: column padding, the disassembly and assembler line layouts, and the safe
// use of tag texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scrivlet/assemble.h"
#include "scrivlet/dissemble.h"
#include "scrivlet/emble.h"
#include "tests/scrivlet/ListingFixture.h"

namespace {

// Checks how listing lines are built, from the small text helpers up to whole lines. The first
// tests call VisibleLength, FormatTag, DocumentText and CommentLevel directly; the later ones give
// a ListingFixture some words, mark how each is used, call EmbleLine and compare what f.Take()
// returns. The output format and the tag strings are shared state rather than arguments, so a test
// selects its format before the call, and the helper tests that change it go back to text at the
// end.
TEST(ScrivletEmble, VisibleLengthSkipsMarkup) {
  struct Row {
    uint32_t format;
    const char* text;
    int want;
  };
  // Markup counts only where the format has it: in text the 15 characters of the first row all
  // count, while in HTML the SPAN tags count nothing, leaving 8 for the padded MOV and 2 for R0.
  // An entity such as &amp; counts one.
  const Row rows[] = {
      {format_Text, "MOV <R0>, &amp;", 15},
      {format_HTML, "MOV     <SPAN class=\"r\">R0</SPAN>", 10},
      {format_HTML, "DCB     &amp;&lt;", 10},
      {format_XML, "<OpCode>LDR</OpCode> <Register>PC</Register>", 6},
      {format_XML, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ListingFixture::UseFormat(row.format);
    EXPECT_EQ(VisibleLength(row.text), row.want);
  }
  ListingFixture::UseFormat(format_Text);
}

TEST(ScrivletEmble, EntitiesOfAFixedLengthCountOne) {
  // The format is set directly here, not through UseFormat, because the test supplies its own tag
  // strings.
  info.format = format_File;
  tag_start = "{";
  tag_end = "}";
  nontag_ignore = "~";
  entity_start = "@";
  // A digit here gives a length instead of a closing string: @ and the four characters after it
  // count as one, so @wxyz adds 1.
  entity_end = "4";
  EXPECT_EQ(VisibleLength("AB@wxyzC{tag}~D"), 5);  // A B @wxyz C D
  EXPECT_EQ(VisibleLength("@ab"), 1);              // a short entity at the end
  ListingFixture::UseFormat(format_Text);
}

TEST(ScrivletEmble, FormatTagUnderstandsOnlyItsOwnConversions) {
  struct Row {
    const char* format;
    const char* want;
  };
  // The strings and the number are separate arguments: %s takes "L" and then "two", while %X takes
  // 0x8004 wherever it stands. Conversions it does not know, and a lone % at the end, are copied
  // as written.
  const Row rows[] = {
      {"<A NAME=\"%s%08X\" class=\"a\">", "<A NAME=\"L00008004\" class=\"a\">"},
      {"%s:%s:%s", "L:two:%s"},  // no third argument: the conversion stands as written
      {"%X|%4X|%%|%n|%d|%p|%", "8004|8004|%|%n|%d|%p|%"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(FormatTag(row.format, "L", "two", 0x8004), row.want);
  }
  EXPECT_EQ(FormatTag("%s", nullptr), "%s");
  EXPECT_EQ(FormatTag("%s%s%n", nullptr), "%s%s%n");
}

TEST(ScrivletEmble, DocumentTextEscapesForTheFormat) {
  // The space after \xe9 is needed: a hex escape takes in every hex digit that follows, so a d
  // directly after it would become part of the escape.
  const std::string name = "a<b&\"c'\x01\x7f\x85\xe9 d";
  struct Row {
    uint32_t format;
    const char* want;
  };
  // Text turns each control byte into a dot. The markup formats show a letter or sign instead,
  // 0x01 as A and 0x7F as ?, but 0x85 becomes E in HTML and stays as it is in XML.
  const Row rows[] = {
      {format_Text, "a<b&\"c'..." "\xe9 d"},
      {format_XML, "a&lt;b&amp;&quot;c&apos;A?\x85\xe9 d"},
      {format_HTML, "a&lt;b&amp;&quot;c'A?E&#233;&nbsp;d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    ListingFixture::UseFormat(row.format);
    EXPECT_EQ(DocumentText(name.c_str()), row.want);
  }
  ListingFixture::UseFormat(format_Text);
}

TEST(ScrivletEmble, CommentLevels) {
  MemUse m{};
  EXPECT_EQ(CommentLevel(&m), 8);
  m.is_code = 1;
  EXPECT_EQ(CommentLevel(&m), 0);
  // The level is twice surmised once a word is known as code or data: 3 gives 6 here, and 1 gives
  // 2 below. A word that is neither gets 8.
  m.surmised = 3;
  EXPECT_EQ(CommentLevel(&m), 6);
  m.is_code = 0;
  m.is_data = 1;
  m.surmised = 1;
  EXPECT_EQ(CommentLevel(&m), 2);
  EXPECT_EQ(CommentLevel(nullptr), 0);
}

// 'ABCD', a word with control bytes, zero.
const std::vector<uint32_t> kWords = {0x44434241, 0x7F0A0941, 0, 0xE1A00000};

TEST(ScrivletDissLine, TextLayout) {
  ListingFixture f(0x8000, kWords);
  f.Use(0x8000).is_code = 1;
  f.Use(0x8004).is_data = 1;
  f.Use(0x8004).surmised = 2;
  f.Use(0x800C).is_code = 1;
  struct Row {
    uint32_t address;
    const char* text;  // null: no instruction field
    const char* comment;
    const char* want;
  };
  // The mark follows the comment level: a plain ; for 0, ;~~ for surmised 2, and ;? for a word of
  // unknown use, even without a comment. Null text drops the instruction field, but empty text
  // gives a DCD of the word. The image ends at 0x8010, so that address and 0x7FFC give no line.
  const Row rows[] = {
      {0x8000, "MOV     R0,R0", "a comment",
       "00008000 : ABCD : 44434241 : MOV     R0,R0                 ; a comment\n"},
      {0x8000, "MOV     R0,R0", nullptr, "00008000 : ABCD : 44434241 : MOV     R0,R0\n"},
      {0x8004, "DCD     1", nullptr, "00008004 : A... : 7F0A0941 : DCD     1                     ;~~\n"},
      {0x8004, nullptr, "rest of string", "00008004 : A... : 7F0A0941 ;~~ rest of string\n"},
      {0x8008, nullptr, nullptr, "00008008 : .... : 00000000 ;?\n"},
      {0x800C, nullptr, nullptr, "0000800C : ...\xe1 : E1A00000 :\n"},
      {0x800C, "", "x", "0000800C : ...\xe1 : E1A00000 : DCD     &E1A00000             ; x\n"},
      {0x8010, "MOV", "outside", ""},
      {0x7FFC, "MOV", "outside", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.want);
    char text[128] = "";
    // EmbleLine takes the text as a plain char pointer, so the literal is copied into a writable
    // array with room to spare.
    if (row.text != nullptr) std::strcpy(text, row.text);
    EmbleLine(row.address, row.text != nullptr ? text : nullptr, row.comment);
    EXPECT_EQ(f.Take(), row.want);
  }
}

TEST(ScrivletDissLine, LongTextLinesAreCutTo159) {
  ListingFixture f(0, {0xE1A00000});
  f.Use(0).is_code = 1;
  std::string comment(300, 'c');
  char text[64] = "MOV     R0,R0";
  EmbleLine(0, text, comment.c_str());
  std::string line = f.Take();
  EXPECT_EQ(line.size(), 159u + 1u);
  EXPECT_EQ(line.back(), '\n');
  // A text already wider than its column is not cut.
  std::string wide = "LDMFD   R13!,{R0-R12,R14}^ ; wider than the column";
  std::vector<char> buffer(wide.begin(), wide.end());
  // The added zeros also end the string, since the vector was filled without its terminator.
  buffer.resize(wide.size() + 40, 0);
  EmbleLine(0, buffer.data(), "c");
  EXPECT_EQ(f.Take(), "00000000 : ...\xe1 : E1A00000 : " + wide + " ; c\n");
}

TEST(ScrivletDissLine, MarkupLayout) {
  ListingFixture f(0x8000, kWords);
  ListingFixture::UseFormat(format_XML);
  f.Use(0x8004).is_data = 1;
  char text[128] = "<OpCode>DCD</OpCode>";
  // The comment is passed already escaped and comes out unchanged. The word's bytes are 41 09 0A
  // 7F from the lowest up, so the last three appear as I, J and ? inside one CtrlChar element.
  EmbleLine(0x8004, text, "c&lt;");
  EXPECT_EQ(f.Take(),
            "<DissLine><Address address=\"00008004\">00008004</Address> : "
            "<Chars>A<CtrlChar>IJ?</CtrlChar></Chars> : <Memory>7F0A0941</Memory> : "
            "<Instruction><OpCode>DCD</OpCode>                          </Instruction> "
            "<Comment>c&lt;</Comment></DissLine>\n");
  ListingFixture::UseFormat(format_HTML);
  EmbleLine(0x8000, nullptr, nullptr);
  EXPECT_EQ(f.Take(),
            "<A NAME=\"00008000\" class=\"a\">00008000</A> : <SPAN class=\"b\">ABCD</SPAN> : "
            "<SPAN class=\"m\">44434241</SPAN> <SPAN class=\"ce\">;? </SPAN>\n");
}

TEST(ScrivletAssLine, TextLayout) {
  ListingFixture f(0x8000, kWords);
  info.asm_form = 1;
  for (uint32_t a = 0x8000; a < 0x8010; a += 4) f.Use(a).is_code = 1;
  // The third word becomes lightly surmised data between code words, which gives the change of
  // kind and the ;~ mark checked below.
  f.Use(0x8008).is_code = 0;
  f.Use(0x8008).is_data = 1;
  f.Use(0x8008).surmised = 1;
  char text[128] = "MOV     R0,R0";
  EmbleLine(0x8000, text, "first");
  EXPECT_EQ(f.Take(), "        MOV     R0,R0                           ; first\n");
  std::strcpy(text, "MOV     R1,R1");
  EmbleLine(0x8004, text, nullptr);
  EXPECT_EQ(f.Take(), "        MOV     R1,R1\n");
  // Code to data: a blank line and the data's label first; no text gives a DCD of the word.
  EmbleLine(0x8008, nullptr, nullptr);
  // The 17 characters of the DCD and 23 spaces put the mark 40 columns after the start of the
  // instruction.
  EXPECT_EQ(f.Take(), "\n|L00008008|\n        DCD     &00000000" + std::string(23, ' ') + ";~\n");
  // Outside the image: a DCD of 0, no blank line, comment level 0.
  EmbleLine(0x9000, nullptr, nullptr);
  EXPECT_EQ(f.Take(), "        DCD     &00000000\n");
  std::string comment(1200, 'c');
  EmbleLine(0x9000, nullptr, comment.c_str());
  // The assembler layout has a longer limit than the 159 above: 999 characters and the newline.
  EXPECT_EQ(f.Take().size(), 999u + 1u);
}

}  // namespace
