// The analysis records, the name tables and the address stack.
#include "scrivlet/data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scrivlet/os.h"

namespace {

// A small image of `words` words at `base`, with its memuse area; released on destruction.
struct ImageFixture {
  // Fills the global info record, so just one fixture may be alive at a time. The words are copied
  // into a heap block that code and words both point to, and memuse gets one zeroed entry per
  // word, so entry i describes the word at base + 4 * i.
  ImageFixture(uint32_t base, std::vector<uint32_t> words) {
    InitInfo();
    info.size = static_cast<uint32_t>(words.size() * 4);
    info.base = base;
    info.limit = base + info.size;
    info.code = static_cast<uint8_t*>(std::calloc(info.size, 1));
    std::memcpy(info.code, words.data(), info.size);
    info.words = reinterpret_cast<uint32_t*>(info.code);
    info.memuse = static_cast<MemUse*>(std::calloc(words.size(), sizeof(MemUse)));
  }
  // The frees come first because they need the pointers still held in info. InitInfo then puts the
  // shared record back to its starting values, so that the next test does not inherit this image.
  ~ImageFixture() {
    std::free(info.code);
    std::free(info.memuse);
    FreeStacks();
    InitInfo();
  }
};

TEST(ScrivletData, InitInfoSetsStartingValues) {
  // Two fields are dirtied first, so that the zeros below show a real reset and not just the state
  // of a fresh global.
  info.verbose = 1;
  info.size = 99;
  InitInfo();
  EXPECT_EQ(info.verbose, 0u);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.trace_code, 0xFFFFFFFFu);
  EXPECT_EQ(info.trace_data, 0xFFFFFFFFu);
  EXPECT_EQ(info.out_type, 0xFFFu);
  EXPECT_EQ(info.addr_top, -1);
  EXPECT_EQ(info.state_top, -1);
  EXPECT_EQ(info.out, nullptr);
}

