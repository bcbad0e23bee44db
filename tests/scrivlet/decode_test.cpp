// The instruction decoder: one table of words (with their image context) to every field.
//
// The words are checked against binutils' encodings of the assembler text in each row; the
// handful that binutils refuses to assemble (unpredictable forms) are encoded by hand from
// the architecture's field layout.
#include "scrivlet/decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "scrivlet/instructions.h"

namespace {

// An image that holds `before` and then `word` at `address`, with a zero word after.
struct DecodeImage {
  // The base is worked back from the address, so that the tested word lands exactly there: address
  // 0x30 with two words before it gives base 0x28. The address must be at least four times the
  // number of words before it, or the unsigned base wraps.
  DecodeImage(uint32_t address, const std::vector<uint32_t>& before, uint32_t word,
              bool code32) {
    InitInfo();
    std::vector<uint32_t> words = before;
    words.push_back(word);
    // The zero word keeps the tested word from being the last one, so limit is address + 8 and the
    // word after it can still be read.
    words.push_back(0);
    info.code32 = code32 ? 1 : 0;
    info.size = static_cast<uint32_t>(words.size() * 4);
    info.base = address - static_cast<uint32_t>(before.size() * 4);
    info.limit = info.base + info.size;
    info.code = static_cast<uint8_t*>(std::calloc(info.size, 1));
    std::memcpy(info.code, words.data(), info.size);
    info.words = reinterpret_cast<uint32_t*>(info.code);
    info.memuse = static_cast<MemUse*>(std::calloc(words.size(), sizeof(MemUse)));
  }
  ~DecodeImage() {
    std::free(info.code);
    std::free(info.memuse);
    // The mnemonic options live outside info, so they need their own reset. Without it a row that
    // lists ARMv5 would change how the next row decodes.
    mnemonic_opts = 0;
    InitInfo();
  }
};

// Builds the mask for one caution number, so that a row can name several: C(0) | C(2) | C(9) is
// 0x205.
constexpr uint32_t C(int bit) { return 1u << bit; }
// Register fields run from 0 to 15, and for block transfers rd holds a 16-bit register list, so -1
// cannot clash with a real expected value.
constexpr int X = -1;  // register field not checked

// Operand bits.
constexpr uint8_t PSRPC = operand_PsrWithPC, SHF = operand_Shifted,
                  SREG = operand_ShiftByRegister, IMM = operand_Immediate,
                  OFS = operand_Offset, TGT = operand_Target, BAD = operand_BadTarget;
// Registers in use and flags written.
constexpr uint8_t D = used_Rd, N = used_Rn, M = used_Rm, S = used_Rs;
// All four flags at once, as expected from arithmetic that sets flags, from compares such as CMP
// and CMF, and from an MSR that writes the flag field.
constexpr uint8_t fN = flag_N, fZ = flag_Z, fC = flag_C, fV = flag_V, fALL = 15;

// Rows are filled in by position: first the inputs, then the expected fields. A new member must go
// at the end or be added to each row, since neighbouring members have types that convert to one
// another and a shift could compile unnoticed.
struct Row {
  // Just a label for failure messages. The test never assembles it, so text and word have to be
  // kept in step by hand.
  const char* text;
  uint32_t word;
  // The same word can be judged differently in the two modes. 0xE12FFF1E, BX R14, is valid in
  // 32-bit code but not in 26-bit code, and a branch past the 26-bit space gets the BAD bit in
  // 26-bit code alone.
  bool code32;
  // Copied to mnemonic_opts before decoding. With mnem_ARMv5 the word 0xFA000000 is a BLX of class
  // Misc with condition 14; with 0 it is a plain branch with condition 15 and is marked as 26-bit
  // only.
  uint32_t opts;
  // Matters wherever PC is the base, since PC reads as the address plus 8. LDR R0, [PC, #8] at
  // 0x84 therefore has the target 0x84 + 8 + 8 = 0x94.
  uint32_t address;
  // Words placed directly before the tested one, for the ADR chains. ADR R0 at 0x28 gives 0x28 + 8
  // + 0xF8 = 0x128, an ADD of 0x1000 at 0x2C makes it 0x1128, and a SUB of 4 at 0x30 makes it
  // 0x1124. The chain is not followed when the ADD is conditional, works on another register,
  // follows a MOV of a constant, or stands at address 4; value is then the bare immediate.
  std::vector<uint32_t> before;
  // expected
  uint32_t valid, only26, cautions;
  // The regs bits say which register fields name a register. ADD R0, R1, PC, LSL #2 has 1 in rs,
  // but S is absent because those bits belong to the shift amount. For logical operations that set
  // flags, C is expected just when the operand is shifted, as the two ANDS rows show. In operand,
  // TGT takes the place of IMM or OFS once the address can be worked out.
  uint8_t regs, flags, operand;
  // An opcode has meaning only together with its class: 1 is a load in SDT, MLA in MUL and BL in
  // BRA. Words that no form claims end up as DP with opcode 0, the same pair as a real AND, so
  // valid has to be looked at first. Other invalid words, such as BX in 26-bit code, keep the
  // class and registers found before they were turned down.
  uint32_t iclass, opcode, arch, cond;
  // These are raw bit fields, not operands in the order they are written. An immediate of &F8
  // shows up as rm = 8, its low four bits. UMULL R0, R1, R2, R3 has rd = 1 and rn = 0, as the high
  // result goes in rd, and QADD R0, R1, R2 has rm = 1 and rn = 2. For LDM and STM rd is the
  // register list, so {R0, PC} gives 0x8001.
  int rd, rn, rm, rs;
  // Holds the immediate, the signed offset or the absolute target, depending on operand, and 0 if
  // there is none. An offset of -4 appears as 0xFFFFFFFC. BKPT joins its two fields, &123 and 4,
  // to &1234. In the BLX to target+2 the extra bit adds a halfword: 0x100 + 8 + 2 = 0x10A.
  uint32_t value;
};

// Adding 8 for PC and an offset of 8 gives 0x04000008, while the last word a 26-bit address can
// reach is 0x03FFFFFC.
const uint32_t A26 = 0x03FFFFF8;  // a branch from here reaches past the 26-bit space

const std::vector<Row>& Rows() {
  // Built once, on the first call, and shared by reference afterwards. Many rows come in pairs
  // that differ in a single point, such as the mode, one register or a few bits that should be
  // zero, so that a failure points at one rule. SMULWT, for example, is valid with bits 12-15
  // clear and invalid with them set. A new rule is best added as such a pair.
  static const std::vector<Row> rows = {
      // The empty words, and an NV word in the SWI space that does not decode.
      {"zero word", 0x00000000, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 0, X, X, X, X, 0},
      {"all ones", 0xFFFFFFFF, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 15, X, X, X, X, 0},
      {"four spaces", 0x20202020, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 2, X, X, X, X, 0},
      {"four zero digits", 0x30303030, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 3, X, X, X, X, 0},
      {"NV word in the SWI space", 0xFFFFFFFE, false, 0, 0x8000, {}, 0, 1, 0, 0, 0, 0, DP, 0, 0, 15, X, X, X, X, 0},
      {"MOVNV R0, R0", 0xF1A00000, false, 0, 0x8000, {}, 1, 1, 0, D | M, 0, 0, DP, dp_MOV, 0, 15, 0, 0, 0, 0, 0},

      // Data processing.
      {"ANDEQS R0, R1, R2, LSL #1", 0x00110082, false, 0, 0x8000, {}, 1, 0, 0, D | N | M, fN | fZ | fC, SHF, DP, dp_AND, 0, 0, 0, 1, 2, 0, 0},
      {"ANDS R0, R1, R2", 0xE0110002, false, 0, 0x8000, {}, 1, 0, 0, D | N | M, fN | fZ, 0, DP, dp_AND, 0, 14, 0, 1, 2, 0, 0},
      {"MOVS R0, R1, LSL R2", 0xE1B00211, false, 0, 0x8000, {}, 1, 0, 0, D | M | S, fN | fZ | fC, SHF | SREG, DP, dp_MOV, 0, 14, 0, 0, 1, 2, 0},
      {"MOV R0, R1, LSL PC", 0xE1A00F11, false, 0, 0x8000, {}, 1, 1, 0, D | M | S, 0, SHF | SREG, DP, dp_MOV, 0, 14, 0, 0, 1, 15, 0},
      {"ADD R0, R1, PC", 0xE081000F, false, 0, 0x8000, {}, 1, 0, 0, D | N | M, 0, PSRPC, DP, dp_ADD, 0, 14, 0, 1, 15, 0, 0},
      {"ADD R0, R1, PC, LSL #2", 0xE081010F, false, 0, 0x8000, {}, 1, 0, C(6), D | N | M, 0, PSRPC | SHF, DP, dp_ADD, 0, 14, 0, 1, 15, 1, 0},
      {"TST R0, #1", 0xE3100001, false, 0, 0x8000, {}, 1, 0, 0, N, fN | fZ, IMM, DP, dp_TST, 0, 14, 0, 0, 1, 0, 1},
      {"CMP R0, R1, LSL #2", 0xE1500101, false, 0, 0x8000, {}, 1, 0, 0, N | M, fALL, SHF, DP, dp_CMP, 0, 14, 0, 0, 1, 1, 0},
      {"RSBS R0, R1, #0", 0xE2710000, false, 0, 0x8000, {}, 1, 0, 0, D | N, fALL, IMM, DP, dp_RSB, 0, 14, 0, 1, 0, 0, 0},
      {"TEQP PC, #0", 0xE33FF000, false, 0, 0x8000, {}, 1, 1, 0, N, fN | fZ, PSRPC | IMM, DP, dp_TEQ, 0, 14, 15, 15, 0, 0, 0},
      {"MOVS PC, R14", 0xE1B0F00E, false, 0, 0x8000, {}, 1, 1, 0, D | M, fN | fZ, PSRPC, DP, dp_MOV, 0, 14, 15, 0, 14, 0, 0},

      // ADR and ADR chains.
      {"ADR R0, .+&100", 0xE28F00F8, false, 0, 0x28, {}, 1, 0, 0, D | N, 0, TGT, DP, dp_ADD, 0, 14, 0, 15, 8, 0, 0x128},
      {"SUB R1, PC, #4", 0xE24F1004, false, 0, 0x8000, {}, 1, 0, 0, D | N, 0, TGT, DP, dp_SUB, 0, 14, 1, 15, 4, 0, 0x8004},
      {"ADR then ADD R0, R0, #&1000", 0xE2800A01, false, 0, 0x2C, {0xE28F00F8}, 1, 0, 0, D | N, 0, TGT, DP, dp_ADD, 0, 14, 0, 0, 1, 10, 0x1128},
      {"ADR then ADDNE R0, R0, #&1000", 0x12800A01, false, 0, 0x2C, {0xE28F00F8}, 1, 0, 0, D | N, 0, IMM, DP, dp_ADD, 0, 1, 0, 0, 1, 10, 0x1000},
      {"ADR R0 then ADD R1, R1, #&1000", 0xE2811A01, false, 0, 0x2C, {0xE28F00F8}, 1, 0, 0, D | N, 0, IMM, DP, dp_ADD, 0, 14, 1, 1, 1, 10, 0x1000},
      {"ADR, ADD, SUB: a three-link chain", 0xE2400004, false, 0, 0x30, {0xE28F00F8, 0xE2800A01}, 1, 0, 0, D | N, 0, TGT, DP, dp_SUB, 0, 14, 0, 0, 4, 0, 0x1124},
      {"chain link at address 4 (below 5)", 0xE2800A01, false, 0, 4, {0xE28F00F8}, 1, 0, 0, D | N, 0, IMM, DP, dp_ADD, 0, 14, 0, 0, 1, 10, 0x1000},
      {"ADD R0, R0, #1 after MOV R0, #0", 0xE2800001, false, 0, 0x8004, {0xE3A00000}, 1, 0, 0, D | N, 0, IMM, DP, dp_ADD, 0, 14, 0, 0, 1, 0, 1},

      // PSR transfers, miscellaneous and DSP forms.
      {"MRS R0, CPSR", 0xE10F0000, false, 0, 0x8000, {}, 1, 0, 0, D, 0, 0, PSR, 0, arch_ARMv3, 14, 0, X, X, X, 0},
      {"MRS R1, SPSR", 0xE14F1000, false, 0, 0x8000, {}, 1, 0, 0, D, 0, 0, PSR, 0, arch_ARMv3, 14, 1, X, X, X, 0},
      {"MRS PC, CPSR with bits 0-11 set", 0xE10FF001, false, 0, 0x8000, {}, 1, 0, C(10) | C(14), D, 0, 0, PSR, 0, arch_ARMv3, 14, 15, X, X, X, 0},
      {"MSR CPSR_f, #&F0000000", 0xE328F20F, false, 0, 0x8000, {}, 1, 0, 0, 0, fALL, IMM, PSR, 1, arch_ARMv3, 14, X, X, X, X, 0xF0000000},
      {"MSR CPSR_c, #&13", 0xE321F013, false, 0, 0x8000, {}, 1, 0, C(13), 0, 0, IMM, PSR, 1, arch_ARMv3, 14, X, X, X, X, 0x13},
      {"MSR CPSR_fc, R0", 0xE129F000, false, 0, 0x8000, {}, 1, 0, 0, M, fALL, 0, PSR, 1, arch_ARMv3, 14, X, X, 0, X, 0},
      {"MSRNE CPSR_c, R0", 0x1121F000, false, 0, 0x8000, {}, 1, 0, C(12), M, 0, 0, PSR, 1, arch_ARMv3, 1, X, X, 0, X, 0},
      {"MSR SPSR_c, PC with bits 8-11 set", 0xE161FF0F, false, 0, 0x8000, {}, 1, 0, C(6) | C(14), M, 0, 0, PSR, 1, arch_ARMv3, 14, X, X, 15, X, 0},
      {"BX R14 (32-bit)", 0xE12FFF1E, true, 0, 0x8000, {}, 1, 0, 0, M, 0, 0, Misc, 0, arch_ARMv4T, 14, X, X, 14, X, 0},
      {"BX R14 (26-bit)", 0xE12FFF1E, false, 0, 0x8000, {}, 0, 0, 0, M, 0, 0, Misc, 0, arch_ARMv4T, 14, X, X, 14, X, 0},
      {"BX PC", 0xE12FFF1F, true, 0, 0x8000, {}, 1, 0, C(10), M, 0, 0, Misc, 0, arch_ARMv4T, 14, X, X, 15, X, 0},
      {"BLX R3", 0xE12FFF33, true, 0, 0x8000, {}, 1, 0, 0, M, 0, 0, Misc, 1, arch_ARMv5T, 14, X, X, 3, X, 0},
      {"CLZ R0, R1", 0xE16F0F11, true, 0, 0x8000, {}, 1, 0, 0, D | M, 0, 0, Misc, 3, arch_ARMv5T, 14, 0, X, 1, X, 0},
      {"CLZ PC, R1", 0xE16FFF11, true, 0, 0x8000, {}, 1, 0, C(10), D | M, 0, 0, Misc, 3, arch_ARMv5T, 14, 15, X, 1, X, 0},
      {"BKPT &1234", 0xE1212374, true, 0, 0x8000, {}, 1, 0, 0, 0, 0, IMM, Misc, 4, arch_ARMv5T, 14, X, X, X, X, 0x1234},
      {"BKPTNE &1234", 0x11212374, true, 0, 0x8000, {}, 1, 0, C(16), 0, 0, IMM, Misc, 4, arch_ARMv5T, 1, X, X, X, X, 0x1234},
      {"QADD R0, R1, R2", 0xE1020051, true, 0, 0x8000, {}, 1, 0, 0, D | N | M, 0, 0, DSP, 0, arch_ARMv5TE, 14, 0, 2, 1, X, 0},
      {"QDSUB R0, R1, R2", 0xE1620051, true, 0, 0x8000, {}, 1, 0, 0, D | N | M, 0, 0, DSP, 3, arch_ARMv5TE, 14, 0, 2, 1, X, 0},
      {"QADD (26-bit)", 0xE1020051, false, 0, 0x8000, {}, 0, 0, 0, D | N | M, 0, 0, DSP, 0, arch_ARMv5TE, 14, 0, 2, 1, X, 0},
      {"SMLABB R0, R1, R2, R3", 0xE1003281, true, 0, 0x8000, {}, 1, 0, 0, D | N | M | S, 0, 0, DSP, 4, arch_ARMv5T, 14, 0, 3, 1, 2, 0},
      {"SMULWT R0, R1, R2", 0xE12002E1, true, 0, 0x8000, {}, 1, 0, 0, D | N | M | S, 0, 0, DSP, 5, arch_ARMv5T, 14, 0, 0, 1, 2, 0},
      {"SMULWT with bits 12-15 set", 0xE12012E1, true, 0, 0x8000, {}, 0, 0, 0, D | N | M | S, 0, 0, DSP, 5, arch_ARMv5T, 14, 0, 1, 1, 2, 0},
      {"SMLALBT R0, R1, R2, R3", 0xE14103C2, true, 0, 0x8000, {}, 1, 0, 0, D | N | M | S, 0, 0, DSP, 6, arch_ARMv5T, 14, 1, 0, 2, 3, 0},
      {"SMLALBB R1, R1, R2, R3", 0xE1411382, true, 0, 0x8000, {}, 1, 0, C(11), D | N | M | S, 0, 0, DSP, 6, arch_ARMv5T, 14, 1, 1, 2, 3, 0},

      // Multiplies and swaps.
      {"MUL R0, R0, R1 (Rd = Rm)", 0xE0000190, false, 0, 0x8000, {}, 0, 0, 0, D | M | S, 0, 0, MUL, 0, 0, 14, 0, X, 0, 1, 0},
      {"MUL R1, R0, R15", 0xE0010F90, false, 0, 0x8000, {}, 1, 1, C(10), D | M | S, 0, 0, MUL, 0, 0, 14, 1, X, 0, 15, 0},
      {"MLAS R2, R3, R4, R5", 0xE0325493, false, 0, 0x8000, {}, 1, 0, 0, D | N | M | S, fN | fZ, 0, MUL, 1, 0, 14, 2, 5, 3, 4, 0},
      {"UMULL R0, R1, R2, R3", 0xE0810392, false, 0, 0x8000, {}, 1, 0, 0, D | N | M | S, 0, 0, MUL, 2, arch_ARMv3M, 14, 1, 0, 2, 3, 0},
      {"SMLAL R0, R0, R2, R3", 0xE0E00392, false, 0, 0x8000, {}, 1, 0, C(11), D | N | M | S, 0, 0, MUL, 7, arch_ARMv3M, 14, 0, 0, 2, 3, 0},
      {"UMULL R0, PC, R2, R3", 0xE08F0392, false, 0, 0x8000, {}, 0, 0, 0, D | N | M | S, 0, 0, MUL, 2, arch_ARMv3M, 14, 15, 0, 2, 3, 0},
      {"SWP R0, R1, [R2]", 0xE1020091, false, 0, 0x8000, {}, 1, 0, 0, D | N | M, 0, 0, SDS, 0, 0, 14, 0, 2, 1, X, 0},
      {"SWPB R0, R1, [R0]", 0xE1400091, false, 0, 0x8000, {}, 1, 0, C(11), D | N | M, 0, 0, SDS, 0, 0, 14, 0, 0, 1, X, 0},

      // Halfword, signed and doubleword transfers.
      {"LDRH R0, [R1, #2] (26-bit)", 0xE1D100B2, false, 0, 0x8000, {}, 0, 0, 0, D | N, 0, OFS, SDT2, 1, arch_ARMv4, 14, 0, 1, X, X, 2},
      {"LDRH R0, [R1, #2] (32-bit)", 0xE1D100B2, true, 0, 0x8000, {}, 1, 0, 0, D | N, 0, OFS, SDT2, 1, arch_ARMv4, 14, 0, 1, X, X, 2},
      {"LDRH R0, [R1, R2]", 0xE19100B2, true, 0, 0x8000, {}, 1, 0, 0, D | N | M, 0, 0, SDT2, 1, arch_ARMv4, 14, 0, 1, 2, X, 0},
      {"LDRH R0, [R1, R2] with bits 8-11 set", 0xE1910FB2, true, 0, 0x8000, {}, 0, 0, 0, D | N | M, 0, 0, SDT2, 1, arch_ARMv4, 14, 0, 1, 2, X, 0},
      {"STRH R0, [R0, #2]!", 0xE1E000B2, true, 0, 0x8000, {}, 1, 0, C(2), D | N, 0, OFS, SDT2, 0, arch_ARMv4, 14, 0, 0, X, X, 2},
      {"LDRSB R1, [PC, #-4]", 0xE15F10D4, true, 0, 0x20, {}, 1, 0, 0, D | N, 0, TGT, SDT2, 1, arch_ARMv4, 14, 1, 15, X, X, 0x24},
      {"LDRH PC, [PC, #1]", 0xE1DFF0B1, true, 0, 0x8000, {}, 1, 0, 0, D | N, 0, TGT | BAD, SDT2, 1, arch_ARMv4, 14, 15, 15, X, X, 0x8009},
      {"LDRD R0, [R2, #8]", 0xE1C200D8, true, 0, 0x8000, {}, 1, 0, 0, D | N, 0, OFS, SDT2, 3, arch_ARMv5TE, 14, 0, 2, X, X, 8},
      {"STRD R1, [R2]", 0xE1C210F0, true, 0, 0x8000, {}, 1, 0, C(7) | C(11), D | N, 0, OFS, SDT2, 2, arch_ARMv5TE, 14, 1, 2, X, X, 0},
      {"LDRSH R0, [R1], #-2 with P = 0, W = 1", 0xE07100F2, true, 0, 0x8000, {}, 0, 0, 0, D | N, 0, OFS, SDT2, 1, arch_ARMv4, 14, 0, 1, X, X, 0xFFFFFFFE},

      // Single data transfers.
      {"LDR R0, [PC, #8]", 0xE59F0008, false, 0, 0x84, {}, 1, 0, 0, D | N, 0, TGT, SDT, 1, 0, 14, 0, 15, X, X, 0x94},
      {"LDR PC, [PC, #8] past 26 bits (26-bit)", 0xE59FF008, false, 0, A26, {}, 1, 0, 0, D | N, 0, TGT | BAD, SDT, 1, 0, 14, 15, 15, X, X, 0x04000008},
      {"LDR PC, [PC, #8] past 26 bits (32-bit)", 0xE59FF008, true, 0, A26, {}, 1, 0, 0, D | N, 0, TGT, SDT, 1, 0, 14, 15, 15, X, X, 0x04000008},
      {"LDR R1, [R2, #-4]!", 0xE5321004, false, 0, 0x8000, {}, 1, 0, 0, D | N, 0, OFS, SDT, 1, 0, 14, 1, 2, X, X, 0xFFFFFFFC},
      {"LDRB R1, [R1], R2", 0xE6D11002, false, 0, 0x8000, {}, 1, 0, C(2), D | N | M, 0, 0, SDT, 1, 0, 14, 1, 1, 2, X, 0},
      {"LDR R0, [R1, R2, LSL #2]", 0xE7910102, false, 0, 0x8000, {}, 1, 0, 0, D | N | M, 0, SHF, SDT, 1, 0, 14, 0, 1, 2, X, 0},
      {"LDR R0, [R1, PC]!", 0xE7B1000F, false, 0, 0x8000, {}, 1, 0, C(6), D | N | M, 0, 0, SDT, 1, 0, 14, 0, 1, 15, X, 0},
      {"LDR R1, [R2, R2]!", 0xE7B21002, false, 0, 0x8000, {}, 1, 0, C(3), D | N | M, 0, 0, SDT, 1, 0, 14, 1, 2, 2, X, 0},
      {"STRB PC, [PC], #4", 0xE4CFF004, false, 0, 0x8000, {}, 1, 0, C(0) | C(2) | C(9), D | N, 0, PSRPC | OFS, SDT, 0, 0, 14, 15, 15, X, X, 4},
      {"STR PC, [R0]", 0xE580F000, false, 0, 0x8000, {}, 1, 0, 0, D | N, 0, PSRPC | OFS, SDT, 0, 0, 14, 15, 0, X, X, 0},
      {"the undefined space", 0xE7F000F0, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},
      {"PLD [R0] while listing ARMv5", 0xF5D0F000, true, mnem_ARMv5, 0x8000, {}, 1, 0, 0, N, 0, OFS, SDT, 1, 0, 14, 15, 0, X, X, 0},
      {"the PLD word while analysing", 0xF5D0F000, true, 0, 0x8000, {}, 1, 1, 0, D | N, 0, OFS, SDT, 1, 0, 15, 15, 0, X, X, 0},

      // Block transfers.
      {"LDMFD R13!, {R0, PC}^", 0xE8FD8001, false, 0, 0x8000, {}, 1, 1, 0, N, fALL, PSRPC, BDT, 1, 0, 14, 0x8001, 13, X, X, 0},
      {"STMIA R0!, {R0, R1}", 0xE8A00003, false, 0, 0x8000, {}, 1, 0, C(1), N, 0, 0, BDT, 0, 0, 14, 3, 0, X, X, 0},
      {"STMDB R0!, {R1}^", 0xE9600002, false, 0, 0x8000, {}, 1, 0, C(4), N, 0, 0, BDT, 0, 0, 14, 2, 0, X, X, 0},
      {"STMFD R13!, {R0, PC}^", 0xE96D8001, false, 0, 0x8000, {}, 1, 0, 0, N, 0, PSRPC, BDT, 0, 0, 14, 0x8001, 13, X, X, 0},
      {"LDMIA R0, {} (empty list)", 0xE8900000, false, 0, 0x8000, {}, 0, 0, 0, N, 0, 0, BDT, 1, 0, 14, 0, 0, X, X, 0},
      {"LDMIA PC, {R0}", 0xE89F0001, false, 0, 0x8000, {}, 0, 0, 0, N, 0, 0, BDT, 1, 0, 14, 1, 15, X, X, 0},

      // Branches.
      {"BL .", 0xEBFFFFFE, false, 0, 0xA0, {}, 1, 0, 0, 0, 0, TGT, BRA, 1, 0, 14, X, X, X, X, 0xA0},
      {"BEQ .-8", 0x0AFFFFFC, false, 0, 0xA4, {}, 1, 0, 0, 0, 0, TGT, BRA, 0, 0, 0, X, X, X, X, 0x9C},
      {"B past 26 bits (26-bit)", 0xEA000002, false, 0, A26, {}, 1, 0, 0, 0, 0, TGT | BAD, BRA, 0, 0, 14, X, X, X, X, 0x04000008},
      {"B past 26 bits (32-bit)", 0xEA000002, true, 0, A26, {}, 1, 0, 0, 0, 0, TGT, BRA, 0, 0, 14, X, X, X, X, 0x04000008},
      {"BLX target while listing ARMv5", 0xFA000000, true, mnem_ARMv5, 0x100, {}, 1, 0, 0, 0, 0, TGT, Misc, 2, arch_ARMv5T, 14, X, X, X, X, 0x108},
      {"BLX target+2 while listing ARMv5", 0xFB000000, true, mnem_ARMv5, 0x100, {}, 1, 0, 0, 0, 0, TGT, Misc, 2, arch_ARMv5T, 14, X, X, X, X, 0x10A},
      {"the BLX word while analysing", 0xFA000000, true, 0, 0x100, {}, 1, 1, 0, 0, 0, TGT, BRA, 0, 0, 15, X, X, X, X, 0x108},

      // FPA and coprocessor 15.
      {"LDFD F0, [R0, #8]", 0xED908102, false, 0, 0x8000, {}, 1, 0, 0, N, 0, OFS, CDT, 1, 0, 14, X, 0, X, X, 8},
      {"STFE F1, [PC, #-16]", 0xED4F1104, false, 0, 0xAC, {}, 1, 0, 0, N, 0, TGT, CDT, 0, 0, 14, X, 15, X, X, 0xA4},
      {"LFM F0, 4, [R13]", 0xED9D0200, false, 0, 0x8000, {}, 1, 0, 0, N, 0, OFS, CDT, 1, 0, 14, X, 13, X, X, 0},
      {"SFM F4, 2, [R13, #-24]!", 0xED6D4206, false, 0, 0x8000, {}, 1, 0, 0, N, 0, OFS, CDT, 0, 0, 14, X, 13, X, X, 0xFFFFFFE8},
      {"LDFS F0, [R0], #-0", 0xEC300100, false, 0, 0x8000, {}, 1, 0, C(8), N, 0, OFS, CDT, 1, 0, 14, X, 0, X, X, 0},
      {"LDFS F0, [PC], #4 (P = 0, W = 1)", 0xECBF0101, false, 0, 0x8000, {}, 1, 0, C(0), N, 0, OFS, CDT, 1, 0, 14, X, 15, X, X, 4},
      {"coprocessor 1 with P = 0, W = 0", 0xEC900100, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},
      {"LDC p3", 0xED900300, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},
      {"ADFD F0, F1, F2", 0xEE010182, false, 0, 0x8000, {}, 1, 0, 0, 0, 0, 0, CDO, 0, 0, 14, X, X, X, X, 0},
      {"MUFS F0, F1, #1.0", 0xEE110109, false, 0, 0x8000, {}, 1, 0, 0, 0, 0, 0, CDO, 1, 0, 14, X, X, X, X, 0},
      {"SQTS F0, F1 (operation 20)", 0xEE408101, false, 0, 0x8000, {}, 1, 0, 0, 0, 0, 0, CDO, 20, 0, 14, X, X, X, X, 0},
      {"FPA operation 13", 0xEED00100, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},
      {"ADF with precision 3", 0xEE080180, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},
      {"FLTS F0, R1", 0xEE001110, false, 0, 0x8000, {}, 1, 0, 0, D, 0, 0, CRT, 0, 0, 14, 1, X, X, X, 0},
      {"FIXZ R0, F1", 0xEE100171, false, 0, 0x8000, {}, 1, 0, 0, D, 0, 0, CRT, 1, 0, 14, 0, X, X, X, 0},
      {"FIX with bit 3 set", 0xEE100179, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},
      {"CMF F0, F1", 0xEE90F111, false, 0, 0x8000, {}, 1, 0, 0, 0, fALL, 0, CRT, 9, 0, 14, 15, X, X, X, 0},
      {"CMF into R0", 0xEE900111, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},
      {"WFS R0", 0xEE200110, false, 0, 0x8000, {}, 1, 0, 0, D, 0, 0, CRT, 2, 0, 14, 0, X, X, X, 0},
      {"MRC p15, 0, R0, c0, c0, 0", 0xEE100F10, false, 0, 0x8000, {}, 1, 0, 0, D, 0, 0, CRT, 1, 0, 14, 0, X, X, X, 0},
      {"MCR p15, 0, PC, c1, c0, 0", 0xEE01FF10, false, 0, 0x8000, {}, 1, 0, C(10), 0, 0, 0, CRT, 0, 0, 14, 15, X, X, X, 0},
      {"MCR p5", 0xEE000510, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},

      // SWIs.
      {"SWI XOS_Exit", 0xEF020011, false, 0, 0x8000, {}, 1, 0, 0, 0, 0, 0, SWI, 0, 0, 14, X, X, X, X, 0x20011},
      {"SWI OS_ReadLine", 0xEF00000E, false, 0, 0x8000, {}, 1, 1, 0, 0, 0, 0, SWI, 0, 0, 14, X, X, X, X, 0x0E},
      {"SWI XOS_HeapSort", 0xEF02004F, false, 0, 0x8000, {}, 1, 1, 0, 0, 0, 0, SWI, 0, 0, 14, X, X, X, X, 0x2004F},
      {"SWI XOS_SubstituteArgs", 0xEF020043, false, 0, 0x8000, {}, 1, 1, 0, 0, 0, 0, SWI, 0, 0, 14, X, X, X, X, 0x20043},
      {"SWI SharedCLibrary_LibInitAPCS_A", 0xEF080680, false, 0, 0x8000, {}, 1, 1, 0, 0, 0, 0, SWI, 0, 0, 14, X, X, X, X, 0x80680},
      {"SWI with bits 20-23 set", 0xEF100000, false, 0, 0x8000, {}, 0, 0, 0, 0, 0, 0, DP, 0, 0, 14, X, X, X, X, 0},
  };
  return rows;
}

TEST(ScrivletDecode, EveryFieldOfEveryForm) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.text);
    // The image lives for one pass of the loop. Its destructor frees the buffers and clears the
    // global state before the next row sets up its own.
    DecodeImage image(row.address, row.before, row.word, row.code32);
    mnemonic_opts = row.opts;
    // The record starts zeroed because Decode does not write every field for every instruction, as
    // a later test shows. Leftovers from another row would make the comparisons below depend on
    // the order of the table.
    DecodedInstr d{};
    Decode(row.address, &d);
    EXPECT_EQ(d.valid, row.valid);
    EXPECT_EQ(d.only26, row.only26);
    // The whole mask is compared, so an unexpected extra caution fails the row just as a missing
    // one does.
    EXPECT_EQ(d.cautions, row.cautions);
    EXPECT_EQ(d.regs_used, row.regs);
    EXPECT_EQ(d.flags_set, row.flags);
    EXPECT_EQ(d.operand, row.operand);
    EXPECT_EQ(d.iclass, row.iclass);
    EXPECT_EQ(d.opcode, row.opcode);
    EXPECT_EQ(d.arch, row.arch);
    EXPECT_EQ(d.cond, row.cond);
    // A row marks a register with X where the instruction does not define that field, and whatever
    // the decoder leaves there is accepted. The cast is needed because the expected value is
    // signed, to allow for X, and the decoded one is not.
    if (row.rd != X) {
      EXPECT_EQ(d.rd, static_cast<uint32_t>(row.rd)) << "rd";
    }
    if (row.rn != X) {
      EXPECT_EQ(d.rn, static_cast<uint32_t>(row.rn)) << "rn";
    }
    if (row.rm != X) {
      EXPECT_EQ(d.rm, static_cast<uint32_t>(row.rm)) << "rm";
    }
    if (row.rs != X) {
      EXPECT_EQ(d.rs, static_cast<uint32_t>(row.rs)) << "rs";
    }
    // Checked even for invalid words, so it also fixes what is left there after a rejection: the
    // LDRSH row with P = 0 and W = 1 is invalid but still carries its offset of -2.
    EXPECT_EQ(d.value, row.value);
  }
}

