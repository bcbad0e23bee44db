// The assembler source listing: labels, blank separator lines and instruction lines.
#include "scrivlet/assemble.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleFile.h"
#include "scrivlet/embleStruct.h"
#include "scrivlet/instructions.h"
#include "scrivlet/os.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/decode.h"

namespace {

// Writes the listing in a form an assembler can take back, with each word as an instruction, a
// directive or a string. Assemble drives the run: it writes the header, declares the SWI names
// used, collects label addresses, lets Emble produce the body and then frees the stacks. The
// address stack in info is shared by two steps in turn, first holding SWI numbers and then labels
// in ascending order. Label names depend on labels_ready, which is set once that second list is
// complete and cleared when it is freed.
constexpr size_t TEXT_LINE_MAX = 1000;

bool SameMarks(const MemUse& a, const MemUse& b) {
  return a.is_code == b.is_code && a.is_data == b.is_data;
}

bool IsInlineString(const MemUse& m) { return m.is_data && m.datatype == data_InlineString; }

// Whether a blank line separates this word from the one before it.
bool NeedsBlank(const MemUse& m, const MemUse& p, int kind) {
  // Kind 2, a function or entry point, asks for a blank even in unbroken code. Otherwise code
  // after code gets none, and data gets one when its construct changes or when it is a symbol.
  const bool same = SameMarks(m, p);
  if (kind != 2 && same && !m.is_data) return false;
  if (kind != 2 && same && m.is_data && m.construct == p.construct &&
      m.datatype != data_Symbol)
    return false;
  // Inline strings belong to the call before them, so they are kept tight against it, and likewise
  // the code that resumes after one, even if that starts a function.
  if (IsInlineString(m) && (!same || m.construct != p.construct || kind == 2)) return false;
  if (IsInlineString(p)) return false;
  return true;
}

}  // namespace

void AssLine(uint32_t address, const char* text, const char* comment) {
  const MemUse* m = UseOf(address);
  const bool markup = info.format != format_Text;
  std::string out;
  // Blank and label lines belong to the start of a word: a second item inside the same
  // word (a string that starts mid-word) must not repeat them.
  if (m != nullptr && (address & 3) == 0) {
    // The first word has no predecessor and is compared with itself, so it shows no change of
    // marks.
    const MemUse* p = address >= info.base + 4 ? UseOf(address - 4) : m;
    const int kind = IsLabel(m);
    if (NeedsBlank(*m, *p, kind)) {
      out += tags[tag_ASMLINE1];
      out += tags[tag_ASMLINE2];
      out += '\n';
    }
    if (kind != 0) {
      const std::string label = LabelText(address, 1);
      out += tags[tag_ASMLINE1];
      out += FormatTag(tags[tag_LABEL1], "L", nullptr, address);
      out += label;
      out += tags[tag_LABEL2];
      out += tags[tag_ASMLINE2];
      out += '\n';
    }
  }
  std::string line = tags[tag_ASMLINE1];
  line += "        ";
  line += tags[tag_INSTRUCTION1];
  // Without text for the instruction, the raw word is listed as DCD, which still assembles to the
  // same value. Outside the image, where there is no word to fetch, zero is shown.
  if (text != nullptr && text[0] != 0) {
    line += text;
    line += tags[tag_INSTRUCTION2];
  } else {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%08X",
                  m != nullptr ? info.words[(address - info.base) >> 2] : 0u);
    line += tags[tag_DIRECTIVE1];
    line += "DCD";
    line += tags[tag_DIRECTIVE2];
    line += "     ";
    line += tags[tag_NUMBER1];
    line += chars['&'];
    line += hex;
    line += tags[tag_NUMBER2];
    line += tags[tag_INSTRUCTION2];
    line += std::string(22, ' ');
  }
  const int level = CommentLevel(m);
  if ((comment != nullptr && comment[0] != 0) || level != 0) {
    line += " ";
    // Comment tags come in opening and closing pairs, so the level selects the opening tag and the
    // entry after it closes the comment.
    line += tags[tag_COMMENTA1 + level];
    if (comment != nullptr) line += comment;
    line += tags[tag_COMMENTA1 + level + 1];
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Plain text lines of more than 1000 characters are cut to 999 before the newline. Markup is
  // exempt, since a cut could fall inside a tag or lose a closing one.
  if (!markup && line.size() > TEXT_LINE_MAX) line.resize(TEXT_LINE_MAX - 1);
  line += tags[tag_ASMLINE2];
  line += '\n';
  out += line;
  std::fputs(out.c_str(), info.out);
}

