// Mnemonic text of every instruction class, in text format and with markup.
#include "scrivlet/instructions.h"

#include <gtest/gtest.h>

#include <string>

#include "scrivlet/data.h"

namespace {

// Compares the text that Mnemonic gives for hand-picked ARM instruction words with the exact
// expected strings. Mnemonic works from globals (register names, markup tags, character escapes,
// option bits, address formatter), so every test first creates a Tables, which puts them in their
// plain-text state. The table tests pass rows to Check, which sets the option bits anew for each
// row; the markup and formatter tests swap the globals after creating Tables and call Mnemonic
// directly.
struct Tables {
  Tables() {
    InitInfo();
    reg = regnames;
    tags = texttags;
    chars = textchars;
    mnemonic_opts = 0;
    Mnem_MakeAddress = MakeAddress;
  }
  // Runs even when a test returns early, and clears the option bits that Check leaves at its last
  // row's value. Mnem_MakeAddress is not restored here: a test that replaces it resets it itself
  // or relies on the next Tables.
  ~Tables() {
    reg = regnames;
    tags = texttags;
    chars = textchars;
    mnemonic_opts = 0;
  }
};

struct Row {
  uint32_t word;
  // Matters to PC-relative operands, where PC reads as the instruction's address plus 8.
  uint32_t address;
  // Bits for mnemonic_opts. In the rows below, 1 prints an immediate as byte and rotation, 2 keeps
  // ADD with PC instead of ADR, 4 drops the precision letter from FIX, and 8 admits MCRR and the
  // forms in the NV condition space, such as PLD and BLX.
  uint32_t opts;
  const char* text;
};

void Check(const Row* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Row& r = rows[i];
    char trace[64];
    std::snprintf(trace, sizeof trace, "word &%08X at &%X opts %u", r.word, r.address, r.opts);
    SCOPED_TRACE(trace);
    mnemonic_opts = r.opts;
    // The std::string makes this compare characters, since r.text is a bare pointer. EXPECT lets
    // the later rows run after a mismatch, and the trace tells which row failed.
    EXPECT_EQ(std::string(Mnemonic(r.word, r.address)), r.text);
  }
}

TEST(ScrivletMnemonic, DataProcessingAndShifts) {
  Tables t;
  // An immediate is a byte rotated right by twice its 4-bit field: &4FF is &FF rotated by 8,
  // giving &FF000000. ADR is an ADD or SUB on PC, so &E28F0008 at &8000 gives &8000 + 8 + 8 =
  // &8010. A shift amount field of zero is special: it means 32 for LSR and ASR, and RRX in place
  // of ROR.
  static const Row rows[] = {
      {0xE1A00000, 0x8000, 0, "MOV     R0,R0"},
      {0xE1A00000, 0, 0, "MOV     R0,R0"},
      {0xE3A004FF, 0, 0, "MOV     R0,#&FF000000"},
      {0xE3A004FF, 0, 1, "MOV     R0,#&FF,8"},
      {0xE3A0000A, 0, 1, "MOV     R0,#&0A"},
      {0xE3A00009, 0, 0, "MOV     R0,#9"},
      {0xE3A0000A, 0, 0, "MOV     R0,#&0A"},
      {0xE3A00C01, 0, 0, "MOV     R0,#&0100"},
      {0xE3A00801, 0, 0, "MOV     R0,#&00010000"},
      {0xE28F0008, 0x8000, 0, "ADR     R0,&00008010"},
      {0xE24F0008, 0x8000, 0, "ADR     R0,&00008000"},
      {0x028F0008, 0x8000, 0, "ADREQ   R0,&00008010"},
      {0xE28F0008, 0x8000, 2, "ADD     R0,PC,#8"},
      {0xE0910002, 0, 0, "ADDS    R0,R1,R2"},
      {0xE2510001, 0, 0, "SUBS    R0,R1,#1"},
      {0x10410002, 0, 0, "SUBNE   R0,R1,R2"},
      {0x01500001, 0, 0, "CMPEQ   R0,R1"},
      {0xE3500000, 0, 0, "CMP     R0,#0"},
      {0xE33FF000, 0, 0, "TEQP    PC,#0"},
      {0xE1E00001, 0, 0, "MVN     R0,R1"},
      {0xE1B0F00E, 0, 0, "MOVS    PC,R14"},
      // every shift form
      {0xE1A00101, 0, 0, "MOV     R0,R1,LSL #2"},
      {0xE1A00121, 0, 0, "MOV     R0,R1,LSR #2"},
      {0xE1A00021, 0, 0, "MOV     R0,R1,LSR #32"},
      {0xE1A00141, 0, 0, "MOV     R0,R1,ASR #2"},
      {0xE1A00041, 0, 0, "MOV     R0,R1,ASR #32"},
      {0xE1A00161, 0, 0, "MOV     R0,R1,ROR #2"},
      {0xE1A00061, 0, 0, "MOV     R0,R1,RRX"},
      {0xE1A00211, 0, 0, "MOV     R0,R1,LSL R2"},
      {0xE1A00231, 0, 0, "MOV     R0,R1,LSR R2"},
      {0xE1A00251, 0, 0, "MOV     R0,R1,ASR R2"},
      {0xE1A00271, 0, 0, "MOV     R0,R1,ROR R2"},
  };
  Check(rows, std::size(rows));
}