TEST(ScrivletData, CheckDataPassesOnTheBuiltInTables) {
  CheckData();  // aborts on a missing terminator
  // A table one initialiser short still ends in null: every entry below the bound must
  // be there too.
  struct Row {
    const char* name;
    const char* const* table;
    // Index of the null terminator, which is also the number of real entries. The array behind
    // each table therefore needs bound + 1 elements.
    size_t bound;
  };
  const Row rows[] = {
      {"regnames", regnames, reg__MAX},         {"apcs_regnames", apcs_regnames, reg__MAX},
      {"fpreg", fpreg, fpreg__MAX},             {"op_conds", op_conds, cond__MAX},
      {"op_shift", op_shift, shift__MAX},       {"op_codes", op_codes, dpop__MAX},
      {"op_psr", op_psr, psr__MAX},             {"bdt_modes", bdt_modes, bdt__MAX},
      {"fp_prec", fp_prec, fpprec__MAX},        {"fp_round", fp_round, fpround__MAX},
      {"fp_ops", fp_ops, fpopcode__MAX},        {"fp_rtops", fp_rtops, fprtops__MAX},
      {"architectures", architectures, arch__MAX}, {"debug_codes", debug_codes, debug__MAX},
      {"datatypes", datatypes, data__MAX},      {"constructs", constructs, constr__MAX},
      {"tag_names", tag_names, tag__MAX},       {"codeinfo", codeinfo, code__MAX},
      {"texttags", texttags, tag__MAX},         {"xmltags", xmltags, tag__MAX},
      {"htmltags", htmltags, tag__MAX},         {"textchars", textchars, chars__MAX},
      {"xmlchars", xmlchars, chars__MAX},       {"htmlchars", htmlchars, chars__MAX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // With a bound of 16 and one initialiser missing, the null would already stand at index 15.
    // Index 16 would be null as well, so the terminator check alone would pass and just this loop
    // shows the gap.
    for (size_t i = 0; i < row.bound; ++i) EXPECT_NE(row.table[i], nullptr) << "entry " << i;
    EXPECT_EQ(row.table[row.bound], nullptr);
  }
}

TEST(ScrivletDataDeathTest, CheckTableAbortsNamingTheCondition) {
  static const char* const short_table[] = {"R0", "R1", nullptr};
  // The entry passed in is "R1", not null, so the check must fail. The abort happens in a child
  // process, and the brackets are escaped because the expected message is a regular expression.
  EXPECT_DEATH(CheckTable(short_table[1], "!short_table[1]"), "!short_table\\[1\\]");
}

// Spot checks that tie an index to its text, which the null checks above cannot do: two swapped
// entries would pass those. The comparison is exact, so spelling and trailing spaces are part of
// what is fixed here.
TEST(ScrivletData, NameTableEntries) {
  struct Row {
    const char* table;
    const char* got;
    const char* want;
  };
  const Row rows[] = {
      {"regnames[0]", regnames[0], "R0"},          {"regnames[15]", regnames[15], "PC"},
      {"regnames[17]", regnames[17], "SPSR"},      {"apcs_regnames[10]", apcs_regnames[10], "sl"},
      {"apcs_regnames[13]", apcs_regnames[13], "sp"}, {"fpreg[8]", fpreg[8], "F0"},
      {"op_conds[0]", op_conds[0], "EQ"},          {"op_conds[14]", op_conds[14], ""},
      {"op_conds[15]", op_conds[15], "NV"},        {"op_shift[4]", op_shift[4], "RRX"},
      {"op_codes[13]", op_codes[13], "MOV"},       {"op_psr[0]", op_psr[0], "CPSR"},
      {"op_psr[19]", op_psr[19], "SPSR_cf"},       {"op_psr[31]", op_psr[31], "SPSR_cxsf"},
      {"bdt_modes[10]", bdt_modes[10], "FD"},      {"bdt_modes[13]", bdt_modes[13], "FD"},
      {"fp_prec[4]", fp_prec[4], "EP"},            {"fp_round[0]", fp_round[0], " "},
      {"fp_ops[13]", fp_ops[13], ""},              {"fp_ops[16]", fp_ops[16], "MVF"},
      {"fp_ops[31]", fp_ops[31], "NRM"},           {"fp_rtops[9]", fp_rtops[9], "CMF"},
      {"fp_rtops[15]", fp_rtops[15], "CNFE"},      {"architectures[6]", architectures[6], "ARMv5TE"},
      {"debug_codes[16]", debug_codes[16], "Bitfield"},
      {"datatypes[15]", datatypes[15], "Relocated Address"},
      {"datatypes[22]", datatypes[22], "Linker Relocated Data"},
      {"constructs[1]", constructs[1], ""},        {"constructs[2]", constructs[2], "End Of File "},
      {"constructs[29]", constructs[29], "Regsiter Save Block "},
      {"constructs[77]", constructs[77], "AR Symbol Table "},
      {"codeinfo[16]", codeinfo[16], "Finialise Proc"},
      {"codeinfo[152]", codeinfo[152], "PDumper Handler "},
      {"codeinfo[153]", codeinfo[153], "_kernel_init"},
      {"codeinfo[201]", codeinfo[201], "(Unknown kernel function)"},
      {"codeinfo[202]", codeinfo[202], "TrapHandler"},
      {"codeinfo[386]", codeinfo[386], "_swix"},
      {"codeinfo[387]", codeinfo[387], "(Uknown CLib function)"},
      {"codeinfo[389]", codeinfo[389], "from stacked PC - ARMv4"},
      {"tag_names[tag_DOC1]", tag_names[tag_DOC1], "tag_DOC1"},
      {"tag_names[tag_WARNINGLINE2]", tag_names[tag_WARNINGLINE2], "tag_WARNINGLINE2"},
      {"tag_names[tag_COMMENTE2]", tag_names[tag_COMMENTE2], "tag_COMMENTE2"},
      {"tag_names[68]", tag_names[68], ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.table);
    ASSERT_NE(row.got, nullptr);
    EXPECT_STREQ(row.got, row.want);
  }
}

// The condition masks use the flag positions of the status register: N is bit 31, Z bit 30, C bit
// 29 and V bit 28. GT thus gives 8 + 4 + 1 = &D in the top digit. Condition 14 reads no flag, so
// its mask is 0.
TEST(ScrivletData, NumericTables) {
  EXPECT_EQ(condflags[0], 0x40000000u);   // EQ reads Z
  EXPECT_EQ(condflags[8], 0x60000000u);   // HI reads C and Z
  EXPECT_EQ(condflags[12], 0xD0000000u);  // GT reads N, Z, V
  EXPECT_EQ(condflags[14], 0u);
  EXPECT_EQ(fp_prec_len[4], 16u);
  EXPECT_FLOAT_EQ(fp_consts[6], 0.5f);
  EXPECT_FLOAT_EQ(fp_consts[7], 10.0f);
  EXPECT_EQ(datasizes[7], 8);
  EXPECT_EQ(datasizes[16], 0);
  // The size table ends in -1 and not in 0, because 0 is a real entry, as index 16 shows.
  EXPECT_EQ(datasizes[data__MAX], -1);
}

TEST(ScrivletData, ConstructNamesEndWithOneSpace) {
  for (int i = 2; i < constr__MAX; ++i) {
    SCOPED_TRACE(i);
    std::string name = constructs[i];
    // The size check must stop the test before name[size - 2] is read; on a shorter name that
    // index would wrap. The loop starts at 2 because entry 1 is the empty string.
    ASSERT_GE(name.size(), 2u);
    EXPECT_EQ(name.back(), ' ');
    EXPECT_NE(name[name.size() - 2], ' ');
  }
}

// Tags come in pairs, with the one ending in 1 at an even index and its partner ending in 2 right
// after it. Adding a single tag would break the parity for all that follow.
TEST(ScrivletData, TagNamesMatchTheirIdentifiers) {
  for (int i = 0; i < tag__COUNT; ++i) {
    SCOPED_TRACE(i);
    std::string name = tag_names[i];
    EXPECT_EQ(name.back(), (i % 2 == 0) ? '1' : '2');
    EXPECT_EQ(name.rfind("tag_", 0), 0u);
  }
  // The loop would still pass if names and enumerators were shifted by a whole pair, so two names
  // are also checked through their enumerators.
  EXPECT_STREQ(tag_names[tag_STATSCOLUMNB1], "tag_STATSCOLUMNB1");
  EXPECT_STREQ(tag_names[tag_ADDRLINK2], "tag_ADDRLINK2");
}

TEST(ScrivletData, SwiTableIsAscendingAndTerminated) {
  EXPECT_EQ(swi_names[swi__MAX].name, nullptr);
  for (int i = 1; i < swi__MAX; ++i) {
    SCOPED_TRACE(swi_names[i].name);
    // Equal neighbours are accepted, so a number may appear twice; a lookup by number must not
    // count on a single match.
    EXPECT_LE(swi_names[i - 1].number, swi_names[i].number);
  }
  EXPECT_STREQ(swi_names[0].name, "OS_WriteC");
  EXPECT_STREQ(swi_names[swi__MAX - 1].name, "SharedCLibrary_LibInitModule32");
  EXPECT_EQ(swi_names[swi__MAX - 1].number, 0x80684u);
}

TEST(ScrivletData, IsStringType) {
  for (uint32_t t = 0; t < data__MAX; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(IsStringType(t), t >= 16 && t <= 19);
  }
}

TEST(ScrivletData, AddressStackIsLastInFirstOutAndGrows) {
  InitInfo();
  EXPECT_EQ(PullAddr(), 0xFFFFFFFFu);
  // Multiples of 3 keep the stored value apart from its index. The capacity grows in steps of
  // 16384, so 40000 entries need three steps, 49152 in all, while addr_top is the index of the
  // last entry, 39999.
  for (uint32_t i = 0; i < 40000; ++i) PushAddr(i * 3);
  EXPECT_EQ(info.addr_top, 39999);
  EXPECT_EQ(info.addr_max, 3 * 16384);
  // The test and decrement in one step make the unsigned counter run from 39999 down to 0 without
  // wrapping. ASSERT stops at the first wrong value instead of reporting thousands.
  for (uint32_t i = 40000; i-- > 0;) ASSERT_EQ(PullAddr(), i * 3);
  // An empty stack answers with all ones, so a caller cannot tell that apart from a pushed
  // 0xFFFFFFFF.
  EXPECT_EQ(PullAddr(), 0xFFFFFFFFu);
  FreeStacks();
  FreeStacks();  // twice is harmless
  EXPECT_EQ(info.addr_max, 0);
  EXPECT_EQ(info.addr_top, -1);
  EXPECT_EQ(info.addr_stack, nullptr);
}

TEST(ScrivletData, StatesStackReservesInSteps) {
  InitInfo();
  EXPECT_EQ(ReserveState(), 0);
  EXPECT_EQ(info.state_max, 16384);
  // Moving the top to the last slot stands in for 16383 further calls: the next reservation needs
  // index 16384, just past the first block, and must add a second one.
  info.state_top = 16383;
  EXPECT_EQ(ReserveState(), 16384);
  EXPECT_EQ(info.state_max, 2 * 16384);
  // The slots skipped by the jump were never filled, so the top goes back to -1, the empty value,
  // before the stack is released.
  info.state_top = -1;
  FreeStacks();
  EXPECT_EQ(info.state_stack, nullptr);
  EXPECT_EQ(info.state_top, -1);
}

TEST(ScrivletData, GetAddrReadsOnlyInsideTheImage) {
  // Four words cover 0x8000 up to but not including 0x8010. An address inside a word reads that
  // whole word, so 0x8005 gives the one at 0x8004. The result 0 is ambiguous: 0x800C really holds
  // 0, while 0x8010 lies outside. UseOf tells the two apart, as it returns null for an address
  // outside.
  ImageFixture image(0x8000, {0x11111111, 0x22222222, 0x00009000, 0});
  struct Row {
    uint32_t address;
    uint32_t want;
  };
  const Row rows[] = {
      {0x7FFC, 0}, {0x8000, 0x11111111}, {0x8005, 0x22222222}, {0x8008, 0x9000},
      {0x800C, 0}, {0x8010, 0},  // the limit
      {0xFFFFFFFC, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(GetAddr(row.address), row.want);
  }
  EXPECT_EQ(UseOf(0x8010), nullptr);
  EXPECT_EQ(UseOf(0x7FFC), nullptr);
  EXPECT_EQ(UseOf(0x800C), &info.memuse[3]);
}

TEST(ScrivletData, GetAddrSubtractsTheRelocationOffsetFromRelocatedAddresses) {
  ImageFixture image(0, {0x00009000, 0x00009000});
  info.reloc_offset = 0x1000;
  // Both words hold 0x9000, but just the second is marked as a relocated address. It reads as
  // 0x9000 - 0x1000 = 0x8000, while the first comes back unchanged, so the result depends on the
  // marks made in memuse before the call.
  info.memuse[1].is_data = 1;
  info.memuse[1].datatype = data_RelocAddress;
  EXPECT_EQ(GetAddr(0), 0x9000u);
  EXPECT_EQ(GetAddr(4), 0x8000u);
}

TEST(ScrivletData, CharacterTables) {
  struct Row {
    // An int, because a plain char may be signed and would turn 128 to 255 into negative indices.
    int byte;
    const char* text;
    const char* xml;
    const char* html;
  };
  // The rows sit at the edges of the ranges. In the XML and HTML columns an unprintable byte is
  // shown by the character 64 away: 0 becomes @, 31 becomes _, and 127 becomes ?. In HTML 128 and
  // 159 also turn into @ and _, inside a marked span, while XML passes them through as raw bytes.
  const Row rows[] = {
      {0, ".", "@", "@"},
      {31, ".", "_", "_"},
      {' ', " ", " ", "&nbsp;"},
      {'"', "\"", "\"", "\""},
      {'&', "&", "&amp;", "&amp;"},
      {'\'', "'", "&apos;", "'"},
      {'<', "<", "&lt;", "&lt;"},
      {'>', ">", "&gt;", "&gt;"},
      {'A', "A", "A", "A"},
      {127, ".", "?", "<SPAN class=\"t\">?</SPAN>"},
      {128, ".", "\x80", "<SPAN class=\"t\">@</SPAN>"},
      {159, ".", "\x9f", "<SPAN class=\"t\">_</SPAN>"},
      {160, ".", "\xa0", "&#160;"},
      {161, "\xa1", "\xa1", "&#161;"},
      {255, "\xff", "\xff", "&#255;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.byte);
    EXPECT_STREQ(textchars[row.byte], row.text);
    EXPECT_STREQ(xmlchars[row.byte], row.xml);
    EXPECT_STREQ(htmlchars[row.byte], row.html);
  }
}

TEST(ScrivletData, TagTablesPairTheirTexts) {
  // Several of these texts are printf formats, so the number and order of their conversions is a
  // contract with the code that prints them: tag_ADDRLINK1 takes a string and then an unsigned
  // number.
  EXPECT_STREQ(texttags[tag_DOC1], "; %s analysis of %s\n\n");
  EXPECT_STREQ(texttags[tag_STATSTITLE2], "\n---------------------------------");
  EXPECT_STREQ(texttags[tag_COMMENTC1], ";~~ ");
  EXPECT_STREQ(xmltags[tag_STATSCOLUMNB1], "<StatsColumn column=\"2\">");
  EXPECT_STREQ(xmltags[tag_COMMENTE1], "<Comment unidentified=\"1\">");
  EXPECT_STREQ(xmltags[tag_DOC2], "</%s>");
  EXPECT_STREQ(htmltags[tag_ADDRLINK1], "<A HREF=\"#%s%08X\">");
  EXPECT_STREQ(htmltags[tag_COMMENTB1], "<SPAN class=\"cb\">;~ ");
  EXPECT_STREQ(htmltags[tag_REGLIST1], "");
  EXPECT_NE(std::strstr(htmltags[tag_DOC1], "TD { border-style: inset;  border-width"), nullptr);
  EXPECT_NE(std::strstr(htmltags[tag_DOC1], "SPAN.ce { color: #FF0000; }\n-->\n</style>\n</HEAD>\n"),
            nullptr);
  // The three tables share one index, and each must have an empty text at tag__COUNT, so that slot
  // can be printed without effect. The null that ends the table comes later, at tag__MAX.
  for (const char* const* table : {texttags, xmltags, htmltags}) {
    EXPECT_STREQ(table[tag__COUNT], "");
    EXPECT_EQ(table[tag__MAX], nullptr);
  }
}

}  // namespace