TEST(ScrivletDecode, AWordOutsideTheImageReadsAsZero) {
  // The word is MOV R0, R0, which decodes as valid. That matters because the same record is used
  // again below: valid has to be seen going from 1 to 0, which shows that Decode clears it.
  DecodeImage image(0x8000, {}, 0xE1A00000, false);
  DecodedInstr d{};
  Decode(0x8000, &d);
  ASSERT_EQ(d.valid, 1u);
  // One word below the base. The address gets no error of its own: it reads as 0, and a zero word
  // is not a valid instruction.
  Decode(0x7FFC, &d);
  EXPECT_EQ(d.valid, 0u);
  // The first address past the image, here 0x8008, since the image holds the tested word and the
  // zero word after it.
  Decode(info.limit, &d);
  EXPECT_EQ(d.valid, 0u);
}

TEST(ScrivletDecode, ReusedRecordKeepsTheFieldsDecodeDoesNotReset) {
  DecodeImage image(0x8000, {}, 0xEF000011, false);  // SWI OS_Exit: no register fields
  DecodedInstr d{};
  // Values that the SWI word cannot produce, so finding them afterwards proves that they were left
  // alone. The operand is preset with a bit that Decode must clear and one that it must keep.
  d.rd = 7;
  d.rn = 8;
  d.operand = 0x80 | operand_Target;
  Decode(0x8000, &d);
  // A caller that reuses one record can therefore find register numbers from an earlier
  // instruction in it, and must not read rd or rn for a class that has no such fields.
  EXPECT_EQ(d.rd, 7u);
  EXPECT_EQ(d.rn, 8u);
  EXPECT_EQ(d.operand, 0x80);  // bit 7 is left, bits 0-6 cleared
}

