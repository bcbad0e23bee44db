// Listing lines: the instruction column, markup-aware lengths, and the safe use of tag
// texts that take arguments.
//
// A tag text may come from a user's formatting file, so it is never handed to printf as a
// format: FormatTag understands only the conversions the built-in tables use.
#include "scrivlet/emble.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "scrivlet/assemble.h"
#include "scrivlet/dissemble.h"
#include "scrivlet/embleFile.h"
#include "scrivlet/instructions.h"
#include "scrivlet/os.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/decode.h"
#include "scrivlet/unmangle.h"

namespace {
// Visible widths to which EmbleLine pads the instruction text, so that the comments line up: this
// one for the disassembly, the next for the assembler form.
constexpr int DISS_COLUMN = 29;
constexpr int ASM_COLUMN = 39;
}  // namespace

// Counts the characters a reader sees. Text inside tags counts nothing, and an entity counts one
// at its opening, whatever its length in bytes.
int VisibleLength(const char* text) {
  if (info.format == format_Text) return static_cast<int>(std::strlen(text));
  const char ts = tag_start[0];
  const char te = tag_end[0];
  const char ni = nontag_ignore[0];
  const char es0 = entity_start[0];
  const char es1 = es0 != 0 ? entity_start[1] : 0;
  const char ee = entity_end[0];
  // A digit as the entity end means a fixed length: with '3', the start character and the three
  // after it count as one character. Any other end character is searched for.
  const int entity_length = (ee >= '1' && ee <= '9') ? ee - '0' : 0;
  bool in_tag = false;
  bool in_entity = false;
  int count = 0;
  const char* p = text;
  auto open_entity = [&]() {
    ++count;
    if (entity_length > 0) {
      for (int i = 0; i < entity_length && p[1] != 0; ++i) ++p;
    } else {
      in_entity = true;
    }
  };
  for (; *p != 0; ++p) {
    const char c = *p;
    const bool was_tag = in_tag;
    const bool was_entity = in_entity;
    if (!in_tag && !in_entity && c != 0 && c == ts) {
      // Tags and entities may start with the same character. The second character of entity_start
      // then tells them apart, and without a match the text is taken as a tag.
      if (c == es0 && es1 != 0 && p[1] == es1) {
        open_entity();
      } else {
        in_tag = true;
      }
      continue;
    }
    if (!in_tag && es0 != 0 && c == es0) {
      open_entity();
      continue;
    }
    if (in_tag && c == te) {
      in_tag = false;
      continue;
    }
    if (in_entity && c == ee) {
      in_entity = false;
      continue;
    }
    // The state from before this character is used, and the character in nontag_ignore, if one is
    // set, takes no column outside tags.
    if (!was_tag && !was_entity && (ni == 0 || c != ni)) ++count;
  }
  return count;
}

// Pads the text in place, so a caller with non-empty text must own a writable buffer with room for
// the spaces and the terminator. Null and empty text pass through unchanged, because the line
// writers give them meanings of their own.
void EmbleLine(uint32_t address, char* text, const char* comment) {
  if (text != nullptr && text[0] != 0) {
    const int width = info.asm_form ? ASM_COLUMN : DISS_COLUMN;
    const int visible = VisibleLength(text);
    if (width > visible) {
      size_t end = std::strlen(text);
      // The spaces go after the last byte but their number comes from the visible length: markup
      // of 50 bytes that shows 12 characters gets 17 spaces in the disassembly.
      std::memset(text + end, ' ', static_cast<size_t>(width - visible));
      text[end + static_cast<size_t>(width - visible)] = 0;
    }
  }
  if (info.asm_form)
    AssLine(address, text, comment);
  else
    DissLine(address, text, comment);
}

// Expands %s, %% and %X with an optional width; s1 and s2 serve the first and second %s, and
// number serves every %X. Other text is copied, so a strange tag text cannot read arguments that
// were not passed.
std::string FormatTag(const char* format, const char* s1, const char* s2, uint32_t number) {
  std::string out;
  const char* strings[2] = {s1, s2};
  int next_string = 0;
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    if (p[1] == 's') {
      // A null string does not advance next_string, so a later %s meets the same null and also
      // stands as written.
      const char* s = next_string < 2 ? strings[next_string] : nullptr;
      if (s != nullptr) {
        out += s;
        ++next_string;
      } else {
        out += "%s";  // no argument for it: it stands as written
      }
      ++p;
      continue;
    }
    // %X, %8X, %08X: the number in upper-case hexadecimal.
    const char* q = p + 1;
    // The leading zero is noted but not skipped, since it adds nothing to the width: %08X gives
    // width 8 with zero fill, and 0x1A becomes 0000001A. Reading stops once the width reaches 100,
    // which keeps it below 1000.
    bool zero = *q == '0';
    int width = 0;
    while (*q >= '0' && *q <= '9' && width < 100) width = width * 10 + (*q++ - '0');
    if (*q == 'X') {
      char digits[16];
      int n = 0;
      uint32_t v = number;
      // The digits are produced lowest first and written out in reverse. The test at the end makes
      // the value 0 give one digit.
      do {
        digits[n++] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
      } while (v != 0);
      for (int i = n; i < width; ++i) out += zero ? '0' : ' ';
      while (n > 0) out += digits[--n];
      p = q;
      continue;
    }
    // The pointer stays on the percent sign, so the characters after it are copied by the next
    // rounds of the loop.
    out += '%';  // anything else stands as written
  }
  return out;
}

