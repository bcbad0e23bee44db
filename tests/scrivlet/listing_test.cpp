// The listing line writers over hand-made analysis records: value and role comments, data
// and string lines, pointer comments, labels, the symbol list and the walker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scrivlet/assemble.h"
#include "scrivlet/data.h"
#include "scrivlet/decode.h"
#include "scrivlet/dissemble.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleFile.h"
#include "scrivlet/embleStruct.h"
#include "scrivlet/instructions.h"
#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/ListingFixture.h"

namespace {

// A fixture with the listing globals as the driver sets them.
struct Listing : ListingFixture {
  Listing(uint32_t base, const std::vector<uint32_t>& words) : ListingFixture(base, words) {
    reg = regnames;
    Mnem_MakeAddress = AddressLink;
    mnemonic_opts = 0;
  }
  ~Listing() {
    FreeStacks();
    mnemonic_opts = 0;
  }
  void Data(uint32_t address, uint32_t datatype, uint32_t bytes = 0xF) {
    MemUse& m = Use(address);
    m.is_data = 1;
    m.datatype = datatype;
    m.bytes = bytes;
  }
  void Code(uint32_t address) { Use(address).is_code = 1; }
};

// Words holding the bytes of a text, zero-padded to a whole word.
std::vector<uint32_t> Words(const std::string& bytes) {
  std::vector<uint32_t> words((bytes.size() + 3) / 4, 0);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// An instruction field padded to the disassembly column.
std::string Col(const std::string& text) {
  return text + std::string(text.size() < 29 ? 29 - text.size() : 0, ' ');
}

std::string Value(int32_t value, int immediate) {
  std::string out;
  CommentValue(out, value, immediate);
  return out;
}

TEST(ScrivletComments, ValueComments) {
  Listing f(0x8000, {0});
  struct Row {
    int32_t value;
    int immediate;
    uint32_t asm_form;
    const char* text;
  };
  const Row rows[] = {
      {65, 1, 0, "=\"A\" (65) "},
      {65, 1, 1, "=\"A\" (65) "},
      {0x100000, 1, 0, "=1<<20 "},
      {0x1FC00000, 1, 0, "=&7F<<22 "},
      {0x3FC, 1, 0, "=1020 "},
      {0x100000, 1, 1, "=&100000 "},
      {0x1FC00000, 1, 1, "=&1FC00000 "},
      {0x3FC, 1, 1, "=&3FC "},
      {5, 1, 0, ""},
      {5, 1, 1, ""},
      {127, 1, 0, "=127 "},
      {-20, 0, 0, "=-20 "},
      {-20, 0, 1, "=-20 "},
      {-4096, 0, 0, "=&FFFFF<<12 "},
      {10000, 0, 0, ""},
      {-300, 1, 1, "=&FFFFFED4 "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.value) + " imm " + std::to_string(r.immediate) + " asm " +
                 std::to_string(r.asm_form));
    info.asm_form = r.asm_form;
    EXPECT_EQ(Value(r.value, r.immediate), r.text);
  }
  ListingFixture::UseFormat(format_HTML);
  info.asm_form = 0;
  EXPECT_EQ(Value(0x100000, 1), "=1&lt;&lt;20 ");
  EXPECT_EQ(Value(60, 1), "=\"&lt;\" (60) ");
}

TEST(ScrivletComments, RolesFlagsAndPerformance) {
  Listing f(0x8000, {0xE1A00000, 0x0A000000, 0xE1A00000, 0xE8BD0001});
  for (uint32_t a = 0x8000; a < 0x8010; a += 4) f.Code(a);
  MemUse& m = f.Use(0x8000);
  m.entry = 1;
  m.function = 1;
  m.referenced = 1;
  m.loaded = 1;
  m.ends = 1;
  EmbleCode(0x8000, &m, nullptr);
  EXPECT_EQ(f.Take(), "00008000 : ...\xE1 : E1A00000 : " + Col("MOV     R0,R0") +
                          " ; Entry Point, Ends, (Referenced), (Read as data)\n");
  MemUse& n = f.Use(0x8004);
  n.end_function = 1;
  n.label = 1;
  n.stored = 1;
  n.preserves_flags = 1;
  n.alters_flags = 1;
  n.surmised = 2;
  EmbleCode(0x8004, &n, nullptr);
  EXPECT_EQ(f.Take(), "00008004 : .... : 0A000000 : " + Col("BEQ     &0000800C") +
                          " ;~~ CAUTION: Self Modifying. Label, Function exit if EQ, (preserves "
                          "or alters flags)\n");
  // Latencies show only with a target processor.
  MemUse& l = f.Use(0x8008);
  l.latency = 2;
  l.stall_reg = 3;
  EmbleCode(0x8008, &l, nullptr);
  EXPECT_EQ(f.Take(), "00008008 : ...\xE1 : E1A00000 : MOV     R0,R0\n");
  info.target = target_StrongARM;
  EmbleCode(0x8008, &l, nullptr);
  EXPECT_EQ(f.Take(), "00008008 : ...\xE1 : E1A00000 : " + Col("MOV     R0,R0") +
                          " ; PERF: 2 cycle latency on R3.\n");
  // In the assembler form a word not marked as code carries its value first.
  info.asm_form = 1;
  info.target = target_None;
  MemUse& u = f.Use(0x800C);
  u.is_code = 0;
  EmbleCode(0x800C, &u, nullptr);
  EXPECT_EQ(f.Take(), "\n|L0000800C|\n        LDMFD   R13!,{R0}" + std::string(22, ' ') +
                          " ;? DCD &E8BD0001\n");
}

TEST(ScrivletData, WordHalfByteAndFloatLines) {
  Listing f(0x8000, {0x12345678, 0x3FF00000, 0x00000000, 0x3FF00000, 0x41424344, 0x0000FFFF});
  f.Data(0x8000, data_HalfWord);
  f.Use(0x8000).loaded = 1;
  EXPECT_EQ(EmbleData(0x8000, &f.Use(0x8000)), 4);
  EXPECT_EQ(f.Take(), "00008000 : xV4. : 12345678 : " + Col("DCW     &5678,&1234") +
                          " ; Half word r/-\n");
  f.Data(0x8008, data_Double);
  f.Data(0x800C, data_Double);
  f.Use(0x8008).stored = 1;
  f.Use(0x8008).referenced = 1;
  EXPECT_EQ(EmbleData(0x8008, &f.Use(0x8008)), 8);
  EXPECT_EQ(f.Take(), "00008008 : .... : 00000000 : " + Col("DCFD    1") +
                          " ; Double -/w (referenced)\n"
                          "0000800C : ..\xF0? : 3FF00000 :\n");
  f.Data(0x8010, data_Byte);
  f.Use(0x8010).array = 1;
  EXPECT_EQ(EmbleData(0x8010, &f.Use(0x8010)), 4);
  EXPECT_EQ(f.Take(), "00008010 : DCBA : 41424344 : " + Col("DCB     &44,&43,&42,&41") +
                          " ; Byte accessed array -/-\n");
  f.Data(0x8004, data_Float);
  EXPECT_EQ(EmbleData(0x8004, &f.Use(0x8004)), 4);
  EXPECT_EQ(f.Take(),
            "00008004 : ..\xF0? : 3FF00000 : " + Col("DCFS    1.875") + " ; Float -/-\n");
  f.Data(0x8014, data_Word);
  EXPECT_EQ(EmbleData(0x8014, &f.Use(0x8014)), 4);
  EXPECT_EQ(f.Take(),
            "00008014 : \xFF\xFF.. : 0000FFFF : " + Col("DCD     &0000FFFF") + " ; Word -/-\n");
}

TEST(ScrivletStrings, TerminatorsEscapesAndDollars) {
  // "abc" 0 | BASIC "ab" 13 | 1 "A" 0 | "$$" 0 ... | lone 0
  std::string bytes = std::string("abc\0", 4) + "ab\r\x01" + std::string("A\0$$", 4) +
                      std::string("\0\0\0\0", 4);
  Listing f(0x8000, Words(bytes));
  f.Data(0x8000, data_String);
  f.Data(0x8004, data_BasicString, 0x7);
  f.Data(0x8008, data_String);
  f.Data(0x800C, data_String);
  EXPECT_EQ(EmbleData(0x8000, &f.Use(0x8000)), 4);
  EXPECT_EQ(f.Take(),
            "00008000 : abc. : 00636261 : " + Col("DCB     \"abc\",0") + " ; String -/-\n");
  EXPECT_EQ(EmbleData(0x8004, &f.Use(0x8004)), 4);
  EXPECT_EQ(f.Take(), "00008004 : ab.. : 010D6261 : " + Col("DCB     \"ab\",&0D,1") +
                          " ; BASIC string -/-\n");
  // The byte 1 at 0x8007 belongs to no string; the string at 0x8008 starts with "A".
  f.Data(0x8004, data_String, 0x8);
  EXPECT_EQ(DissString(0x8004, 0, nullptr), 8);
  EXPECT_EQ(f.Take(),
            "00008004 : ab.. : 010D6261 : DCB     97,98,13,\"\\x01\",\"A\",0,\"$$\"\n"
            "00008008 : A.$$ : 24240041 :\n");
  info.asm_form = 1;
  std::string text;
  EXPECT_EQ(MakeString(text, 0x800A, 8), 3u);
  EXPECT_EQ(text, "\"$$$$\",0");
  info.asm_form = 0;
  text.clear();
  EXPECT_EQ(MakeString(text, 0x800A, 8), 3u);
  EXPECT_EQ(text, "\"$$\",0");
  text.clear();
  EXPECT_EQ(MakeString(text, 0x800C, 8), 1u);
  EXPECT_EQ(text, "0");
  ListingFixture::UseFormat(format_XML);
  text.clear();
  MakeString(text, 0x8000, 8);
  EXPECT_EQ(text, "<String>\"abc\"</String>,<Number>0</Number>");
}

TEST(ScrivletStrings, LongStringsSplitAt64Characters) {
  std::string bytes(100, 'x');
  bytes += std::string(4, '\0');
  Listing f(0x8000, Words(bytes));
  for (uint32_t a = 0x8000; a < 0x8000 + 100; a += 4) f.Data(a, data_String);
  f.Data(0x8064, data_String, 0x1);
  EXPECT_EQ(DissString(0x8000, 0, "c"), 104);
  std::string out = f.Take();
  EXPECT_NE(out.find("DCB     \"" + std::string(64, 'x') + "\" ; c\n"), std::string::npos) << out;
  EXPECT_NE(out.find("00008040 : xxxx : 78787878 : DCB     \"" + std::string(36, 'x') +
                     "\",0,0,0,0\n"),
            std::string::npos)
      << out;
  // 26 lines: two with instructions and a bare line for every further word.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 26);
  info.asm_form = 1;
  EXPECT_EQ(AssString(0x8000, 0, "c"), 104);
  out = f.Take();
  EXPECT_NE(out.find("        DCB     \"" + std::string(64, 'x') + "\" ; c\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("        DCB     \"" + std::string(36, 'x') + "\",0,0,0,0\n"),
            std::string::npos)
      << out;
}

TEST(ScrivletPointers, ChainsEndsAndCodeTargets) {
  // 0x8000 -> 0x8004 (address) -> 0x8008 (string "hi")
  Listing f(0x8000, {0x8004, 0x8008, 0x6968, 0xE1A00000});
  f.Data(0x8000, data_Address);
  f.Data(0x8004, data_Address);
  f.Data(0x8008, data_String);
  f.Code(0x800C);
  std::string c;
  PtrComment(c, 0x8000, 0x8004, 0);
  EXPECT_EQ(c, "-> Address -> String: \"hi\",0 ");
  c.clear();
  PtrComment(c, 0x8000, 0x8010, 0);
  EXPECT_EQ(c, "-> &00008010 End of file ");
  c.clear();
  PtrComment(c, 0x8000, 0x8014, 0);
  EXPECT_EQ(c, "-> &00008014 CAUTION: outside file ");
  // A branch to code with no name, role or construct: no comment at all.
  c = "x";
  PtrComment(c, 0x800C, 0x800C, 1);
  EXPECT_EQ(c, "x");
  c.clear();
  PtrComment(c, 0x8000, 0x800C, 0);
  EXPECT_EQ(c, "-> Code @ &0000800C ");
  f.Use(0x800C).function = 1;
  f.Use(0x800C).codeinfo = 7;
  f.Use(0x800C).alters_flags = 1;
  c.clear();
  PtrComment(c, 0x8000, 0x800C, 1);
  EXPECT_EQ(c, "-> Func: Initialisation code (alters flags) ");
  c = std::string(65, 'c');
  PtrComment(c, 0x8000, 0x800C, 1);
  EXPECT_EQ(c, std::string(65, 'c') + "...");
  // The data line of the first pointer: its comment, then the chain.
  EmbleData(0x8000, &f.Use(0x8000));
  EXPECT_EQ(f.Take(), "00008000 : .... : 00008004 : " + Col("DCD     &00008004") +
                          " ; Address -/- -> Address -> String: \"hi\",0\n");
  ListingFixture::UseFormat(format_HTML);
  c.clear();
  PtrComment(c, 0x8000, 0x8008, 0);
  EXPECT_EQ(c, "<A HREF=\"#00008008\">-&gt;</A> String: <SPAN class=\"s\">\"hi\""
               "</SPAN>,<SPAN class=\"u\">0</SPAN> ");
}

TEST(ScrivletLabels, TextsNearestAndKinds) {
  Listing f(0x8000, {0, 0, 0, 0, 0, 0, 0, 0});
  f.Data(0x8010, data_Word);
  f.Use(0x8010).construct = constr_SpriteArea;
  f.Code(0x8018);
  f.Use(0x8018).codeinfo = 6;  // "Start code"
  f.Use(0x801C).construct = constr_SharedCLib;
  f.Use(0x801C).codeinfo = code_KernelFirst;
  EXPECT_EQ(LabelText(0x8000, 1), "|L00008000|");
  EXPECT_EQ(LabelText(0x8010, 1), "|L00008010.Sprite_Area|");
  EXPECT_EQ(LabelText(0x8018, 1), "|L00008018.Start_code|");
  EXPECT_EQ(LabelText(0x801C, 1), "|_kernel_init|");
  EXPECT_EQ(LabelText(0x9000, 1), "&00009000");
  f.Use(0x8010).datatype = data_HalfWord;
  EXPECT_EQ(LabelText(0x8010, 1), "|L00008010.Sprite_Area.Half_word|");
  // With the label list ready, addresses past a label name it with an offset.
  PushAddr(0x8000);
  PushAddr(0x8018);
  info.labels_ready = 1;
  EXPECT_EQ(NearestLabel(0x7000), 0x8000u);
  EXPECT_EQ(NearestLabel(0x8014), 0x8000u);
  EXPECT_EQ(NearestLabel(0x801C), 0x8018u);
  EXPECT_EQ(LabelText(0x801C - 4 + 4, 0), "|_kernel_init|");
  f.Use(0x801C).construct = 0;
  EXPECT_EQ(LabelText(0x801C, 0), "|L00008018.Start_code|+&04");
  EXPECT_EQ(LabelText(0x8004, 1), "|L00008004|");
  // Label kinds.
  EXPECT_EQ(IsLabel(&f.Use(0x8018)), 1);  // code after unmarked words
  f.Use(0x8018).function = 1;
  EXPECT_EQ(IsLabel(&f.Use(0x8018)), 2);
  f.Code(0x8014);
  EXPECT_EQ(IsLabel(&f.Use(0x8014)), 1);
  f.Code(0x8008);
  f.Code(0x800C);
  EXPECT_EQ(IsLabel(&f.Use(0x800C)), 0);
  f.Use(0x800C).loaded = 1;
  EXPECT_EQ(IsLabel(&f.Use(0x800C)), 1);
}

TEST(ScrivletSymbols, EmbeddedNamesAndTheSymbolList) {
  // "main" padded to 8 bytes, then the marker word 0xFF000008.
  std::string bytes = std::string("main\0\0\0\0", 8);
  Listing f(0x8000, Words(bytes + std::string(8, '\0')));
  info.words[2] = 0xFF000008;
  f.Data(0x8008, data_SymbolWord);
  f.Code(0x800C);
  f.Use(0x800C).function = 1;
  EXPECT_STREQ(GetSymbol(0x8008, 0), "main");
  EXPECT_EQ(LabelText(0x800C, 1), "|L0000800C.main|");
  std::string c;
  PtrComment(c, 0x8000, 0x800C, 1);
  EXPECT_EQ(c, "-> Func: main ");
  ListSymbols();
  EXPECT_EQ(f.Take(),
            "00008008 : main" + std::string(49, ' ') + " ; main\n\n\n\n");
  EmbleData(0x8008, &f.Use(0x8008));
  EXPECT_EQ(f.Take(), "00008008 : ...\xFF : FF000008 : " + Col("DCD     &FF000008") +
                          " ; Symbol Word -/- Func: main\n");
  // A marker whose length reaches below the image start has no name.
  info.words[2] = 0xFF000040;
  EXPECT_EQ(GetSymbol(0x8008, 0), nullptr);
  EXPECT_STREQ(GetSymbol(0x8008, 1), "");
  f.Use(0x8008).is_data = 0;
  ListSymbols();
  EXPECT_EQ(f.Take(), "\n\n\n");
}

TEST(ScrivletWalker, ScaleFactorsBranchTablesAndTheEnd) {
  std::vector<uint32_t> words(20, 0xEA000000);
  Listing f(0x8000, words);
  for (uint32_t i = 0; i < 4; ++i) f.Use(0x8000 + 4 * i).construct = constr_ScaleFactors;
  for (uint32_t i = 0; i < 12; ++i) {
    f.Use(0x8010 + 4 * i).construct = constr_BranchTable;
    f.Code(0x8010 + 4 * i);
  }
  f.Use(0x804C).construct = constr_EndOfFile;
  Emble();
  std::string out = f.Take();
  EXPECT_NE(out.find("00008000 : ...\xEA : EA000000 : " + Col("DCD     &EA000000") +
                     " ;? Scale Factor: X multiplier\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Scale Factor: Y divisor\n00008010"), std::string::npos) << out;
  EXPECT_NE(out.find("; Branch Table Offset 0"), std::string::npos) << out;
  EXPECT_NE(out.find("; Branch Table Offset 9"), std::string::npos) << out;
  EXPECT_NE(out.find("; Branch Table Offset &A"), std::string::npos) << out;
  EXPECT_NE(out.find("; Branch Table Offset &B"), std::string::npos) << out;
  EXPECT_EQ(out.find("Branch Table Offset 10"), std::string::npos) << out;
  EXPECT_EQ(out.find("\n0000804C"), std::string::npos) << out;  // the end mark: no line
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 19);
}