TEST(ScrivletDecode, ALongRunOfChainedAddsDecodesInBoundedTime) {
  // 64K words of ADD R0, R0, #1 after an ADR: every word is a candidate link, so the
  // look-back is bounded rather than walking to the ADR from each word.
  std::vector<uint32_t> words(65536, 0xE2800001);
  words[0] = 0xE28F0000;  // ADR R0, .+8
  // The last word is passed separately as the tested one, so the 65535 words before it bring the
  // base back to 0x8000. With the zero word added by the fixture the image has 65537 words.
  DecodeImage image(0x8000 + 4 * 65535, std::vector<uint32_t>(words.begin(), words.end() - 1),
                    words.back(), false);
  DecodedInstr d{};
  // Next to the ADR the chain is still followed: the ADR gives 0x8000 + 8 + 0 = 0x8008, and the
  // ADD makes it 0x8009.
  Decode(0x8004, &d);
  EXPECT_TRUE(d.operand & operand_Target);
  EXPECT_EQ(d.value, 0x8009u);
  // Nothing is checked inside the loop; it has to finish in reasonable time. If each word walked
  // back to the ADR, the run would take about 65536 * 65536 / 2 steps, some two thousand million.
  for (uint32_t a = 0x8000; a < info.limit; a += 4) Decode(a, &d);
  // The loop ends on the zero word after the run, so the last ADD has to be decoded again before
  // its fields are checked.
  Decode(0x8000 + 4 * 65535, &d);
  EXPECT_EQ(d.operand & operand_Target, 0);  // past the bound the chain is not followed
  // With the chain given up, value falls back to the plain immediate of the ADD. A long chain thus
  // loses its target instead of getting a wrong one.
  EXPECT_EQ(d.value, 1u);
}

// The low eight bits are rotated right by twice the four-bit field above them. In 0x4FF that is
// &FF rotated by 8, giving 0xFF000000, and in 0xF01 it is 1 rotated by 30, giving 4. The middle
// case has no rotation, which needs care in C++, because a rotate built from two shifts would then
// shift by 32, and that is undefined for a 32-bit value.
TEST(ScrivletDecode, DpImmediateRotates) {
  EXPECT_EQ(DpImmediate(0xE3A004FF), 0xFF000000u);  // MOV R0, #&FF000000
  EXPECT_EQ(DpImmediate(0xE3A00001), 1u);
  EXPECT_EQ(DpImmediate(0xE3A00F01), 4u);
}

}  // namespace