// Maps the text through the character table but drops the tags inside the entries, and in XML and
// HTML writes a double quote as an entity. Plain text keeps the table entries whole.
std::string DocumentText(const char* text) {
  std::string out;
  const bool markup = info.format != format_Text;
  const bool quote = info.format == format_XML || info.format == format_HTML;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    const char* t = chars[*p];
    if (!markup) {
      out += t;
      continue;
    }
    // The state starts afresh for each input byte, so a tag left open in one table entry cannot
    // swallow the characters after it.
    bool in_tag = false;
    for (; *t != 0; ++t) {
      if (tag_start[0] != 0 && *t == tag_start[0]) {
        in_tag = true;
      } else if (in_tag) {
        if (*t == tag_end[0]) in_tag = false;
      } else if (quote && *t == '"') {
        out += "&quot;";
      } else {
        out += *t;
      }
    }
  }
  return out;
}

// The result is an offset into the comment tags, which come in opening and closing pairs, hence
// the factor 2. A word marked neither code nor data takes the pair at offset 8.
int CommentLevel(const MemUse* m) {
  if (m == nullptr) return 0;
  if (m->is_code || m->is_data) return 2 * m->surmised;
  return 8;
}

// ---------------------------------------------------------------------------------------
// Reading the image.

uint8_t ListByte(uint32_t address) {
  // Reading 0 outside the image lets callers format a whole word or field that runs past the end
  // without a test of their own.
  if (address < info.base || address >= info.limit || info.code == nullptr) return 0;
  return info.code[address - info.base];
}

uint32_t ListHalf(uint32_t address) {
  // The low byte comes first, so bytes 34 12 read as 0x1234. The two bytes are checked against the
  // image separately.
  return ListByte(address) | static_cast<uint32_t>(ListByte(address + 1)) << 8;
}

uint32_t ListWord(uint32_t address) {
  // An aligned address reads the word array. Any other address is put together from bytes, so a
  // word that straddles the end of the image has zeros in place of the missing bytes.
  if ((address & 3) == 0 && address >= info.base && address < info.limit &&
      info.words != nullptr)
    return info.words[(address - info.base) >> 2];
  return ListHalf(address) | ListHalf(address + 2) << 16;
}

// Stops at a zero byte, at max bytes or at the end of the image, whichever comes first. The bytes
// are returned raw, so text bound for a listing still has to go through Escaped.
std::string ListText(uint32_t address, uint32_t max) {
  std::string text;
  for (uint32_t i = 0; i < max; ++i) {
    uint32_t a = address + i;
    if (a < info.base || a >= info.limit) break;
    uint8_t b = info.code[a - info.base];
    if (b == 0) break;
    text += static_cast<char>(b);
  }
  return text;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += chars[c];
  return out;
}

