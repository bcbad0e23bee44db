// Per-instruction analysis and the cycle model.
//
// The register value model follows the ARM rules exactly where C++ would not: shifts by 32
// or more, ASR and LSR #0 (meaning #32), RRX (unknown here) and the count of leading zeros
// of 0 (32). Every address worked out from the registers is checked against the image
// before any record is touched.
#include "scrivlet/analyseInstr.h"

#include <cstring>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/analyseCLib.h"
#include "scrivlet/analyseSWI.h"
#include "scrivlet/analyseStruct.h"
#include "scrivlet/decode.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleFile.h"

namespace {

constexpr uint32_t BIT(int n) { return 1u << n; }

// The range is half open: info.base itself passes and info.limit does not. It tests one address,
// so a wider access that starts just below the limit still passes.
bool InImage(uint32_t address) { return address >= info.base && address < info.limit; }

// A register value is usable when known under AL or under the instruction's condition.
bool Known(const AnalysisState* st, uint32_t r) {
  const RegRecord& rec = st->regs[r];
  return rec.known && (rec.cond == COND_AL || rec.cond == st->cur_cond);
}

// Stricter than Known: a value written under NE fails here even when the current instruction is
// also NE.
bool KnownAlways(const AnalysisState* st, uint32_t r) {
  return st->regs[r].known && st->regs[r].cond == COND_AL;
}

// R14 holds the return point of this instruction: a call made by setting R14 first.
bool CallByR14(const AnalysisState* st) {
  // With MOV R14, PC at 0x8000, R14 becomes 0x8008. The jump at 0x8004 then sees its own address +
  // 4 in R14, so control comes back and the path must not be ended there.
  return KnownAlways(st, 14) && st->regs[14].value == st->addr + 4;
}

void SetReg(AnalysisState* st, uint32_t r, bool known, uint32_t value, uint32_t ready) {
  RegRecord& rec = st->regs[r];
  // The new record replaces the old one whatever its condition. After MOV R0, #1 and MOVNE R0, #2
  // an NE instruction sees 2, while an AL instruction sees R0 as unknown, since either value could
  // be there.
  rec.cond = st->cur_cond;
  rec.known = known ? 1 : 0;
  // An unknown register holds 0, so callers may read the value before testing whether it is known;
  // arithmetic on it is thrown away here when known is false.
  rec.value = known ? value : 0;
  rec.ready = ready;
  st->written |= BIT(static_cast<int>(r));
}

void Unknown(AnalysisState* st, uint32_t r, uint32_t ready) { SetReg(st, r, false, 0, ready); }

// The flags-written record after an instruction that writes flags.
void SetFlags(AnalysisState* st, uint32_t flags) {
  RegRecord& cpsr = st->regs[REG_CPSR];
  cpsr.cond = st->cur_cond;
  // For the CPSR record, known is a mask of the flags written, not a 0 or 1: flags of 0xF give
  // 0xF0000000. The flag values themselves are not followed.
  cpsr.known = flags << 28;
  cpsr.value = 0;
}

uint32_t Word(const AnalysisState* st) { return ImageWord(st->addr); }

uint32_t Popcount(uint32_t v) {
  uint32_t n = 0;
  // v & (v - 1) drops the lowest set bit, so the loop runs once per set bit: 0xB (1011) takes
  // three passes. Zero gives 0.
  for (; v; v &= v - 1) ++n;
  return n;
}

// Names of calls that never return.
bool IsNoReturn(const char* name) {
  // The match is exact and case sensitive. AnalyseBRA ends the path after a call to one of these
  // but, unlike for the IsExit names, does not set exits.
  static const char* const names[] = {"longjmp", "siglongjmp", "pthread_exit"};
  for (const char* n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}
// Names for which AnalyseBRA sets both ends and exits on the calling instruction.
bool IsExit(const char* name) {
  static const char* const names[] = {
      "__assert_fail", "__assert2", "abort", "fatal", "bfd_fatal", "xmalloc_failed",
      "xalloc_die", "exit", "xexit", "_exit", "__exit", "__exit_no_code", "__unixlib_fatal",
      "__terminate", "_bfd_abort", "__badr"};
  for (const char* n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Helpers

uint32_t Cycles(uint32_t arm7, uint32_t arm9, uint32_t strongarm, uint32_t xscale) {
  // With no target chosen the result is 0, so costs built from these calls alone vanish. Formulas
  // that add a raw word count, as in AnalyseBDT and AnalyseCDT, have to clear the cost themselves.
  switch (info.target) {
    case target_ARM7: return arm7;
    case target_ARM9: return arm9;
    case target_StrongARM: return strongarm;
    case target_XScale: return xscale;
    default: return 0;
  }
}

uint32_t CountLeadingZeros(uint32_t value) {
  // Needed for more than the result: with no bit set, the loop below would never see one reach the
  // top and would not end.
  if (value == 0) return 32;
  uint32_t n = 0;
  // Shifts until the top bit is set: 0x00010000 needs 15 shifts, so the answer is 15.
  while (!(value & 0x80000000u)) {
    value <<= 1;
    ++n;
  }
  return n;
}

// Clears *known for RRX alone and otherwise leaves it as it was, so the caller must set it to true
// first.
uint32_t BarrelShift(uint32_t v, uint32_t type, uint32_t amount, bool by_register,
                     bool* known) {
  if (by_register) {
    // A register shift uses the low byte of the register: 0x100 counts as 0 and leaves v
    // unchanged, while 0x21 is a shift by 33.
    amount &= 0xFF;
    if (amount == 0) return v;
    switch (type) {
      case 0: return amount < 32 ? v << amount : 0;
      case 1: return amount < 32 ? v >> amount : 0;
      case 2:
        return amount < 32 ? static_cast<uint32_t>(static_cast<int32_t>(v) >> amount)
                           : ((v & 0x80000000u) ? 0xFFFFFFFFu : 0);
      default: {
        uint32_t r = amount & 31;
        // A rotation by 32, 64 and so on leaves r at 0. Returning v then avoids the shift left by
        // 32 that the general form would make.
        return r == 0 ? v : (v >> r) | (v << (32 - r));
      }
    }
  }
  amount &= 31;
  switch (type) {
    case 0: return v << amount;
    case 1: return amount == 0 ? 0 : v >> amount;
    case 2:
      // ASR #0 encodes a shift by 32. Shifting by 31 gives the same word, all copies of the sign
      // bit, and stays within the range C++ allows.
      return static_cast<uint32_t>(static_cast<int32_t>(v) >> (amount == 0 ? 31 : amount));
    default:
      if (amount == 0) {  // RRX: needs the carry flag, which is not tracked
        *known = false;
        return 0;
      }
      return (v >> amount) | (v << (32 - amount));
  }
}

// Works out the second operand from the instruction word: an immediate, or Rm shifted by a
// constant or by Rs. It clears *known when a needed register is unknown and never sets it, so the
// caller starts with true.
uint32_t CalcRm(const AnalysisState* st, bool* known) {
  uint32_t w = Word(st);
  if (w & BIT(25)) return DpImmediate(w);
  uint32_t rm = w & 15;
  if (!Known(st, rm)) {
    *known = false;
    return 0;
  }
  uint32_t type = (w >> 5) & 3;
  if (w & BIT(4)) {
    uint32_t rs = (w >> 8) & 15;
    if (!Known(st, rs)) {
      *known = false;
      return 0;
    }
    // The shift amount comes from Rs here, so BarrelShift applies the register rules, where 0
    // means no shift. In the immediate form below, 0 can stand for 32 or RRX.
    return BarrelShift(st->regs[rm].value, type, st->regs[rs].value, true, known);
  }
  return BarrelShift(st->regs[rm].value, type, (w >> 7) & 31, false, known);
}

// Zero means no usable address: the register is unknown, is not one of R0 to R15, or points
// outside the image. Callers therefore treat an address of 0 as unknown.
uint32_t FindAddr(const AnalysisState* st, uint32_t reg) {
  if (reg > 15 || !Known(st, reg)) return 0;
  uint32_t v = st->regs[reg].value;
  return InImage(v) ? v : 0;
}

// Returns 1 or 0 separately from the value, so a known 0 can be told from an unknown register. On
// failure *value is left untouched. The index may run up to 17, beyond R15.
uint32_t FindValue(const AnalysisState* st, uint32_t reg, uint32_t* value) {
  if (reg >= 18 || !Known(st, reg)) return 0;
  *value = st->regs[reg].value;
  return 1;
}

bool IsEndSequence(const DecodedInstr* d) {
  // A conditional instruction can fall through to the next one, so it does not end a sequence
  // whatever its class.
  if (d->cond != COND_AL || !d->valid) return false;
  switch (d->iclass) {
    case DP: return (d->regs_used & used_Rd) && d->rd == 15;
    case SDT: return d->opcode == 1 && d->rd == 15;
    case SDT2: return d->opcode == 1 && d->rd == 15;
    // For a block transfer d->rd holds the register list, not a number; bit 15 is PC.
    case BDT: return d->opcode == 1 && (d->rd & 0x8000);
    case BRA: return d->opcode == 0;
    // Clearing bit 17 lets both 0x11 and 0x20011 match.
    case SWI: return (d->value & ~0x20000u) == 0x11;
    default: return false;
  }
}

bool IsBranch(uint32_t address) {
  const MemUse* m = UseOf(address);
  if (m == nullptr || !m->is_code) return false;
  // Computed jumps are found by their mark, since their class may be data processing or a load.
  // Direct branches are decoded afresh, and B and BL both count.
  if (m->dynamic_branch) return true;
  DecodedInstr d{};
  Decode(address, &d);
  return d.iclass == BRA;
}

// ---------------------------------------------------------------------------------------
// The common steps

uint32_t AnalyseInstruction(uint32_t address, AnalysisState* st) {
  // Handles one instruction already decoded into st->instr. The steps depend on their order: the
  // rolled fields feed the stall calculation, the class routine then sets new values and costs,
  // and the hazard checks use the marks left by the instruction before. The result is the number
  // of bytes to move on, 4 for an address with no record.
  MemUse* m = UseOf(address);
  if (m == nullptr) return 4;
  st->use = m;
  const DecodedInstr& d = st->instr;

  // 1. Whatever was thought of the word, it is code now.
  if (m->is_data) {
    // The old data marks would be misread as code marks if they stayed. In particular datatype is
    // reused: AnalyseBRA keeps part of R0 in it for branch words.
    ForgetMarkedStrings();
    m->is_data = 0;
    m->datatype = 0;
    m->bytes = 0;
    m->array = 0;
    m->codeinfo = 0;
    m->label = m->entry = m->function = m->end_function = 0;
    m->ends = m->exits = m->dynamic_branch = 0;
    m->guarded26 = m->guarded_arch = m->want_nop = m->swi_after_cdp = 0;
    m->uses_banked = m->preserves_flags = m->alters_flags = m->cond_after_call = 0;
    m->cond_mismatch = m->psr_in_address = m->pc_top_bit = 0;
    m->cycles = 0;
    m->latency = 0;
    m->stall_reg = 0;
  }
  m->is_code = 1;
  m->surmised = info.pass;

  // 2. Guards.
  if (d.cond != COND_NV) {
    // After a mode test guard26 is NE and guard32 is EQ. An NE instruction is then marked
    // guarded26 and an EQ one guarded_arch; an AL instruction matches neither, as it runs in both
    // cases.
    if (st->guard26 == COND_AL || st->guard26 == d.cond) m->guarded26 = 1;
    if (st->guard32 == COND_AL || st->guard32 == d.cond) m->guarded_arch = 1;
  }

  // 3. Roll the per-instruction fields.
  st->mode_test = 0;
  // The previous cost and written set must be saved before they are cleared, because CalcLatencies
  // reads prev_cost and this instruction's class routine fills the fields again.
  st->prev_written = st->written;
  st->written = 0;
  st->prev_cost = st->cost;
  st->cost = 0;
  st->cur_cond = d.cond;
  // A hazard lasts for one instruction: what the last one put in next_hazards applies now, and
  // next_hazards starts empty for the class routine to fill.
  st->hazards = st->next_hazards;
  st->next_hazards = 0;
  st->regs[15].cond = COND_AL;
  st->regs[15].known = 1;
  // PC reads as the instruction's address + 8 on ARM. Setting it here also discards a value that
  // an earlier instruction wrote to R15.
  st->regs[15].value = address + 8;

  // 4. Interlock stall.
  if (info.target) CalcLatencies(st);

  // 5. The class.
  uint32_t step = 4;
  // Branches and SWIs can add to the step, which moves the analysis past the words that follow
  // them.
  switch (d.iclass) {
    case DP: AnalyseDP(st); break;
    case PSR: AnalysePSR(st); break;
    case DSP: AnalyseDSP(st); break;
    case Misc: AnalyseMisc(st); break;
    case MUL: AnalyseMUL(st); break;
    case SDS: AnalyseSDS(st); break;
    case SDT: case SDT2: AnalyseSDT(st); break;
    case BDT: AnalyseBDT(st); break;
    case BRA: step += AnalyseBRA(st); break;
    case CDO: AnalyseCDP(st); break;
    case CDT: AnalyseCDT(st); break;
    case CRT: AnalyseCRT(st); break;
    case SWI: step += AnalyseSWI(st); break;
    default: break;
  }
  m = st->use = UseOf(address);  // a SWI may have grown the image, moving the records
  // Done after the class routine, so the flags record describes the state seen by the next
  // instruction.
  if (d.flags_set) SetFlags(st, d.flags_set);

  // 6. After a mode change the next instruction should be a no-op (MOV Rn, Rn).
  if (st->hazards & HAZARD_WANT_NOP) {
    uint32_t w = ImageWord(address);
    // MOV R0, R0 passes; an immediate, a shifted operand or two different registers does not.
    bool nop = d.iclass == DP && d.opcode == dp_MOV && !(w & BIT(25)) && d.rd == (w & 15) &&
               !(d.operand & operand_Shifted);
    if (!nop) m->want_nop = 1;
  }
  // 7. ... and must not use a banked register.
  if (st->hazards & HAZARD_BANKED) {
    bool banked = false;
    const uint32_t fields[4] = {d.rd, d.rn, d.rm, d.rs};
    // Bit i of regs_used tells whether fields[i] is in use, so the order Rd, Rn, Rm, Rs must match
    // the used_ bits. R8 to R14 count as banked.
    for (int i = 0; i < 4; ++i)
      if ((d.regs_used & (1u << i)) && fields[i] >= 8 && fields[i] <= 14) banked = true;
    // The block transfer's list is tested as a mask: 0x7F00 covers R8 to R14.
    if (d.iclass == BDT && (d.rd & 0x7F00)) banked = true;
    if (banked) m->uses_banked = 1;
  }
  // 8. The -xc dump.
  if (address == info.trace_code) Backtrace(backtrace_CODE);
  return step;
}

// ---------------------------------------------------------------------------------------
// Data processing

void AnalyseDP(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  MemUse* m = st->use;
  uint32_t w = Word(st);
  uint32_t address = st->addr;
  bool rd_used = d.regs_used & used_Rd;
  bool imm = w & BIT(25);
  bool by_reg = !imm && (w & BIT(4));
  st->cost = Cycles(by_reg ? 2 : 1, by_reg ? 2 : 1, by_reg ? 2 : 1, by_reg ? 2 : 1);

  // 1. Path ends.
  if (rd_used) {
    if (d.cond == COND_AL) {
      // A write to PC ends the path unless R14 already holds the return point, in which case the
      // code after it is reached when the call returns.
      if (d.rd == 15 && !CallByR14(st)) m->ends = 1;
    } else {
      m->ends = 0;
    }
  } else {
    m->ends = 0;
    m->end_function = 0;
    m->dynamic_branch = 0;
  }
  // 2. Returns and computed branches.
  if (rd_used && d.rd == 15) {
    // MOV PC, R14 is a plain return. A form that also reads Rn, such as ADD PC, R0, R14, is marked
    // as a computed branch as well, since its target is not simply R14.
    if ((d.regs_used & used_Rm) && d.rm == 14) {
      m->end_function = 1;
      if (d.regs_used & used_Rn) m->dynamic_branch = 1;
    } else {
      m->dynamic_branch = 1;
    }
  } else if (rd_used) {
    m->end_function = 0;
    m->dynamic_branch = 0;
  }
  // 3. ADR target.
  if ((d.operand & operand_Target) && InImage(d.value)) {
    // A known code target gets a label. Otherwise the target is marked as a string when IsString
    // gives more than 4, so shorter finds are not taken for text.
    SetRef(d.value);
    MemUse* t = UseOf(d.value);
    if (t->is_code)
      t->label = 1;
    else if (IsString(d.value) > 4)
      MarkString(d.value, 0, 0, false, false);
  }
  // 4. Recognised forms.
  bool mode_test = false;
  bool s = w & BIT(20);
  if (d.opcode == dp_ADD && d.rd == 15 && d.rn == 15 && (d.regs_used & used_Rm) && !by_reg) {
    // ADD PC, PC, Rm, <shift>: a branch table
    uint32_t type = (w >> 5) & 3, amount = (w >> 7) & 31;
    // ADD PC, PC, Rm, LSL #2 steps over one-word entries and is the usual table form. An unshifted
    // index and the other shift types are accepted too, but LSL by another amount, such as 3, is
    // not.
    if (type != 0 || amount == 0 || amount == 2) AnalyseBranchTable(st);
  }
  if (d.opcode == dp_ORR && d.rd == 15 && d.rn == 14 && imm && d.value == 0x10000000) {
    // ORR PC, R14, #V: the 26-bit error return
    uint32_t r0 = FindAddr(st, 0);
    if (r0 != 0) MarkErrorBlock(r0);
    // Step 2 took this for a computed branch because R14 is in Rn. Clearing the mark also stops
    // step 7 from following the result as a jump.
    m->dynamic_branch = 0;
  }
  // The mask lets through the bits that a 26-bit R14 uses for PSR content, 31 to 26 and 1 to 0. A
  // constant with a bit in the address part, such as 4, is ordinary arithmetic and fails the test.
  if ((d.opcode == dp_ORR || d.opcode == dp_BIC) && imm && (d.rd == 14 || d.rn == 14) &&
      (d.value & ~0xFC000003u) == 0)
    m->psr_in_address = 1;
  if ((d.opcode == dp_TEQ || d.opcode == dp_CMP) && d.rn == 15 && (w & 15) == 15 && imm &&
      (d.value & 0x80000000u)) {
    m->pc_top_bit = 1;
    mode_test = true;
  }
  // The instruction after the coming jump is reached through R14, so it is pushed as a place to
  // analyse. For a MOV at 0x8000 that is 0x8008.
  if (d.opcode == dp_MOV && !imm && d.rd == 14 && d.rm == 15) PushState(address + 8, st);
  // Comparisons with Rd = 15 are the 26-bit P forms, such as TEQP, which write the PSR and can
  // change the mode.
  if (d.opcode >= dp_TST && d.opcode <= dp_CMN && s && d.rd == 15)
    st->next_hazards |= HAZARD_WANT_NOP;
  // TEQ PC, PC tells the modes apart: in 26-bit mode the second PC is read with the PSR bits and
  // the first without, so they differ; in 32-bit mode they are equal.
  if ((d.opcode == dp_TEQ || d.opcode == dp_CMP) && d.rn == 15 && !imm && d.rm == 15)
    mode_test = true;
  if (mode_test) {
    st->guard26 = 1;  // NE
    st->guard32 = 0;  // EQ
    st->mode_test = 1;
  }
  // 5. Returns: what they do to the caller's flags.
  if (m->end_function) {
    // A return without the S bit leaves the caller with whatever flags the function made, which is
    // noted for 26-bit code only. MOVS PC, R14 restores the flags held in R14 and counts as
    // keeping them; S forms other than MOV count as changing them.
    if (d.flags_set == 0) {
      st->flags_changed = info.code32 ? 0 : 1;
    } else if (d.opcode != dp_MOV) {
      st->flags_changed = 1;
    } else if (d.rm == 14 && !imm) {
      st->flags_kept = 1;
    }
    m->function = 0;
  }
  // 6. Value.
  bool known = true;
  if ((d.regs_used & used_Rn) && !Known(st, d.rn)) known = false;
  // CalcRm is skipped when Rn is unknown, as the result could not be known anyway.
  uint32_t op2 = known ? CalcRm(st, &known) : 0;
  uint32_t rn = st->regs[d.rn].value;
  uint32_t result = 0;
  switch (d.opcode) {
    case dp_AND: result = rn & op2; break;
    case dp_EOR: result = rn ^ op2; break;
    case dp_SUB: result = rn - op2; break;
    case dp_RSB: result = op2 - rn; break;
    case dp_ADD: result = rn + op2; break;
    case dp_ORR: result = rn | op2; break;
    case dp_MOV: result = op2; break;
    case dp_BIC: result = rn & ~op2; break;
    case dp_MVN: result = ~op2; break;
    // Comparisons land here; they give no register result.
    default: known = false; break;
  }
  // 7. Result.
  if (rd_used) {
    // The value is stored under the instruction's condition and becomes ready after the basic
    // cost, before the extra cost of a PC write is added.
    SetReg(st, d.rd, known, result, st->cost);
    if (d.rd == 15) {
      bool plain_mov = d.opcode == dp_MOV && !(d.operand & operand_Shifted) && !s;
      st->cost += Cycles(2, 2, plain_mov ? 1 : 3, 4);
      // The low two bits are dropped because in a 26-bit PC they hold the mode, not part of the
      // address.
      if (m->dynamic_branch && known && InImage(result)) PushState(result & ~3u, st);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Single transfers

void AnalyseSDT(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  // A form without Rd transfers nothing to follow, so the cost stays 0 and no data is marked.
  if (!(d.regs_used & used_Rd)) return;
  MemUse* m = st->use;
  uint32_t w = Word(st);
  bool pre = w & BIT(24), up = w & BIT(23), wbit = w & BIT(21);
  bool half = d.iclass == SDT2;
  bool load = half ? (d.opcode == 1 || d.opcode == 3) : d.opcode == 1;
  // The two encodings use opposite senses: bit 25 set means a register offset in the word and byte
  // form, while bit 22 set means an immediate in the halfword form.
  bool reg_offset = half ? !(w & BIT(22)) : (w & BIT(25)) != 0;

  // 1. Width.
  uint32_t width = 4;
  bool is_signed = false;
  if (!half) {
    width = (w & BIT(22)) ? 1 : 4;
  } else if (d.opcode >= 2) {
    width = 8;
  } else {
    // Here 1 is an unsigned halfword, 2 a signed byte and 3 a signed halfword, so bit 1 of the
    // field (bit 6 of the word) gives the sign.
    uint32_t sh = (w >> 5) & 3;
    width = sh == 2 ? 1 : 2;
    is_signed = load && (w & BIT(6));
  }
  bool pc_load = !half && load && width == 4 && d.rd == 15;

  // Cost.
  if (load) {
    st->cost = Cycles(3, 1, 1, 1);
    if (d.rd == 15) st->cost += Cycles(2, 2, 3, 5);
  } else {
    st->cost = width == 8 ? Cycles(2, 1, 1, 2) : Cycles(2, 1, 1, 1);
  }

  // 2. Returns and computed branches through a load.
  if (pc_load) {
    // LDR PC, [R13], #4 pops one word into PC and is taken as a return; other word loads into PC
    // are computed branches.
    bool ret = !pre && up && !reg_offset && d.rn == 13 && (w & 0xFFF) == 4;
    if (ret)
      m->end_function = 1;
    else
      m->dynamic_branch = 1;
    if (d.cond == COND_AL && !CallByR14(st)) m->ends = 1;
    if (ret) {
      st->flags_changed = info.code32 ? 0 : 1;
      m->function = 0;
    } else if (Known(st, 14)) {
      uint32_t r14 = st->regs[14].value;
      const MemUse* rm = UseOf(r14);
      if (rm != nullptr && !rm->is_data) PushState(r14 & ~3u, st);
    }
  }

  // 3. Address.
  uint32_t base = FindAddr(st, d.rn);
  bool base_known = base != 0;
  bool offset_known = true;
  uint32_t offset = 0;
  if (!half) {
    if (reg_offset) {
      if (Known(st, d.rm))
        offset = BarrelShift(st->regs[d.rm].value, (w >> 5) & 3, (w >> 7) & 31, false,
                             &offset_known);
      else
        offset_known = false;
    } else {
      offset = w & 0xFFF;
    }
  } else {
    if (reg_offset) {
      if (Known(st, d.rm))
        offset = st->regs[d.rm].value;
      else
        offset_known = false;
    } else {
      // The offset is split over two nibbles: bits 11 to 8 are the high half and bits 3 to 0 the
      // low half. With 1 and 4 there the offset is 0x14.
      offset = (w & 15) | ((w >> 4) & 0xF0);
    }
  }
  uint32_t ea = 0;
  bool ea_known = false;
  // Pre-indexing needs the offset to find the address. Post-indexing uses the base alone, so an
  // unknown offset spoils only the write-back.
  if (base_known && pre && offset_known) {
    ea = up ? base + offset : base - offset;
    ea_known = InImage(ea) && ea != 0;
  } else if (base_known && !pre) {
    ea = base;
    ea_known = true;
  }

  // 4. A load into PC through a table.
  if (pc_load && base_known && pre && up) {
    if (!reg_offset) {
      if (ea_known) {
        uint32_t target = GetAddr(ea);
        // The table word is followed only if it is a non-zero, word-aligned address in the image;
        // otherwise neither the word nor a target is marked.
        if (target != 0 && (target & 3) == 0 && InImage(target)) {
          MarkData(ea, 4, data_Address, 0, false, true, false);
          PushState(target, st);
        }
      }
    } else {
      AnalyseJumpTable(st, base);
    }
  } else if (ea_known && !m->dynamic_branch) {
    // 5. Mark what the access reaches.
    SetRef(ea);
    if (width == 1 && IsString(ea) > 4) {
      // The last two arguments tell whether the data is read or written, here and in the MarkData
      // calls.
      MarkString(ea, 0, 0, load, !load);
    } else if ((ea & (width - 1)) == 0) {
      uint32_t type = width == 1 ? data_Byte : width == 2 ? data_HalfWord : data_Word;
      MarkData(ea, width, type, 0, reg_offset, load, !load);
    }
  }

  // 6. The loaded value.
  if (load) {
    uint32_t ready = (width == 4 || (width == 1 && !half)) ? Cycles(3, 2, 2, 3) : Cycles(3, 3, 3, 3);
    bool value_known = false;
    uint32_t value = 0, value2 = 0;
    bool second_known = false;
    if (ea_known && (ea & (width - 1)) == 0 && !m->dynamic_branch) {
      const MemUse* t = UseOf(ea);
      // A word that some store reaches may differ at run time from what the image holds, so its
      // value is not used, with data_RelocAddress words as the exception.
      bool reliable = !t->stored || (t->is_data && t->datatype == data_RelocAddress);
      if (reliable) {
        value_known = true;
        if (width == 1) {
          value = ImageByte(ea);
          // Sign extension as LDRSB does it: the byte 0xFE becomes 0xFFFFFFFE.
          if (is_signed) value = static_cast<uint32_t>(static_cast<int8_t>(value));
        } else if (width == 2) {
          value = ImageByte(ea) | (ImageByte(ea + 1) << 8);
          if (is_signed) value = static_cast<uint32_t>(static_cast<int16_t>(value));
        } else {
          value = GetAddr(ea);
        }
      }
      if (width == 8) {
        const MemUse* t2 = UseOf(ea + 4);
        // The second word of a doubleword has a record of its own and may lie past the end of the
        // image, so it is judged separately.
        second_known = t2 != nullptr &&
                       (!t2->stored || (t2->is_data && t2->datatype == data_RelocAddress));
        value2 = second_known ? GetAddr(ea + 4) : 0;
      }
    }
    SetReg(st, d.rd, value_known, value, ready);
    if (width == 8 && d.rd < 15) SetReg(st, d.rd + 1, second_known, value2, Cycles(0, 0, 0, 4));
  }

  // 7. Write-back.
  if (wbit || !pre) {
    bool known = ea_known && offset_known;
    uint32_t value = pre ? ea : (up ? base + offset : base - offset);
    SetReg(st, d.rn, known, value, width == 8 ? Cycles(0, 0, 0, 3) : Cycles(0, 0, 0, 2));
  }
}

// ---------------------------------------------------------------------------------------
// Block transfers

void AnalyseBDT(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  MemUse* m = st->use;
  uint32_t w = Word(st);
  uint32_t address = st->addr;
  bool pre = w & BIT(24), up = w & BIT(23), hat = w & BIT(22), wb = w & BIT(21);
  bool load = d.opcode == 1;
  uint32_t list = d.rd & 0xFFFF;
  uint32_t n = Popcount(list);
  bool pc = list & 0x8000;
  // Under APCS R11 is the frame pointer, so a load through it unwinds a stack frame just as one
  // through R13 does.
  bool stack = d.rn == 13 || (d.rn == 11 && info.apcs);

  if (load)
    st->cost = n < 2 ? 2 : n + Cycles(2, 0, 0, 2);
  else
    st->cost = n < 2 ? 2 : n + Cycles(1, 0, 0, 2);
  // The register count n is added outside Cycles, so the cost has to be cleared here when no
  // target is set.
  if (!info.target) st->cost = 0;
  if (load && pc) st->cost += Cycles(2, 4, 3, 5);

  // 1. The words transferred.
  uint32_t base = FindAddr(st, d.rn);
  uint32_t first = 0;
  if (base != 0) {
    // Registers go to ascending addresses in every mode, so first is the lowest word. With base
    // 0x9000 and three registers: IA 0x9000, IB 0x9004, DB 0x8FF4, DA 0x8FF8.
    if (up)
      first = pre ? base + 4 : base;
    else
      first = pre ? base - 4 * n : base - 4 * n + 4;
    if (!stack) MarkData(first, 4 * n, data_Word, 0, n >= 2, load, !load);
  }
  // 2. Write-back.
  if (wb) {
    // This runs after first is worked out from the old base and before the loaded registers are
    // recorded, so a base that is also in the list ends with its loaded value.
    RegRecord& rn = st->regs[d.rn];
    if (rn.known) rn.value = up ? rn.value + 4 * n : rn.value - 4 * n;
    rn.ready = st->cost + (info.target == target_XScale ? 1 : 0);
    st->written |= BIT(static_cast<int>(d.rn));
  }
  // 3. A stored PC may be the return address either core stores.
  if (!load && pc && !info.apcs) {
    MarkLabel(address + 8, code_StackedPCv4);
    MarkLabel(address + 12, code_StackedPCv3);
  }
  // 4. Returns and computed branches.
  if (load && pc) {
    if (stack)
      m->end_function = 1;
    else
      m->dynamic_branch = 1;
    if (d.cond == COND_AL && !CallByR14(st)) m->ends = 1;
    if (m->end_function) {
      m->function = 0;
      // LDM with ^ and PC in the list restores the PSR along with PC, so the caller's flags
      // survive.
      if (hat)
        st->flags_kept = 1;
      else
        st->flags_changed = info.code32 ? 0 : 1;
    }
  }
  // 5. User-bank registers: no banked register next.
  if (load && hat && !pc) st->next_hazards |= HAZARD_BANKED;
  // 6. The loaded registers.
  if (load) {
    // All listed registers lose their old values first. The loop below then restores known values
    // where the words can be read.
    for (uint32_t r = 0; r < 16; ++r)
      if (list & BIT(static_cast<int>(r))) {
        RegRecord& rec = st->regs[r];
        rec.cond = st->cur_cond;
        rec.known = 0;
        rec.value = 0;
      }
    if (base != 0) {
      uint32_t a = first;
      for (uint32_t r = 0; r < 16; ++r) {
        if (!(list & BIT(static_cast<int>(r)))) continue;
        const MemUse* t = UseOf(a);
        if (t != nullptr &&
            (!t->stored || (t->is_data && t->datatype == data_RelocAddress))) {
          uint32_t value = GetAddr(a);
          st->regs[r].known = 1;
          st->regs[r].value = value;
          if (r == 15 && !stack && InImage(value)) PushState(value & ~3u, st);
        }
        // The address advances for each listed register, even when its word could not be used, to
        // keep registers and words in step.
        a += 4;
      }
    }
    // Ready times count down from the last register loaded.
    int highest = -1;
    for (int r = 15; r >= 0; --r)
      if (list & BIT(r)) {
        highest = r;
        break;
      }
    if (highest >= 0) {
      st->written |= BIT(highest);
      // On ARM7, LDM of R0 to R3 costs 6, so R3 is ready at 6, R2 at 5, R1 at 4 and R0 at 3. The
      // count never falls below 1 while a target is set.
      uint32_t ready = st->cost + Cycles(0, 0, 1, 2);
      for (int r = highest; r >= 0; --r) {
        if (!(list & BIT(r))) continue;
        st->regs[r].ready = info.target ? (ready < 1 ? 1 : ready) : 0;
        if (ready > 1) --ready;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Branches

uint32_t AnalyseBRA(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  MemUse* m = st->use;
  uint32_t address = st->addr;
  bool link = d.opcode == 1;
  uint32_t target = d.value & ~3u;

  // 1.
  if (!link && d.cond == COND_AL) m->ends = 1;
  // R14 is set before the target is pushed, so the state handed to the called code already holds
  // the return address.
  if (link) SetReg(st, 14, true, address + 4, 0);
  st->cost = d.cond == COND_AL ? Cycles(3, 3, 3, 1) : Cycles(1, 1, 1, 1);

  // 2.
  MemUse* t = UseOf(target);
  // Targets outside the image, at an object area start or at the branch itself are not followed.
  // An unconditional B has still been marked as ending its path.
  if (t == nullptr || t->construct == constr_ObjAreaStart || target == address) return 0;
  // 3.
  if (link)
    t->function = 1;
  else
    t->label = 1;
  PushState(target, st);
  // 4.
  uint32_t extra = 0;
  uint32_t role = t->codeinfo;
  // Role 201 lies between the two ranges and is left out. The value from AnalyseSclFunc becomes
  // part of the step in AnalyseInstruction.
  if (!t->is_data && ((role >= 153 && role <= 200) || (role >= 202 && role <= 386)))
    extra = AnalyseSclFunc(st, role);
  // 5. Calls that never return, by name.
  if (link && d.cond == COND_AL && target > 4) {
    const char* name = nullptr;
    const MemUse* before = UseOf(target - 4);
    if (before != nullptr && before->is_data && before->datatype == data_SymbolWord)
      name = GetSymbol(target - 4, 1);
    else if (role == code_AOFFunction || role == code_StaticFunction ||
             role == code_DynamicFunction)
      name = FindSymbol(target, role, 1);
    if (name != nullptr) {
      if (IsNoReturn(name)) {
        m->ends = 1;
      } else if (IsExit(name)) {
        m->ends = 1;
        m->exits = 1;
      }
    }
  }
  // 6. R0 at a call: kept in the branch word's data field.
  const RegRecord& r0 = st->regs[0];
  // The field has room for 24 bits here, so 0x12345678 is kept as 0x345678. Values from 0xFF000000
  // up are not stored.
  if (r0.known && r0.value < 0xFF000000u) m->datatype = r0.value & 0xFFFFFF;
  return extra;
}

// ---------------------------------------------------------------------------------------
// PSR transfers, DSP and miscellaneous forms, multiplies and swaps

void AnalysePSR(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  uint32_t w = Word(st);
  if (d.opcode == 0) {
    // MRS Rd, PSR
    st->cost = Cycles(1, 1, 1, 1);
    Unknown(st, d.rd, Cycles(1, 1, 1, 3));
    return;
  }
  // MSR PSR_fields, Rm / #imm
  bool spsr = w & BIT(22);
  uint32_t mask = (w >> 16) & 15;
  uint32_t psr = spsr ? REG_SPSR : REG_CPSR;
  st->regs[psr].cond = COND_NV;
  st->regs[psr].known = 0;
  st->regs[psr].value = 0;
  // Bit 0 of the mask selects the control field, which holds the mode. Writing it may switch
  // register banks, hence the hazards and the higher cost; a flags-only write has neither.
  if (!spsr && (mask & 1)) {
    st->cost = Cycles(2, 2, 3, 6);
    st->next_hazards |= HAZARD_BANKED;
    if (d.cond != COND_AL) st->next_hazards |= HAZARD_WANT_NOP;
  } else {
    st->cost = Cycles(1, 1, 1, 2);
  }
  // This constant sets V, the 32-bit counterpart of the ORR PC, R14 error return in AnalyseDP, so
  // R0 is taken to point to an error block.
  if (!spsr && (w & BIT(25)) && d.value == 0x10000000) {
    uint32_t r0 = FindAddr(st, 0);
    if (r0 != 0) MarkErrorBlock(r0);
  }
}

void AnalyseDSP(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  st->cost = d.opcode == 6 ? Cycles(1, 1, 1, 2) : Cycles(1, 1, 1, 1);
  switch (d.opcode) {
    case 0: case 1: case 2: case 3: Unknown(st, d.rd, Cycles(0, 0, 0, 2)); break;
    case 4: case 7: Unknown(st, d.rd, Cycles(0, 0, 0, 2)); break;
    case 5: Unknown(st, d.rd, Cycles(0, 0, 0, 3)); break;
    default:  // SMLAL<x><y> RdLo, RdHi
      Unknown(st, d.rd, Cycles(0, 0, 0, 2));
      Unknown(st, d.rn, Cycles(0, 0, 0, 3));
      break;
  }
}

void AnalyseMisc(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  st->cost = 0;
  switch (d.opcode) {
    case 0:  // BX Rm
      if (d.cond == COND_AL) st->use->ends = 1;
      break;
    case 1: case 2:  // BLX: a call
      // The register state is dropped because the called code may change it, and no target is
      // pushed here.
      ClearRegState(st);
      break;
    case 3: {  // CLZ Rd, Rm
      bool known = Known(st, d.rm);
      uint32_t value = known ? CountLeadingZeros(st->regs[d.rm].value) : 0;
      SetReg(st, d.rd, known, value, Cycles(1, 1, 1, 1));
      break;
    }
    default: break;  // BKPT
  }
}

void AnalyseMUL(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  bool s = d.flags_set != 0;
  bool acc = d.opcode & 1;
  if (d.opcode <= 1) {
    // MUL Rd, Rm, Rs / MLA Rd, Rm, Rs, Rn
    st->cost = s ? Cycles(5, 5, 1, 4) : Cycles(5, 5, 1, 1);
    if (acc) st->cost += Cycles(1, 0, 0, 0);
    bool known = Known(st, d.rm) && Known(st, d.rs) && (!acc || Known(st, d.rn));
    // Unsigned arithmetic wraps modulo 2^32, which is what MUL and MLA leave in Rd. SetReg drops
    // the product if an input was unknown.
    uint32_t value = st->regs[d.rm].value * st->regs[d.rs].value;
    if (acc) value += st->regs[d.rn].value;
    SetReg(st, d.rd, known, value, Cycles(5, 5, 4, 4) + (acc ? Cycles(1, 0, 0, 0) : 0));
    return;
  }
  // UMULL, UMLAL, SMULL, SMLAL RdLo, RdHi, Rm, Rs
  st->cost = s ? Cycles(6, 5, 2, 5) : Cycles(6, 5, 2, 2);
  if (acc) st->cost += Cycles(1, 0, 0, s ? 0 : 1);
  // The low half is in d.rd and the high half in d.rn. Neither 64-bit half is worked out, so both
  // registers become unknown.
  Unknown(st, d.rd, Cycles(6, 5, 5, 5) + (acc ? Cycles(1, 0, 0, 0) : 0));
  Unknown(st, d.rn, Cycles(6, 5, 5, 4));
}

void AnalyseSDS(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  uint32_t w = Word(st);
  st->cost = Cycles(4, 3, 2, 5);
  uint32_t a = FindAddr(st, d.rn);
  // A swap reads and writes the same place, so both access marks are passed.
  if (a != 0) MarkData(a, (w & BIT(22)) ? 1 : 4, data_Semaphore, 0, false, true, true);
  Unknown(st, d.rd, Cycles(4, 3, 4, 5));
}

// ---------------------------------------------------------------------------------------
// Coprocessors

void AnalyseCDP(AnalysisState* st) {
  st->cost = Cycles(1, 1, 1, 1);
  st->next_hazards |= HAZARD_AFTER_CDP;
}

void AnalyseCRT(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  if (!(d.regs_used & used_Rd)) {
    st->cost = Cycles(1, 1, 1, 2);
    return;
  }
  st->cost = Cycles(2, 2, 1, 4);
  if (d.rd == 15) {
    // MRC to PC writes the flags.
    RegRecord& cpsr = st->regs[REG_CPSR];
    cpsr.cond = st->cur_cond;
    // The same mask form SetFlags uses, with all four flags written.
    cpsr.known = 0xF0000000u;
    cpsr.value = 0;
    return;
  }
  Unknown(st, d.rd, Cycles(2, 2, 3, 4));
}

void AnalyseCDT(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  uint32_t w = Word(st);
  bool pre = w & BIT(24), wb = w & BIT(21);
  bool load = d.opcode == 1;
  uint32_t cp = (w >> 8) & 15;
  // Bit 15 is the low and bit 22 the high bit of the index, giving 0 to 3 in the order of the
  // table below.
  uint32_t prec = ((w >> 15) & 1) + 2 * ((w >> 22) & 1);
  uint32_t size, type;
  bool array = false;
  if (cp == 1) {
    // LDF/STF
    static const uint32_t types[4] = {data_Float, data_Double, data_Extended, data_Packed};
    type = types[prec];
    size = fp_prec_len[prec];
  } else {
    // LFM/SFM
    uint32_t count = prec == 0 ? 4 : prec;
    type = data_Extended;
    size = count * 12;
    array = count >= 2;
  }
  uint32_t address = 0;
  bool known = false;
  uint32_t base = 0;
  if (d.operand & operand_Target) {
    address = d.value;
    known = InImage(address);
  } else if ((base = FindAddr(st, d.rn)) != 0) {
    address = pre ? base + d.value : base;
    known = InImage(address);
  }
  st->cost = size / 4 + (load ? Cycles(1, 1, 3, 10) : Cycles(1, 1, 3, 7));
  if (!info.target) st->cost = 0;
  if (known && d.cautions == 0) {
    SetRef(address);
    MarkData(address, size, type, 0, array, load, !load);
  }
  if (wb) {
    // In the operand_Target case base was never looked up and is still 0, so a sum made from it
    // must not be recorded as known.
    bool wb_known = known && d.cautions == 0 && !(d.operand & operand_Target);
    uint32_t value = pre ? address : base + d.value;
    SetReg(st, d.rn, wb_known, value, st->cost);
  }
}

// ---------------------------------------------------------------------------------------
// Cycle model

void CalcLatencies(AnalysisState* st) {
  const DecodedInstr& d = st->instr;
  MemUse* m = st->use;
  uint32_t cond = d.cond;
  // This instruction's own cost is not worked out yet, so the record takes the cost of the one
  // before it on the path, capped to fit a byte.
  m->cycles = st->prev_cost > 255 ? 255 : static_cast<uint8_t>(st->prev_cost);

  if (info.target == target_XScale && (d.operand & operand_Shifted) &&
      !(d.operand & operand_ShiftByRegister) && (d.regs_used & used_Rm) && d.rm < 15)
    st->regs[d.rm].ready += 1;

  auto usable = [&](uint32_t r) {
    uint32_t c = st->regs[r].cond;
    // A result written under NE cannot delay an EQ instruction, as the two never both run.
    return c == COND_AL || c == cond || c == COND_NV;
  };
  uint32_t latency = 0, stall_reg = 0;
  if (d.iclass == BDT) {
    // Registers in a list are needed one after another, a cycle apart. With prev_cost 1 and a list
    // of R0 and R1, R1 is needed at 3; if it is ready at 5 the stall is 2.
    uint32_t t = st->prev_cost + 1;
    for (uint32_t r = 0; r < 15; ++r) {
      if (!(d.rd & BIT(static_cast<int>(r)))) continue;
      if (usable(r) && st->regs[r].ready > t && st->regs[r].ready - t > latency) {
        latency = st->regs[r].ready - t;
        stall_reg = r;
      }
      ++t;
    }
  } else {
    const uint32_t fields[4] = {d.rd, d.rn, d.rm, d.rs};
    for (uint32_t r = 0; r < 15; ++r) {
      bool in_use = false, is_rs_only = true;
      for (int i = 0; i < 4; ++i) {
        if ((d.regs_used & (1u << i)) && fields[i] == r) {
          in_use = true;
          if (i != 3) is_rs_only = false;
        }
      }
      if (!in_use || !usable(r)) continue;
      uint32_t t = st->prev_cost;
      // In a shift by register Rs is read first and the other operands a cycle later. With ready 3
      // and prev_cost 1, the stall is 2 for Rs but 1 for Rm.
      if ((d.operand & operand_ShiftByRegister) && !is_rs_only) t += 1;
      if (st->regs[r].ready > t && st->regs[r].ready - t > latency) {
        latency = st->regs[r].ready - t;
        stall_reg = r;
      }
    }
  }
  m->latency = latency & 15;
  m->stall_reg = stall_reg & 15;
  // Ready times count from the start of the current instruction, so the time since the previous
  // one started is taken off. With ready 5, prev_cost 1 and a stall of 2, 2 cycles remain; a
  // passed time stays at 0.
  uint32_t elapsed = latency + st->prev_cost;
  for (uint32_t r = 0; r < 15; ++r)
    st->regs[r].ready = st->regs[r].ready > elapsed ? st->regs[r].ready - elapsed : 0;
}