// ---------------------------------------------------------------------------------------
// Labels.

int IsLabel(const MemUse* m) {
  if (m == nullptr) return 0;
  // Use records lie in address order, so the one before belongs to the previous word. The first
  // record stands in for its own predecessor.
  const MemUse* p = (info.memuse != nullptr && m > info.memuse) ? m - 1 : m;
  if (m->is_code && (m->entry || m->function)) return 2;
  if (m->first || m->referenced) return 1;
  // A run of loaded or stored words gets a label where the run begins, not on each word.
  if ((m->loaded && !p->loaded) || (m->stored && !p->stored) || (m->is_code && m->label))
    return 1;
  const bool same = SameMarks(*m, *p);
  // What remains is a change of kind. Data that continues the same construct needs no label unless
  // it is a symbol, and inline strings get none, as they are part of the code around them.
  if (same) {
    if (m->is_code || !m->is_data) return 0;
    if (m->construct == p->construct) {
      if (m->datatype != data_Symbol) return 0;
    } else if (m->datatype == data_InlineString) {
      return 0;
    }
  } else if (m->is_data && m->datatype == data_InlineString) {
    return 0;
  }
  if (!p->is_data) return 1;
  return p->datatype == data_InlineString ? 0 : 1;
}

// Finds the last label at or below the address by binary search, which needs the ascending order
// FindLabels pushes in. An address below the first label gets that first label, which is higher,
// so the caller must check for it. Before the list is ready the address comes back unchanged.
uint32_t NearestLabel(uint32_t address) {
  if (!info.labels_ready || info.addr_stack == nullptr || info.addr_top < 0) return address;
  int32_t low = 0, high = info.addr_top;
  if (info.addr_stack[0] > address) return info.addr_stack[0];
  while (low < high) {
    // The midpoint is rounded up because low may be set to mid: with low 3 and high 4 it gives 4,
    // where rounding down would give 3 and repeat for ever.
    int32_t mid = low + (high - low + 1) / 2;
    if (info.addr_stack[mid] <= address)
      low = mid;
    else
      high = mid - 1;
  }
  return info.addr_stack[low];
}

namespace {

// Label texts have no spaces: the names they are made of take "_" instead, before any of
// them goes through the character table.
std::string Underscored(std::string text) {
  for (char& c : text)
    if (c == ' ') c = '_';
  return text;
}

}  // namespace