// The format goes to snprintf, so it must come from the program and hold one conversion for an
// unsigned value; tag texts go through FormatTag instead.
std::string HexText(const char* format, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Directive(const char* name) {
  std::string out = tags[tag_DIRECTIVE1];
  out += name;
  out += tags[tag_DIRECTIVE2];
  size_t length = std::strlen(name);
  // The padding is measured on the name without its tags, which take no columns: DCB gets five
  // spaces and DCFS four, so operands start in the same column.
  if (length < 8) out.append(8 - length, ' ');
  return out;
}

std::string NumberText(const std::string& text) {
  return std::string(tags[tag_NUMBER1]) + text + tags[tag_NUMBER2];
}

namespace {

// Instruction fields are padded in place: give EmbleLine a copy with room to spare.
void WriteLine(uint32_t address, const std::string& text, const char* comment) {
  std::string buffer = text;
  // The widest padding is 39 spaces, so 64 extra bytes hold it and the terminator.
  buffer.resize(text.size() + 64, 0);
  buffer[text.size()] = 0;
  EmbleLine(address, buffer.data(), comment);
}

// A plain "DCD" line of the word.
void WritePlain(uint32_t address, const char* comment) {
  // Empty but not null, which is what makes DissLine write the word as a DCD.
  char empty[64] = "";
  EmbleLine(address, empty, comment);
}

// A line with no instruction field.
void WriteBare(uint32_t address, const char* comment) { EmbleLine(address, nullptr, comment); }

// Stands in for a missing record, so that callers can read the marks without a null test. It is
// marked neither code nor data.
const MemUse kNoUse{};

const MemUse& Use(uint32_t address) {
  const MemUse* m = UseOf(address);
  return m != nullptr ? *m : kNoUse;
}

// The limit is one past the last byte, so an address equal to it is outside.
bool InImage(uint32_t address) { return address >= info.base && address < info.limit; }

const char* ConstructName(uint32_t construct) {
  return construct < constr__MAX ? constructs[construct] : "";
}

const char* DatatypeName(uint32_t datatype) {
  return datatype < data__MAX ? datatypes[datatype] : "";
}

const char* CodeinfoName(uint32_t role) { return role < code__MAX ? codeinfo[role] : ""; }

std::string Amp() { return chars['&']; }

// A "," two characters before the end of a list becomes "."
void CloseList(std::string& list) {
  if (list.size() >= 2 && list[list.size() - 2] == ',') list[list.size() - 2] = '.';
}

// The phrases of a comment end in a comma and a space so that they can be joined in any
// combination; this removes what the last one leaves. The full stop set by CloseList stays.
void TrimCommentEnd(std::string& comment) {
  while (!comment.empty() && (comment.back() == ' ' || comment.back() == ',')) comment.pop_back();
}

// The embedded name before a "Symbol Word" marker: its length is the marker's low byte.
bool EmbeddedName(uint32_t marker, std::string* name) {
  if (!InImage(marker)) return false;
  uint32_t n = ListWord(marker) & 0xFF;
  uint32_t start = marker - n;
  // A marker at 0x8010 with low byte 0x0C has its name at 0x8004. The first test catches a length
  // greater than the address, which would wrap, and the second a name that would begin before the
  // image.
  if (start > marker || start < info.base) return false;
  *name = ListText(start, n);
  return true;
}

}  // namespace

// The result lives in a static string that the next call overwrites, so a caller must copy it to
// keep it. Without an embedded name it is null when unmangle is 0 and an empty string otherwise;
// callers that append the result directly pass 1.
const char* GetSymbol(uint32_t address, int unmangle) {
  static std::string result;
  std::string name;
  if (!EmbeddedName(address, &name)) {
    if (!unmangle) return nullptr;
    result.clear();
    return result.c_str();
  }
  result = unmangle ? Unmangle(name.c_str()) : name;
  return result.c_str();
}

// ---------------------------------------------------------------------------------------
// Address links.

uint32_t ALO_addr = 0;

// Returns static storage, so the text must be copied before the next call. The link shows a label
// in the assembler form and a hexadecimal address in the disassembly.
const char* AddressLink(uint32_t address) {
  static std::string text;
  std::string link;
  // The link leads to the word that holds the address, unless LabelText puts another anchor here.
  uint32_t anchor = address & ~3u;
  if (info.asm_form) {
    link = LabelText(address, 0, &anchor);
  } else {
    link = Amp() + HexText("%08X", address);
  }
  if (info.format == format_Text) {
    text = link;
  } else {
    text = FormatTag(tags[tag_ADDRLINK1], info.asm_form ? "L" : "", nullptr, anchor);
    text += link;
    text += tags[tag_ADDRLINK2];
  }
  return text.c_str();
}

// Writes an address as the label of ALO_addr and a distance from it. With ALO_addr 0x8124, the
// address 0x8100 becomes the label for 0x8124 followed by -&24. EmbleCode sets ALO_addr before it
// selects this function.
const char* AddressLinkOffset(uint32_t address) {
  static std::string text;
  if (!info.asm_form) {
    text = AddressLink(address);
    return text.c_str();
  }
  text = AddressLink(ALO_addr);
  uint32_t distance = address < ALO_addr ? ALO_addr - address : address - ALO_addr;
  text += address < ALO_addr ? std::string(chars['-']) : std::string("+");
  text += NumberText(Amp() + HexText("%X", distance));
  return text.c_str();
}

// ---------------------------------------------------------------------------------------
// Code lines.

int CommentValue(std::string& out, int32_t value, int immediate) {
  const size_t start = out.size();
  const uint32_t u = static_cast<uint32_t>(value);
  // An immediate in the printable range is shown as a character with its number, so 65 gives ="A"
  // (65). The value 127 is a control character and is left to the cases below.
  if (immediate && value >= 32 && value <= 255 && value != 127) {
    out += "=";
    out += chars['"'];
    out += chars[value];
    out += chars['"'];
    out += " (" + std::to_string(value) + ") ";
  } else if (!(immediate && info.asm_form)) {
    // Multiples of 64 are shown as a shifted number: 0x1000 gives =1<<12 and 0x4B00 gives =&4B<<8.
    // Zero is excluded first because __builtin_ctz is undefined for it.
    if (u != 0 && __builtin_ctz(u) > 5) {
      int shift = __builtin_ctz(u);
      uint32_t down = u >> shift;
      std::string lt2 = std::string(chars['<']) + chars['<'];
      if (down < 9)
        out += "=" + std::to_string(down) + lt2 + std::to_string(shift) + " ";
      else
        out += "=" + Amp() + HexText("%X", down) + lt2 + std::to_string(shift) + " ";
    } else if ((value >= 10 && value <= 4095) || (value >= -4095 && value <= -10)) {
      out += "=" + std::to_string(value) + " ";
    }
  } else {
    // Immediates in the assembler form: the character case has already taken most values from 32
    // to 255, so the positive ones left for decimal are 10 to 31 and 127. Larger magnitudes are
    // given in hexadecimal.
    if ((value >= 10 && value <= 255) || (value >= -255 && value <= -10))
      out += "=" + std::to_string(value) + " ";
    else if (value > 255 || value < -255)
      out += "=" + Amp() + HexText("%X", u) + " ";
  }
  return static_cast<int>(out.size() - start);
}

int CommentFlags(std::string& out, const MemUse* m, int more) {
  if (m == nullptr || !(m->preserves_flags || m->alters_flags)) return 0;
  const size_t start = out.size();
  if (m->preserves_flags && m->alters_flags)
    out += "(preserves or alters flags)";
  else if (m->preserves_flags)
    out += "(preserves flags)";
  else
    out += "(alters flags)";
  // A list of phrases continues with a comma; a remark that stands alone ends in a space.
  out += more ? ", " : " ";
  return static_cast<int>(out.size() - start);
}

namespace {

// Indexed by bit number in DecodedInstr::cautions, so the order must follow the bits. The null
// entry for bit 4 is built by EmbleCode, as its two symbols need the character table of the output
// format.
const char* const kCautionPhrases[17] = {
    "writeback to PC, ",
    "base register in list and write back, ",
    "write back with Rd=Rn, ",
    "write back with Rn=Rm, ",
    nullptr,  // "!" and "^", through the character table
    "write back used, ",
    "Rm=PC, ",
    "Rd odd or R14, ",
    "negative unindexed, ",
    "PC with byte/half word, ",
    "use of PC, ",
    "non unique registers, ",
    "StrongARM bug - next op exec'd twice, ",
    "immediate with non flag fields, ",
    "SBZ non zero, ",
    "SBO not ones, ",
    "Cannot be conditional, ",
};

}  // namespace

// Builds the comment phrase by phrase (target or value, architecture, cautions, performance, role
// in the program) and then writes it beside the mnemonic. A null mp is treated as a word without
// marks, and the result is the four bytes listed.
int EmbleCode(uint32_t address, const MemUse* mp, const char* prefix) {
  const MemUse& m = mp != nullptr ? *mp : kNoUse;
  const uint32_t word = InImage(address) ? ListWord(address) : 0;
  // Zeroed because Decode leaves register fields and operand bits that an instruction does not use
  // as they were.
  DecodedInstr d{};
  Decode(address, &d);

  std::string comment;
  // A word not marked as code is still shown as an instruction here, so its value is kept in the
  // comment as a DCD.
  if (info.asm_form && !m.is_code) {
    comment = "DCD " + Amp() + HexText("%08X", word) + " ";
    if (prefix != nullptr) comment += prefix;
  } else if (prefix != nullptr) {
    comment = prefix;
  }
  std::string cautions, perf;

  if (!d.valid) {
    cautions = "Invalid Instruction, ";
    if (m.stored) cautions += "Self Modifying, ";
  } else {
    // Remembers where the operand's part begins, so that the change of its final space to a comma
    // below cannot touch a prefix when nothing was added.
    const size_t before = comment.size();
    if (d.operand & operand_Target) {
      PtrComment(comment, address, d.value, 1);
      // The mask finds targets beyond the 26-bit address space or off a word boundary. For
      // 0x04008001 both the wrapping and the Thumb phrase are added; for 0x8002 it is the
      // unaligned one.
      if ((d.operand & operand_BadTarget) && (d.value & 0xFC000003) != 0) {
        cautions = "Bad address - ";
        if (d.value >= 0x4000000) cautions += "assumes 26bit wrapping, ";
        if (d.value & 1) cautions += "selects Thumb mode, ";
        if ((d.value & 3) == 2) cautions += "unaligned, ";
      }
    } else if (d.operand & (operand_Immediate | operand_Offset)) {
      CommentValue(comment, static_cast<int32_t>(d.value), (d.operand & operand_Immediate) != 0);
    }
    if (comment.size() > before && comment.back() == ' ') {
      comment.pop_back();
      comment += ", ";
    }

    if (d.arch != 0) {
      const char* arch = d.arch < arch__MAX ? architectures[d.arch] : "";
      if (m.guarded_arch)
        comment += std::string("Guarded ") + arch + " instruction, ";
      else if (d.arch == 1)
        comment += "Not ARM2/3, ";
      else
        comment += std::string(arch) + ", ";
    }

    // Code guarded by a test of the processor mode gets a plain remark; without the guard the same
    // fact becomes a caution.
    if (d.only26) {
      if (m.guarded26) {
        comment += "Guarded not 32bit safe instruction, ";
        if (d.operand & operand_PsrWithPC) comment += "(uses PSR), ";
      } else {
        cautions += "not 32bit safe ";
        if (d.operand & operand_PsrWithPC) cautions += "(uses PSR), ";
        if (d.cond == 15) cautions += "(uses NV), ";
      }
    }

    if (d.cautions & 0xFFFFF) {
      cautions += "Unpredictable - ";
      for (int bit = 0; bit < 17; ++bit) {
        if (!(d.cautions & (1u << bit))) continue;
        if (bit == 4)
          cautions += std::string(chars['!']) + " and " + chars['^'] + ", ";
        else
          cautions += kCautionPhrases[bit];
      }
    }

    if (m.want_nop) cautions += "should be a NOP, ";
    if (m.uses_banked) cautions += "uses banked register, ";
    if (m.swi_after_cdp) cautions += "SWI after CDP, ";
    if (m.cond_after_call) cautions += "conditional after BL/SWI, ";
    if (m.cond_mismatch) cautions += "condition/test mismatch, ";
    if (m.pc_top_bit) cautions += "PC may have top bit set, ";
    if (m.psr_in_address) cautions += "manipulation of PSR in address?, ";
    if (m.stored) cautions += "Self Modifying, ";

    if (m.latency != 0)
      perf += std::to_string(m.latency) + " cycle latency on " + reg[m.stall_reg] + ", ";
    if (d.iclass == BDT) {
      // For a block transfer rd holds the register list, one bit per register: 0x0012 is R1 and
      // R4, a count of 2. Condition 14 means that the transfer is unconditional.
      int count = __builtin_popcount(d.rd & 0xFFFF);
      if (d.cond != 14 && count >= 2 &&
          (info.target == target_StrongARM || info.target == target_XScale))
        perf += "conditional LDM/STM is slow, ";
      if (count == 1 && (info.target == target_ARM9 || info.target == target_StrongARM ||
                         info.target == target_XScale))
        perf += "single register LDM/STM slower than LDR/STR, ";
    }
  }

  if (!cautions.empty()) {
    CloseList(cautions);
    comment += "CAUTION: " + cautions;
  }
  // The performance remarks depend on the processor chosen, so without a target they are dropped,
  // including any latency phrase.
  if (!perf.empty() && info.target != target_None) {
    CloseList(perf);
    comment += "PERF: " + perf;
  }

  if (m.entry)
    comment += "Entry Point, ";
  else if (m.function)
    comment += "Function entry, ";
  else if (m.label && !info.asm_form)
    comment += "Label, ";
  if (m.codeinfo != 0) {
    const uint32_t role = m.codeinfo;
    if (role == code_AOFFunction || role == code_StaticFunction || role == code_DynamicFunction) {
      if (!info.asm_form && m.function) {
        const char* name = FindSymbol(address, role, 1);
        if (name != nullptr) {
          // The name goes into the phrase just written by replacing its last comma: "Function
          // entry, " becomes "Function entry: name, ".
          size_t at = comment.rfind(", ");
          std::string phrase = std::string(": ") + name + ", ";
          if (at != std::string::npos)
            comment.replace(at, 2, phrase);
          else
            comment += phrase;
        }
      }
    } else {
      comment += std::string(CodeinfoName(role)) + ", ";
    }
  }
  if (m.end_function) {
    // Besides the unconditional case, the second test keeps the index into op_conds within 0 to
    // 15.
    if (d.cond == 14 || d.cond > 15)
      comment += "Function exit, ";
    else
      comment += std::string("Function exit if ") + op_conds[d.cond] + ", ";
  }
  // In 26-bit code R15 carries the flags along with the address, so whether a routine preserves
  // them on return matters; the remark is left out for 32-bit code.
  if (!info.code32) CommentFlags(comment, &m, 1);
  if (m.ends) comment += "Ends, ";
  if (m.dynamic_branch) comment += "Dynamic branch, ";
  if (m.exits) comment += "Terminates program, ";
  if (m.referenced) comment += "(Referenced), ";
  if (m.loaded) comment += "(Read as data), ";
  TrimCommentEnd(comment);

  // Mnemonic writes addresses through this pointer. It is set before the call and put back after
  // it, so that an offset form chosen for one instruction does not reach the next.
  Mnem_MakeAddress = AddressLink;
  // Selects an ADR: an ADD or SUB of an immediate (bit 25) with PC as first operand (bits 16 to 19
  // all set) and a resolved target. Such an instruction may be the first step towards an address
  // too far away for one immediate.
  if (info.asm_form && !(mnemonic_opts & mnem_NoADR) && d.valid && d.iclass == DP &&
      (d.opcode == 2 || d.opcode == 4) && (word & 0x020F0000) == 0x020F0000 && m.is_code &&
      (d.operand & operand_Target)) {
    const uint32_t own = d.value;
    ALO_addr = own;
    DecodedInstr next{};
    // A run of ADD PC, PC, #n words chains each one to all the words after it: the bound
    // keeps listing such a run from costing quadratic time.
    uint32_t links = 0;
    // Follows the instructions after the ADR while they go on adjusting its register under the
    // same condition. The final target of the run ends up in ALO_addr; the test of a against
    // address stops a wrap at the top of memory.
    for (uint32_t a = address + 4; a > address && a < info.limit && links < MAX_ADR_CHAIN;
         a += 4, ++links) {
      Decode(a, &next);
      if (!next.valid || !(next.operand & operand_Target) || next.iclass != d.iclass ||
          next.cond != d.cond || next.rn != d.rd)
        break;
      ALO_addr = next.value;
    }
    // When the run moved the target, this first address is an intermediate value, so it is written
    // relative to the final one.
    if (ALO_addr != own) Mnem_MakeAddress = AddressLinkOffset;
  }
  WriteLine(address, Mnemonic(word, address), comment.c_str());
  Mnem_MakeAddress = AddressLink;
  return 4;
}

// ---------------------------------------------------------------------------------------
// Data lines.

double MakeDouble(uint32_t address) {
  uint64_t bits = 0;
  // Built byte by byte from address + 7 down, so the address needs no alignment and bytes past the
  // image count as 0.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | ListByte(address + static_cast<uint32_t>(i));
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

namespace {

float MakeFloat(uint32_t address) {
  uint32_t bits = ListWord(address);
  float value;
  // The bits are copied, not converted, so the number has exactly the stored pattern.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string HexNumber(const char* format, uint32_t value) {
  return NumberText(Amp() + HexText(format, value));
}

std::string FloatNumber(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return NumberText(text);
}

// Plain "DCD" lines for `count` words, the comment on the first only; stops at the image end.
int PlainWords(uint32_t address, uint32_t count, const char* comment) {
  // The first word is listed whatever its address, so for a count above 0 the result is at least 4
  // and the caller moves forward.
  uint32_t listed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t a = address + 4 * i;
    if (i > 0 && !InImage(a)) break;
    WritePlain(a, i == 0 ? comment : nullptr);
    listed += 4;
  }
  return static_cast<int>(listed);
}

}  // namespace

int EmbleHalf(uint32_t address, const char* comment) {
  std::string text = Directive("DCW") + HexNumber("%04X", ListHalf(address)) + "," +
                     HexNumber("%04X", ListHalf(address + 2));
  WriteLine(address, text, comment);
  return 4;
}

int EmbleBytes(uint32_t address, const char* comment) {
  std::string text = Directive("DCB");
  for (uint32_t i = 0; i < 4; ++i) {
    if (i > 0) text += ",";
    text += HexNumber("%02X", ListByte(address + i));
  }
  WriteLine(address, text, comment);
  return 4;
}

int AssBytes(uint32_t address, uint32_t count, const char* comment) {
  std::string text = Directive("DCB");
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += HexNumber("%02X", ListByte(address + i));
  }
  // A -d line is the word's; an -a line keeps its own address, so that bytes that start
  // inside a word do not repeat the word's label.
  WriteLine(info.asm_form ? address : address & ~3u, text, comment);
  return static_cast<int>(count);
}

