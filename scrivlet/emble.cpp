// Listing lines: the instruction column, markup-aware lengths, and the safe use of tag
// texts that take arguments.
//
// A tag text may come from a user's formatting file, so it is never handed to printf as a
// format: FormatTag understands only the conversions the built-in tables use.
#include "scrivlet/emble.h"

#include <cstring>

#include "scrivlet/assemble.h"
#include "scrivlet/dissemble.h"

namespace {
constexpr int DISS_COLUMN = 29;
constexpr int ASM_COLUMN = 39;
}  // namespace

int VisibleLength(const char* text) {
  if (info.format == format_Text) return static_cast<int>(std::strlen(text));
  const char ts = tag_start[0];
  const char te = tag_end[0];
  const char ni = nontag_ignore[0];
  const char es0 = entity_start[0];
  const char es1 = es0 != 0 ? entity_start[1] : 0;
  const char ee = entity_end[0];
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
    if (!was_tag && !was_entity && (ni == 0 || c != ni)) ++count;
  }
  return count;
}

void EmbleLine(uint32_t address, char* text, const char* comment) {
  if (text != nullptr && text[0] != 0) {
    const int width = info.asm_form ? ASM_COLUMN : DISS_COLUMN;
    const int visible = VisibleLength(text);
    if (width > visible) {
      size_t end = std::strlen(text);
      std::memset(text + end, ' ', static_cast<size_t>(width - visible));
      text[end + static_cast<size_t>(width - visible)] = 0;
    }
  }
  if (info.asm_form)
    AssLine(address, text, comment);
  else
    DissLine(address, text, comment);
}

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
      const char* s = next_string < 2 ? strings[next_string++] : nullptr;
      if (s != nullptr) out += s;
      ++p;
      continue;
    }
    // %X, %8X, %08X: the number in upper-case hexadecimal.
    const char* q = p + 1;
    bool zero = *q == '0';
    int width = 0;
    while (*q >= '0' && *q <= '9' && width < 100) width = width * 10 + (*q++ - '0');
    if (*q == 'X') {
      char digits[16];
      int n = 0;
      uint32_t v = number;
      do {
        digits[n++] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
      } while (v != 0);
      for (int i = n; i < width; ++i) out += zero ? '0' : ' ';
      while (n > 0) out += digits[--n];
      p = q;
      continue;
    }
    out += '%';  // anything else stands as written
  }
  return out;
}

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

int CommentLevel(const MemUse* m) {
  if (m == nullptr) return 0;
  if (m->is_code || m->is_data) return 2 * m->surmised;
  return 8;
}
