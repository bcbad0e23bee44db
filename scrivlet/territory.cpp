// Territory calls on the host: RISC OS date formats through strftime, and collation.
#include "scrivlet/territory.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Seconds from 1900-01-01 to the host epoch.
constexpr int64_t EPOCH_1900 = 2208988800LL;

const char* DaySuffix(int day) {
  static const char* const suffix[10] = {"th", "st", "nd", "rd", "th",
                                         "th", "th", "th", "th", "th"};
  return suffix[day % 10];
}

// Appends literal text to a strftime format ("%" doubled).
void Literal(std::string& out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // strftime turns the doubled "%%" back into one "%".
    if (text[i] == '%') out += '%';
    out += text[i];
  }
}

// Translates a RISC OS date format into a strftime format for this calendar time.
std::string Translate(const char* format, const struct tm& tm, int centiseconds) {
  std::string out;
  const char* p = format;
  while (*p != 0) {
    if (*p != '%') {
      Literal(out, p, 1);
      ++p;
      continue;
    }
    char a = p[1];
    // The second character is read only when the first is not the terminator, so a short format is
    // not overrun.
    char b = a != 0 ? p[2] : 0;
    if (a == 0) {  // a lone "%" at the end
      Literal(out, p, 1);
      break;
    }
    if (a == '%') { out += "%%"; p += 2; continue; }
    // "%0" ends the text: whatever follows it in the format is dropped.
    if (a == '0') break;
    // Two-character codes whose second character is not checked.
    const char* fixed = nullptr;
    switch (a) {
      case '1': fixed = "%I"; break;
      case '2': fixed = "%H"; break;
      case 'A': case 'P': fixed = "%p"; break;
      case 'Y': fixed = "%y"; break;
      case 'T': fixed = tm.tm_isdst > 0 ? "BST" : "GMT"; break;
      default: break;
    }
    if (fixed != nullptr) {
      // Stepping on by three here would jump over the terminator.
      if (b == 0) {  // the format ends inside the code
        out += fixed;
        break;
      }
      out += fixed;
      p += 3;
      continue;
    }
    // Declared outside the branches because `rule` may point at it until it is appended below.
    char text[16] = "";
    const char* rule = nullptr;
    if (a == 'C' && b == 'E') {
      // Century and year together become one four-digit "%Y". A "%CE" on its own is worked out
      // here: tm_year 124 gives (124 + 1900) / 100 = 20.
      if (std::strncmp(p + 3, "%YR", 3) == 0) {
        out += "%Y";
        p += 6;
        continue;
      }
      std::snprintf(text, sizeof text, "%d", (tm.tm_year + 1900) / 100);
      rule = text;
    } else if (a == 'C' && b == 'S') {
      // struct tm has no centiseconds, so the digits go into the format as plain text, which
      // strftime copies unchanged.
      std::snprintf(text, sizeof text, "%02d", centiseconds);
      rule = text;
    } else if (a == 'D' && b == 'N') {
      rule = "%j";
    } else if (a == 'D' && b == 'Y') {
      rule = "%d";
    } else if (a == 'M' && b == '3') {
      rule = "%b";
    } else if (a == 'M' && b == 'I') {
      rule = "%M";
    } else if (a == 'M' && b == 'N') {
      rule = "%m";
    } else if (a == 'M' && b == 'O') {
      rule = "%B";
    } else if (a == 'S' && b == 'E') {
      rule = "%S";
    } else if (a == 'S' && b == 'T') {
      rule = DaySuffix(tm.tm_mday);
    } else if (a == 'W' && b == '3') {
      rule = "%a";
    } else if (a == 'W' && b == 'E') {
      rule = "%A";
    } else if (a == 'W' && b == 'K') {
      rule = "%U";
    } else if (a == 'W' && b == 'N') {
      rule = "%w";
    }
    if (rule != nullptr) {
      out += rule;
      p += 3;
    } else {
      // Only the "%" is consumed; the characters after it come round the loop as literals, so
      // "%QX" prints as "%QX".
      Literal(out, p, 1);  // an unknown code stands as it is
      ++p;
    }
  }
  return out;
}

}  // namespace

os_error* xterritory_convert_date_and_time(int, const uint8_t* time, char* buffer, int size,
                                           const char* format, char** end) {
  uint64_t t = 0;
  // The last byte is the most significant, so the five are shifted in from time[4] down to
  // time[0].
  for (int i = 4; i >= 0; --i) t = t << 8 | time[i];
  int centiseconds = static_cast<int>(t % 100);
  // The cast to signed comes before the subtraction so that times before 1970 turn negative
  // instead of wrapping. For example, t = 220898880012 gives 12 centiseconds and host time 0.
  time_t host = static_cast<time_t>(static_cast<int64_t>(t / 100) - EPOCH_1900);
  struct tm tm {};
  size_t written = 0;
  // With no room even for a terminator the buffer is left untouched; this must come before the
  // casts of `size` to size_t.
  if (size <= 0) {
    if (end != nullptr) *end = buffer;
    return nullptr;
  }
  if (localtime_r(&host, &tm) == nullptr) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", "<invalid time>");
    // snprintf may have cut the text, so the length is measured from what was stored.
    written = std::strlen(buffer);
  } else {
    std::string host_format = Translate(format, tm, centiseconds);
    written = host_format.empty() ? 0
                                  : std::strftime(buffer, static_cast<size_t>(size),
                                                  host_format.c_str(), &tm);
    // strftime returns 0 and leaves the buffer unspecified when the text does not fit, so a short
    // buffer yields an empty text, not a cut one.
    buffer[written] = 0;
  }
  if (end != nullptr) *end = buffer + written;
  return nullptr;
}

char* territory_convert_date_and_time(int territory, const uint8_t* time, char* buffer, int size,
                                      const char* format) {
  char* end = buffer;
  xterritory_convert_date_and_time(territory, time, buffer, size, format, &end);
  return end;
}

os_error* xterritory_collate(int, const char* s1, const char* s2, uint32_t flags, int* result) {
  int r = (flags & 1) ? strcasecmp(s1, s2) : std::strcoll(s1, s2);
  // The library calls promise only the sign of their result; callers get exactly -1, 0 or 1.
  if (result != nullptr) *result = r < 0 ? -1 : r > 0 ? 1 : 0;
  return nullptr;
}

int territory_collate(int territory, const char* s1, const char* s2, uint32_t flags) {
  int result = 0;
  xterritory_collate(territory, s1, s2, flags, &result);
  return result;
}
