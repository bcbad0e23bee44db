// The disassembly listing: one line per word with its address, characters, value,
// instruction and comment.
#include "scrivlet/dissemble.h"

#include <cstdio>
#include <string>

#include "scrivlet/data.h"
#include "scrivlet/emble.h"

namespace {

constexpr size_t TEXT_LINE_MAX = 160;

void Hex8(std::string& out, uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", value);
  out += text;
}

bool IsControl(unsigned byte) { return byte < 32 || byte == 127; }

// The four bytes of the word in address order, through the character table.
void CharColumn(std::string& out, uint32_t word) {
  if (info.format == format_Text) {
    for (int i = 0; i < 4; ++i) {
      const char* t = chars[(word >> (8 * i)) & 0xFF];
      out += t[0] != 0 ? t[0] : '.';
    }
    return;
  }
  out += tags[tag_CHARS1];
  bool in_run = false;
  for (int i = 0; i < 4; ++i) {
    unsigned byte = (word >> (8 * i)) & 0xFF;
    if (IsControl(byte) && !in_run) out += tags[tag_CTRLCHAR1];
    if (!IsControl(byte) && in_run) out += tags[tag_CTRLCHAR2];
    in_run = IsControl(byte);
    out += chars[byte];
  }
  if (in_run) out += tags[tag_CTRLCHAR2];
  out += tags[tag_CHARS2];
}

}  // namespace

void DissLine(uint32_t address, const char* text, const char* comment) {
  const MemUse* m = UseOf(address);
  if (m == nullptr) return;
  const bool markup = info.format != format_Text;
  const uint32_t word = info.words[(address - info.base) >> 2];
  std::string line = tags[tag_DISSLINE1];
  if (markup) line += FormatTag(tags[tag_ADDRESS1], "", nullptr, address);
  Hex8(line, address);
  line += tags[tag_ADDRESS2];
  line += " : ";
  CharColumn(line, word);
  line += " : ";
  line += tags[tag_MEMORY1];
  Hex8(line, word);
  line += tags[tag_MEMORY2];
  line += " :";
  if (text != nullptr) {
    line += " ";
    line += tags[tag_INSTRUCTION1];
    if (text[0] != 0) {
      line += text;
      line += tags[tag_INSTRUCTION2];
    } else {
      line += tags[tag_DIRECTIVE1];
      line += "DCD";
      line += tags[tag_DIRECTIVE2];
      line += "     ";
      line += tags[tag_NUMBER1];
      line += chars['&'];
      Hex8(line, word);
      line += tags[tag_NUMBER2];
      line += tags[tag_INSTRUCTION2];
      line += "            ";
    }
  }
  const int level = CommentLevel(m);
  if ((comment != nullptr && comment[0] != 0) || level != 0) {
    if (text == nullptr) {
      line.pop_back();  // the comment takes the place of the final colon
    } else {
      line += " ";
    }
    line += tags[tag_COMMENTA1 + level];
    if (comment != nullptr) line += comment;
    line += tags[tag_COMMENTA1 + level + 1];
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!markup && line.size() > TEXT_LINE_MAX) line.resize(TEXT_LINE_MAX - 1);
  line += tags[tag_DISSLINE2];
  line += '\n';
  std::fputs(line.c_str(), info.out);
}
