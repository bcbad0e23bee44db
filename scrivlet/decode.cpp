// The instruction decoder.
//
// One word at a time, by the class that bits 24-27 select. Two things are sounder than a
// plain recursive decoder: the chained-ADR look-back (ADR Rx then ADD Rx, Rx, #n ...) walks
// back iteratively over at most MAX_ADR_CHAIN links, so a long run of chained adds costs no
// host stack and bounded time; and the miscellaneous forms in the compare space are told
// apart by bits 4 and 7 first, as the architecture does, so BX is never an MSR.
#include "scrivlet/decode.h"

#include "scrivlet/instructions.h"

namespace {

constexpr uint32_t BIT(int n) { return 1u << n; }

// MAX_ADR_CHAIN: ADRL-style sequences are two to four words, and the bound keeps a long run
// of ADD Rn, Rn, #n (which links to itself) from costing quadratic time.

bool IsEmptyWord(uint32_t w) {
  return w == 0 || w == 0xFFFFFFFF || w == 0x20202020 || w == 0x30303030;
}

// A data-processing ADD or SUB with an immediate operand.
bool IsAddSubImmediate(uint32_t w) {
  if ((w & 0x0E000000) != 0x02000000) return false;  // bits 25-27 = 001
  uint32_t op = (w >> 21) & 15;
  return op == dp_ADD || op == dp_SUB;
}

uint32_t AddOrSub(uint32_t w, uint32_t base) {
  uint32_t imm = DpImmediate(w);
  return ((w >> 21) & 15) == dp_ADD ? base + imm : base - imm;
}

// The target of the chained ADR at `address` (word `w`: ADD/SUB immediate, Rn not PC,
// non-zero immediate, address at least 5), or false when the chain does not reach an ADR.
// Walks back link by link without recursion, then applies the links' immediates on the way
// back up from the ADR.
bool ChainTarget(uint32_t address, uint32_t w, uint32_t* target) {
  uint32_t cur = address;
  uint32_t cur_word = w;
  for (uint32_t links = 0; links < MAX_ADR_CHAIN; ++links) {
    uint32_t prev = cur - 4;
    uint32_t pw = ImageWord(prev);
    if (!IsAddSubImmediate(pw)) return false;
    if ((pw >> 28) != (cur_word >> 28) || ((pw >> 12) & 15) != ((cur_word >> 16) & 15))
      return false;
    if (((pw >> 16) & 15) == 15) {
      uint32_t value = AddOrSub(pw, prev + 8);
      for (uint32_t a = prev + 4; a != address + 4; a += 4) value = AddOrSub(ImageWord(a), value);
      *target = value;
      return true;
    }
    // A further link needs a non-zero immediate and an address of at least 5.
    if (DpImmediate(pw) == 0 || prev < 5) return false;
    cur = prev;
    cur_word = pw;
  }
  return false;
}

// Literal target flag: not word-aligned, or above the 26-bit space in 26-bit code.
bool BadTarget(uint32_t target) {
  return (target & 3) != 0 || (!info.code32 && (target & 0xFC000000) != 0);
}

}  // namespace

uint32_t ImageWord(uint32_t address) {
  if (address < info.base || address >= info.limit || info.words == nullptr) return 0;
  return info.words[(address - info.base) >> 2];
}

void Decode(uint32_t address, DecodedInstr* d) {
  uint32_t w = ImageWord(address);
  d->valid = 0;
  d->only26 = 0;
  d->cautions = 0;
  d->regs_used = 0;
  d->flags_set = 0;
  d->operand &= 0x80;
  d->iclass = DP;
  d->opcode = 0;
  d->arch = arch_ARMv2;
  d->value = 0;
  d->cond = w >> 28;
  if (IsEmptyWord(w)) return;

  switch ((w >> 24) & 15) {
    case 0: case 1: case 2: case 3:
      if ((w & BIT(25)) == 0 && (w & BIT(7)) && (w & BIT(4))) {
        if (w & 0x60)
          DecodeSDT2(d, w, address);
        else
          DecodeMUL(d, w, address);
      } else {
        DecodeDP(d, w, address);
      }
      break;
    case 4: case 5: case 6: case 7: DecodeSDT(d, w, address); break;
    case 8: case 9: DecodeBDT(d, w, address); break;
    case 10: case 11: DecodeBRA(d, w, address); break;
    case 12: case 13: DecodeCDT(d, w, address); break;
    case 14:
      if (w & BIT(4))
        DecodeCRT(d, w, address);
      else
        DecodeCDO(d, w, address);
      break;
    default: DecodeSWI(d, w, address); break;
  }
  if (d->cond == COND_NV) d->only26 = 1;
}