std::string LabelText(uint32_t address, int exact, uint32_t* named) {
  const std::string bar = chars['|'];
  std::string text;
  uint32_t label = address;
  const MemUse* m = UseOf(address);
  if (m == nullptr) {
    if (named != nullptr) *named = address;
    return std::string(chars['&']) + HexText("%08X", address);
  }
  // A recognised C library entry is called by its name alone, with no address in the label.
  if (m->construct == constr_SharedCLib && m->codeinfo != code_UnknownKernel &&
      m->codeinfo != code_UnknownCLib && m->codeinfo < code__MAX) {
    text = bar + Underscored(codeinfo[m->codeinfo]) + bar;
  } else {
    uint32_t offset = 0;
    if (!exact && info.labels_ready) {
      uint32_t nearest = NearestLabel(address);
      // Takes the label only if it lies below the address. From here on the name describes the
      // label's word, and the distance is added at the end.
      if (nearest != address && nearest <= address && UseOf(nearest) != nullptr) {
        offset = address - nearest;
        label = nearest;
        m = UseOf(nearest);
      }
    }
    text = bar + "L" + HexText("%08X", label);
    if (m->construct != 0 && m->construct < constr__MAX) {
      std::string name = constructs[m->construct];
      if (!name.empty() && name.back() == ' ') name.pop_back();
      text += "." + Underscored(name);
    }
    // A symbol word just before the label gives the routine its real name, which is preferred to a
    // name drawn from its role.
    const MemUse* before = label >= info.base + 4 ? UseOf(label - 4) : nullptr;
    if (before != nullptr && before->is_data && before->datatype == data_SymbolWord) {
      const char* name = GetSymbol(label - 4, 0);
      text += ".";
      if (name != nullptr) text += Escaped(Underscored(name));
    } else if (m->is_code && m->codeinfo != 0) {
      const uint32_t role = m->codeinfo;
      if (role == code_AOFFunction || role == code_StaticFunction ||
          role == code_DynamicFunction) {
        const char* name = FindSymbol(label, role, 0);
        if (name != nullptr) text += "." + Escaped(Underscored(name));
      } else if (role < code__MAX) {
        text += "." + Underscored(codeinfo[role]);
      }
    } else if (m->is_data && m->datatype >= 2 && m->datatype < data__MAX &&
               m->construct != constr_DebugData) {
      text += "." + Underscored(datatypes[m->datatype]);
    }
    // A symbol that yields no name leaves a bare dot behind, which is removed here.
    if (!text.empty() && text.back() == '.') text.pop_back();
    // The offset goes outside the closing bar, so &8004 reached from a plain label at &8000
    // becomes |L00008000|+&04.
    if (offset == 0)
      text += bar;
    else
      text += bar + "+" + chars['&'] + HexText("%02X", offset);
  }
  if (named != nullptr) *named = label;
  return text;
}

// Copies as much as fits and ends it with a zero; a size of 0 leaves the buffer untouched. The
// result is the address the name belongs to, which differs from the one asked for when an offset
// was added.
uint32_t MakeLabel(uint32_t address, char* buffer, size_t size, int exact) {
  uint32_t named = address;
  std::string text = LabelText(address, exact, &named);
  if (size > 0) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return named;
}

void FindLabels() {
  // The base is pushed without asking IsLabel, so every address in the image has a label at or
  // below it.
  PushAddr(info.base);
  uint32_t pos = info.base + 4;
  // The second test stops the walk if the position wraps past the top of the address space.
  while (pos < info.limit && pos > info.base) {
    const MemUse* m = UseOf(pos);
    if (m == nullptr) break;
    if ((pos & 3) == 0 && IsLabel(m) != 0) PushAddr(pos);
    const uint32_t word = pos & ~3u;
    uint32_t next;
    if (!m->is_data) {
      next = word + 4;
    } else if (!IsStringType(m->datatype)) {
      int32_t size = m->datatype < data__MAX ? datasizes[m->datatype] : 4;
      // An item longer than a word is stepped over whole, so no label is collected inside it: an
      // 8-byte item moves on by two words.
      next = word + (size > 4 ? static_cast<uint32_t>(size) : 4);
    } else {
      const uint32_t datatype = m->datatype;
      std::string scratch;
      uint32_t at = pos;
      for (;;) {
        bool terminated = false;
        scratch.clear();
        uint32_t consumed = MakeString(scratch, at, 64, &terminated);
        if (consumed == 0) break;
        at += consumed;
        if (terminated) break;
        const MemUse* n = UseOf(at);
        // The string is read in pieces of up to 64 bytes and goes on while the next position has
        // the same type and all four bytes of its word marked.
        if (n == nullptr || !n->is_data || n->datatype != datatype || n->bytes != 0xF) break;
      }
      next = at;
      if (next & 3) {
        const MemUse* e = UseOf(next);
        // A string that stops at &8006 normally moves the walk to &8008. If all bytes of that word
        // are marked, another item begins mid-word and the walk stays there; the alignment test
        // above keeps such a position from becoming a label.
        if (e == nullptr || e->bytes != 0xF) next = (next + 3) & ~3u;
      }
    }
    // Guarantees progress when a string yields no bytes.
    if (next <= pos) next = word + 4;
    pos = next;
  }
  info.labels_ready = 1;
}

