// The disassembly listing: one line per word with its address, characters, value,
// instruction and comment.
#include "scrivlet/dissemble.h"

#include <cstdio>
#include <string>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/data.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleStruct.h"
#include "scrivlet/instructions.h"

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
  // The column is four characters wide in plain text, so one character is taken from each table
  // entry, and a dot stands for a byte whose entry is empty.
  if (info.format == format_Text) {
    for (int i = 0; i < 4; ++i) {
      const char* t = chars[(word >> (8 * i)) & 0xFF];
      out += t[0] != 0 ? t[0] : '.';
    }
    return;
  }
  out += tags[tag_CHARS1];
  // Neighbouring control characters share one pair of tags. For bytes 0D 0A 41 00 a run opens at
  // 0D, closes before 41, opens again at 00 and is closed after the loop.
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

// The text has three meanings: null leaves out the instruction column, an empty string lists the
// word as a DCD, and other text is written as it stands, already padded by EmbleLine.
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
  // The level picks a pair of tags, the opening one at tag_COMMENTA1 + level and the closing one
  // after it. A level above 0 is written even without a comment, so its markup still shows.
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
  // In plain text a line of 161 characters or more is cut to 159. Markup is exempt, as a cut could
  // fall inside a tag or lose a closing one.
  if (!markup && line.size() > TEXT_LINE_MAX) line.resize(TEXT_LINE_MAX - 1);
  line += tags[tag_DISSLINE2];
  line += '\n';
  std::fputs(line.c_str(), info.out);
}

// ---------------------------------------------------------------------------------------
// The -d listing and its string lines.

void Dissemble() {
  // EmbleLine chooses between the two listings by this field, so it is cleared before Emble runs.
  info.asm_form = 0;
  mnemonic_opts = (info.code32 || info.target == target_ARM9 || info.target == target_XScale)
                      ? static_cast<uint32_t>(mnem_ARMv5)
                      : 0u;
  ShowInfo("Disassembling...");
  std::fputs(tags[tag_DISS1], info.out);
  Emble();
  std::fputs(tags[tag_DISS2], info.out);
  std::fputs("\n\n\n", info.out);
}

namespace {

bool BelongsToString(uint32_t address, uint32_t datatype) {
  const MemUse* m = UseOf(address);
  // The mask holds one bit per byte of the word: for address 0x8002 the test is on bit 2, value 4.
  return m != nullptr && m->is_data && m->datatype == datatype && (m->bytes & (1u << (address & 3)));
}

}  // namespace

int DissString(uint32_t address, uint32_t fixed, const char* comment) {
  const MemUse* first_use = UseOf(address);
  if (first_use == nullptr) return 4;
  const uint32_t datatype = first_use->datatype;
  // A field of fixed length holds its bytes whatever their marks.
  const uint64_t field_end = uint64_t{address} + fixed;
  auto belongs = [&](uint32_t a) {
    return fixed != 0 ? a >= address && a < field_end : BelongsToString(a, datatype);
  };
  uint32_t pos = address;
  uint32_t left = fixed;
  bool first = true;
  uint32_t end = address;
  for (;;) {
    std::string text = Directive("DCB");
    const MemUse* m = UseOf(pos);
    if (m == nullptr) break;
    uint32_t lead = fixed != 0 ? 0 : LeadingBytes(text, pos, m);
    const uint32_t start = pos + lead;
    if (first && fixed == 0 && (pos & 3) != 0) {
      // A string that starts inside a word (a menu item token after its menu's parameter
      // bytes): the line is the word's, so the bytes before the string come first.
      for (uint32_t a = pos & ~3u; a < pos; ++a)
        text += NumberText(std::to_string(ListByte(a))) + ",";
      lead = pos & 3;
    }
    // The limit makes a full piece end on a word boundary. With lead 1 it is 67, and 67 bytes from
    // offset 1 end at offset 68; with lead 0 it is 64.
    uint32_t max = fixed != 0 ? left : 64 + ((4 - lead) & 3);
    bool terminated = false;
    uint32_t consumed = MakeString(text, start, max, &terminated, fixed != 0);
    end = start + consumed;
    if (fixed != 0) left -= consumed < left ? consumed : left;
    bool more = !terminated && belongs(end) && (fixed == 0 || left > 0);
    if (end & 3) {
      const uint32_t boundary = (end + 3) & ~3u;
      const MemUse* e = UseOf(end);
      // The rest of the word is marked as well, so a second string may begin right after the first
      // one's terminator. It is quoted on the same line, as far as the end of the word.
      if (e != nullptr && e->bytes == 0xF && fixed == 0) {
        text += ",";
        bool piece_ended = false;
        uint32_t piece = MakeString(text, end, boundary - end, &piece_ended);
        end += piece;
        if (more) more = !piece_ended && belongs(end);
      }
      for (uint32_t a = end; a < boundary; ++a) {
        uint8_t b = ListByte(a);
        text += ",";
        if (b > 32 && b < 127 && b != '"' && b != '\'' && b != '\\' && belongs(a)) {
          text += tags[tag_STRING1];
          text += chars['"'];
          text += info.format == format_Text ? std::string(1, chars[b][0]) : chars[b];
          text += chars['"'];
          text += tags[tag_STRING2];
        } else {
          text += NumberText(std::to_string(b));
        }
      }
      if (end < boundary) more = false;
      end = boundary;
    }
    EmbleText(pos & ~3u, text, first ? comment : "");
    // Words covered by a long line still get a line of their own, without an instruction, so that
    // their address and value are listed. The test against pos ends the loop if w wraps.
    for (uint32_t w = (pos & ~3u) + 4; w < end && w > pos; w += 4) {
      if (UseOf(w) != nullptr) EmbleLine(w, nullptr, nullptr);
    }
    first = false;
    if (!more) break;
    uint32_t next = (end + 3) & ~3u;
    if (next <= pos || UseOf(next) == nullptr) break;
    pos = next;
  }
  // To the end of the last word: fewer than 4 bytes only for a string that starts inside
  // a word.
  uint32_t listed = ((end + 3) & ~3u) - address;
  // The count runs from address, so a string from 0x8002 to 0x8008 gives 6. The fallback is the
  // distance to the next word, so that a caller stepping by the result moves on.
  return listed > 0 && listed < 0x80000000u ? static_cast<int>(listed)
                                            : static_cast<int>(4 - (address & 3));
}