// Turns the stored word w into the address t it stands for, and writes an expression that
// assembles back to w: t minus base, or t with the difference added or subtracted. With pointer 0
// the value is a size, which the disassembly shows without an expression.
int EmbleAddr2(uint32_t address, uint32_t base, int pointer, const char* comment_in) {
  std::string comment = comment_in != nullptr ? comment_in : "";
  const MemUse& m = Use(address);
  const uint32_t w = ListWord(address);
  uint32_t t;
  // A zero offset, relocated address or size stays 0 and is treated as null below. A relative
  // offset of 0 is a real value and gives base itself.
  switch (m.datatype) {
    case data_RelOffset:
      t = w + base;
      break;
    case data_Offset:
      t = w != 0 ? w + info.base : 0;
      break;
    case data_RelocAddress:
      t = w != 0 ? w - info.reloc_offset : w;
      break;
    case data_Size:
      t = w != 0 ? w + base : 0;
      break;
    default:
      t = w;
      break;
  }
  if (!info.asm_form && !pointer) {
    WriteBare(address, comment.c_str());
    return 4;
  }
  if (t == 0) {
    if (pointer)
      WritePlain(address, comment.c_str());
    else
      WriteBare(address, comment.c_str());
    return 4;
  }
  std::string text = Directive("DCD");
  text += AddressLink(t);
  if (base != 0) {
    // Copied because AddressLink reuses its buffer. A link such as L+&4 needs brackets after the
    // minus sign, or the 4 would be added instead of subtracted.
    std::string link = AddressLink(base);
    text += chars['-'];
    if (link.find('+') != std::string::npos)
      text += "(" + link + ")";
    else
      text += link;
  } else if (t != w) {
    // With a relocation offset of 0x10000, a stored 0x18000 gives t 0x8000 and the text adds
    // &00010000. An offset of 0x20 in an image based at 0x8000 gives t 0x8020 and the text
    // subtracts &00008000.
    if (t < w) {
      text += "+";
      text += HexNumber("%08X", w - t);
    } else {
      text += chars['-'];
      text += HexNumber("%08X", t - w);
    }
  }
  if (pointer) PtrComment(comment, address, t, 0);
  WriteLine(address, text, comment.c_str());
  return 4;
}