TEST(ScrivletMnemonic, PsrMiscellaneousAndDsp) {
  Tables t;
  // BKPT joins two fields: in &E1212374 bits 8 to 19 give &123 and the low four bits 4, hence
  // &1234. In SMLALTB bit 5 picks the top half of the first operand and a clear bit 6 the bottom
  // half of the second. A stray field makes a word undefined: &E1600281 is SMULBB, but &E1603281
  // has 3 in bits 12 to 15 and prints as data.
  static const Row rows[] = {
      {0xE10F0000, 0, 0, "MRS     R0,CPSR"},
      {0xE14F0000, 0, 0, "MRS     R0,SPSR"},
      {0x110F0000, 0, 0, "MRSNE   R0,CPSR"},
      {0xE328F20F, 0, 0, "MSR     CPSR_f,#&F0000000"},
      {0xE16FF000, 0, 0, "MSR     SPSR_cxsf,R0"},
      {0xE121F000, 0, 0, "MSR     CPSR_c,R0"},
      {0xE12FFF1E, 0, 0, "BX      R14"},
      {0x012FFF1E, 0, 0, "BXEQ    R14"},
      {0xE12FFF3E, 0, 0, "BLX     R14"},
      {0xE16F0F11, 0, 0, "CLZ     R0,R1"},
      {0xE1200070, 0, 0, "BKPT    &0000"},
      {0xE1212374, 0, 0, "BKPT    &1234"},
      {0xE1010052, 0, 0, "QADD    R0,R2,R1"},
      {0xE1210052, 0, 0, "QSUB    R0,R2,R1"},
      {0xE1410052, 0, 0, "QDADD   R0,R2,R1"},
      {0xE1610052, 0, 0, "QDSUB   R0,R2,R1"},
      {0xE1003281, 0, 0, "SMLABB  R0,R1,R2,R3"},
      {0x110032E1, 0, 0, "SMLATTNE R0,R1,R2,R3"},
      {0xE12002A1, 0, 0, "SMULWB  R0,R1,R2"},
      {0xE12032C1, 0, 0, "SMLAWT  R0,R1,R2,R3"},
      {0xE1403281, 0, 0, "SMLALBB R3,R0,R1,R2"},
      {0x114032A1, 0, 0, "SMLALTBNE R3,R0,R1,R2"},
      {0xE1600281, 0, 0, "SMULBB  R0,R1,R2"},
      // undefined in the miscellaneous space
      {0xE1603281, 0, 0, "DCD     &E1603281"},
      {0xE12032A1, 0, 0, "DCD     &E12032A1"},
      {0xE1000010, 0, 0, "DCD     &E1000010"},
      {0xE1000000, 0, 0, "DCD     &E1000000"},
  };
  Check(rows, std::size(rows));
}

