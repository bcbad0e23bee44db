// The data-recognition rules of passes 1 to 3 and the marking primitives, on small data
// images laid out word by word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrivlet/analyse.h"
#include "tests/scrivlet/TraceFixture.h"

namespace {

// Builds small images word by word, runs FindData for a given pass or calls one marking primitive,
// and checks the records of the words involved. Bytes collects the contents, and DataImage loads
// them at BASE, sets the pass and releases them when it goes out of scope. The image lives in
// global state, so only one can be in use at a time. Most images begin with a filler word, so the
// words under test start at offset 4. Marks and references that a rule depends on are set up
// before FindData is called.
constexpr uint32_t BASE = 0x8000;
constexpr uint32_t NOP = 0xE1A00000;       // MOV R0, R0: decodes as valid
constexpr uint32_t UNDEF = 0xE7F000F0;     // the undefined space: never valid

// Image contents, word by word or as text.
struct Bytes {
  // Bytes are added lowest first, so W(0x00010203) appends 03 02 01 00.
  Bytes& W(uint32_t w) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(w >> (8 * i));
    return *this;
  }
  // A string literal passed here ends at its first zero byte, so terminators and padding are added
  // with Z.
  Bytes& T(const std::string& text) {
    s += text;
    return *this;
  }
  Bytes& Z(size_t n) {
    s.append(n, '\0');
    return *this;
  }
  std::string s;
};

struct DataImage {
  explicit DataImage(const Bytes& b, uint32_t pass) {
    tracefix::LoadBytes(b.s, BASE);
    info.pass = pass;
  }
  // Releasing in the destructor frees the image even when a failed ASSERT leaves the test early,
  // and before a loop builds its next image.
  ~DataImage() { tracefix::Release(); }
  MemUse& M(uint32_t offset) const { return *UseOf(BASE + offset); }
};

// ---------------------------------------------------------------------------------------
// Pass 1