int EmbleAddr(uint32_t address, int pointer, const char* comment) {
  return EmbleAddr2(address, 0, pointer, comment);
}

int EmbleRelative(uint32_t address, uint32_t base, const char* comment) {
  return EmbleAddr2(address, base, 1, comment);
}

int EmbleSize(uint32_t address, uint32_t base, const char* comment) {
  if (!info.asm_form) {
    WritePlain(address, comment);
    return 4;
  }
  return EmbleAddr2(address, base, 0, comment);
}

int EmbleString(uint32_t address, const char* comment) {
  return info.asm_form ? AssString(address, 0, comment) : DissString(address, 0, comment);
}

// A field of fixed length (a sprite's name, an ar member's header fields) is its text
// whatever the marks of its bytes: the analysis may have marked the block that holds it as
// words, and a listing that quoted only bytes marked as text would show most of the name as
// numbers.
int EmbleStringFixed(uint32_t address, uint32_t length, const char* comment) {
  int listed = info.asm_form ? AssString(address, length, comment)
                             : DissString(address, length, comment);
  if (listed < 0) listed = 0;
  uint32_t done = static_cast<uint32_t>(listed);
  // The string writers stop at a terminator, so part of the field may remain. The rest follows as
  // bytes in the assembler form, clipped to the image, and as whole words in the disassembly.
  if (done >= length) return listed;
  if (info.asm_form) {
    uint32_t rest = length - done;
    uint32_t room = info.limit > address + done ? info.limit - (address + done) : 0;
    if (rest > room) rest = room;
    if (rest > 0) AssBytes(address + done, rest, nullptr);
    return static_cast<int>(done + rest);
  }
  uint32_t a = (address + done + 3) & ~3u;
  while (a - address < length && InImage(a)) {
    WritePlain(a, nullptr);
    a += 4;
  }
  return static_cast<int>(a - address);
}