TEST(ScrivletWalker, EmptyImageListings) {
  Listing f(0x8000, {});
  info.out_type = 0xFFF;
  info.in_name = "empty";
  Dissemble();
  EXPECT_EQ(f.Take(), "\n\n\n");
  info.file_type = FILETYPE_MODULE;
  Assemble();
  EXPECT_EQ(f.Take(),
            "\n; Generated by Scrivlet 0.62 (16-Oct-2007)\n; From empty\n"
            "; Assemble with ObjAsm -ABSolute and link with Link -bin\n"
            "; Set file type of output file to &FFA\n\n\n"
            "        ORG      &8000\n\n        ENTRY\n\n\n        END\n\n");
  EXPECT_EQ(info.addr_top, -1);
  EXPECT_EQ(info.labels_ready, 0u);
}

}  // namespace

namespace {

TEST(ScrivletDeclarations, SwisInOrderOfFirstUseOnce) {
  Listing f(0x8000, {0xEF000141, 0xEF000011, 0xEF012345, 0xEF000011, 0xEF000142, 0xEF020141,
                     0xEF0400C0, 0xEF000011});
  for (uint32_t a = 0x8000; a < 0x8020; a += 4) f.Code(a);
  f.Use(0x801C).is_code = 0;
  f.Use(0x801C).is_data = 1;  // data words are not declarations
  info.words[7] = 0xEF000002;
  DeclareSWIs();
  EXPECT_EQ(f.Take(), "OS_Exit" + std::string(33, ' ') + " EQU &000011\n" +
                          "Wimp_Initialise" + std::string(25, ' ') + " EQU &0400C0\n" +
                          "OS_WriteI" + std::string(31, ' ') + " EQU &000100\n" +
                          "XOS_WriteI" + std::string(30, ' ') + " EQU &020100\n");
  EXPECT_EQ(info.addr_top, -1);
  EXPECT_EQ(std::string(Mnemonic(0xEF012345, 0x8008)), "SWI     &012345");
}

TEST(ScrivletDeclarations, TwoMillionDifferentSwisAreDeclaredInLinearTime) {
  // Every word a SWI of its own number (unnamed ones, from &100000 up), then OS_Exit twice:
  // searching the declared numbers one by one would take most of an hour.
  const uint32_t count = 2u << 20;
  std::vector<uint32_t> words(count);
  for (uint32_t i = 0; i < count; ++i) words[i] = 0xEF000000 | (0x100000 + i);
  words[count - 1] = 0xEF000011;
  words[count - 2] = 0xEF000011;
  Listing f(0x8000, words);
  DeclareSWIs();
  EXPECT_EQ(f.Take(), "OS_Exit" + std::string(33, ' ') + " EQU &000011\n");
  EXPECT_EQ(info.addr_top, -1);
}

TEST(ScrivletComments, CautionsFromTheDecoder) {
  // An undefined word, a load into PC from an odd address, an STM with write-back and its
  // base in the list, a 26-bit TEQP, an ADR with a following ADD, and the same under another
  // condition.
  Listing f(0x8000, {0xE7F000F0, 0xE59FF000, 0x00008001, 0xE8A00003, 0xE33FF000, 0xE28F0000,
                     0xE2800A01, 0xE28F0000, 0x12800A01, 0, 0});
  for (uint32_t a = 0x8000; a < 0x8024; a += 4) f.Code(a);
  f.Data(0x8008, data_Word);
  f.Use(0x8000).stored = 1;
  f.Use(0x8000).function = 1;
  EmbleCode(0x8000, &f.Use(0x8000), nullptr);
  EXPECT_EQ(f.Take(), "00008000 : \xF0.\xF0\xE7 : E7F000F0 : " + Col("DCD     &E7F000F0") +
                          " ; CAUTION: Invalid Instruction, Self Modifying. Function entry\n");
  EmbleCode(0x8010, &f.Use(0x8010), nullptr);
  std::string teqp = f.Take();
  EXPECT_NE(teqp.find("TEQP    PC,#0"), std::string::npos) << teqp;
  EXPECT_NE(teqp.find("CAUTION: not 32bit safe (uses PSR)."), std::string::npos) << teqp;
  EmbleCode(0x800C, &f.Use(0x800C), nullptr);
  std::string stm = f.Take();
  EXPECT_NE(stm.find("CAUTION: Unpredictable - base register in list and write back."),
            std::string::npos)
      << stm;
  // The assembler form folds the ADR and ADD into one reference; another condition does not.
  info.asm_form = 1;
  mnemonic_opts = 5;
  PushAddr(0x8000);
  PushAddr(0x8014);
  PushAddr(0x9000);
  info.labels_ready = 1;
  EmbleCode(0x8014, &f.Use(0x8014), nullptr);
  std::string adr = f.Take();
  EXPECT_NE(adr.find("ADR     R0,&0000901C-&1000"), std::string::npos) << adr;
  EmbleCode(0x801C, &f.Use(0x801C), nullptr);
  adr = f.Take();
  EXPECT_NE(adr.find("ADR     R0,|L00008014|+&10 "), std::string::npos) << adr;
}

TEST(ScrivletComments, AdrFoldingFollowsABoundedChain) {
  // SUB PC, PC, #4 is an ADR of the next word, and each one continues the chain of every
  // ADR before it: folding stops after MAX_ADR_CHAIN words, as the decoder's look-back does,
  // so that listing a run of them costs linear time.
  const std::string bytes = fixtures::Assembled("pc_adr_run.bin");
  const uint32_t count = static_cast<uint32_t>(bytes.size() / 4);
  ASSERT_EQ(count, MAX_ADR_CHAIN + 40);
  std::vector<uint32_t> words(count);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  Listing f(0x8000, words);
  for (uint32_t i = 0; i < count; ++i) f.Code(0x8000 + 4 * i);
  info.asm_form = 1;
  EmbleCode(0x8000, &f.Use(0x8000), nullptr);
  std::string first = f.Take();
  const uint32_t folded = 0x8000 + 4 * (MAX_ADR_CHAIN + 1);
  char expected[64];
  std::snprintf(expected, sizeof expected, "ADR     PC,|L%08X|-&%X\n", folded, folded - 0x8004);
  EXPECT_NE(first.find(expected), std::string::npos) << first;
  // Near the end the chain runs to the last word, whose target is the end of the image.
  const uint32_t last = 0x8000 + 4 * (count - 1);
  EmbleCode(last - 8, &f.Use(last - 8), nullptr);
  std::string near_end = f.Take();
  std::snprintf(expected, sizeof expected, "ADR     PC,&%08X-&8\n", last + 4);
  EXPECT_NE(near_end.find(expected), std::string::npos) << near_end;
}

}  // namespace