TEST(ScrivletFindData, Pass1PaddingRunsAreByteArrays) {
  struct Row {
    const char* text;
    std::string bytes;
    uint32_t length;
  } rows[] = {
      {"sixteen spaces", std::string(16, ' '), 16},
      {"sixteen zero digits", std::string(16, '0'), 16},
      {"the APCS register names", "a1a2a3a4v1v2v3v4v5v6slfpipsplrpc", 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    DataImage img(Bytes().W(UNDEF).T(row.bytes).W(UNDEF), 1);
    FindData(1);
    for (uint32_t o = 4; o < 4 + row.length; o += 4) {
      SCOPED_TRACE(o);
      EXPECT_EQ(img.M(o).datatype, data_Byte);
      EXPECT_TRUE(img.M(o).array);
      // The field has one bit for each byte of the word, with bit 0 for the lowest address; 0xF
      // means all four belong to the item. The surmised field checked next must hold the number of
      // the pass that made the guess.
      EXPECT_EQ(img.M(o).bytes, 0xF);
      EXPECT_EQ(img.M(o).surmised, 1);
    }
  }
}

TEST(ScrivletFindData, Pass1TheTypeLetterStringIsAString) {
  DataImage img(Bytes().W(UNDEF).T("a:c:cc:f:h:i:ii:l:o:p:s:y").Z(3).W(UNDEF), 1);
  FindData(1);
  for (uint32_t o = 4; o < 4 + 28; o += 4) {
    SCOPED_TRACE(o);
    EXPECT_EQ(img.M(o).datatype, data_String);
  }
  // The text is 25 characters long, so its last word holds "y", the terminator and two padding
  // bytes. Only the first two count, which gives binary 0011.
  EXPECT_EQ(img.M(4 + 24).bytes, 0x3);  // "y" and the terminator
}

TEST(ScrivletFindData, Pass1EmptyWordsAreWords) {
  DataImage img(Bytes().W(UNDEF).W(0).W(0xFFFFFFFF).W(NOP), 1);
  FindData(1);
  EXPECT_EQ(img.M(4).is_data, 1);
  EXPECT_EQ(img.M(4).datatype, data_Word);
  EXPECT_EQ(img.M(8).datatype, data_Word);
  EXPECT_FALSE(img.M(12).is_data);
}

TEST(ScrivletFindData, Pass1InlineStringAfterWriteS) {
  // The SWI is at 4 and the twelve characters fill 8 to 19. The terminator is therefore alone in
  // the word at 20, and code resumes at 24.
  DataImage img(Bytes().W(UNDEF).W(0xEF000001).T("Hello, world").Z(4).W(NOP), 1);
  FindData(1);
  EXPECT_FALSE(img.M(4).is_data);  // the SWI stays unclassified
  for (uint32_t o = 8; o < 8 + 16; o += 4) {
    SCOPED_TRACE(o);
    EXPECT_EQ(img.M(o).datatype, data_InlineString);
  }
  EXPECT_EQ(img.M(20).bytes, 0x1);  // the terminator only
  EXPECT_FALSE(img.M(24).is_data);
}

TEST(ScrivletFindData, AReferencedWordThatStartsAStringIsMarkedInAnyPass) {
  DataImage img(Bytes().W(UNDEF).T("Abcdef").Z(2).W(NOP), 1);
  // The reference is set before the pass, as it is what the rule starts from. The string's second
  // word holds "ef" and the terminator, hence the mask 0x7 below.
  SetRef(BASE + 4);
  FindData(1);
  EXPECT_EQ(img.M(4).datatype, data_String);
  EXPECT_EQ(img.M(8).datatype, data_String);
  EXPECT_EQ(img.M(8).bytes, 0x7);
}

// ---------------------------------------------------------------------------------------
// Pass 2

TEST(ScrivletFindData, Pass2AnAddressAfterAnAddress) {
  DataImage img(Bytes().W(UNDEF).W(BASE + 12).W(BASE + 4).W(NOP), 2);
  // The word at 4 is already known to be an address. The word at 8 holds BASE + 4, which lies in
  // the image, so it must become an address too and count as a reference to the word at 4.
  MarkData(BASE + 4, 4, data_Address, 0, false, false, false);
  FindData(2);
  EXPECT_EQ(img.M(8).datatype, data_Address);
  EXPECT_EQ(UseOf(BASE + 4)->referenced, 1);
}

TEST(ScrivletFindData, Pass2StringsFollowingEachOther) {
  // Each text is padded to 8 bytes, so the strings occupy 4 to 11 and 12 to 19, and the
  // instruction at 20 must stay untouched.
  DataImage img(Bytes().W(UNDEF).T("Hello").Z(3).T("World!").Z(2).W(NOP), 2);
  FindData(2);
  EXPECT_EQ(img.M(4).datatype, data_String);
  EXPECT_EQ(img.M(8).datatype, data_String);
  EXPECT_EQ(img.M(12).datatype, data_String);
  EXPECT_EQ(img.M(16).datatype, data_String);
  EXPECT_FALSE(img.M(20).is_data);
}

TEST(ScrivletFindData, Pass2LeftOverWordsBecomeWordsUnlessTheyDecode) {
  struct Row {
    const char* text;
    uint32_t word;
    bool neighbours_data;
    bool referenced;
    bool marked;
  } rows[] = {
      {"no instruction", UNDEF, false, false, true},
      {"a valid instruction", NOP, false, false, false},
      {"a valid instruction between data", NOP, true, false, true},
      {"a referenced small value", 0x10, false, true, true},
      {"an unreferenced small value that decodes", 0x10, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The word under test is at 8, between valid instructions. The rows vary its value, whether
    // both neighbours are data and whether it is referenced. The value 0x10 decodes as an
    // instruction, so there the reference alone decides.
    DataImage img(Bytes().W(NOP).W(NOP).W(row.word).W(NOP).W(NOP), 2);
    if (row.neighbours_data) {
      MarkData(BASE + 4, 4, data_Word, 0, false, false, false);
      MarkData(BASE + 12, 4, data_Word, 0, false, false, false);
    }
    if (row.referenced) SetRef(BASE + 8);
    FindData(2);
    EXPECT_EQ(img.M(8).is_data, row.marked ? 1 : 0);
    if (row.marked) {
      EXPECT_EQ(img.M(8).datatype, data_Word);
      EXPECT_EQ(img.M(8).surmised, 2);
    }
  }
}

TEST(ScrivletFindData, Pass2AZeroWordClosesARunBackToItsReferencedStart) {
  // The words at 8 and 12 are valid instructions and would be left alone by themselves. The zero
  // at 16 makes the search go back to the referenced word at 8, and 8, 12 and 16 all become data.
  DataImage img(Bytes().W(UNDEF).W(NOP).W(NOP).W(NOP).W(0).W(NOP), 2);
  MarkData(BASE + 4, 4, data_Word, 0, false, false, false);  // a classified word before
  SetRef(BASE + 8);
  FindData(2);
  EXPECT_EQ(img.M(8).datatype, data_Word);
  EXPECT_EQ(img.M(12).datatype, data_Word);
  EXPECT_EQ(img.M(16).datatype, data_Word);
  EXPECT_FALSE(img.M(20).is_data);
}

TEST(ScrivletFindData, Pass2AClosingWordGivesUpAtAnUnreferencedClassifiedWord) {
  // The same search starts from the zero at 12 but meets no referenced word before the classified
  // one at 4. It must then leave the word at 8 as it was.
  DataImage img(Bytes().W(UNDEF).W(NOP).W(NOP).W(0).W(NOP), 2);
  MarkData(BASE + 4, 4, data_Word, 0, false, false, false);
  FindData(2);
  EXPECT_FALSE(img.M(8).is_data);
}

// ---------------------------------------------------------------------------------------
// Pass 3

TEST(ScrivletFindData, Pass3LastResortRules) {
  struct Row {
    const char* text;
    uint32_t word;
    bool rw_area;
    uint32_t datatype;  // 0: stays unclassified
  } rows[] = {
      {"a word in the read/write area", NOP, true, data_Word},
      {"an address into the image", BASE + 8, false, data_Address},
      {"a small value", 0x40, false, data_Word},
      {"anything else", NOP, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    DataImage img(Bytes().W(NOP).W(row.word).W(NOP).W(NOP), 3);
    // The flag is set by hand, because no file header describes a read/write area here. The first
    // and last rows use the same word, so the flag alone makes the difference.
    img.M(4).rw_area = row.rw_area;
    FindData(3);
    EXPECT_EQ(img.M(4).is_data, row.datatype != 0 ? 1 : 0);
    EXPECT_EQ(img.M(4).datatype, row.datatype);
  }
}

TEST(ScrivletFindData, Pass3AnErrorBlock) {
  DataImage img(Bytes().W(UNDEF).W(0x00010203).T("Not found").Z(3).W(NOP), 3);
  MarkData(BASE, 4, data_Word, 0, false, false, false);
  // The string must already be marked, and the word before it referenced, for the rule to join
  // them. The text and its padding cover 8 to 19, so the block reaches the word at 16.
  MarkString(BASE + 8, 0, 0, false, false);
  SetRef(BASE + 4);
  FindData(3);
  EXPECT_EQ(img.M(4).construct, constr_ErrorBlock);
  EXPECT_TRUE(img.M(4).first);
  EXPECT_TRUE(img.M(4).loaded);
  EXPECT_EQ(img.M(4).datatype, data_Word);
  EXPECT_EQ(img.M(8).construct, constr_ErrorBlock);
  EXPECT_EQ(img.M(16).construct, constr_ErrorBlock);
}

TEST(ScrivletFindData, Pass3ArraysGrowOverTheWordsAfterThem) {
  struct Row {
    const char* text;
    uint32_t element;
    uint32_t datatype;
    bool joins;
  } rows[] = {
      {"a word array", 0x11111111, data_Word, true},
      {"an address array and a word that is no address", BASE, data_Address, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    DataImage img(Bytes().W(UNDEF).W(row.element).W(row.element).W(NOP).W(NOP), 3);
    // The array is marked under pass 0 and FindData then runs as pass 3. A 3 in the surmised field
    // thus shows that a word was added by the growth and not by the setup.
    info.pass = 0;
    MarkData(BASE + 4, 8, data_Word, constr_JumpTable, true, false, false);
    // MarkData was asked for data_Word in both rows, but a jump table element whose value lies in
    // the image, such as BASE, is stored as an address. The instruction word after it is no image
    // address, so it cannot join that array.
    ASSERT_EQ(img.M(8).datatype, row.datatype);
    info.pass = 3;
    FindData(3);
    EXPECT_EQ(img.M(12).is_data && img.M(12).array, row.joins);
    if (row.joins) {
      EXPECT_EQ(img.M(12).construct, constr_JumpTable);
      EXPECT_EQ(img.M(12).datatype, row.datatype);
      EXPECT_EQ(img.M(12).surmised, 3);
      EXPECT_TRUE(img.M(16).array);  // and on, word by word
    }
  }
}

TEST(ScrivletFindData, Pass3EndsWithConditionalWordsBeforeData) {
  // The top four bits of an ARM instruction are its condition. The word at 4 has condition 1, the
  // one at 8 has 14, which means unconditional.
  DataImage img(Bytes().W(UNDEF).W(0x12345678).W(0xE2345678).W(0).W(NOP), 3);
  MarkData(BASE + 12, 4, data_Word, 0, false, false, false);
  FindData(3);
  EXPECT_FALSE(img.M(8).is_data);            // condition AL: might be code
  EXPECT_EQ(img.M(4).is_data, 0);            // followed by an unclassified word
  img.M(8).is_data = 1;                      // once the word after is data ...
  FindData(3);
  EXPECT_EQ(img.M(4).datatype, data_Word);   // ... the conditional word joins it
}

// ---------------------------------------------------------------------------------------
// Marking primitives

TEST(ScrivletMarking, DataNeverOverwritesCode) {
  DataImage img(Bytes().W(NOP).W(NOP), 0);
  img.M(0).is_code = 1;
  MarkData(BASE, 8, data_Word, 0, false, true, false);
  EXPECT_TRUE(img.M(0).is_code);
  EXPECT_FALSE(img.M(0).is_data);
  // The word that is code keeps its classification, but the fact that it is loaded is still
  // recorded. The conflict counts as one warning, and the second word is marked normally.
  EXPECT_TRUE(img.M(0).loaded);
  EXPECT_TRUE(img.M(4).is_data);
  EXPECT_EQ(info.warnings, 1u);
}

TEST(ScrivletMarking, AHigherConstructKeepsItsWords) {
  DataImage img(Bytes().W(NOP).W(NOP), 0);
  // The 0x100 added to the construct asks for the start mark. It shows up in the first field and
  // is not stored in the construct itself.
  MarkData(BASE, 4, data_Word, constr_ErrorBlock | 0x100, false, false, false);
  MarkData(BASE, 8, data_Address, constr_StaticData, false, false, false);
  EXPECT_EQ(img.M(0).construct, constr_ErrorBlock);
  EXPECT_EQ(img.M(0).datatype, data_Word);
  EXPECT_TRUE(img.M(0).first);
  EXPECT_EQ(img.M(4).datatype, data_Address);
}

TEST(ScrivletMarking, LengthsAreClippedAtTheLimit) {
  DataImage img(Bytes().W(NOP).W(NOP), 0);
  // A length of 0xFFFFF0 is accepted and cut at the image end, whereas 0x1000001 below is rejected
  // as a whole. A start outside the image is rejected too, even though the range would reach into
  // it.
  MarkData(BASE + 4, 0xFFFFF0, data_Byte, 0, true, false, false);
  EXPECT_EQ(img.M(4).datatype, data_Byte);
  EXPECT_EQ(img.M(8).datatype, data_Byte);  // the zero word after the file
  MarkData(BASE - 4, 8, data_Word, 0, false, false, false);   // starts outside: ignored
  MarkData(BASE, 0x1000001, data_Word, 0, false, false, false);  // too long: ignored
  EXPECT_FALSE(img.M(0).is_data);
}

TEST(ScrivletMarking, StringsStopAtTheLimitAndAtCode) {
  // The byte belonging to the escape would lie beyond the limit. The string must therefore end
  // with the escape itself, after 4 bytes.
  DataImage img(Bytes().T("abc").T("\x1b"), 0);  // an escape in the last byte of the image
  info.limit = BASE + 4;
  EXPECT_EQ(MarkString(BASE, 0, 0, false, false), 4u);
  // The first image is released by hand because a second one is loaded in the same scope. The
  // destructors release again at the end, so Release must accept being called with nothing loaded.
  tracefix::Release();
  DataImage img2(Bytes().T("abcdefg").Z(1), 0);
  img2.M(4).is_code = 1;
  // The string starts at the second byte and stops before the code word at 4, so it has three
  // bytes. They are bits 1 to 3 of the mask, 0xE.
  EXPECT_EQ(MarkString(BASE + 1, 0, 0, false, false), 3u);
  EXPECT_EQ(img2.M(0).bytes, 0xE);
}

TEST(ScrivletMarking, BasicStringsEndAtALoneCarriageReturn) {
  DataImage img(Bytes().T("Line\rmore").Z(3), 0);
  // The carriage return counts as part of the string: four letters and the CR make 5. The CR alone
  // falls in the second word, so only its lowest byte is used.
  EXPECT_EQ(MarkString(BASE, 0, 0, false, false), 5u);
  EXPECT_EQ(img.M(0).datatype, data_BasicString);
  EXPECT_EQ(img.M(4).bytes, 0x1);
}

TEST(ScrivletMarking, IsStringRules) {
  struct Row {
    const char* text;
    std::string bytes;
    uint32_t length;
  } rows[] = {
      {"three characters", std::string("abc") + '\0', 4},
      {"two characters", std::string("ab") + '\0', 3},
      {"two characters, one high", std::string("a\xa0") + '\0', 0},
      {"one character", std::string("a") + '\0', 0},
      {"two high bytes in a row", std::string("ab\xa0\xa1") + '\0', 0},
      {"a control character", std::string("ab\x01") + '\0', 0},
      {"ended by a lone CR", "abc\rdef", 4},
      {"a CR after LF goes on", std::string("ab\n\rc") + '\0', 6},
      {"no terminator before the limit", "abcdefg", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    tracefix::LoadBytes(row.bytes, BASE);
    // The limit is set to the exact byte count, so that a zero after the contents cannot serve as
    // a terminator. Lengths returned include the terminator, and 0 means there is no string.
    info.limit = BASE + static_cast<uint32_t>(row.bytes.size());
    EXPECT_EQ(IsString(BASE), row.length);
    tracefix::Release();
  }
}

TEST(ScrivletMarking, IsStringRemembersARejectedScanExactly) {
  // A rejected scan is remembered for the starts it covers: asked in any order, the answers
  // are those of a fresh scan from each start.
  const std::string rows[] = {
      std::string("ab\xa0\xa1" "cd") + '\0',  // rejected by two high bytes in a row
      "abc\x01" "defgh",                       // by a control character
      "ab\rcd\x01" "ef\r\x01",               // a CR too early to end a string, then one
      "abcdefghijkl",                          // by the limit
      std::string("a\xa0") + '\0' + "bcd" + '\0',
      std::string("x\n\rabc\rd\x02") + '\0' + "\xa0\xa0zz",
      "a\rbc\rdefghij\xa0\xa1",                 // CRs that only a lower start accepts
      "\xa0" "a\xa0" "bcdefgh\x7f",
      "Ab\r\xa0\xa1",
  };
  for (const std::string& bytes : rows) {
    SCOPED_TRACE(bytes);
    tracefix::LoadBytes(bytes, BASE);
    info.limit = BASE + static_cast<uint32_t>(bytes.size());
    std::vector<uint32_t> fresh;
    for (uint32_t a = BASE; a < info.limit; ++a) {
      // Dropping the remembered scans before each question makes this list independent of the
      // memory that the second half of the test relies on.
      ForgetStringScans();
      fresh.push_back(IsString(a));
    }
    // Upwards, downwards, and every start after every other one.
    std::vector<uint32_t> order;
    for (uint32_t a = BASE; a < info.limit; ++a) order.push_back(a);
    // The comparison is made before the decrement, so the loop runs from the last byte down to
    // BASE itself. For 5 bytes the three loops give 5 + 5 + 50 = 60 questions.
    for (uint32_t a = info.limit; a-- > BASE;) order.push_back(a);
    for (uint32_t a = BASE; a < info.limit; ++a)
      for (uint32_t b = BASE; b < info.limit; ++b) order.insert(order.end(), {a, b});
    // The memory is cleared once here and then kept for the whole sequence, so an answer wrongly
    // remembered for another start would show up.
    ForgetStringScans();
    for (uint32_t a : order) {
      SCOPED_TRACE(a - BASE);
      EXPECT_EQ(IsString(a), fresh[a - BASE]);
    }
    tracefix::Release();
  }
}

TEST(ScrivletMarking, ErrorBlocksAndDebugStrings) {
  DataImage img(Bytes().W(0x123).T("Oops").Z(4).T("\x05hello").Z(2), 0);
  // The error number takes 4 bytes, and "Oops" with its terminator takes 5, rounded up to 8.
  // Together they make 12, where the debug string begins.
  EXPECT_EQ(MarkErrorBlock(BASE), 12u);
  EXPECT_EQ(img.M(0).construct, constr_ErrorBlock);
  EXPECT_EQ(img.M(4).datatype, data_String);
  EXPECT_EQ(MarkDebugString(BASE + 12), 8u);
  EXPECT_EQ(img.M(12).construct, constr_DebugData);
  // The length byte is not part of the text, so its bit is clear. It and the five letters make 6
  // bytes, rounded up to 8.
  EXPECT_EQ(img.M(12).bytes, 0xE);
  // The address lies outside the image. The result is still 4 and not 0, so a caller that adds it
  // keeps moving forward.
  EXPECT_EQ(MarkDebugString(0x100), 4u);
}

TEST(ScrivletMarking, FunctionsKeepAHigherRole) {
  DataImage img(Bytes().W(NOP).W(NOP), 0);
  img.M(0).is_code = 1;
  img.M(0).codeinfo = 13;
  // The new role 5 is lower than 13 and must not replace it, but the entry and function marks are
  // set all the same.
  MarkFunction(BASE, 5, true);
  EXPECT_EQ(img.M(0).codeinfo, 13);
  EXPECT_TRUE(img.M(0).entry);
  EXPECT_TRUE(img.M(0).function);
  MarkFunction(BASE + 4, 5, false);
  EXPECT_EQ(img.M(4).codeinfo, 5);
  // Of the two functions marked, only the second is pending for tracing, since the first was
  // already code.
  EXPECT_EQ(info.state_top, 1);
  // Here the new role, 388, is higher than the stored 5 and therefore replaces it.
  MarkLabel(BASE + 4, 388);
  EXPECT_TRUE(img.M(4).label);
  EXPECT_EQ(img.M(4).codeinfo, 388);
}

}  // namespace