// Chooses the directive by the data type and returns the bytes it covered, by which a caller can
// step to the next item. The comment opens with the construct, the type and the access marks, such
// as r/- for data that is read but not written.
int EmbleData(uint32_t address, const MemUse* mp) {
  const MemUse& m = mp != nullptr ? *mp : kNoUse;
  std::string comment = ConstructName(m.construct);
  comment += DatatypeName(m.datatype);
  if (m.array) comment += " array";
  comment += " ";
  comment += m.loaded ? "r" : chars['-'];
  comment += "/";
  comment += m.stored ? "w" : chars['-'];
  if (m.referenced) comment += " (referenced)";
  comment += " ";

  switch (m.datatype) {
    case data_HalfWord:
      return EmbleHalf(address, comment.c_str());
    case data_Byte:
      return EmbleBytes(address, comment.c_str());
    // The fifth byte is the highest, so it is printed first: bytes 44 33 22 11 55 give
    // &5511223344. The value takes two words, and the three bytes after it are listed separately
    // in the assembler form.
    case data_Time5: {
      std::string text = Directive("DCB") +
                         NumberText(Amp() + HexText("%02X", ListByte(address + 4)) +
                                    HexText("%08X", ListWord(address)));
      WriteLine(address, text, comment.c_str());
      // The image ends after the first word, so there is no second one to list or count.
      if (!InImage(address + 4)) return 4;
      if (info.asm_form)
        AssBytes(address + 5, 3, nullptr);
      else
        WriteBare(address + 4, nullptr);
      return 8;
    }
    case data_Float:
      WriteLine(address, Directive("DCFS") + FloatNumber("%.8g", MakeFloat(address)),
                comment.c_str());
      return 4;
    case data_Double:
      // Seventeen significant digits are enough to tell any double from its neighbours.
      WriteLine(address, Directive("DCFD") + FloatNumber("%.17g", MakeDouble(address)),
                comment.c_str());
      if (!InImage(address + 4)) return 4;
      if (!info.asm_form) WriteBare(address + 4, nullptr);
      return 8;
    case data_Extended:
    case data_Packed:
      // These formats are listed as raw words: three words here, and four for the longer packed
      // form below.
      return PlainWords(address, 3, comment.c_str());
    case data_ExtPacked:
      return PlainWords(address, 4, comment.c_str());
    case data_RelocAddress:
      comment += Amp() + HexText("%08X", ListWord(address) - info.reloc_offset);
      return EmbleAddr2(address, 0, 1, comment.c_str());
    case data_Offset:
    case data_RelOffset:
    case data_Address:
      return EmbleAddr2(address, 0, 1, comment.c_str());
    case data_String:
    case data_BasicString:
    case data_InlineString:
    case data_Symbol:
      return info.asm_form ? AssString(address, 0, comment.c_str())
                           : DissString(address, 0, comment.c_str());
    case data_SymbolWord:
      comment += "Func: ";
      // The argument 1 matters: with it GetSymbol returns an empty string, not null, when no name
      // is found.
      comment += GetSymbol(address, 1);
      WritePlain(address, comment.c_str());
      return 4;
    default:
      WritePlain(address, comment.c_str());
      return 4;
  }
}

void EmbleText(uint32_t address, const std::string& text, const char* comment) {
  WriteLine(address, text, comment);
}

