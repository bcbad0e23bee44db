// The instruction decoder: any image word to a DecodedInstr.
//
// Covers ARMv2 to ARMv5TE with the FPA coprocessor and coprocessor 15: validity, class and
// sub-form, register fields and which are in use, flags written, operand kind and value
// (PC-relative and chained-ADR targets resolved), least architecture, and the cautions for
// uses that are unpredictable or unsafe on some core.
#pragma once

#include <cstdint>

#include "scrivlet/data.h"

// Bits of DecodedInstr::regs_used.
enum RegsUsed : uint8_t { used_Rd = 1, used_Rn = 2, used_Rm = 4, used_Rs = 8 };
// Bits of DecodedInstr::flags_set (PSR bits 28-31 shifted down).
enum FlagsSet : uint8_t { flag_V = 1, flag_C = 2, flag_Z = 4, flag_N = 8 };

// Data-processing opcodes (DecodedInstr::opcode of class DP).
enum DpOpcode : uint32_t {
  dp_AND, dp_EOR, dp_SUB, dp_RSB, dp_ADD, dp_ADC, dp_SBC, dp_RSC,
  dp_TST, dp_TEQ, dp_CMP, dp_CMN, dp_ORR, dp_MOV, dp_BIC, dp_MVN,
};

// The longest ADR chain followed, by the decoder's look-back and by the listing's folding
// of an ADR with the ADDs and SUBs after it.
constexpr uint32_t MAX_ADR_CHAIN = 256;

// Condition codes.
constexpr uint32_t COND_AL = 14;
constexpr uint32_t COND_NV = 15;

// Fills `d` for the word at `address` (0 outside the image). The caller's record may be
// reused: Rd, Rn, Rm and Rs keep their old values until a class decoder sets them, as do the
// unused flag and operand bits. Never allocates; the chained-ADR look-back is iterative.
void Decode(uint32_t address, DecodedInstr* d);

// The class decoders, called by Decode after its common part.
void DecodeDP(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeSDT(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeSDT2(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeMUL(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeBDT(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeBRA(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeCDT(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeCDO(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeCRT(DecodedInstr* d, uint32_t word, uint32_t address);
void DecodeSWI(DecodedInstr* d, uint32_t word, uint32_t address);

// The raw image word at an address (0 outside the image), without relocation.
uint32_t ImageWord(uint32_t address);

// The data-processing immediate: eight bits rotated right by twice the rotation field.
inline uint32_t DpImmediate(uint32_t word) {
  uint32_t imm = word & 0xFF;
  uint32_t rot = ((word >> 8) & 15) * 2;
  return rot == 0 ? imm : (imm >> rot) | (imm << (32 - rot));
}