// ---------------------------------------------------------------------------------------
// Data processing, PSR transfer, miscellaneous and DSP forms

namespace {

// The forms in the TST/TEQ/CMP/CMN space without S. Bits 4 and 7 choose the group first:
// bit 7 set with bit 4 clear is the signed multiplies, bit 4 set with bit 7 clear the
// branch-exchange, count and saturating forms, the rest the PSR transfers.
void DecodeCompareSpace(DecodedInstr* d, uint32_t w) {
  uint32_t op = d->opcode;
  bool imm = w & BIT(25);
  d->only26 = 0;
  d->cautions = 0;  // the register-operand caution belongs to data processing
  d->operand &= ~(operand_PsrWithPC | operand_Shifted | operand_ShiftByRegister);
  d->regs_used = 0;
  d->flags_set = 0;
  d->valid = 0;

  if (!imm && (w & BIT(7)) && !(w & BIT(4))) {
    // SMLA<x><y>, SMLAW<y>/SMULW<y>, SMLAL<x><y>, SMUL<x><y> Rd, Rm, Rs(, Rn)
    d->iclass = DSP;
    d->opcode = (op & 3) + 4;
    d->arch = arch_ARMv5T;
    d->rd = (w >> 16) & 15;
    d->rn = (w >> 12) & 15;
    d->regs_used = used_Rd | used_Rn | used_Rm | used_Rs;
    d->valid = info.code32 ? 1 : 0;
    if (d->rd == 15 || d->rn == 15 || d->rm == 15 || d->rs == 15) d->cautions |= caution_PCOperand;
    if (d->opcode == 6 && d->rn == d->rd) d->cautions |= caution_SameRegisters;
    if ((d->opcode == 7 || (d->opcode == 5 && (w & BIT(5)))) && d->rn != 0) d->valid = 0;
    return;
  }
  if (!imm && (w & BIT(4))) {
    if ((w & 0x1EFFF00) == 0x12FFF00 && ((w >> 5) & 3) <= 1) {
      // BX Rm / BLX Rm
      d->iclass = Misc;
      d->opcode = (w >> 5) & 1;
      d->arch = d->opcode ? arch_ARMv5T : arch_ARMv4T;
      d->regs_used = used_Rm;
      d->valid = info.code32 ? 1 : 0;
      if (d->rm == 15) d->cautions |= caution_PCOperand;
    } else if ((w & 0x1EF0F60) == 0x16F0F00) {
      // CLZ Rd, Rm
      d->iclass = Misc;
      d->opcode = 3;
      d->arch = arch_ARMv5T;
      d->regs_used = used_Rd | used_Rm;
      d->valid = info.code32 ? 1 : 0;
      if (d->rd == 15 || d->rm == 15) d->cautions |= caution_PCOperand;
    } else if ((w & 0x1E00060) == 0x1200060) {
      // BKPT #imm16
      d->iclass = Misc;
      d->opcode = 4;
      d->arch = arch_ARMv5T;
      d->valid = info.code32 ? 1 : 0;
      d->operand |= operand_Immediate;
      d->value = ((w >> 4) & 0xFFF0) | (w & 15);
      if (d->cond != COND_AL) d->cautions |= caution_Unconditional;
    } else if (((w >> 5) & 3) == 2 && (w & 0xF00) == 0) {
      // QADD, QSUB, QDADD, QDSUB Rd, Rm, Rn
      d->iclass = DSP;
      d->opcode = op & 3;
      d->arch = arch_ARMv5TE;
      d->regs_used = used_Rd | used_Rn | used_Rm;
      d->valid = info.code32 ? 1 : 0;
      if (d->rd == 15 || d->rm == 15) d->cautions |= caution_PCOperand;
    }
    return;
  }
  if ((op == dp_TST || op == dp_CMP) && !imm && ((w >> 16) & 15) == 15) {
    // MRS Rd, CPSR / SPSR
    d->iclass = PSR;
    d->opcode = 0;
    d->arch = arch_ARMv3;
    d->regs_used = used_Rd;
    d->valid = 1;
    if (d->rd == 15) d->cautions |= caution_PCOperand;
    if (w & 0xFFF) d->cautions |= caution_SbzNotZero;
    return;
  }
  if ((op == dp_TEQ || op == dp_CMN) && ((w >> 12) & 15) == 15 && ((w >> 16) & 15) != 0) {
    // MSR CPSR_<fields> / SPSR_<fields>, Rm or #imm
    uint32_t mask = (w >> 16) & 15;
    bool spsr = w & BIT(22);
    d->iclass = PSR;
    d->opcode = 1;
    d->arch = arch_ARMv3;
    d->valid = 1;
    if (!imm) d->regs_used = used_Rm;
    if (!spsr && (mask & 8)) d->flags_set = flag_N | flag_Z | flag_C | flag_V;
    if (!imm && d->rm == 15) d->cautions |= caution_RmIsPC;
    if (imm && mask != 8) d->cautions |= caution_MsrImmediateFields;
    if (!imm && (w & 0xF00)) d->cautions |= caution_SbzNotZero;
    if (!spsr && (mask & 1) && d->cond != COND_AL) d->cautions |= caution_StrongArmDoubleExec;
    return;
  }
}

}  // namespace

