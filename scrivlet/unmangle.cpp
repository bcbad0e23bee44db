// C++ name unmangling: the GNU v3 (Itanium) scheme and the older cfront scheme, each only
// in part. A name neither scheme decodes is shown as it stands.
//
// Names come from the analysed file, so every length, count, dimension and back-reference
// is checked against the end of the name and the sizes of the lists, recursion and the
// total work of one call are bounded, and output stops at the end of the buffer. The text
// is decoded plain into a work buffer and rendered through the character table once, at
// the end: a back-reference copies plain text, the tests on what was written (a blank, a
// "(", a ",") see plain characters whatever the output format, and nothing is escaped
// twice. The rendered text is cut only between whole rendered characters.
#include "scrivlet/unmangle.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/data.h"

namespace {

constexpr uint32_t kBufferSize = 1024;
constexpr uint32_t kListSize = 256;
constexpr int kMaxDepth = 64;
// Pointer-to-member types decode their class twice: bound the work of one name.
constexpr uint32_t kMaxSteps = 1u << 16;
constexpr uint32_t kNoList = ~0u;

struct Range {
  uint32_t start;
  uint32_t end;
};

// The substitution or template argument list of one call.
struct List {
  Range entries[kListSize];
  uint32_t count;

  void Add(uint32_t start, uint32_t end) {
    if (count < kListSize) entries[count++] = Range{start, end};
  }
  // Entry n := the range, and the count n + 1.
  void Set(uint32_t n, uint32_t start, uint32_t end) {
    if (n >= kListSize) return;
    entries[n] = Range{start, end};
    count = n + 1;
  }
};

// The plain text of one call. Positions below `high` hold text of this call, so ranges
// recorded before a restart or a discard still copy this call's characters.
struct Out {
  char text[kBufferSize];
  uint32_t pos;
  uint32_t high;

