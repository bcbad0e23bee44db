// The assembler source listing: labels, blank separator lines and instruction lines.
#include "scrivlet/assemble.h"

#include <cstdio>
#include <string>

#include "scrivlet/emble.h"

namespace {

constexpr size_t TEXT_LINE_MAX = 1000;
constexpr size_t LABEL_MAX = 1024;

bool SameMarks(const MemUse& a, const MemUse& b) {
  return a.is_code == b.is_code && a.is_data == b.is_data;
}

bool IsInlineString(const MemUse& m) { return m.is_data && m.datatype == data_InlineString; }

// Whether a blank line separates this word from the one before it.
bool NeedsBlank(const MemUse& m, const MemUse& p, int kind) {
  const bool same = SameMarks(m, p);
  if (kind != 2 && same && !m.is_data) return false;
  if (kind != 2 && same && m.is_data && m.construct == p.construct &&
      m.datatype != data_Symbol)
    return false;
  if (IsInlineString(m) && (!same || m.construct != p.construct || kind == 2)) return false;
  if (IsInlineString(p)) return false;
  return true;
}

}  // namespace

void AssLine(uint32_t address, const char* text, const char* comment) {
  const MemUse* m = UseOf(address);
  const bool markup = info.format != format_Text;
  std::string out;
  if (m != nullptr) {
    const MemUse* p = address >= info.base + 4 ? UseOf(address - 4) : m;
    const int kind = IsLabel(m);
    if (NeedsBlank(*m, *p, kind)) {
      out += tags[tag_ASMLINE1];
      out += tags[tag_ASMLINE2];
      out += '\n';
    }
    if (kind != 0) {
      char label[LABEL_MAX];
      MakeLabel(address, label, sizeof label, 1);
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
    line += tags[tag_COMMENTA1 + level];
    if (comment != nullptr) line += comment;
    line += tags[tag_COMMENTA1 + level + 1];
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!markup && line.size() > TEXT_LINE_MAX) line.resize(TEXT_LINE_MAX - 1);
  line += tags[tag_ASMLINE2];
  line += '\n';
  out += line;
  std::fputs(out.c_str(), info.out);
}