void DecodeDP(DecodedInstr* d, uint32_t w, uint32_t address) {
  bool imm = w & BIT(25);
  bool s = w & BIT(20);
  d->iclass = DP;
  d->opcode = (w >> 21) & 15;
  d->rd = (w >> 12) & 15;
  d->rn = (w >> 16) & 15;
  d->rm = w & 15;
  d->rs = (w >> 8) & 15;
  uint8_t regs = used_Rd | used_Rn;
  if (!imm) {
    regs |= used_Rm;
    if (w & BIT(4)) regs |= used_Rs;
  }
  d->regs_used = regs;
  if (imm) {
    d->operand |= operand_Immediate;
    d->value = DpImmediate(w);
  } else if (w & BIT(4)) {
    d->operand |= operand_Shifted | operand_ShiftByRegister;
  } else if (w & 0xFE0) {
    d->operand |= operand_Shifted;
  }
  if ((s && d->rd == 15) || (!imm && d->rm == 15)) d->operand |= operand_PsrWithPC;
  if ((s && d->rd == 15) || (!imm && (w & BIT(4)) && d->rs == 15)) d->only26 = 1;
  if (!imm && d->rm == 15 && (w & 0xF90)) d->cautions |= caution_RmIsPC;

  const uint8_t nz = flag_N | flag_Z;
  const uint8_t nzc = (d->operand & operand_Shifted) ? nz | flag_C : nz;
  const uint8_t nzcv = flag_N | flag_Z | flag_C | flag_V;
  switch (d->opcode) {
    case dp_AND: case dp_EOR: case dp_ORR: case dp_BIC:
      d->valid = 1;
      if (s) d->flags_set = nzc;
      break;
    case dp_SUB: case dp_ADD:
      d->valid = 1;
      if (s) d->flags_set = nzcv;
      if (imm && d->rn == 15) {
        // ADR Rd, target
        d->operand = (d->operand & ~operand_Immediate) | operand_Target;
        d->value = d->opcode == dp_ADD ? address + 8 + d->value : address + 8 - d->value;
      } else if (imm && d->value != 0 && address >= 5) {
        uint32_t target;
        if (ChainTarget(address, w, &target)) {
          d->operand = (d->operand & ~operand_Immediate) | operand_Target;
          d->value = target;
        }
      }
      break;
    case dp_RSB: case dp_ADC: case dp_SBC: case dp_RSC:
      d->valid = 1;
      if (s) d->flags_set = nzcv;
      break;
    case dp_MOV: case dp_MVN:
      d->valid = 1;
      if (s) d->flags_set = nzc;
      d->regs_used &= ~used_Rn;
      break;
    default:  // TST, TEQ, CMP, CMN
      if (s) {
        d->valid = 1;
        d->flags_set = (d->opcode == dp_TST || d->opcode == dp_TEQ) ? nzc : nzcv;
        d->regs_used &= ~used_Rd;
        // The P form (Rd field PC) writes the PSR in 26-bit code.
        d->operand &= ~operand_PsrWithPC;
        d->only26 = 0;
        if (d->rd == 15) {
          d->operand |= operand_PsrWithPC;
          d->only26 = 1;
        }
      } else {
        DecodeCompareSpace(d, w);
      }
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Transfers

void DecodeSDT(DecodedInstr* d, uint32_t w, uint32_t address) {
  if ((w & BIT(25)) && (w & BIT(4))) return;  // the undefined space
  bool pre = w & BIT(24), up = w & BIT(23), byte = w & BIT(22), wb = w & BIT(21);
  bool load = w & BIT(20);
  d->valid = 1;
  d->iclass = SDT;
  d->opcode = load ? 1 : 0;
  d->rd = (w >> 12) & 15;
  d->rn = (w >> 16) & 15;
  d->regs_used = used_Rd | used_Rn;
  if (!load && d->rd == 15) d->operand |= operand_PsrWithPC;
  bool writeback = !pre || wb;
  bool preload = (mnemonic_opts & mnem_ARMv5) && d->cond == COND_NV && byte && load && d->rd == 15;
  if (preload) {
    // PLD [Rn, ...]
    d->regs_used &= ~used_Rd;
    d->cond = COND_AL;
    if (writeback) d->cautions |= caution_WritebackPreload;
  }
  if (writeback) {
    if (d->rd == d->rn) d->cautions |= caution_WritebackRdIsRn;
    if (d->rn == 15) d->cautions |= caution_WritebackPC;
    if (byte && d->rd == 15) d->cautions |= caution_PCByteTransfer;
  }
  if (w & BIT(25)) {
    d->rm = w & 15;
    d->rs = (w >> 8) & 15;
    if (w & 0xFE0) d->operand |= operand_Shifted;
    d->regs_used |= used_Rm;
    if (d->rm == 15) d->cautions |= caution_RmIsPC;
    if (writeback && d->rm == d->rn) d->cautions |= caution_WritebackRnIsRm;
  } else {
    uint32_t offset = w & 0xFFF;
    if (d->rn == 15 && pre && !wb) {
      d->operand |= operand_Target;
      d->value = up ? address + 8 + offset : address + 8 - offset;
      if ((d->regs_used & used_Rd) && d->rd == 15 && BadTarget(d->value))
        d->operand |= operand_BadTarget;
    } else {
      d->operand |= operand_Offset;
      d->value = up ? offset : 0u - offset;
    }
  }
}

void DecodeSDT2(DecodedInstr* d, uint32_t w, uint32_t address) {
  bool pre = w & BIT(24), up = w & BIT(23), imm = w & BIT(22), wb = w & BIT(21);
  bool load = w & BIT(20);
  d->iclass = SDT2;
  d->arch = arch_ARMv4;
  d->opcode = load ? 1 : 0;
  d->rd = (w >> 12) & 15;
  d->rn = (w >> 16) & 15;
  d->regs_used = used_Rd | used_Rn;
  d->valid = info.code32 && (imm || (w & 0xF00) == 0) && !(!pre && wb) ? 1 : 0;
  bool writeback = !pre || wb;
  if (writeback) {
    if (d->rd == d->rn) d->cautions |= caution_WritebackRdIsRn;
    if (d->rn == 15) d->cautions |= caution_WritebackPC;
    if (d->rd == 15) d->cautions |= caution_PCByteTransfer;
  }
  if (imm) {
    uint32_t offset = (w & 15) | ((w >> 4) & 0xF0);
    if (d->rn == 15 && pre && !wb) {
      d->operand |= operand_Target;
      d->value = up ? address + 8 + offset : address + 8 - offset;
      if (d->rd == 15 && BadTarget(d->value)) d->operand |= operand_BadTarget;
    } else {
      d->operand |= operand_Offset;
      d->value = up ? offset : 0u - offset;
    }
  } else {
    // The halfword forms have no shifter: bits 5-7 are the form, bits 8-11 must be zero.
    d->rm = w & 15;
    d->regs_used |= used_Rm;
    if (d->rm == 15) d->cautions |= caution_RmIsPC;
    if (writeback && d->rm == d->rn) d->cautions |= caution_WritebackRnIsRm;
  }
  if (!load && (w & BIT(6))) {
    // LDRD (bits 5-6 = 2) / STRD (bits 5-6 = 3)
    d->arch = arch_ARMv5TE;
    d->opcode = (w & BIT(5)) ? 2 : 3;
    if ((d->rd & 1) || d->rd == 14) d->cautions |= caution_DoubleRd;
    if (d->rn == d->rd + 1 || (!imm && (d->rm == d->rd || d->rm == d->rd + 1)))
      d->cautions |= caution_SameRegisters;
  }
}

void DecodeMUL(DecodedInstr* d, uint32_t w, uint32_t) {
  uint32_t form = (w >> 23) & 31;
  bool s = w & BIT(20);
  d->rm = w & 15;
  d->rs = (w >> 8) & 15;
  if (form == 0 && !(w & BIT(22))) {
    // MUL Rd, Rm, Rs / MLA Rd, Rm, Rs, Rn
    bool acc = w & BIT(21);
    d->iclass = MUL;
    d->opcode = acc ? 1 : 0;
    d->rd = (w >> 16) & 15;
    d->rn = (w >> 12) & 15;
    d->regs_used = used_Rd | used_Rm | used_Rs | (acc ? used_Rn : 0);
    if (s) d->flags_set = flag_N | flag_Z;
    d->valid = d->rd != 15 && d->rd != d->rm ? 1 : 0;
    if (d->rm == 15 || d->rs == 15 || (acc && d->rn == 15)) d->cautions |= caution_PCOperand;
    d->only26 = d->cautions != 0 ? 1 : 0;
  } else if (form == 1) {
    // UMULL, UMLAL, SMULL, SMLAL RdLo, RdHi, Rm, Rs
    d->iclass = MUL;
    d->opcode = 2 + ((w >> 21) & 1) + 4 * ((w >> 22) & 1);
    d->arch = arch_ARMv3M;
    d->rd = (w >> 16) & 15;
    d->rn = (w >> 12) & 15;
    d->regs_used = used_Rd | used_Rn | used_Rm | used_Rs;
    if (s) d->flags_set = flag_N | flag_Z;
    d->valid = d->rd != 15 && d->rn != 15 && d->rm != 15 && d->rs != 15 ? 1 : 0;
    if (d->rd == d->rn || d->rd == d->rm || d->rn == d->rm) d->cautions |= caution_SameRegisters;
  } else if (form == 2 && (w & 0x300000) == 0) {
    // SWP(B) Rd, Rm, [Rn]
    d->iclass = SDS;
    d->opcode = 0;
    d->rd = (w >> 12) & 15;
    d->rn = (w >> 16) & 15;
    d->regs_used = used_Rd | used_Rn | used_Rm;
    d->valid = d->rd != 15 && d->rn != 15 && d->rm != 15 ? 1 : 0;
    if (d->rn == d->rd || d->rn == d->rm) d->cautions |= caution_SameRegisters;
  }
}

void DecodeBDT(DecodedInstr* d, uint32_t w, uint32_t) {
  bool s = w & BIT(22), wb = w & BIT(21), load = w & BIT(20);
  d->iclass = BDT;
  d->opcode = load ? 1 : 0;
  d->rn = (w >> 16) & 15;
  d->rd = w & 0xFFFF;
  d->regs_used = used_Rn;
  d->valid = d->rn != 15 && d->rd != 0 ? 1 : 0;
  bool pc_in_list = w & BIT(15);
  if (s && pc_in_list) {
    d->operand |= operand_PsrWithPC;
    if (load) {
      d->flags_set = flag_N | flag_Z | flag_C | flag_V;
      d->only26 = 1;
    }
  }
  if (wb) {
    if (d->rd & BIT(d->rn)) d->cautions |= caution_BaseInListWriteback;
    if (d->rn == 15) d->cautions |= caution_WritebackPC;
    if (s && !pc_in_list) d->cautions |= caution_WritebackAndHat;
  }
}

void DecodeBRA(DecodedInstr* d, uint32_t w, uint32_t address) {
  uint32_t offset = (w & 0xFFFFFF) << 2;
  if (offset & 0x02000000) offset |= 0xFC000000;  // sign-extend the 26-bit byte offset
  d->valid = 1;
  d->operand |= operand_Target;
  if (info.code32 && d->cond == COND_NV && (mnemonic_opts & mnem_ARMv5)) {
    // BLX target (Thumb)
    d->iclass = Misc;
    d->opcode = 2;
    d->arch = arch_ARMv5T;
    d->cond = COND_AL;
    d->value = address + 8 + offset + ((w & BIT(24)) ? 2 : 0);
    return;
  }
  d->iclass = BRA;
  d->opcode = (w >> 24) & 1;
  d->value = address + 8 + offset;
  if (BadTarget(d->value)) d->operand |= operand_BadTarget;
}

// ---------------------------------------------------------------------------------------
// Coprocessors and SWI

void DecodeCDT(DecodedInstr* d, uint32_t w, uint32_t address) {
  uint32_t cp = (w >> 8) & 15;
  bool pre = w & BIT(24), up = w & BIT(23), wb = w & BIT(21);
  if (cp != 1 && cp != 2) return;
  if (cp == 1 && !pre && !wb) return;
  d->valid = 1;
  d->iclass = CDT;
  d->opcode = (w >> 20) & 1;
  d->rn = (w >> 16) & 15;
  d->regs_used = used_Rn;
  uint32_t offset = (w & 0xFF) * 4;
  if (!pre && !up && offset == 0) d->cautions |= caution_CoprocUnindexedDown;
  if (d->rn == 15 && wb) d->cautions |= caution_WritebackPC;
  if (d->rn == 15 && pre && !wb) {
    d->operand |= operand_Target;
    d->value = up ? address + 8 + offset : address + 8 - offset;
  } else {
    d->operand |= operand_Offset;
    d->value = up ? offset : 0u - offset;
  }
}

namespace {
uint32_t FpPrecision(uint32_t w) { return ((w >> 7) & 1) + 2 * ((w >> 19) & 1); }
}  // namespace

void DecodeCDO(DecodedInstr* d, uint32_t w, uint32_t) {
  if (((w >> 8) & 15) != 1) return;
  uint32_t op = ((w >> 20) & 15) + ((w & BIT(15)) ? 16 : 0);
  if (op == 13 || op == 14 || op == 15) return;
  if (FpPrecision(w) == 3) return;
  d->valid = 1;
  d->iclass = CDO;
  d->opcode = op;
}

void DecodeCRT(DecodedInstr* d, uint32_t w, uint32_t) {
  uint32_t cp = (w >> 8) & 15;
  if (cp == 1) {
    uint32_t op = (w >> 20) & 15;
    bool prec_ok = FpPrecision(w) < 3;
    d->iclass = CRT;
    d->opcode = op;
    d->rd = (w >> 12) & 15;
    switch (op) {
      case 9: case 11: case 13: case 15:  // CMF, CNF, CMFE, CNFE
        if (d->rd == 15 && prec_ok) {
          d->valid = 1;
          d->flags_set = flag_N | flag_Z | flag_C | flag_V;
        }
        break;
      case 0: case 2: case 3: case 4: case 5:  // FLT, WFS, RFS, WFC, RFC
        if (prec_ok) {
          d->valid = 1;
          d->regs_used = used_Rd;
        }
        break;
      case 1:  // FIX
        if (prec_ok && !(w & BIT(3))) {
          d->valid = 1;
          d->regs_used = used_Rd;
        }
        break;
      default:
        d->iclass = DP;
        d->opcode = 0;
        break;
    }
    if (!d->valid) {
      d->iclass = DP;
      d->opcode = 0;
    }
  } else if (cp == 15) {
    d->valid = 1;
    d->iclass = CRT;
    d->opcode = (w >> 20) & 15;
    d->rd = (w >> 12) & 15;
    d->regs_used = used_Rd;
    if (!(w & BIT(20)) && d->rd == 15) {
      d->cautions |= caution_PCOperand;
      d->regs_used = 0;
    }
  }
}

void DecodeSWI(DecodedInstr* d, uint32_t w, uint32_t) {
  if (w & 0x00F00000) return;
  d->valid = 1;
  d->iclass = SWI;
  d->value = w & 0xFFFFFF;
  uint32_t n = d->value & ~0x20000u;
  // OS_ReadLine, OS_SubstituteArgs, OS_HeapSort, SharedCLibrary_LibInitAPCS_A
  if (n == 0x0E || n == 0x43 || n == 0x4F || n == 0x80680) d->only26 = 1;
}