// ---------------------------------------------------------------------------------------
// SWI declarations.

namespace {

void DeclareSWI(const char* name, uint32_t number) {
  std::string line = tags[tag_ASMLINE1];
  line += tags[tag_SWI1];
  std::string padded = Escaped(name);
  // Padding is measured on the raw name, because escaping can lengthen the output without widening
  // what is displayed. A name of 9 characters gets 31 spaces.
  size_t length = std::strlen(name);
  if (length < 40) padded.append(40 - length, ' ');
  line += padded;
  line += tags[tag_SWI2];
  line += " ";
  line += tags[tag_DIRECTIVE1];
  line += "EQU";
  line += tags[tag_DIRECTIVE2];
  line += " ";
  line += NumberText(std::string(chars['&']) + HexText("%06X", number));
  line += tags[tag_ASMLINE2];
  line += "\n";
  std::fputs(line.c_str(), info.out);
}

}  // namespace

void DeclareSWIs() {
  bool writei = false, xwritei = false;
  DecodedInstr d{};
  // The declared numbers go on the address stack; this map of all 2^24 numbers answers
  // "declared already?" at once, where searching the stack would cost quadratic time in an
  // image of many different SWIs.
  std::vector<bool> declared(1u << 24);
  for (uint32_t a = info.base; a < info.limit && a >= info.base; a += 4) {
    const MemUse* m = UseOf(a);
    if (m == nullptr || m->is_data) continue;
    Decode(a, &d);
    if (!d.valid || d.iclass != SWI) continue;
    const uint32_t number = d.value & 0xFFFFFF;
    // OS_WriteI has 256 numbers, one for each character, so the whole range shares one declaration
    // of its base number. The X form, with &20000 added, is treated the same way below.
    if (number >= 0x100 && number <= 0x1FF) {
      writei = true;
      continue;
    }
    if (number >= 0x20100 && number <= 0x201FF) {
      xwritei = true;
      continue;
    }
    if (declared[number]) continue;
    declared[number] = true;
    PushAddr(number);
    char name[64];
    name[0] = 0;
    os_swi_number_to_string(number, name, sizeof name);
    // User and XUser are the general answers for a number with no name of its own, so no EQU is
    // written for them.
    if (std::strcmp(name, "User") != 0 && std::strcmp(name, "XUser") != 0) DeclareSWI(name, number);
  }
  if (writei) DeclareSWI("OS_WriteI", 0x100);
  if (xwritei) DeclareSWI("XOS_WriteI", 0x20100);
  // Empties the stack of SWI numbers. FindLabels fills it next, and leftover numbers would break
  // the order its search depends on.
  info.addr_top = -1;
}

// ---------------------------------------------------------------------------------------
// The -a listing.

namespace {

void AsmComment(const std::string& text) {
  std::string line = tags[tag_ASMLINE1];
  line += tags[tag_COMMENTA1];
  line += text;
  line += tags[tag_COMMENTA2];
  line += tags[tag_ASMLINE2];
  line += "\n";
  std::fputs(line.c_str(), info.out);
}

void AsmBlank() {
  std::fputs(tags[tag_ASMLINE1], info.out);
  std::fputs(tags[tag_ASMLINE2], info.out);
  std::fputs("\n", info.out);
}

// Leaves the line open: the caller must write the closing line tag and the newline.
void AsmDirective(const char* name, const std::string& operand) {
  std::string line = tags[tag_ASMLINE1];
  line += "        ";
  line += tags[tag_DIRECTIVE1];
  line += name;
  line += tags[tag_DIRECTIVE2];
  line += operand;
  std::fputs(line.c_str(), info.out);
}

}  // namespace