TEST(ScrivletMnemonic, MultipliesAndSwap) {
  Tables t;
  // Multiplies hold their destination in bits 16 to 19: &E0203291 has R0 there, R3 in bits 12 to
  // 15, R2 in 8 to 11 and R1 in 0 to 3. The long forms print the low result register first. The
  // last two words match no multiply or swap here, so they come out as data.
  static const Row rows[] = {
      {0xE0000291, 0, 0, "MUL     R0,R1,R2"},
      {0xE0100291, 0, 0, "MULS    R0,R1,R2"},
      {0x10000291, 0, 0, "MULNE   R0,R1,R2"},
      {0xE0203291, 0, 0, "MLA     R0,R1,R2,R3"},
      {0xE0810392, 0, 0, "UMULL   R0,R1,R2,R3"},
      {0x10810392, 0, 0, "UMULLNE  R0,R1,R2,R3"},
      {0xE0F10392, 0, 0, "SMLALS  R0,R1,R2,R3"},
      {0xE1020091, 0, 0, "SWP     R0,R1,[R2]"},
      {0xE1420091, 0, 0, "SWPB    R0,R1,[R2]"},
      {0x01420091, 0, 0, "SWPEQB  R0,R1,[R2]"},
      {0xE0400291, 0, 0, "DCD     &E0400291"},
      {0xE1120091, 0, 0, "DCD     &E1120091"},
  };
  Check(rows, std::size(rows));
}

TEST(ScrivletMnemonic, Transfers) {
  Tables t;
  // Halfword forms split their 8-bit offset: &E1D101BA holds 1 in bits 8 to 11 and &A in bits 0 to
  // 3, hence &1A. Block transfers show stack names when the base is R13, and these depend on
  // direction: FD is decrement before for STM but increment after for LDM. Two neighbouring
  // registers are joined by a comma, three or more by a dash.
  static const Row rows[] = {
      {0xE5D10000, 0, 0, "LDRB    R0,[R1,#0]"},
      {0x15D10000, 0, 0, "LDRNEB  R0,[R1,#0]"},
      {0xE51F0004, 0x8000, 0, "LDR     R0,&00008004"},
      {0xE59F0004, 0x8000, 0, "LDR     R0,&0000800C"},
      {0xE5910004, 0, 0, "LDR     R0,[R1,#4]"},
      {0xE5B10010, 0, 0, "LDR     R0,[R1,#&010]!"},
      {0xE4910004, 0, 0, "LDR     R0,[R1],#4"},
      {0xE5110004, 0, 0, "LDR     R0,[R1,#-4]"},
      {0xE5810000, 0, 0, "STR     R0,[R1,#0]"},
      {0x05810000, 0, 0, "STREQ   R0,[R1,#0]"},
      {0xE7910102, 0, 0, "LDR     R0,[R1,R2,LSL #2]"},
      {0xE7B10002, 0, 0, "LDR     R0,[R1,R2]!"},
      {0xE6110002, 0, 0, "LDR     R0,[R1],-R2"},
      {0xE4F10001, 0, 0, "LDRBT   R0,[R1],#1"},
      {0xE4B10001, 0, 0, "LDRT    R0,[R1],#1"},
      {0xE7F000F0, 0, 0, "DCD     &E7F000F0"},
      {0xF5D0F000, 0, 8, "PLD     [R0,#0]"},
      {0xF5D0F000, 0, 0, "LDRNVB  PC,[R0,#0]"},
      // halfword, signed and doubleword
      {0xE1D100B2, 0, 0, "LDRH    R0,[R1,#2]"},
      {0xE1D100D1, 0, 0, "LDRSB   R0,[R1,#1]"},
      {0xE1D100F2, 0, 0, "LDRSH   R0,[R1,#2]"},
      {0x11D100B2, 0, 0, "LDRNEH  R0,[R1,#2]"},
      {0xE1C100B2, 0, 0, "STRH    R0,[R1,#2]"},
      {0xE1D101BA, 0, 0, "LDRH    R0,[R1,#&1A]"},
      {0xE19100B2, 0, 0, "LDRH    R0,[R1,R2]"},
      {0xE01100B2, 0, 0, "LDRH    R0,[R1],-R2"},
      {0xE1DF00B4, 0x8000, 0, "LDRH    R0,&0000800C"},
      {0xE1C100D0, 0, 0, "LDRD    R0,[R1,#0]"},
      {0xE1C100F0, 0, 0, "STRD    R0,[R1,#0]"},
      {0xE19101B2, 0, 0, "DCD     &E19101B2"},
      // block transfers
      {0xE92D400F, 0, 0, "STMFD   R13!,{R0-R3,R14}"},
      {0xE8900006, 0, 0, "LDMIA   R0,{R1,R2}"},
      {0xE8BD8001, 0, 0, "LDMFD   R13!,{R0,PC}"},
      {0xE8D0000F, 0, 0, "LDMIA   R0,{R0-R3}^"},
      {0xE9100007, 0, 0, "LDMDB   R0,{R0-R2}"},
      {0x18900003, 0, 0, "LDMNEIA R0,{R0,R1}"},
      {0xE9ED0003, 0, 0, "STMFA   R13!,{R0,R1}^"},
      {0xE8AD0003, 0, 0, "STMEA   R13!,{R0,R1}"},
      {0xE99D0003, 0, 0, "LDMED   R13,{R0,R1}"},
      {0xE81D0003, 0, 0, "LDMFA   R13,{R0,R1}"},
  };
  Check(rows, std::size(rows));
}