  void Reset() { pos = high = 0; }
  void Put(char c) {
    if (pos + 1 >= kBufferSize) return;  // full: the text is cut here
    text[pos++] = c;
    if (pos > high) high = pos;
  }
  void Puts(const char* s) {
    while (*s != 0) Put(*s++);
  }
  void Append(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
  // Copies text already written; the range may overlap the write position.
  void Copy(uint32_t start, uint32_t end) {
    if (end > high) end = high;
    if (start >= end) return;
    char copy[kBufferSize];
    std::memcpy(copy, text + start, end - start);
    Append(copy, end - start);
  }
  char Last() const { return pos > 0 ? text[pos - 1] : 0; }
};

Out s_out;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number, at least one digit; large values saturate.
bool ReadNumber(const char*& p, const char* end, uint32_t* value) {
  if (p >= end || !IsDigit(*p)) return false;
  uint32_t n = 0;
  while (p < end && IsDigit(*p)) {
    n = n * 10 + static_cast<uint32_t>(*p++ - '0');
    if (n > (1u << 24)) n = 1u << 24;
  }
  *value = n;
  return true;
}

// ---------------------------------------------------------------------------------------
// GNU v3.

struct Op {
  const char* code;
  const char* text;
};

// The operator codes and what follows "operator"; a text with a leading blank is a word.
constexpr Op kOperators[] = {
    {"aa", "&&"},       {"ad", " (unary)&"}, {"an", "&"},         {"aN", "&="},
    {"aS", "="},        {"cl", "()"},        {"cm", ","},         {"co", "~"},
    {"cv", " cast"},    {"da", " delete[]"}, {"de", " (unary)*"}, {"dl", " delete"},
    {"dv", "/"},        {"dV", "/="},        {"eo", "^"},         {"eO", "^="},
    {"eq", "=="},       {"ge", ">="},        {"gt", ">"},         {"ix", "[]"},
    {"le", "<="},       {"ls", "<<"},        {"lS", "<<="},       {"lt", "<"},
    {"mi", "-"},        {"mI", "-="},        {"ml", "*"},         {"mL", "*="},
    {"mm", "--"},       {"na", " new[]"},    {"ne", "!="},        {"ng", " (unary)-"},
    {"nt", "!"},        {"nw", " new"},      {"oo", "||"},        {"or", "|"},
    {"oR", "|="},       {"pl", "+"},         {"pL", "+="},        {"pm", "->*"},
    {"pp", "++"},       {"ps", " (unary)+"}, {"pt", "->"},        {"qu", "?"},
    {"rm", "%"},        {"rM", "%="},        {"rs", ">>"},        {"rS", ">>="},
    {"rz", " sizeof"},  {"sr", " scope"},    {"sv", " sizeof"},   {"sz", " sizeof"},
    {"v0", " vendor0"}, {"v1", " vendor1"},  {"v2", " vendor2"},  {"v3", " vendor3"},
    {"v4", " vendor4"}, {"v5", " vendor5"},  {"v6", " vendor6"},  {"v7", " vendor7"},
    {"v8", " vendor8"}, {"v9", " vendor9"},
};

const Op* FindOperator(char a, char b) {
  for (const Op& op : kOperators)
    if (op.code[0] == a && op.code[1] == b) return &op;
  return nullptr;
}

// The builtin type codes ("R", "r" and "v" are decoded on their own).
const char* BuiltinType(char c) {
  switch (c) {
    case 'a': return "signed char";
    case 'b': return "bool";
    case 'c': return "char";
    case 'd': return "double";
    case 'e': return "long double";
    case 'f': return "float";
    case 'g': return "__float128";
    case 'h': return "unsigned char";
    case 'i': return "int";
    case 'j': return "unsigned int";
    case 'l': return "long";
    case 'm': return "unsigned long";
    case 'n': return "__int128";
    case 'o': return "unsigned __int128";
    case 's': return "short";
    case 't': return "unsigned short";
    case 'w': return "wchar_t";
    case 'x': return "long long";
    case 'y': return "unsigned long long";
    case 'z': return "...";
    case 'G': return "imaginary";
    case 'H': return "complex";
    default: return nullptr;
  }
}

// One GNU v3 decoding: the input cursor, the lists and the bounds.
struct Gpp {
  Out& out;
  const char* name;  // the whole name, for the character before a "v"
  const char* p;
  const char* end;
  List s;
  List t;
  int depth;
  uint32_t steps;
};

// Copies one input character.
void UmCopyChar(Gpp& g) {
  if (g.p < g.end) g.out.Put(*g.p++);
}

int Base36(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// A back-reference to the S or T list, the input just after its letter. With trimming
// only the part after the entry's last blank is copied, without trailing "*" and "&".
// False when the number is not closed by "_".
bool UmSubstGPP(Gpp& g, char letter, bool trim) {
  const List& list = letter == 'S' ? g.s : g.t;
  if (g.p >= g.end) return false;
  const char c = *g.p++;
  uint32_t index = 0;
  if (c == '_') {
    index = 0;
  } else if (Base36(c) >= 0) {
    uint32_t number = static_cast<uint32_t>(Base36(c));
    for (;;) {
      if (g.p >= g.end) return false;
      const char d = *g.p++;
      if (d == '_') break;
      if (Base36(d) < 0) return false;
      number = number * 36 + static_cast<uint32_t>(Base36(d));
      if (number > (1u << 24)) number = 1u << 24;
    }
    index = number + 1;
  } else {
    Error("unamngle() unknown substition type '%c'", c);
  }
  // A reference to an entry the decoder has not recorded (a substitution it cannot resolve)
  // fails the decoding: the name is then shown as it stands, not with a part left out.
  if (index >= list.count) return false;
  Range r = list.entries[index];
  if (r.end > g.out.high) r.end = g.out.high;
  if (trim && r.start < r.end) {
    for (uint32_t i = r.end; i > r.start; --i) {
      if (g.out.text[i - 1] == ' ') {
        r.start = i;
        break;
      }
    }
    while (r.end > r.start && (g.out.text[r.end - 1] == '*' || g.out.text[r.end - 1] == '&'))
      --r.end;
  }
  g.out.Copy(r.start, r.end);
  return true;
}

bool UmArgGPP(Gpp& g, int mode);

// One element of a list of types (parameters, a function type's parameters, template
// arguments). Template arguments belong to the name before them: an element that starts
// with them (left over after a substitution this decoder ends its type at, as in "SaIcE")
// cannot be decoded, and fails the name instead of showing "<char>" as a type of its own.
bool UmListElement(Gpp& g) {
  if (g.p < g.end && *g.p == 'I') return false;
  return UmArgGPP(g, 1);
}

// "X": binary operators in prefix form over template parameters and literals, written in
// infix form.
bool Expression(Gpp& g) {
  Out& o = g.out;
  const char* ops = g.p;
  uint32_t count = 0;
  while (g.p < g.end && *g.p != 'T' && *g.p != 'L' && *g.p != 'E') {
    if (g.end - g.p < 2) return false;
    g.p += 2;
    ++count;
  }
  for (uint32_t i = 1; i < count; ++i) o.Put('(');
  if (!UmArgGPP(g, 1)) return false;
  uint32_t next = count;
  while (next > 0 && g.p < g.end && (*g.p == 'T' || *g.p == 'L')) {
    --next;
    const Op* op = FindOperator(ops[2 * next], ops[2 * next + 1]);
    if (op == nullptr) return false;
    o.Puts(op->text);
    if (!UmArgGPP(g, 1)) return false;
    if (next > 0 && g.p < g.end && (*g.p == 'T' || *g.p == 'L')) o.Put(')');
  }
  return true;
}

// Decodes one component of a GNU v3 name: mode 0 a name, mode 1 a type.
bool UmArgGPP(Gpp& g, int mode) {
  if (g.depth >= kMaxDepth || ++g.steps > kMaxSteps) return false;
  ++g.depth;
  Out& o = g.out;
  const uint32_t start = o.pos;
  const uint32_t n = g.s.count;
  bool nested = false;
  bool part_written = false;
  bool have_name_start = false;
  uint32_t name_start = start;
  Range last{start, start};
  bool own_name = false;  // the last construct was a source name given by its length
  bool ok = true;
  bool done = false;

  auto record = [&] { g.s.Set(n, start, o.pos); };
  auto separate = [&] {
    if (nested && part_written) o.Puts("::");
  };

  while (ok && !done && g.p < g.end) {
    const char c = *g.p++;
    bool go_on = false;
    if (c != 'E') own_name = false;
    switch (c) {
      case 'E':
        if (mode == 1 && nested) record();
        done = true;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
      case 'U':
      case 'u': {
        if (IsDigit(c)) --g.p;
        separate();
        uint32_t length = 0;
        if (g.p < g.end && IsDigit(*g.p)) ReadNumber(g.p, g.end, &length);
        if (length > static_cast<uint32_t>(g.end - g.p)) {
          ok = false;
          break;
        }
        const uint32_t at = o.pos;
        if (!have_name_start) name_start = at, have_name_start = true;
        for (uint32_t i = 0; i < length; ++i) UmCopyChar(g);
        last = Range{at, o.pos};
        part_written = true;
        g.s.Add(name_start, o.pos);
        own_name = mode == 0 && IsDigit(c);
        break;
      }
      case 'A': {
        const char* dimension = g.p;
        while (g.p < g.end && *g.p != '_') ++g.p;
        if (g.p >= g.end) {
          ok = false;
          break;
        }
        const char* dimension_end = g.p++;
        if (!UmArgGPP(g, 1)) {
          ok = false;
          break;
        }
        o.Put('[');
        o.Append(dimension, static_cast<size_t>(dimension_end - dimension));
        o.Put(']');
        record();
        break;
      }
      case 'C':
      case 'D':
        // A constructor or destructor names the class part before it; without one (a
        // type code this decoder does not know, such as "Di") the name cannot be decoded.
        if (last.end == last.start) {
          ok = false;
          break;
        }
        o.Puts(c == 'C' ? "::" : "::~");
        o.Copy(last.start, last.end);
        if (g.p < g.end) ++g.p;  // the variant
        break;
      case 'F': {
        if (!UmArgGPP(g, 1)) {
          ok = false;
          break;
        }
        o.Puts("(*)(");
        bool first = true;
        while (ok) {
          if (g.p >= g.end) {
            ok = false;
            break;
          }
          if (*g.p == 'E') break;
          if (!first) o.Put(',');
          first = false;
          ok = UmListElement(g);
        }
        if (!ok) break;
        o.Put(')');
        record();
        ++g.p;
        break;
      }
      case 'I': {
        o.Put('<');
        bool first = true;
        while (ok) {
          if (g.p >= g.end) {
            ok = false;
            break;
          }
          if (*g.p == 'E') break;
          if (!first) o.Put(',');
          first = false;
          const uint32_t at = o.pos;
          ok = UmListElement(g);
          if (ok) g.t.Add(at, o.pos);
        }
        if (!ok) break;
        o.Put('>');
        ++g.p;
        break;
      }
      case 'K':
        o.Puts("const ");
        go_on = true;
        break;
      case 'L': {
        if (g.p < g.end && *g.p == '_') {
          Error("unamngle() cant handle external linkages");
          ok = false;
          break;
        }
        if (!UmArgGPP(g, 1)) {
          ok = false;
          break;
        }
        o.Put(' ');
        if (g.p < g.end && *g.p == 'n') {
          o.Put('-');
          ++g.p;
        }
        while (g.p < g.end && *g.p != 'E') UmCopyChar(g);
        record();
        if (g.p < g.end) ++g.p;
        break;
      }
      case 'M': {
        const char* cls = g.p;
        const uint32_t at = o.pos;
        if (!UmArgGPP(g, 0)) {
          ok = false;
          break;
        }
        o.pos = at;
        if (!UmArgGPP(g, 1)) {
          ok = false;
          break;
        }
        const char* after = g.p;
        o.Put(' ');
        g.p = cls;
        if (!UmArgGPP(g, 0)) {
          ok = false;
          break;
        }
        o.Puts("::*");
        g.p = after;
        record();
        break;
      }
      case 'N':
        nested = true;
        go_on = true;
        break;
      case 'P': {
        if (g.p < g.end && *g.p == 'F') {
          go_on = true;
          break;
        }
        const uint32_t before = g.s.count;
        if (!UmArgGPP(g, 1)) {
          ok = false;
          break;
        }
        o.Put('*');
        if (g.s.count > before) g.s.entries[g.s.count - 1].end = o.pos;
        break;
      }
      case 'S': {
        separate();
        const uint32_t at = o.pos;
        if (!have_name_start) name_start = at, have_name_start = true;
        last.start = at;
        if (g.p >= g.end) {
          ok = false;
          break;
        }
        const char* text = nullptr;
        switch (*g.p) {
          case 'a': text = "std::allocator"; break;
          case 'b': text = "std::string"; break;
          case 'd': text = "std::iostream"; break;
          case 'i': text = "std::istream"; break;
          case 'o': text = "std::ostream"; break;
          case 's': text = "std::string"; break;
          case 't': text = nested ? "std" : "std::"; go_on = true; break;
          default: break;
        }
        if (text != nullptr) {
          ++g.p;
          o.Puts(text);
        } else if (!UmSubstGPP(g, 'S', nested)) {
          ok = false;
          break;
        }
        last.end = o.pos;
        part_written = true;
        if (!go_on) record();
        break;
      }
      case 'T':
        if (mode == 1) {
          ok = UmSubstGPP(g, 'T', nested);
          break;
        }
        if (g.p >= g.end) break;
        go_on = true;
        switch (const char k = *g.p++) {
          case 'D': o.Puts("typeinfo proxy for "); break;
          case 'I': o.Puts("typeinfo for "); break;
          case 'S': o.Puts("typeinfo name for "); break;
          case 'T': o.Puts("VTT table for "); break;
          case 'V': o.Puts("vtable for "); break;
          case 'c': o.Puts("vf covarient thunk for "); break;
          case 'h':
            o.Puts("vf nv thunk for ");
            while (g.p < g.end && *g.p++ != '_') {
            }
            break;
          case 'v': o.Puts("vf virtual thunk for "); break;
          default:
            Error("unamngle() unknown object '%c'\r\n", k);
            go_on = false;
            done = true;
            break;
        }
        break;
      case 'V':
        o.Puts("volatile ");
        go_on = true;
        break;
      case 'X':
        ok = Expression(g);
        if (!ok) break;
        record();
        if (g.p < g.end && *g.p == 'E') ++g.p;
        break;
      case 'Y':
        o.Puts("extern \"C\" ");
        go_on = true;
        break;
      default:
        if (mode == 0) {
          // An operator name.
          separate();
          if (g.p >= g.end) {
            ok = false;
            break;
          }
          const Op* op = FindOperator(c, *g.p++);
          if (op == nullptr) {
            ok = false;
            break;
          }
          if (op->code[0] == 'c' && op->code[1] == 'v') {
            o.Puts("operator ");
            ok = UmArgGPP(g, 1);
          } else {
            o.Puts("operator");
            o.Puts(op->text);
          }
          part_written = true;
          break;
        }
        if (c == 'R') {
          ok = UmArgGPP(g, 1);
          if (ok) o.Put('&');
        } else if (c == 'r') {
          o.Puts("restrict ");
          ok = UmArgGPP(g, 1);
        } else if (c == 'v') {
          // A lone "void" parameter list is empty.
          const bool ends = g.p >= g.end || *g.p == 'E';
          const bool after_p = g.p - 2 >= g.name && g.p[-2] == 'P';
          if (!(ends && !after_p && o.Last() == '(')) o.Puts("void");
        } else if (const char* type = BuiltinType(c)) {
          o.Puts(type);
        } else {
          ok = false;
        }
        if (ok) record();
        break;
    }
    if (ok && !done && !go_on && !nested) done = true;
  }
  if (own_name && g.s.count > 0) --g.s.count;
  --g.depth;
  return ok;
}

// The GNU v3 scheme: `text` just after the "_Z". False when the name does not decode.
bool DecodeGnu(const char* name, const char* text, char prefix) {
  Out& o = s_out;
  o.Reset();
  if (prefix != 0) o.Put(prefix);
  const uint32_t after_prefix = o.pos;
  // The lists are large: keep them out of the stack of every call.
  static Gpp g{o, nullptr, nullptr, nullptr, {}, {}, 0, 0};
  g.name = name;
  g.p = text;
  g.end = text + std::strlen(text);
  g.s.count = g.t.count = 0;
  g.depth = 0;
  g.steps = 0;

  if (!UmArgGPP(g, 0)) return false;
  if (g.p < g.end && *g.p == 'I') {
    // A template function: its return type is written first, and it may name the
    // template arguments; then the name and its arguments are written again after it.
    if (!UmArgGPP(g, 1)) return false;
    o.pos = after_prefix;
    if (g.p < g.end) {
      if (!UmArgGPP(g, 1)) return false;
      o.Put(' ');
    }
    const char* after_return = g.p;
    g.p = text;
    g.s.count = g.t.count = 0;
    if (!UmArgGPP(g, 0)) return false;
    if (g.s.count < kListSize) ++g.s.count;
    if (!UmArgGPP(g, 1)) return false;
    g.p = after_return;
  }
  if (g.p < g.end && *g.p != 'E') {
    o.Put('(');
    bool first = true;
    while (g.p < g.end) {
      if (!first) o.Puts(", ");
      first = false;
      if (!UmListElement(g)) return false;
    }
    o.Put(')');
  }
  return o.pos > after_prefix;
}

// ---------------------------------------------------------------------------------------
// cfront.

// The cfront operator codes; the whole code must match.
constexpr Op kMappings[] = {
    {"aa", "&&"},  {"aad", "&="}, {"ab", "abs"},      {"adv", "/="},      {"ad", "&"},
    {"aer", "^="}, {"als", "<<="}, {"amd", "%="},     {"ami", "-="},      {"amu", "*="},
    {"aor", "|="}, {"apl", "+="}, {"as", "="},        {"cc", "::"},       {"cl", "()"},
    {"cm", ","},   {"cn", "?:"},  {"co", "~"},        {"cs", ":"},        {"df", "."},
    {"dl", " delete"}, {"dm", ".*"}, {"dv", "/"},     {"eq", "=="},       {"er", "^"},
    {"ge", ">="},  {"gt", ">"},   {"le", "<="},       {"ls", "<<"},       {"lt", "<"},
    {"md", "%"},   {"mi", "-"},   {"ml", "*"},        {"mm", "--"},       {"mn", " min"},
    {"mx", " max"}, {"ne", "!="}, {"nt", "!"},        {"nw", " new"},     {"oo", "||"},
    {"or", "|"},   {"pl", "+"},   {"pp", "++"},       {"rf", "->"},       {"rm", "->*"},
    {"rs", ">>"},  {"sz", " sizeof"}, {"td", " typeid"}, {"vc", "[]"},    {"vd", " delete[]"},
    {"vn", " new[]"},
};

const Op* FindMapping(const char* code, size_t length) {
  for (const Op& op : kMappings)
    if (std::strlen(op.code) == length && std::memcmp(op.code, code, length) == 0) return &op;
  return nullptr;
}

struct Cf {
  Out& out;
  const char* name;  // the name after its prefix, for the character before a "v"
  int depth;
};

// The text of parameter n of the list that starts at list_start: false when it does not
// lie wholly before the write position.
bool FindParameter(const Out& o, uint32_t list_start, uint32_t n, Range* r) {
  if (list_start == kNoList || n == 0 || list_start > o.pos) return false;
  uint32_t at = list_start;
  for (uint32_t i = 1; i < n; ++i) {
    while (at < o.pos && o.text[at] != ',') ++at;
    if (at >= o.pos) return false;
    ++at;
  }
  if (at >= o.pos) return false;
  uint32_t end = at;
  while (end < o.pos && o.text[end] != ',') ++end;
  *r = Range{at, end};
  return true;
}

// The parameter number of a repeat code: one digit, two past parameter 10.
bool RepeatNumber(const char*& p, const char* end, uint32_t number, uint32_t* n) {
  if (p >= end || !IsDigit(*p)) return false;
  *n = static_cast<uint32_t>(*p++ - '0');
  if (number > 10 && p < end && IsDigit(*p)) *n = *n * 10 + static_cast<uint32_t>(*p++ - '0');
  return true;
}

// A class name: its decimal length and its characters.
bool ClassName(Cf& c, const char*& p, const char* end) {
  uint32_t length;
  if (!ReadNumber(p, end, &length) || length > static_cast<uint32_t>(end - p)) return false;
  c.out.Append(p, length);
  p += length;
  return true;
}

// Decodes one cfront type. The list start and the parameter number serve the repeat codes
// and the rule that leaves out a lone "void"; a function pointer's return type keeps its
// "void".
bool UmArgCF(Cf& c, const char*& p, const char* end, uint32_t list_start, uint32_t number,
             bool return_type = false) {
  if (p >= end || c.depth >= kMaxDepth) return false;
  Out& o = c.out;
  struct Depth {
    int& d;
    explicit Depth(int& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  } depth(c.depth);

  const char code = *p;
  if (IsDigit(code)) return ClassName(c, p, end);
  ++p;
  switch (code) {
    case 'A': {
      const char* dimension = p;
      while (p < end && *p != '_') ++p;
      if (p >= end) return false;
      const char* dimension_end = p++;
      if (!UmArgCF(c, p, end, list_start, number)) return false;
      o.Put('[');
      o.Append(dimension, static_cast<size_t>(dimension_end - dimension));
      o.Put(']');
      return true;
    }
    case 'C': o.Puts("const "); return UmArgCF(c, p, end, list_start, number);
    case 'S': o.Puts("signed "); return UmArgCF(c, p, end, list_start, number);
    case 'U': o.Puts("unsigned "); return UmArgCF(c, p, end, list_start, number);
    case 'V': o.Puts("volatile "); return UmArgCF(c, p, end, list_start, number);
    case 'R':
      if (!UmArgCF(c, p, end, list_start, number)) return false;
      o.Put('&');
      return true;
    case 'P': {
      if (p >= end || *p != 'F') {
        if (!UmArgCF(c, p, end, list_start, number)) return false;
        o.Put('*');
        return true;
      }
      // A pointer to a function: the parameters come first in the name, the return type
      // after the "_", but the return type is written first.
      ++p;
      const uint32_t at = o.pos;
      uint32_t i = 1;
      for (;;) {
        if (p >= end) return false;
        if (*p == '_') break;
        if (i > 1) o.Put(',');
        if (!UmArgCF(c, p, end, at, i++)) return false;
      }
      ++p;
      const std::string parameters(o.text + at, o.pos - at);
      o.pos = at;
      if (p < end && !UmArgCF(c, p, end, list_start, number, true)) return false;
      o.Puts("(*)(");
      o.Append(parameters.data(), parameters.size());
      o.Put(')');
      return true;
    }
    case 'Q': {
      uint32_t count;
      if (!ReadNumber(p, end, &count) || p >= end || *p != '_' || count == 0) return false;
      ++p;
      for (uint32_t i = 1; i < count; ++i) {
        if (!ClassName(c, p, end)) return false;
        o.Puts("::");
      }
      return UmArgCF(c, p, end, list_start, number);
    }
    case 'T': {
      uint32_t n;
      Range r;
      if (!RepeatNumber(p, end, number, &n) || !FindParameter(o, list_start, n, &r))
        return false;
      o.Copy(r.start, r.end);
      return true;
    }
    case 'N': {
      if (p >= end || !IsDigit(*p)) return false;
      const uint32_t copies = static_cast<uint32_t>(*p++ - '0');
      uint32_t n;
      Range r;
      if (!RepeatNumber(p, end, number, &n) || !FindParameter(o, list_start, n, &r))
        return false;
      for (uint32_t i = 0; i < copies; ++i) {
        if (i > 0) o.Put(',');
        o.Copy(r.start, r.end);
      }
      return true;
    }
    case 'b': o.Puts("bool"); return true;
    case 'c': o.Puts("char"); return true;
    case 'd': o.Puts("double"); return true;
    case 'e': o.Puts("..."); return true;
    case 'f': o.Puts("float"); return true;
    case 'i': o.Puts("int"); return true;
    case 'l': o.Puts("long"); return true;
    case 'r': o.Puts("long double"); return true;
    case 's': o.Puts("short"); return true;
    case 'v': {
      const bool alone = number <= 1 && (p >= end || *p == '_') &&
                         !(p - 2 >= c.name && p[-2] == 'P');
      if (return_type || !alone) o.Puts("void");
      return true;
    }
    case 'w': o.Puts("wchar_t"); return true;
    case 'x': o.Puts("long long"); return true;
    default: return false;
  }
}

bool StartsWith(const char* s, const char* end, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return static_cast<size_t>(end - s) >= n && std::memcmp(s, prefix, n) == 0;
}

// The cfront scheme, on the name after its prefix. False when the name does not decode.
bool DecodeCfront(const char* s, char prefix) {
  Out& o = s_out;
  o.Reset();
  if (prefix != 0) o.Put(prefix);
  const uint32_t after_prefix = o.pos;
  const size_t length = std::strlen(s);
  const char* end = s + length;
  if (length <= 2 || StartsWith(s, end, "__ptbl_vec")) return false;

  // The separator: the first "__" from the third character on.
  size_t sep = 2;
  while (sep + 1 < length && !(s[sep] == '_' && s[sep + 1] == '_')) ++sep;
  if (sep + 1 >= length) return false;
  const char* p = s + sep + 2;
  if (p >= end || !(*p == 'S' || *p == 'Q' || *p == 'F' || IsDigit(*p))) return false;

  Cf c{o, s, 0};
  // Class qualification.
  uint32_t classes = 0;
  if (*p == 'Q') {
    ++p;
    if (p >= end || !IsDigit(*p)) return false;
    const char* digits = p;
    uint32_t count;
    ReadNumber(p, end, &count);
    if (p < end && *p == '_') {
      ++p;
    } else {
      count = static_cast<uint32_t>(*digits - '0');
      p = digits + 1;
    }
    classes = count;
  } else if (IsDigit(*p)) {
    classes = 1;
  }
  Range last_class{0, 0};
  for (uint32_t i = 0; i < classes; ++i) {
    uint32_t size;
    if (!ReadNumber(p, end, &size) || size > static_cast<size_t>(end - p)) return false;
    const char* name = p;
    const char* name_end = p + size;
    p = name_end;
    const char* pt = name;
    while (pt < name_end && !StartsWith(pt, name_end, "__pt__")) ++pt;
    const uint32_t at = o.pos;
    o.Append(name, static_cast<size_t>(pt - name));
    last_class = Range{at, o.pos};
    if (pt < name_end) {
      // A template class: its arguments follow the "_" after "__pt__".
      const char* q = pt + 6;
      while (q < name_end && *q != '_') ++q;
      if (q >= name_end) return false;
      ++q;
      o.Put('<');
      const uint32_t list = o.pos;
      for (uint32_t number = 1; q < name_end; ++number) {
        if (number > 1) o.Put(',');
        if (!UmArgCF(c, q, name_end, list, number)) return false;
      }
      o.Put('>');
    }
    o.Puts("::");
  }

  // The function part: the characters before the separator.
  const char* function_end = s + sep;
  if (s[0] == '_' || s[1] == '_') {
    if (StartsWith(s + 2, end, "ct__")) {
      o.Copy(last_class.start, last_class.end);
    } else if (StartsWith(s + 2, end, "dt__")) {
      o.Put('~');
      o.Copy(last_class.start, last_class.end);
    } else if (StartsWith(s + 2, end, "op")) {
      o.Puts("operator ");
      const char* q = s + 4;
      for (bool first = true; q < function_end; first = false) {
        if (!first) o.Put(' ');
        if (!UmArgCF(c, q, function_end, kNoList, 0)) return false;
      }
    } else if (const Op* op = FindMapping(s + 2, sep - 2)) {
      o.Puts("operator");
      o.Puts(op->text);
    } else {
      o.Append(s, sep);
    }
  } else {
    o.Append(s, sep);
  }

  if (p < end && *p == 'S') {
    const std::string written(o.text + after_prefix, o.pos - after_prefix);
    o.pos = after_prefix;
    o.Puts("static ");
    o.Append(written.data(), written.size());
    ++p;
  }
  if (p < end && *p == 'F') {
    ++p;
    o.Put('(');
    const uint32_t list = o.pos;
    for (uint32_t number = 1; p < end; ++number) {
      if (number > 1) o.Put(',');
      if (!UmArgCF(c, p, end, list, number)) return false;
    }
    o.Put(')');
  }
  if (StartsWith(s + 2, end, "vtbl__") && p < end) {
    o.Puts(" in file ");
    if (end - p > 2) o.Append(p + 2, static_cast<size_t>(end - p - 2));
  }
  return o.pos > after_prefix;
}

// Renders text into the result through the character table, cut between whole rendered
// characters where it would not fit.
void Render(char* result, const char* text, size_t length) {
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    const char* r = chars != nullptr ? chars[static_cast<unsigned char>(text[i])] : nullptr;
    if (r == nullptr) r = "";
    const size_t n = std::strlen(r);
    if (used + n >= kBufferSize) break;
    std::memcpy(result + used, r, n);
    used += n;
  }
  result[used] = 0;
}

}  // namespace

const char* Unmangle(const char* name) {
  static char unmangled[kBufferSize];
  if (name == nullptr) name = "";
  char prefix = 0;
  const char* rest = name;
  if (*rest == '#' || *rest == '^') prefix = *rest++;
  const char* z = rest;
  while (*z == '_') ++z;
  bool decoded = false;
  if (z > rest && *z == 'Z') decoded = DecodeGnu(name, z + 1, prefix);
  if (!decoded) decoded = DecodeCfront(rest, prefix);
  if (decoded)
    Render(unmangled, s_out.text, s_out.pos);
  else
    Render(unmangled, name, std::strlen(name));
  return unmangled;
}
