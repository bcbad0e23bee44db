// ARM, coprocessor and FPA mnemonics.
//
// Each instruction starts with an eight-column mnemonic field (opcode, condition, suffixes
// and padding), then its operands with no space between them. Everything goes through the
// tag and character tables, so the same text serves plain text and the markup formats.
#include "scrivlet/instructions.h"

#include <cstdio>

#include "scrivlet/data.h"
#include "scrivlet/os.h"

// A set of mnem_ flag bits that the decoders test. With none set, ADR is shown, rotated immediates
// are printed as their final value, the ARMv5 forms are left out and FIX keeps its precision.
uint32_t mnemonic_opts = 0;

namespace {

// The count must stay below 32, because shifting 1u by 32 is undefined. The widest field taken
// here is 24 bits.
uint32_t Bits(uint32_t word, int low, int count) { return (word >> low) & ((1u << count) - 1); }
bool Bit(uint32_t word, int n) { return ((word >> n) & 1) != 0; }

// The format must take exactly one unsigned value. Sixteen characters hold the longest results
// used here, ten decimal digits or eight hex digits, with the terminator.
std::string Hex(const char* format, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Dec(uint32_t value) { return Hex("%u", value); }

// The test keeps a negative count from turning into a huge size_t, so callers may pass a computed
// width directly.
void Spaces(std::string& out, int count) {
  if (count > 0) out.append(static_cast<size_t>(count), ' ');
}

// The closing tag is taken from the entry after the opening one, so each pair must stay adjacent
// in the tag table.
void Tagged(std::string& out, int tag, const std::string& text) {
  out += tags[tag];
  out += text;
  out += tags[tag + 1];
}

void Opc(std::string& out, const std::string& name) { Tagged(out, tag_OPCODE1, name); }
void Mod(std::string& out, const std::string& text) { Tagged(out, tag_MODIFIER1, text); }
void Num(std::string& out, const std::string& text) { Tagged(out, tag_NUMBER1, text); }
void RegText(std::string& out, const std::string& text) { Tagged(out, tag_REGISTER1, text); }
void Reg(std::string& out, uint32_t n) { RegText(out, reg[n & 15]); }

std::string Amp() { return chars['&']; }
std::string Hash() { return chars['#']; }
std::string Minus() { return chars['-']; }

// Condition 14 (always) prints no text. Condition 15 counts as shown here, so callers that can
// meet it in an ARMv5 form test for it themselves.
bool HasCondition(uint32_t word) { return Bits(word, 28, 4) != 14; }

// A formatter installed in Mnem_MakeAddress replaces the default one. The result is copied at
// once, so a formatter may return its own static buffer, as MakeAddress does.
void Addr(std::string& out, uint32_t address) {
  MakeAddressFn make = Mnem_MakeAddress != nullptr ? Mnem_MakeAddress : MakeAddress;
  out += make(address);
}

// The immediate of a data-processing or MSR word.
void Immediate(std::string& out, uint32_t word) {
  // The operand is an 8-bit value rotated right by twice the 4-bit field. With &FF and a field of
  // 12, the rotation is 24 and the value &FF00; the rotated form would print #&FF,24 instead.
  uint32_t imm = Bits(word, 0, 8);
  uint32_t rot = Bits(word, 8, 4) * 2;
  out += Hash();
  if ((mnemonic_opts & mnem_RotatedImmediates) && rot != 0) {
    Num(out, Amp() + Hex("%02X", imm));
    out += ",";
    Num(out, Dec(rot));
    return;
  }
  // Zero rotation is handled apart because shifting left by 32 would be undefined.
  uint32_t value = rot == 0 ? imm : (imm >> rot) | (imm << (32 - rot));
  if (value <= 9)
    Num(out, Dec(value));
  else if (value <= 0xFF)
    Num(out, Amp() + Hex("%02X", value));
  else if (value <= 0xFFFF)
    Num(out, Amp() + Hex("%04X", value));
  else
    Num(out, Amp() + Hex("%08X", value));
}

// Computes the same value as Immediate but returns it as a number, so that ADR can add it to or
// take it from the program counter.
uint32_t RotatedImmediate(uint32_t word) {
  uint32_t imm = Bits(word, 0, 8);
  uint32_t rot = Bits(word, 8, 4) * 2;
  return rot == 0 ? imm : (imm >> rot) | (imm << (32 - rot));
}

// The sign goes inside the number's tags, and a zero offset with the up bit clear prints as -0, so
// the direction bit stays visible. The format sets the least hex width: 16 going down with %03X
// gives #-&010.
std::string ImmText(int up, uint32_t value, const char* format) {
  std::string text;
  text += Hash();
  std::string number = up ? "" : Minus();
  number += value < 10 ? Dec(value) : Amp() + Hex(format, value);
  std::string out = text;
  Num(out, number);
  return out;
}

// The address of a single, halfword or coprocessor transfer: an immediate offset whose text
// is `offset_text`, or the register offset already in `offset_text`.
void TransferAddress(std::string& out, uint32_t word, const std::string& offset_text) {
  // Bit 24 puts the offset inside the brackets, where bit 21 adds the writeback mark. In the
  // post-indexed form the offset follows the bracket and bit 21 is not shown here; MnemSDT and
  // MnemCDT show it as a T suffix.
  uint32_t rn = Bits(word, 16, 4);
  out += "[";
  Reg(out, rn);
  if (Bit(word, 24)) {
    out += ",";
    out += offset_text;
    out += "]";
    if (Bit(word, 21)) out += "!";
  } else {
    out += "],";
    out += offset_text;
  }
}

// Three or more consecutive registers become a range, while a run of two is written as separate
// names. List &800F gives registers 0 to 3 as a range and then 15; &0003 gives two names. An empty
// list gives bare braces.
void RegisterList(std::string& out, uint32_t list) {
  out += tags[tag_REGLIST1];
  out += "{";
  bool first = true;
  for (int r = 0; r < 16;) {
    if (!Bit(list, r)) {
      ++r;
      continue;
    }
    int end = r;
    while (end + 1 < 16 && Bit(list, end + 1)) ++end;
    if (!first) out += ",";
    first = false;
    if (end - r >= 2) {
      Reg(out, static_cast<uint32_t>(r));
      out += Minus();
      Reg(out, static_cast<uint32_t>(end));
      r = end + 1;
    } else {
      // Only the first register of a short run is written. The loop then meets the second as a run
      // of one.
      Reg(out, static_cast<uint32_t>(r));
      ++r;
    }
  }
  out += "}";
  out += tags[tag_REGLIST2];
}

// FPA operand Fm: a register, or one of the eight constants when bit 3 is set.
void FpFm(std::string& out, uint32_t word) {
  uint32_t index = Bits(word, 0, 3);
  if (!Bit(word, 3)) {
    RegText(out, fpreg[index]);
    return;
  }
  out += Hash();
  // Index 6 is spelled out because one half cannot pass through the integer formatter.
  Num(out, index == 6 ? std::string("0.5") : Dec(static_cast<uint32_t>(fp_consts[index])));
}

// Bit 7 is the low bit and bit 19 the high bit of an index from 0 to 3 into fp_prec. MnemCDP
// refuses 3 as an FPA operation.
uint32_t FpPrecision(uint32_t word) { return Bits(word, 7, 1) + 2 * Bits(word, 19, 1); }

std::string CP(uint32_t word) { return "CP" + Dec(Bits(word, 8, 4)); }
std::string CReg(uint32_t n) { return "C" + Dec(n); }

}  // namespace

// The text lives in a static string, so the pointer holds good until the next call. The other
// functions here that return const char* work the same way, each with its own string.
const char* MakeAddress(uint32_t address) {
  static std::string text;
  text = Amp() + Hex("%08X", address);
  return text.c_str();
}

// An ARM instruction reads the program counter as its own address plus 8. At &8000, an offset of
// &10 gives &8018 going up and &7FF8 going down.
uint32_t PCrel(uint32_t address, uint32_t offset, int up) {
  return up ? address + 8 + offset : address + 8 - offset;
}

// Gives an empty string for condition 14, so the width varies. Callers make up for it by adding
// two more spaces when no condition is shown.
const char* Conditions(uint32_t cond) {
  static std::string text;
  text.clear();
  if ((cond & 15) != 14) Tagged(text, tag_CONDITION1, op_conds[cond & 15]);
  return text.c_str();
}

// Fills two columns even when there is no condition, so callers can use one fixed padding for both
// cases.
const char* Conditions2(uint32_t cond) {
  static std::string text;
  text.clear();
  if ((cond & 15) == 14) {
    text = "  ";
  } else {
    char field[8];
    std::snprintf(field, sizeof field, "%2s", op_conds[cond & 15]);
    Tagged(text, tag_CONDITION1, field);
  }
  return text.c_str();
}

// Fills one column when the text is a single character, since a clear flag gives a space. The
// callers' padding counts on this.
const char* Modifier(int flag, const char* text) {
  static std::string out;
  out.clear();
  if (flag)
    Mod(out, text);
  else
    out = " ";
  return out.c_str();
}

// Joins the two suffixes and pads the result to two columns, for suffixes of at most one character
// each.
const char* Modifier2(const char* text1, const char* text2) {
  static std::string out;
  std::string both = std::string(text1) + text2;
  out.clear();
  if (both.empty()) {
    out = "  ";
  } else {
    Mod(out, both);
    if (both.size() == 1) out += " ";
  }
  return out.c_str();
}

const char* Shift(uint32_t word) {
  static std::string out;
  out.clear();
  uint32_t rm = Bits(word, 0, 4);
  uint32_t type = Bits(word, 5, 2);
  // With bit 4 set the shift amount comes from the register in bits 8 to 11, so the special
  // meanings of a zero amount below do not apply.
  if (Bit(word, 4)) {
    Reg(out, rm);
    out += ",";
    Tagged(out, tag_SHIFT1, op_shift[type]);
    out += " ";
    Reg(out, Bits(word, 8, 4));
    return out.c_str();
  }
  // A left shift by 0 leaves the register unchanged and is written as the bare register.
  if (Bits(word, 5, 7) == 0) {
    Reg(out, rm);
    return out.c_str();
  }
  uint32_t amount = Bits(word, 7, 5);
  Reg(out, rm);
  out += ",";
  // A rotate by 0 encodes rotate right with extend, which takes no amount and has its own entry
  // after the four ordinary shifts.
  if (type == 3 && amount == 0) {
    Tagged(out, tag_SHIFT1, op_shift[4]);
    return out.c_str();
  }
  // Logical and arithmetic right shifts have no encoding for 0; that field value means 32, so
  // register 1 with type 1 and amount 0 prints a shift of #32.
  if ((type == 1 || type == 2) && amount == 0) amount = 32;
  Tagged(out, tag_SHIFT1, op_shift[type]);
  out += " ";
  out += Hash();
  Num(out, Dec(amount));
  return out.c_str();
}

const char* Operand2(uint32_t word) {
  static std::string out;
  out.clear();
  if (Bit(word, 25))
    Immediate(out, word);
  else
    out = Shift(word);
  return out.c_str();
}

// Three hex digits at least, to suit the 12-bit offsets of single transfers; ImmVal2 uses two for
// the 8-bit offsets of halfword and doubleword transfers.
const char* ImmVal(int up, uint32_t value) {
  static std::string out;
  out = ImmText(up, value, "%03X");
  return out.c_str();
}

const char* ImmVal2(int up, uint32_t value) {
  static std::string out;
  out = ImmText(up, value, "%02X");
  return out.c_str();
}

// ---------------------------------------------------------------------------------------
// Data processing, PSR transfers, the ARMv5 miscellaneous forms and the DSP multiplies.

int MnemDP(std::string& out, uint32_t word, uint32_t address) {
  // Returns 1 once the text is written, or 0 for a word with no form here, which Mnemonic then
  // lists as DCD. The ADR test must come first, as the general path would otherwise print those
  // words as ADD or SUB.
  const uint32_t opcode = Bits(word, 21, 4);
  const uint32_t cond = Bits(word, 28, 4);
  const bool shown = HasCondition(word);
  const bool s = Bit(word, 20);
  const uint32_t rd = Bits(word, 12, 4);
  const uint32_t rn = Bits(word, 16, 4);
  const uint32_t rm = Bits(word, 0, 4);
  const uint32_t rs = Bits(word, 8, 4);

  // Opcode 4 is ADD and 2 is SUB. With register 15 as the base and an immediate operand the result
  // is a known address: &E28F0010 at &8000 is shown as ADR with &8018.
  if ((opcode == 4 || opcode == 2) && Bit(word, 25) && rn == 15 &&
      !(mnemonic_opts & mnem_NoADR)) {
    Opc(out, "ADR");
    out += Conditions(cond);
    out += Modifier(s, "S");
    Spaces(out, shown ? 2 : 4);
    Reg(out, rd);
    out += ",";
    uint32_t value = RotatedImmediate(word);
    Addr(out, PCrel(address, value, opcode == 4));
    return 1;
  }

  // Opcodes 8 to 11 are the comparisons, which exist only with the S bit set. With it clear, the
  // same codes hold status register transfers and later additions, so no word in this range may
  // reach the general path below.
  if (opcode >= 8 && opcode <= 11) {
    if (s) {
      Opc(out, op_codes[opcode]);
      out += Conditions(cond);
      // A comparison has no destination, so a destination field of 15 marks the P form, which
      // writes the status bits held in the 26-bit program counter.
      out += Modifier(rd == 15, "P");
      Spaces(out, shown ? 2 : 4);
      Reg(out, rn);
      out += ",";
      out += Operand2(word);
      return 1;
    }
    // The miscellaneous space.
    const bool b25 = Bit(word, 25), b4 = Bit(word, 4), b7 = Bit(word, 7);
    if (!b25 && b4 && !b7) {
      // All the fixed fields must be ones, and bits 5 and 6 choose the branch: 0 for BX and 1 for
      // BLX. &E12FFF1E matches with 0 and register 14.
      if ((word & 0x01EFFF00) == 0x012FFF00 && Bits(word, 5, 2) <= 1) {
        bool blx = Bits(word, 5, 2) == 1;
        Opc(out, blx ? "BLX" : "BX");
        out += Conditions2(cond);
        Spaces(out, blx ? 3 : 4);
        Reg(out, rm);
        return 1;
      }
      if ((word & 0x01EF0F60) == 0x016F0F00) {
        Opc(out, "CLZ");
        out += Conditions2(cond);
        Spaces(out, 3);
        Reg(out, rd);
        out += ",";
        Reg(out, rm);
        return 1;
      }
      if ((word & 0x01E00060) == 0x01200060) {
        // The 16-bit comment number is split around bits 4 to 7. In &E1212374 the low four bits
        // give 4 and bits 8 to 19 give &123, so the result is &1234.
        uint32_t value = Bits(word, 0, 4) | (Bits(word, 8, 12) << 4);
        Opc(out, "BKPT");
        out += Conditions2(cond);
        Spaces(out, 2);
        Num(out, Amp() + Hex("%04X", value));
        return 1;
      }
      if ((word & 0xF60) == 0x40) {
        static const char* const names[4] = {"QADD", "QSUB", "QDADD", "QDSUB"};
        Opc(out, names[opcode - 8]);
        out += Conditions2(cond);
        // The last two names have one letter more, so they take one space less to end in the same
        // column.
        Spaces(out, opcode < 10 ? 2 : 1);
        Reg(out, rd);
        out += ",";
        Reg(out, rm);
        out += ",";
        Reg(out, rn);
        return 1;
      }
      return 0;
    }
    if (!b25 && b7 && !b4) {
      // Bits 5 and 6 choose the bottom or top half of the first and second operands. In these
      // multiplies the destination is in bits 16 to 19 and the accumulator in bits 12 to 15, the
      // reverse of ordinary data processing.
      const std::string x = Bit(word, 5) ? "T" : "B";
      const std::string y = Bit(word, 6) ? "T" : "B";
      const uint32_t r16 = Bits(word, 16, 4), r12 = Bits(word, 12, 4);
      // These names are six letters long, so a condition fills the whole field and one more space
      // is needed to part it from the operands.
      auto field = [&](const std::string& name) {
        Opc(out, name);
        out += Conditions2(cond);
        if (shown) out += " ";
      };
      switch (opcode) {
        case 8:
          field("SMLA" + x + y);
          Reg(out, r16), out += ",", Reg(out, rm), out += ",", Reg(out, rs), out += ",";
          Reg(out, r12);
          return 1;
        case 9:
          // For this opcode bit 5 does not choose a half: it tells the plain multiply from the
          // accumulating one. The plain form has no accumulator, so a nonzero field there is
          // rejected.
          if (Bit(word, 5)) {
            if (r12 != 0) return 0;
            field("SMULW" + y);
            Reg(out, r16), out += ",", Reg(out, rm), out += ",", Reg(out, rs);
          } else {
            field("SMLAW" + y);
            Reg(out, r16), out += ",", Reg(out, rm), out += ",", Reg(out, rs), out += ",";
            Reg(out, r12);
          }
          return 1;
        case 10:
          Opc(out, "SMLAL" + x + y);
          out += Conditions(cond);
          out += " ";
          // The 64-bit result is written low register first, so bits 12 to 15 come before bits 16
          // to 19.
          Reg(out, r12), out += ",", Reg(out, r16), out += ",", Reg(out, rm), out += ",";
          Reg(out, rs);
          return 1;
        default:
          if (r12 != 0) return 0;
          field("SMUL" + x + y);
          Reg(out, r16), out += ",", Reg(out, rm), out += ",", Reg(out, rs);
          return 1;
      }
    }
    // When bit 25 is clear, bits 4 and 7 are both clear by this point: the two blocks above return
    // in every case, and Mnemonic sends words with both bits set elsewhere.
    if ((opcode == 8 || opcode == 10) && !b25 && rn == 15) {
      Opc(out, "MRS");
      out += Conditions2(cond);
      Spaces(out, 3);
      Reg(out, rd);
      out += ",";
      RegText(out, opcode == 10 ? "SPSR" : "CPSR");
      return 1;
    }
    // The mask says which status register fields are written. A mask of 0 would write none and is
    // not shown as MSR. The name table holds a CPSR and SPSR pair for each mask, so mask 9 with
    // opcode 11 uses entry 19.
    uint32_t mask = Bits(word, 16, 4);
    if ((opcode == 9 || opcode == 11) && rd == 15 && mask != 0) {
      Opc(out, "MSR");
      out += Conditions2(cond);
      Spaces(out, 3);
      RegText(out, op_psr[mask * 2 + (opcode == 11 ? 1 : 0)]);
      out += ",";
      if (b25)
        Immediate(out, word);
      else
        Reg(out, rm);
      return 1;
    }
    return 0;
  }

  Opc(out, op_codes[opcode]);
  out += Conditions(cond);
  out += Modifier(s, "S");
  Spaces(out, shown ? 2 : 4);
  // MOV and MVN have no first operand, so the register in bits 16 to 19 is left out.
  if (opcode == 13 || opcode == 15) {
    Reg(out, rd);
  } else {
    Reg(out, rd);
    out += ",";
    Reg(out, rn);
  }
  out += ",";
  out += Operand2(word);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Multiplies and swap.

int MnemMUL(std::string& out, uint32_t word, uint32_t) {
  // Mnemonic sends words here when bits 4 and 7 are set and bits 5 and 6 clear. Bits 23 to 27 then
  // choose the long multiplies (1), the short ones (0) or the swap (2).
  const uint32_t cond = Bits(word, 28, 4);
  const bool shown = HasCondition(word);
  const uint32_t rm = Bits(word, 0, 4), rs = Bits(word, 8, 4);
  const uint32_t r12 = Bits(word, 12, 4), r16 = Bits(word, 16, 4);
  switch (Bits(word, 23, 5)) {
    case 1: {
      std::string name = Bit(word, 22) ? "S" : "U";
      name += Bit(word, 21) ? "MLAL" : "MULL";
      Opc(out, name);
      out += Conditions(cond);
      out += Modifier(Bit(word, 20), "S");
      Spaces(out, shown ? 1 : 2);
      // The low half of the result is in bits 12 to 15 and is written before the high half in bits
      // 16 to 19.
      Reg(out, r12), out += ",", Reg(out, r16), out += ",", Reg(out, rm), out += ",";
      Reg(out, rs);
      return 1;
    }
    case 0:
      if (Bit(word, 22)) return 0;
      Opc(out, Bit(word, 21) ? "MLA" : "MUL");
      out += Conditions(cond);
      out += Modifier(Bit(word, 20), "S");
      Spaces(out, shown ? 2 : 4);
      Reg(out, r16), out += ",", Reg(out, rm), out += ",", Reg(out, rs);
      if (Bit(word, 21)) out += ",", Reg(out, r12);
      return 1;
    case 2:
      if (Bit(word, 20) || Bit(word, 21)) return 0;
      Opc(out, "SWP");
      out += Conditions(cond);
      out += Modifier(Bit(word, 22), "B");
      Spaces(out, shown ? 2 : 4);
      Reg(out, r12), out += ",", Reg(out, rm), out += ",[", Reg(out, r16), out += "]";
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------
// Single, halfword, signed and doubleword transfers.

int MnemSDT(std::string& out, uint32_t word, uint32_t address) {
  // A register offset with bit 4 set is not a single transfer. Rejecting it here also means that
  // Shift, called below, sees just the forms with a constant amount.
  if (Bit(word, 25) && Bit(word, 4)) return 0;
  const uint32_t cond = Bits(word, 28, 4);
  const bool shown = HasCondition(word);
  const uint32_t rd = Bits(word, 12, 4), rn = Bits(word, 16, 4);
  const bool up = Bit(word, 23);
  const bool pre = Bit(word, 24), wb = Bit(word, 21);

  // A preload is encoded as a byte load to register 15 under condition 15. It has no destination,
  // so none is printed.
  if (cond == 15 && (mnemonic_opts & mnem_ARMv5) && Bit(word, 20) && Bit(word, 22) &&
      rd == 15) {
    Opc(out, "PLD");
    Spaces(out, 5);
  } else {
    Opc(out, Bit(word, 20) ? "LDR" : "STR");
    out += Conditions(cond);
    // Post-indexed transfers write back anyway, so bit 21 has another meaning there: access with
    // user privileges, shown as T.
    const bool b = Bit(word, 22), t = wb && !pre;
    if (!b && !t) {
      Spaces(out, shown ? 3 : 5);
    } else {
      out += Modifier2(b ? "B" : "", t ? "T" : "");
      Spaces(out, shown ? 1 : 3);
    }
    Reg(out, rd);
    out += ",";
  }

  if (Bit(word, 25)) {
    std::string offset = up ? "" : Minus();
    offset += Shift(word);
    TransferAddress(out, word, offset);
  } else if (pre && !wb && rn == 15) {
    Addr(out, PCrel(address, Bits(word, 0, 12), up));
  } else {
    TransferAddress(out, word, ImmVal(up, Bits(word, 0, 12)));
  }
  return 1;
}

int MnemSDT2(std::string& out, uint32_t word, uint32_t address) {
  const uint32_t cond = Bits(word, 28, 4);
  const bool shown = HasCondition(word);
  const uint32_t rd = Bits(word, 12, 4), rn = Bits(word, 16, 4);
  const bool up = Bit(word, 23);
  const bool pre = Bit(word, 24), wb = Bit(word, 21);

  // Bits 8 to 11 hold half of the offset in the immediate form and must be zero in the register
  // form.
  if (!Bit(word, 22) && Bits(word, 8, 4) != 0) return 0;
  // Doubleword transfers leave the load bit clear in both directions. Bit 5 tells them apart: set
  // for a store, clear for a load.
  if (!Bit(word, 20) && Bit(word, 6)) {
    Opc(out, Bit(word, 5) ? "STR" : "LDR");
    out += Conditions(cond);
    Mod(out, "D");
    Spaces(out, shown ? 2 : 4);
  } else {
    Opc(out, Bit(word, 20) ? "LDR" : "STR");
    out += Conditions(cond);
    // Words with bits 5 and 6 both clear go to MnemMUL, so B appears here after S and never alone.
    std::string suffix = Bit(word, 6) ? "S" : "";
    suffix += Bit(word, 5) ? "H" : "B";
    Mod(out, suffix);
    if (!Bit(word, 6)) out += " ";
    Spaces(out, shown ? 1 : 3);
  }
  Reg(out, rd);
  out += ",";

  if (Bit(word, 22)) {
    // The 8-bit offset is stored as two nibbles around the fixed bits: 1 in bits 8 to 11 and 4 in
    // bits 0 to 3 give &14.
    uint32_t offset = Bits(word, 0, 4) | (Bits(word, 8, 4) << 4);
    if (pre && !wb && rn == 15)
      Addr(out, PCrel(address, offset, up));
    else
      TransferAddress(out, word, ImmVal2(up, offset));
  } else {
    std::string offset = up ? "" : Minus();
    std::string r;
    Reg(r, Bits(word, 0, 4));
    TransferAddress(out, word, offset + r);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------
// Block transfers, branches and SWIs.

int MnemBDT(std::string& out, uint32_t word, uint32_t) {
  const uint32_t cond = Bits(word, 28, 4);
  const uint32_t rn = Bits(word, 16, 4);
  // Bits 23 and 24 give the direction and order, 4 is added for a load and 8 for base register 13,
  // so the stack pointer uses its own half of the table. &E92D4000 stores with bit 24 set and bit
  // 23 clear, giving 2 + 0 + 8 = 10.
  uint32_t mode = Bits(word, 23, 2) + 4 * Bits(word, 20, 1) + (rn == 13 ? 8 : 0);
  Opc(out, Bit(word, 20) ? "LDM" : "STM");
  out += Conditions(cond);
  Mod(out, bdt_modes[mode]);
  Spaces(out, HasCondition(word) ? 1 : 3);
  Reg(out, rn);
  if (Bit(word, 21)) Mod(out, "!");
  out += ",";
  RegisterList(out, Bits(word, 0, 16));
  if (Bit(word, 22)) Mod(out, "^");
  return 1;
}

int MnemBRA(std::string& out, uint32_t word, uint32_t address) {
  const uint32_t cond = Bits(word, 28, 4);
  uint32_t offset = Bits(word, 0, 24);
  // Extends the sign of the 24-bit word offset; unsigned wrap-around then makes backward branches
  // work. An offset of &FFFFFE becomes -8 bytes, which cancels the 8 added below, so the target is
  // the branch itself.
  if (offset & 0x800000) offset |= 0xFF000000;
  uint32_t target = address + 8 + offset * 4;
  if (cond == 15 && (mnemonic_opts & mnem_ARMv5)) {
    Opc(out, "BLX");
    Spaces(out, 5);
    // The target is Thumb code, which may start on a halfword, so bit 24 supplies an extra 2 bytes
    // instead of marking a link.
    Addr(out, target + 2 * Bits(word, 24, 1));
    return 1;
  }
  bool link = Bit(word, 24);
  Opc(out, link ? "BL" : "B");
  out += Conditions2(cond);
  Spaces(out, link ? 4 : 5);
  Addr(out, target);
  return 1;
}

int MnemSWI(std::string& out, uint32_t word, uint32_t) {
  const uint32_t number = Bits(word, 0, 24);
  Opc(out, "SWI");
  out += Conditions2(Bits(word, 28, 4));
  Spaces(out, 3);
  char name[64];
  // Makes the buffer a valid string before the call, so it can be read even if nothing is written
  // to it.
  name[0] = 0;
  os_swi_number_to_string(number, name, sizeof name);
  std::string text = name;
  // These two names do not tell which SWI was called, so the number is printed instead.
  if (text == "User" || text == "XUser") {
    text = Amp() + Hex("%06X", number);
  } else {
    std::string escaped;
    // The unsigned type keeps characters above 127 from becoming negative table indices.
    for (unsigned char c : text) escaped += chars[c];
    text = escaped;
  }
  Tagged(out, tag_SWI1, text);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Coprocessor transfers and operations, with the FPA forms.

int MnemCDT(std::string& out, uint32_t word, uint32_t address) {
  const uint32_t cond = Bits(word, 28, 4);
  const bool shown = HasCondition(word);
  const uint32_t cp = Bits(word, 8, 4);
  const uint32_t rn = Bits(word, 16, 4);
  const bool pre = Bit(word, 24), up = Bit(word, 23), wb = Bit(word, 21);
  const bool v5 = cond == 15 && (mnemonic_opts & mnem_ARMv5);

  // ARMv5TE register-pair transfers share this encoding space with unindexed transfers.
  if ((mnemonic_opts & mnem_ARMv5) && (word & 0x0FE00000) == 0x0C400000 && cp != 1 &&
      cp != 2) {
    // Bit 20 is outside the mask just tested and gives the direction. Coprocessors 1 and 2 are
    // left out of that test so that their words reach the FPA forms below.
    Opc(out, Bit(word, 20) ? "MRRC" : "MCRR");
    out += Conditions2(cond);
    Spaces(out, 2);
    Num(out, CP(word));
    out += ",";
    Num(out, Dec(Bits(word, 4, 4)));
    out += ",";
    Reg(out, Bits(word, 12, 4));
    out += ",";
    Reg(out, rn);
    out += ",";
    RegText(out, CReg(Bits(word, 0, 4)));
    return 1;
  }

  // An FPA transfer needs pre-indexing or writeback. A word with neither falls through to the
  // generic LDC or STC form.
  if (cp == 1 && (pre || wb)) {
    Opc(out, Bit(word, 20) ? "LDF" : "STF");
    out += Conditions(cond);
    Mod(out, fp_prec[Bits(word, 15, 1) + 2 * Bits(word, 22, 1)]);
    Spaces(out, shown ? 2 : 4);
    RegText(out, fpreg[Bits(word, 12, 4)]);
    out += ",";
  } else if (cp == 2) {
    Opc(out, Bit(word, 20) ? "LFM" : "SFM");
    out += Conditions2(cond);
    Spaces(out, 3);
    RegText(out, fpreg[Bits(word, 12, 4)]);
    out += ",";
    uint32_t count = Bits(word, 15, 1) + 2 * Bits(word, 22, 1);
    // Two bits count the registers, with 0 standing for 4.
    Num(out, Dec(count == 0 ? 4 : count));
    out += ",";
  } else {
    std::string letters;
    if (wb && !pre) letters += "T";
    if (Bit(word, 22)) letters += "L";
    // The width is that of the name and condition already written, and the letters take up part of
    // the remaining padding: LDC with L and no condition gets 8 - 3 - 1 = 4 spaces.
    int width;
    if (v5) {
      Opc(out, Bit(word, 20) ? "LDC2" : "STC2");
      width = 4;
    } else {
      Opc(out, Bit(word, 20) ? "LDC" : "STC");
      out += Conditions(cond);
      width = shown ? 5 : 3;
    }
    if (!letters.empty()) Mod(out, letters);
    Spaces(out, 8 - width - static_cast<int>(letters.size()));
    RegText(out, CP(word));
    out += ",";
    RegText(out, CReg(Bits(word, 12, 4)));
    out += ",";
  }

  // The offset is stored in words, so its largest value is 255 * 4 = &3FC, which fits three hex
  // digits.
  const uint32_t offset = Bits(word, 0, 8) * 4;
  if (pre && !wb && rn == 15) {
    Addr(out, PCrel(address, offset, up));
    return 1;
  }
  std::string number = up ? "" : Minus();
  number += offset > 9 ? Amp() + Hex("%03X", offset) : Dec(offset);
  std::string text = Hash();
  Num(text, number);
  TransferAddress(out, word, text);
  return 1;
}

namespace {

// The mnemonic field of the generic register transfers and data operations: the ARMv5 "2"
// form for the NV condition when those forms are shown, else the name and its condition.
void GenericCoprocOpcode(std::string& out, uint32_t cond, const std::string& name) {
  // With the ARMv5 option off, condition 15 takes the other branch and is printed as a condition.
  if (cond == 15 && (mnemonic_opts & mnem_ARMv5)) {
    Opc(out, name + "2");
    Spaces(out, 4);
  } else {
    Opc(out, name);
    out += Conditions2(cond);
    Spaces(out, 3);
  }
}

// CRm, then the second opcode (bits 5-7) when it is not 0: the end of both generic forms.
void CoprocRegAndInfo(std::string& out, uint32_t word) {
  RegText(out, CReg(Bits(word, 0, 4)));
  if (Bits(word, 5, 3) != 0) {
    out += ",";
    Num(out, Dec(Bits(word, 5, 3)));
  }
}

}  // namespace

int MnemCRT(std::string& out, uint32_t word, uint32_t) {
  const uint32_t cond = Bits(word, 28, 4);
  const bool shown = HasCondition(word);
  const uint32_t cp = Bits(word, 8, 4);
  const uint32_t op = Bits(word, 20, 4);
  const uint32_t rd = Bits(word, 12, 4);

  // For coprocessor 1, bits 20 to 23 choose the FPA form. Values not handled in the switch, and
  // compares whose register field is not 15, go on to the generic MCR or MRC text.
  if (cp == 1) {
    const std::string prec = fp_prec[FpPrecision(word)];
    const std::string round = fp_round[Bits(word, 5, 2)];
    switch (op) {
      case 0:
        Opc(out, "FLT");
        out += Conditions(cond);
        Mod(out, prec + round);
        Spaces(out, shown ? 1 : 3);
        RegText(out, fpreg[Bits(word, 16, 3)]);
        out += ",";
        Reg(out, rd);
        return 1;
      case 1:
        Opc(out, "FIX");
        out += Conditions(cond);
        // In this style the precision is dropped and a space takes its place, which keeps the
        // operands in their column.
        if (mnemonic_opts & mnem_AssemblerFPA) {
          Mod(out, round);
          out += " ";
        } else {
          Mod(out, prec + round);
        }
        Spaces(out, shown ? 1 : 3);
        Reg(out, rd);
        out += ",";
        FpFm(out, word);
        return 1;
      case 2:
      case 3:
      case 4:
      case 5:
        Opc(out, fp_rtops[op]);
        out += Conditions2(cond);
        Spaces(out, 3);
        Reg(out, rd);
        return 1;
      case 9:
      case 11:
      case 13:
      case 15:
        if (Bit(word, 20) && rd == 15) {
          Opc(out, fp_rtops[op]);
          out += Conditions(cond);
          // The names from 13 upwards are one letter longer, so they take one space less: 13 with
          // a condition gets 5 - 2 - 1 = 2.
          Spaces(out, 5 - (shown ? 2 : 0) - (op >= 13 ? 1 : 0));
          RegText(out, fpreg[Bits(word, 16, 3)]);
          out += ",";
          FpFm(out, word);
          return 1;
        }
        break;
      default:
        break;
    }
  }

  GenericCoprocOpcode(out, cond, Bit(word, 20) ? "MRC" : "MCR");
  Num(out, CP(word));
  out += ",";
  Num(out, Dec(Bits(word, 21, 3)));
  out += ",";
  Reg(out, rd);
  out += ",";
  RegText(out, CReg(Bits(word, 16, 4)));
  out += ",";
  CoprocRegAndInfo(out, word);
  return 1;
}

int MnemCDP(std::string& out, uint32_t word, uint32_t) {
  const uint32_t cond = Bits(word, 28, 4);
  const bool shown = HasCondition(word);
  const uint32_t cp = Bits(word, 8, 4);
  // Bit 15 marks an operation with one operand and selects the upper half of the name table, so
  // code 1 with that bit set uses entry 17.
  const uint32_t op = Bits(word, 20, 4) + (Bit(word, 15) ? 16 : 0);
  const uint32_t prec = FpPrecision(word);

  // Entries 13 to 15 and precision 3 are not FPA operations. Such words are shown as a generic
  // CDP.
  if (cp == 1 && (op < 13 || op > 15) && prec < 3) {
    Opc(out, fp_ops[op]);
    out += Conditions(cond);
    Mod(out, std::string(fp_prec[prec]) + fp_round[Bits(word, 5, 2)]);
    Spaces(out, shown ? 1 : 3);
    RegText(out, fpreg[Bits(word, 12, 3)]);
    out += ",";
    // One-operand operations leave out the register in bits 16 to 18.
    if (!Bit(word, 15)) {
      RegText(out, fpreg[Bits(word, 16, 3)]);
      out += ",";
    }
    FpFm(out, word);
    return 1;
  }

  GenericCoprocOpcode(out, cond, "CDP");
  RegText(out, CP(word));
  out += ",";
  RegText(out, Dec(Bits(word, 20, 4)));
  out += ",";
  RegText(out, CReg(Bits(word, 12, 4)));
  out += ",";
  RegText(out, CReg(Bits(word, 16, 4)));
  out += ",";
  CoprocRegAndInfo(out, word);
  return 1;
}

// ---------------------------------------------------------------------------------------

const char* Mnemonic(uint32_t word, uint32_t address) {
  // The returned text is overwritten by the next call, so a caller that needs it longer must copy
  // it. The address matters to the forms that print a target relative to the program counter.
  static std::string out;
  out.clear();
  int done = 0;
  switch (Bits(word, 24, 4)) {
    case 0:
    case 1:
    case 2:
    case 3:
      // Bits 4 and 7 both set mark multiplies, swaps and the halfword and doubleword transfers.
      // This holds only with bit 25 clear; with it set, these bits belong to an immediate and the
      // word is data processing.
      if (Bit(word, 4) && Bit(word, 7) && !Bit(word, 25))
        done = (Bit(word, 5) || Bit(word, 6)) ? MnemSDT2(out, word, address)
                                              : MnemMUL(out, word, address);
      else
        done = MnemDP(out, word, address);
      break;
    case 4:
    case 5:
    case 6:
    case 7:
      done = MnemSDT(out, word, address);
      break;
    case 8:
    case 9:
      done = MnemBDT(out, word, address);
      break;
    case 10:
    case 11:
      done = MnemBRA(out, word, address);
      break;
    case 12:
    case 13:
      done = MnemCDT(out, word, address);
      break;
    case 14:
      // Bit 4 separates register transfers from coprocessor data operations.
      done = Bit(word, 4) ? MnemCRT(out, word, address) : MnemCDP(out, word, address);
      break;
    default:
      done = MnemSWI(out, word, address);
      break;
  }
  // A decoder that returned 0 found no instruction, so the text is started afresh and the whole
  // word is listed as data, with its operand in the same column.
  if (!done) {
    out.clear();
    Tagged(out, tag_DIRECTIVE1, "DCD");
    Spaces(out, 5);
    Num(out, Amp() + Hex("%08X", word));
  }
  return out.c_str();
}