void Assemble() {
  info.asm_form = 1;
  mnemonic_opts = (info.code32 || info.target == target_ARM9 || info.target == target_XScale)
                      ? 13u
                      : 5u;  // rotated immediates, FPA assembler form, and the ARMv5 forms
  ShowInfo("Assembling...");
  std::fputs(tags[tag_ASM1], info.out);
  std::fputs("\n", info.out);
  const std::string dash = chars['-'];
  AsmComment("Generated by Scrivlet 0.62 (16-Oct-2007)");
  AsmComment("From " + Escaped(info.in_name != nullptr ? info.in_name : ""));
  AsmComment("Assemble with ObjAsm " + dash + "ABSolute and link with Link " + dash + "bin");
  if (info.file_type == FILETYPE_MODULE)
    AsmComment(std::string("Set file type of output file to ") + chars['&'] + "FFA");
  AsmBlank();
  DeclareSWIs();
  // Must come after DeclareSWIs, which resets the stack, and before Emble, so that references in
  // the body can be written as label plus offset.
  FindLabels();
  AsmBlank();
  AsmDirective("ORG", "      " + NumberText(std::string(chars['&']) + HexText("%X", info.base)));
  std::fputs(tags[tag_ASMLINE2], info.out);
  std::fputs("\n", info.out);
  AsmBlank();
  AsmDirective("ENTRY", "");
  std::fputs(tags[tag_ASMLINE2], info.out);
  std::fputs("\n", info.out);
  AsmBlank();
  Emble();
  AsmBlank();
  AsmDirective("END", "");
  std::fputs(tags[tag_ASMLINE2], info.out);
  std::fputs(tags[tag_ASM2], info.out);
  std::fputs("\n\n", info.out);
  FreeStacks();
  // The stack is gone, so clearing this makes NearestLabel return addresses as they are.
  info.labels_ready = 0;
}

int AssString(uint32_t address, uint32_t fixed, const char* comment) {
  const MemUse* first_use = UseOf(address);
  if (first_use == nullptr) return 4;
  const uint32_t datatype = first_use->datatype;
  uint32_t pos = address;
  uint32_t left = fixed;
  bool first = true;
  // Each pass writes one DCB line of up to 64 bytes.
  for (;;) {
    std::string text = Directive("DCB");
    const MemUse* m = UseOf(pos);
    if (m == nullptr) break;
    // A field of fixed length holds its bytes whatever their marks.
    const uint32_t start = pos + (fixed != 0 ? 0 : LeadingBytes(text, pos, m));
    uint32_t max = fixed != 0 ? left : 64;
    bool terminated = false;
    uint32_t consumed = MakeString(text, start, max, &terminated, fixed != 0);
    uint32_t end = start + consumed;
    if (fixed != 0) left -= consumed < left ? consumed : left;
    const MemUse* n = UseOf(end);
    // A fixed field continues until its byte count is used up. Otherwise the next byte must be
    // marked and belong to data of the same type.
    const bool next_in_string =
        fixed != 0 ? end - address < fixed
                   : n != nullptr && n->is_data && n->datatype == datatype &&
                         (n->bytes & (1u << (end & 3)));
    const bool more = !terminated && next_in_string && (fixed == 0 || left > 0);
    // When the string ends mid-word, the unmarked bytes after it are listed as numbers so that
    // nothing is lost: an end at &8006 adds the bytes at &8006 and &8007. The loop stops early at
    // a marked byte, which starts another item.
    if (!more && (end & 3) && n != nullptr && n->bytes != 0xF && !next_in_string) {
      const uint32_t boundary = (end + 3) & ~3u;
      while (end < boundary && !(n->bytes & (1u << (end & 3)))) {
        text += "," + NumberText(std::to_string(ListByte(end)));
        ++end;
      }
    }
    EmbleText(pos, text, first ? comment : "");
    first = false;
    if (!more || end <= pos) {
      // A pass that consumed nothing still moves on by one byte, so the caller cannot stall here.
      pos = end > pos ? end : pos + 1;
      break;
    }
    pos = end;
  }
  uint32_t listed = pos - address;
  // The result is how far the caller should advance. A zero or wrapped distance is replaced by one
  // word.
  return listed >= 1 && listed < 0x80000000u ? static_cast<int>(listed) : 4;
}