TEST(ScrivletMnemonic, BranchesAndSwis) {
  Tables t;
  // The 24-bit offset is signed and counts words from the address plus 8: &1BFFFFFC at &8010 is
  // &8018 - 16 = &8008. In BLX bit 24 adds a halfword, so &FB000000 lands on &800A. Bit 17 of a
  // SWI number gives the X prefix: &020011 is XOS_Exit.
  static const Row rows[] = {
      {0x0A000000, 0x8000, 0, "BEQ     &00008008"},
      {0xEA000000, 0x8000, 0, "B       &00008008"},
      {0xEAFFFFFE, 0x8000, 0, "B       &00008000"},
      {0xEB000000, 0x8000, 0, "BL      &00008008"},
      {0x1BFFFFFC, 0x8010, 0, "BLNE    &00008008"},
      {0xFA000000, 0x8000, 0, "BNV     &00008008"},
      {0xFA000000, 0x8000, 8, "BLX     &00008008"},
      {0xFB000000, 0x8000, 8, "BLX     &0000800A"},
      {0xEF000000, 0, 0, "SWI     OS_WriteC"},
      {0x1F000011, 0, 0, "SWINE   OS_Exit"},
      {0xEF020011, 0, 0, "SWI     XOS_Exit"},
      {0xEF0400C0, 0, 0, "SWI     Wimp_Initialise"},
      {0xEF012345, 0, 0, "SWI     &012345"},
  };
  Check(rows, std::size(rows));
}

TEST(ScrivletMnemonic, CoprocessorAndFpa) {
  Tables t;
  // Coprocessor offsets count words: the field 1 in &EDD18101 prints as #4. In FPA operations bit
  // 3 of the last operand field selects a constant, so &E is 0.5 and &F is 10. &EED00100 is on the
  // FPA coprocessor but has no FPA operation, so it takes the general CDP form. A second opcode of
  // zero is left out.
  static const Row rows[] = {
      {0xEE000100, 0, 0, "ADFS    F0,F0,F0"},
      {0xEE100180, 0, 0, "MUFD    F0,F0,F0"},
      {0xEE1001E0, 0, 0, "MUFDZ   F0,F0,F0"},
      {0x1E1001E0, 0, 0, "MUFNEDZ F0,F0,F0"},
      {0xEE008100, 0, 0, "MVFS    F0,F0"},
      {0xEE00810E, 0, 0, "MVFS    F0,#0.5"},
      {0xEE00810F, 0, 0, "MVFS    F0,#10"},
      {0xEE482103, 0, 0, "DVFE    F2,F0,F3"},
      {0xEED00100, 0, 0, "CDP     CP1,13,C0,C0,C0"},
      {0xEE101190, 0, 0, "FIXD    R1,F0"},
      {0xEE101190, 0, 4, "FIX     R1,F0"},
      {0xEE101170, 0, 4, "FIXZ    R1,F0"},
      {0xEE000110, 0, 0, "FLTS    F0,R0"},
      {0xEE200110, 0, 0, "WFS     R0"},
      {0xEE90F118, 0, 0, "CMF     F0,#0"},
      {0xEED0F11E, 0, 0, "CMFE    F0,#0.5"},
      {0x0EB0F111, 0, 0, "CNFEQ   F0,F1"},
      {0xED9F0100, 0x8000, 0, "LDFS    F0,&00008008"},
      {0xEDD18101, 0, 0, "LDFP    F0,[R1,#4]"},
      {0xED2D4203, 0, 0, "SFM     F4,4,[R13,#-&00C]!"},
      {0xECBD4203, 0, 0, "LFM     F4,4,[R13],#&00C"},
      {0xEE070F9A, 0, 0, "MCR     CP15,0,R0,C7,C10,4"},
      {0xEE100F10, 0, 0, "MRC     CP15,0,R0,C0,C0"},
      {0xFE100F10, 0, 8, "MRC2    CP15,0,R0,C0,C0"},
      {0xEE000000, 0, 0, "CDP     CP0,0,C0,C0,C0"},
      {0xFE000000, 0, 8, "CDP2    CP0,0,C0,C0,C0"},
      {0x1E000020, 0, 0, "CDPNE   CP0,0,C0,C0,C0,1"},
      {0x1E100F30, 0, 8, "MRCNE   CP15,0,R0,C0,C0,1"},
      {0xED910500, 0, 0, "LDC     CP5,C0,[R1,#0]"},
      {0xEDD10500, 0, 0, "LDCL    CP5,C0,[R1,#0]"},
      {0x1D910500, 0, 0, "LDCNE   CP5,C0,[R1,#0]"},
      {0xECB10501, 0, 0, "LDCT    CP5,C0,[R1],#4"},
      {0xFD810500, 0, 8, "STC2    CP5,C0,[R1,#0]"},
      {0xEC410F01, 0, 8, "MCRR    CP15,0,R0,R1,C1"},
  };
  Check(rows, std::size(rows));
}