int EmblePlain(uint32_t address) {
  const MemUse* m = UseOf(address);
  // A data mark wins over a code mark, and a word with neither is shown as an instruction.
  if (m != nullptr && m->is_data) return EmbleData(address, m);
  return EmbleCode(address, m, nullptr);
}

// ---------------------------------------------------------------------------------------
// Strings.

uint32_t LeadingBytes(std::string& text, uint32_t address, const MemUse* m) {
  if ((address & 3) != 0 || m == nullptr || m->bytes == 0 || m->bytes == 0xF) return 0;
  // The mask gives the first byte of the item: 0xC has two zero bits at the bottom, so two bytes
  // are written as numbers before the string. An empty mask was excluded above because
  // __builtin_ctz is undefined for 0.
  const uint32_t lead = static_cast<uint32_t>(__builtin_ctz(m->bytes));
  for (uint32_t i = 0; i < lead; ++i)
    text += NumberText(std::to_string(ListByte(address + i))) + ",";
  return lead;
}

// Appends one quoted piece and returns the bytes read, terminator included, so a caller continues
// at address plus the result. The piece ends at a terminator, at max bytes, at the end of the
// image or, unless whole is set, where the marks of the string end.
uint32_t MakeString(std::string& out, uint32_t address, uint32_t max, bool* terminated,
                    bool whole) {
  const size_t start = out.size();
  const uint32_t datatype = Use(address & ~3u).datatype;
  const bool basic = datatype == data_BasicString;
  const bool text_format = info.format == format_Text;
  out += tags[tag_STRING1];
  out += chars['"'];
  const std::string backslash = chars['\\'];
  uint32_t consumed = 0;
  uint32_t written = 0;
  bool ended = false;
  int previous = -1;
  while (consumed < max) {
    const uint32_t a = address + consumed;
    if (!InImage(a)) break;
    const uint8_t b = ListByte(a);
    // The byte after an escape character (27) belongs to its sequence, so a zero or carriage
    // return there is text and does not end the string.
    const bool escaped = previous == 27;
    ++consumed;
    if (b == 13 && basic && !escaped) {
      ended = true;
      break;
    }
    if (b == 0 && !basic && !escaped) {
      ended = true;
      break;
    }
    if (b == 13) {
      out += backslash + "r";
    } else if (b == 0) {
      out += backslash + "0";
    } else if (b == 9) {
      out += backslash + "t";
    } else if (b == 10) {
      out += backslash + "n";
    } else if (b == '"' || b == '\'' || b == '\\') {
      out += backslash + chars[b];
    } else if (b == '$') {
      // In the assembler form a pair of dollars is written as four, and both bytes are taken at
      // once so that the second is not met again as a single dollar.
      if (info.asm_form && consumed < max && InImage(a + 1) && ListByte(a + 1) == '$') {
        for (int i = 0; i < 4; ++i) out += chars['$'];
        ++consumed;
      } else {
        out += chars['$'];
      }
    } else if (b < 32 || b == 127) {
      out += backslash + "x" + HexText("%02X", b);
      uint8_t next = ListByte(a + 1);
      // A hexadecimal digit after the escape would be read as part of it, so the quotes are closed
      // and reopened: bytes 01 41 give "\x01","A".
      if (std::isxdigit(next) && consumed < max && InImage(a + 1)) {
        out += chars['"'];
        out += ",";
        out += chars['"'];
      }
    } else if (text_format) {
      const char* t = chars[b];
      if (t[0] != 0) out += t[0];
    } else {
      out += chars[b];
    }
    ++written;
    previous = b;
    // Go on only while the next byte belongs to the same string.
    if (whole) continue;
    const uint32_t n = address + consumed;
    const MemUse* nm = UseOf(n);
    if (nm == nullptr || !nm->is_data || nm->datatype != datatype || !(nm->bytes & (1u << (n & 3))))
      break;
  }
  out += chars['"'];
  out += tags[tag_STRING2];
  if (ended) {
    // With nothing but a terminator the opened quotes are removed, so an empty string is written
    // as the terminator's number alone.
    if (written == 0) {
      out.resize(start);
    } else {
      out += ",";
    }
    out += basic ? NumberText(Amp() + "0D") : NumberText("0");
  }
  if (terminated != nullptr) *terminated = ended;
  return consumed;
}

// ---------------------------------------------------------------------------------------
// Pointer comments.