namespace {

void PutText(uint32_t address, const std::string& text) {
  std::memcpy(info.code + (address - info.base), text.c_str(), text.size() + 1);
}

TEST(ScrivletSymbols, AofSymbolsAndRelocations) {
  // OBJ_HEAD at 0x1000 (a chunk header would stand before it), the area at 0x1040.
  std::vector<uint32_t> w(40, 0);
  Listing f(0x1000, w);
  // OBJ_HEAD: one area of 8 bytes with one relocation, two symbols.
  info.words[2] = 1;
  info.words[3] = 2;
  info.words[6] = 0x10;  // area name offset
  info.words[8] = 8;     // area size
  info.words[9] = 1;     // relocations
  // The area at 0x1040, its relocation at 0x1048: word 4 refers to symbol 1.
  info.words[0x48 / 4] = 4;
  info.words[0x4C / 4] = (1u << 27) | 1;
  // OBJ_SYMT at 0x1050: a defined local and a defined global symbol.
  const uint32_t symt[8] = {4, 1, 0, 0x10, 8, 3, 4, 0x10};
  std::memcpy(info.code + 0x50, symt, sizeof symt);
  PutText(0x1074, "loc");
  PutText(0x1078, "glob");
  info.obj_head = 0x1000;
  info.obj_area = 0x1040;
  info.obj_symt = 0x1050;
  info.obj_strt = 0x1070;
  EXPECT_EQ(FindSymbol(0x1040, code_AOFFunction, 0), nullptr);  // not global
  EXPECT_STREQ(FindSymbol(0x1044, code_AOFFunction, 1), "glob");
  EXPECT_STREQ(FindReloc(0x1044), "glob");
  EXPECT_EQ(FindReloc(0x1040), nullptr);
  // Counts far beyond the image end the walks at the image end.
  info.words[2] = 0xFFFFFFFF;
  info.words[3] = 0xFFFFFFFF;
  info.words[9] = 0x7FFFFFFF;
  EXPECT_EQ(FindSymbol(0x1048, code_AOFFunction, 0), nullptr);
  EXPECT_EQ(FindReloc(0x1048), nullptr);
}

TEST(ScrivletSymbols, ElfGlobalFunctionsOnly) {
  std::vector<uint32_t> w(40, 0);
  Listing f(0x8000, w);
  // Symbol entries from 0x8010: null, a global object, a local function, a hidden global
  // function and a global function.
  struct Sym {
    uint32_t name, value, size;
    uint8_t info, other;
    uint16_t shndx;
  };
  const Sym syms[5] = {{0, 0, 0, 0, 0, 0},
                       {1, 0x8000, 4, 0x11, 0, 1},
                       {5, 0x8004, 4, 0x02, 0, 1},
                       {9, 0x8008, 4, 0x12, 2, 1},
                       {13, 0x800C, 4, 0x12, 0, 1}};
  std::memcpy(info.code + 0x10, syms, sizeof syms);
  const char strings[] = "\0obj\0loc\0hid\0fun";
  std::memcpy(info.code + 0x70, strings, sizeof strings);
  info.elf_type = 2;
  info.elf_symtab = 0x8010;
  info.elf_symtab_size = sizeof syms;
  info.elf_strtab = 0x8070;
  for (uint32_t a : {0x8000u, 0x8004u, 0x8008u}) EXPECT_EQ(FindSymbol(a, code_StaticFunction, 0), nullptr);
  EXPECT_STREQ(FindSymbol(0x800C, code_StaticFunction, 0), "fun");
  EXPECT_EQ(FindSymbol(0x800C, code_DynamicFunction, 0), nullptr);
  info.elf_symtab_size = 0xFFFFFFF0;  // a size past the image end
  EXPECT_STREQ(FindSymbol(0x800C, code_StaticFunction, 0), "fun");
  EXPECT_EQ(FindSymbol(0x8010, code_StaticFunction, 0), nullptr);
}

TEST(ScrivletSymbols, AlfListsEveryMember) {
  // Two members, each a chunk file header naming its OBJ_SYMT and OBJ_STRT, then one symbol.
  std::vector<uint32_t> w(64, 0);
  Listing f(0, w);
  info.file_type = FILETYPE_ALF;
  for (uint32_t member : {0x00u, 0x80u}) {
    uint32_t* h = info.words + member / 4;
    h[0] = 0xC3CBC6C5;
    h[1] = 2;  // entries
    h[2] = 2;
    std::memcpy(&h[3], "OBJ_SYMT", 8);
    h[5] = 0x30;
    h[6] = 16;
    std::memcpy(&h[7], "OBJ_STRT", 8);
    h[9] = 0x40;
    h[10] = 16;
    f.Use(member).construct = constr_ChunkFileHeader;
    f.Use(member + 0x30).construct = constr_ObjSymt;
    info.words[(member + 0x30) / 4] = 4;  // name offset
    PutText(member + 0x44, member == 0 ? "first" : "second");
  }
  ListSymbols();
  std::string out = f.Take();
  EXPECT_EQ(out, "00000030 : first" + std::string(48, ' ') + " ; first\n" +
                     "000000B0 : second" + std::string(47, ' ') + " ; second\n\n\n\n");
}

}  // namespace