TEST(ScrivletMnemonic, ApcsRegisterNames) {
  Tables t;
  // Has to follow the creation of Tables, whose constructor selects regnames.
  reg = apcs_regnames;
  static const Row rows[] = {
      {0xE1A00000, 0, 0, "MOV     a1,a1"},
      {0xE92D400F, 0, 0, "STMFD   sp!,{a1-a4,lr}"},
  };
  Check(rows, std::size(rows));
}

TEST(ScrivletMnemonic, MarkupWrapsEachElementAndEscapes) {
  Tables t;
  tags = xmltags;
  chars = xmlchars;
  // Padding counts only the visible text: MOV and NE take five columns, so three spaces follow to
  // reach column eight. Commas and # stay outside the elements.
  EXPECT_EQ(std::string(Mnemonic(0x13A004FF, 0)),
            "<OpCode>MOV</OpCode><Condition>NE</Condition> " "  "
            "<Register>R0</Register>,#<Number>&amp;FF000000</Number>");
  EXPECT_EQ(std::string(Mnemonic(0xE8BD8001, 0)),
            "<OpCode>LDM</OpCode><Modifier>FD</Modifier>   <Register>R13</Register>"
            "<Modifier>!</Modifier>,<RegisterList>{<Register>R0</Register>,"
            "<Register>PC</Register>}</RegisterList>");
  EXPECT_EQ(std::string(Mnemonic(0xE7F000F0, 0)),
            "<Directive>DCD</Directive>     <Number>&amp;E7F000F0</Number>");
  EXPECT_EQ(std::string(Mnemonic(0xE1A00101, 0)),
            "<OpCode>MOV</OpCode>     <Register>R0</Register>,<Register>R1</Register>,"
            "<Shift>LSL</Shift> #<Number>2</Number>");
}

TEST(ScrivletMnemonic, AddressesGoThroughTheFormatter) {
  Tables t;
  // The static string outlives the call, so the returned pointer stays good until the next call
  // rewrites it.
  Mnem_MakeAddress = [](uint32_t a) -> const char* {
    static std::string s;
    s = "<" + std::to_string(a) + ">";
    return s.c_str();
  };
  EXPECT_EQ(std::string(Mnemonic(0xEA000000, 0x8000)), "B       <32776>");
  EXPECT_EQ(std::string(Mnemonic(0xE51F0004, 0x8000)), "LDR     R0,<32772>");
  Mnem_MakeAddress = MakeAddress;
  // The last argument is the sign of the offset: 1 adds, 0 subtracts. &8000 + 8 - 12 is &7FFC, and
  // &FFFFFFFC + 8 wraps around 32 bits to 4.
  EXPECT_EQ(PCrel(0x8000, 4, 1), 0x800Cu);
  EXPECT_EQ(PCrel(0x8000, 12, 0), 0x7FFCu);
  EXPECT_EQ(PCrel(0xFFFFFFFC, 0, 1), 4u);
}

}  // namespace