void PtrComment(std::string& comment, uint32_t address, uint32_t target, int code) {
  // Besides keeping comments short, this ends the recursion: two words that point at each other
  // would otherwise be followed for ever, but each step lengthens the comment.
  if (comment.size() > 64) {
    comment += "...";
    return;
  }
  const std::string gt = chars['>'];
  if (!InImage(target)) {
    comment += chars['-'] + gt + " " + Amp() + HexText("%08X", target) + " ";
    // A pointer just past the last byte commonly marks an end, so it gets a plain remark and not a
    // caution.
    comment += target == info.limit ? "End of file " : "CAUTION: outside file ";
    return;
  }
  const size_t start = comment.size();
  if (info.format == format_Text) {
    comment += chars['-'] + gt;
  } else {
    uint32_t anchor = info.asm_form ? NearestLabel(target) : target;
    comment += FormatTag(tags[tag_ADDRLINK1], info.asm_form ? "L" : "", nullptr, anchor);
    comment += chars['-'] + gt;
    comment += tags[tag_ADDRLINK2];
  }
  const MemUse& t = Use(target);
  const std::string construct = ConstructName(t.construct);

  if (t.is_data) {
    const std::string head =
        " " + construct + DatatypeName(t.datatype) + (t.array ? " array" : "");
    // In an unlinked object a branch target can fall on the start of an area before the real
    // address is filled in, so the name comes from the relocation and not from the data there.
    if (t.construct == constr_ObjAreaStart && IsBranch(address)) {
      const char* name = FindReloc(address);
      comment += " Unlinked: " + std::string(name != nullptr ? name : "(unknown)") + " ";
      return;
    }
    switch (t.datatype) {
      case data_Word0:
      case data_Word:
      case data_SCLStatic:
      case data_Size:
      case data_SymbolWord:
      case data_LinkerReloc:
        comment += head + ": " + Amp() + HexText("%08X", ListWord(target)) + " ";
        break;
      case data_HalfWord:
        comment += head + ": " + Amp() + HexText("%04X", ListHalf(target)) + "," + Amp() +
                   HexText("%04X", ListHalf(target + 2)) + " ";
        break;
      case data_Byte:
        comment += head + ":";
        for (uint32_t i = 0; i < 4; ++i)
          comment += (i == 0 ? " " : ",") + Amp() + HexText("%02X", ListByte(target + i));
        comment += " ";
        break;
      case data_Time5:
        comment += head + ": " + Amp() + HexText("%02X", ListByte(target + 4)) +
                   HexText("%08X", ListWord(target)) + " ";
        break;
      case data_Float: {
        char text[64];
        std::snprintf(text, sizeof text, "%g", MakeFloat(target));
        comment += head + ": " + text + " ";
        break;
      }
      case data_Double: {
        char text[64];
        std::snprintf(text, sizeof text, "%g", MakeDouble(target));
        comment += head + ": " + text + " ";
        break;
      }
      case data_Extended:
      case data_Packed:
      case data_ExtPacked:
        comment += head + " ";
        break;
      case data_Offset:
      case data_RelOffset:
      case data_Address:
      case data_RelocAddress: {
        uint32_t w = ListWord(target);
        uint32_t own = t.datatype == data_Offset        ? w + info.base
                       : t.datatype == data_RelocAddress ? w - info.reloc_offset
                                                         : w;
        // A word that points to itself would be followed again and again, and a relative offset
        // needs a base that is not known here, so both are shown as a value.
        if (own == target || t.datatype == data_RelOffset) {
          comment += head + ": " + Amp() + HexText("%08X", own) + " ";
        } else {
          comment += head + " ";
          PtrComment(comment, target, own, 0);
        }
        break;
      }
      case data_String:
      case data_BasicString:
      case data_InlineString:
      case data_Symbol:
        comment += head + ": ";
        MakeString(comment, target, 64);
        comment += " ";
        break;
      default:
        break;
    }
    return;
  }

  if (!t.is_code) {
    comment += " " + Amp() + HexText("%08X", target) + " ";
    return;
  }

  std::string kind = t.function ? "Func" : "Code";
  std::string name;
  bool have_name = false;
  uint32_t role = 0;
  // An unlinked branch in an ELF file can appear to lead to itself; the name of the real
  // destination is then taken from the relocation.
  if (target == address && info.file_type == FILETYPE_ELF) {
    const char* r = FindReloc(address);
    name = r != nullptr ? r : "(unknown)";
    have_name = true;
    kind = "Unlinked";
  } else if (t.construct == constr_ObjAreaStart) {
    const char* r = FindReloc(address);
    if (r != nullptr) {
      name = r;
      have_name = true;
      kind = "Unlinked";
    }
  } else {
    role = t.codeinfo;
  }
  // A symbol word just before the target carries the function's embedded name. It takes precedence
  // over the symbol lookup and over a relocation name found above.
  const MemUse* before = UseOf(target - 4);
  if (target >= info.base + 4 && before != nullptr && before->is_data &&
      before->datatype == data_SymbolWord) {
    name = GetSymbol(target - 4, 1);
    have_name = true;
  } else if (role == code_AOFFunction || role == code_StaticFunction ||
             role == code_DynamicFunction) {
    const char* s = FindSymbol(target, role, 1);
    if (s != nullptr) {
      name = s;
      have_name = true;
    }
  }
  // These roles say where a name is looked up, so once that is done they are cleared and not
  // printed as a description.
  if (role == code_AOFFunction || role == code_StaticFunction || role == code_DynamicFunction)
    role = 0;

  if (have_name || role != 0) {
    comment += " " + construct + kind + ": " + name + (have_name && role ? " " : "") +
               CodeinfoName(role) + " ";
    const std::string role_name = CodeinfoName(role);
    const bool swi_call = role_name == "_kernel_swi" || role_name == "_kernel_swi_c" ||
                          role_name == "_swi" || role_name == "_swix" ||
                          name.find("_swi") != std::string::npos;
    const MemUse* own = UseOf(address);
    // For a call to one of the SWI routines, the datatype field of the calling word is used as the
    // SWI number. Zero means that none is known.
    if (swi_call && own != nullptr && own->datatype != 0) {
      const uint32_t number = own->datatype;
      char swi[64];
      // Starts as an empty string, so the text is defined even if the conversion writes nothing.
      swi[0] = 0;
      os_swi_number_to_string(number, swi, sizeof swi);
      std::string swi_name = swi;
      comment += tags[tag_SWI1];
      // These two names do not identify the call, so its number is shown in hexadecimal.
      if (swi_name == "User" || swi_name == "XUser")
        comment += Amp() + HexText("%06X", number & 0xFFFFFF);
      else
        comment += Escaped(swi_name);
      comment += tags[tag_SWI2];
      comment += " ";
    }
  } else if (code && t.construct == 0) {
    // The arrow and its link are taken back as well, so an instruction that refers to ordinary
    // code gets no pointer comment.
    comment.resize(start);
    return;
  } else {
    comment += " " + construct + kind + " @ " + Amp() + HexText("%08X", target) + " ";
  }
  // The flags described are those of the target routine, so a reader sees at the call whether they
  // survive it.
  if (t.preserves_flags && t.alters_flags)
    comment += "(preserves or alters flags) ";
  else if (t.preserves_flags)
    comment += "(preserves flags) ";
  else if (t.alters_flags)
    comment += "(alters flags) ";
}
