// Golden listings: small assembled fixtures listed with -d, -a and -ls in text, XML and HTML
// and compared with the reviewed documents in golden/. The assembler listing of the raw
// fixture assembles again into the same bytes.
//
// After a deliberate change to the listings or the analysis, SCRIVLET_UPDATE_GOLDEN=1
// rewrites the documents; review every changed line before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"
#include "tests/scrivlet/TraceFixture.h"

#ifdef SCRIVLET_BIN

namespace {

const char* const kHtmlCatalog = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";

// tidy's verdict: warnings are allowed (the page has no BODY start tag, which HTML 4.01
// leaves optional), errors are not.
std::string TidyErrors(const std::string& file) {
  if (RunChecker({"which", "tidy"}) != 0) return std::string();
  std::string output;
  int status = RunChecker({"tidy", "-q", "-e", file}, &output);
  return status <= 1 ? std::string() : output;
}

// Named by the build: __FILE__ may be relative to a compiler cache's base folder.
std::string GoldenDir() { return SCRIVLET_GOLDEN_DIR; }

bool HaveCheckers() {
  return RunChecker({"xmllint", "--version"}) == 0 && RunChecker({"which", "onsgmls"}) == 0 &&
         std::filesystem::exists(kHtmlCatalog);
}

std::string XmlProblems(const std::string& file) {
  std::string output;
  int status = RunChecker({"xmllint", "--noout", file}, &output);
  return status == 0 ? std::string() : output;
}

std::string HtmlErrors(const std::string& file) {
  std::string output;
  int status = RunChecker({"onsgmls", "-s", "-c", kHtmlCatalog, file}, &output);
  return status == 0 && output.empty() ? std::string() : output;
}

struct Fixture {
  const char* bin;   // assembled fixture
  const char* name;  // the name it is analysed under (its suffix gives the file type)
  const char* stem;  // golden documents
};

const Fixture kFixtures[] = {
    {"listing_raw.bin", "raw", "raw"},
    {"aif_plain.bin", "prog,ff8", "aif"},
    {"listing_module.bin", "Demo,ffa", "module"},
    {"elf_listing.o", "listing.o,e1f", "elf"},
    {"listing.a", "lib,ffd", "archive"},
    {"aif_debug.bin", "debug,ff8", "debug"},
};

// Real files from the test data whose headers and tables the listings annotate: modules with
// command and SWI tables or a flags word, and an AOF object.
struct RealFile {
  const char* name;
  const char* stem;
};

const RealFile kRealFiles[] = {
    {"TML_HostP0,ffa", "real_hostfs"},
    {"SysMono,ffa", "real_sysmono"},
    {"msgs,ffd", "real_msgs"},
};

// Archive member dates are shown in local time: list in UTC.
void UseUtc() { setenv("TZ", "UTC", 1); }

struct Format {
  const char* option;
  const char* extension;
};

const Format kFormats[] = {{"-pt", "txt"}, {"-px", "xml"}, {"-ph", "html"}};

// Runs the analyser in a private folder so that the document names the input plainly.
RunResult List(const TempDir& dir, const Fixture& f, const std::vector<std::string>& options) {
  dir.Write(f.name, fixtures::Assembled(f.bin));
  std::vector<std::string> args = options;
  args.push_back(f.name);
  return RunProgram(SCRIVLET_BIN, args, dir.Path());
}

TEST(ScrivletGolden, ListingsMatchTheReviewedDocuments) {
  UseUtc();
  const bool update = std::getenv("SCRIVLET_UPDATE_GOLDEN") != nullptr;
  const bool check = HaveCheckers();
  for (const Fixture& f : kFixtures) {
    for (const Format& format : kFormats) {
      const std::string golden = GoldenDir() + "/" + f.stem + "." + format.extension;
      SCOPED_TRACE(golden);
      TempDir dir;
      RunResult r = List(dir, f, {"-d", "-a", "-ls", format.option});
      ASSERT_EQ(r.status, 0) << r.err;
      if (update) std::ofstream(golden, std::ios::binary) << r.out;
      EXPECT_EQ(r.out, TempDir::Read(golden));
      if (!check || format.extension[0] == 't') continue;
      std::string file = dir.Write("listing", r.out);
      if (format.extension[0] == 'x')
        EXPECT_EQ(XmlProblems(file), "");
      else
        EXPECT_EQ(HtmlErrors(file) + TidyErrors(file), "");
    }
  }
}

// The -a listing in ObjAsm syntax turned into GNU as syntax: "&" numbers, bar-quoted
// labels, EQU, DCD and DCB; ORG, ENTRY, END and comments go.
std::string ToGnuAs(const std::string& listing) {
  std::string out = ".text\n";
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    at = end + 1;
    // Cut the comment: the first ";" outside a string.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (quoted && line[i] == '\\') {
        ++i;
      } else if (line[i] == '"') {
        quoted = !quoted;
      } else if (!quoted && line[i] == ';') {
        line.resize(i);
        break;
      }
    }
    // Outside strings: "&" to "0x", bars dropped.
    std::string t;
    quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (quoted && c == '\\') {
        t += c;
        t += line[++i];
        continue;
      }
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '&') {
        t += "0x";
      } else if (!quoted && c == '|') {
      } else {
        t += c;
      }
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.empty()) continue;
    if (t[0] != ' ') {
      size_t equ = t.find(" EQU ");
      if (equ != std::string::npos) {
        std::string name = t.substr(0, t.find(' '));
        out += ".equ " + name + ", " + t.substr(equ + 5) + "\n";
      } else {
        out += t + ":\n";
      }
      continue;
    }
    size_t first = t.find_first_not_of(' ');
    std::string body = t.substr(first);
    std::string op = body.substr(0, body.find(' '));
    std::string rest = body.size() > op.size() ? body.substr(op.size()) : "";
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size()
                                                                    : rest.find_first_not_of(' '));
    if (op == "ORG" || op == "ENTRY" || op == "END") continue;
    if (op == "DCD") {
      out += ".word " + rest + "\n";
    } else if (op == "DCW") {
      out += ".hword " + rest + "\n";
    } else if (op == "DCB") {
      // Items: quoted strings and numbers.
      size_t i = 0;
      while (i < rest.size()) {
        if (rest[i] == '"') {
          size_t j = i + 1;
          while (j < rest.size() && rest[j] != '"') j += rest[j] == '\\' ? 2 : 1;
          out += ".ascii " + rest.substr(i, j + 1 - i) + "\n";
          i = j + 1;
        } else {
          size_t j = rest.find(',', i);
          if (j == std::string::npos) j = rest.size();
          out += ".byte " + rest.substr(i, j - i) + "\n";
          i = j;
        }
        if (i < rest.size() && rest[i] == ',') ++i;
      }
    } else {
      out += "        " + body + "\n";
    }
  }
  return out;
}

// Assembles an -a listing of an image based at 0 again with binutils and checks that it
// gives the fixture's bytes.
void ExpectReassemblesTo(const TempDir& dir, const std::string& listing, const Fixture& f) {
  std::string source = dir.Write("again.s", ToGnuAs(listing));
  std::string object = dir.File("again.o"), elf = dir.File("again.elf"),
              bin = dir.File("again.bin");
  std::string log;
  ASSERT_EQ(RunChecker({"arm-none-eabi-as", "-march=armv4", "-o", object, source}, &log), 0)
      << log << TempDir::Read(source);
  ASSERT_EQ(RunChecker({"arm-none-eabi-ld", "-Ttext=0", "-e", "0", "--no-warn-rwx-segments",
                        "-o", elf, object},
                       &log),
            0)
      << log;
  ASSERT_EQ(RunChecker({"arm-none-eabi-objcopy", "-O", "binary", elf, bin}, &log), 0) << log;
  EXPECT_EQ(TempDir::Read(bin), fixtures::Assembled(f.bin)) << TempDir::Read(source);
}

TEST(ScrivletGolden, AssemblerListingAssemblesToTheSameBytes) {
  if (RunChecker({"which", "arm-none-eabi-as"}) != 0) GTEST_SKIP() << "no arm-none-eabi-as";
  TempDir dir;
  const Fixture& f = kFixtures[0];
  RunResult r = List(dir, f, {"-a"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectReassemblesTo(dir, r.out, f);
}

using fixtures::LineAt;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An ELF header longer than the standard 52 bytes (e_ehsize 64) is listed once, at its
// first word; the 12 bytes past 52 are listed as the header's tail, and the four program
// headers that follow it are each listed at their own offset, so the -a listing assembles
// back into the file.
TEST(ScrivletGolden, AnElfHeaderLongerThan52BytesIsListedOnce) {
  const Fixture f{"elf_wide_header.bin", "wide,e1f", nullptr};
  TempDir dir;
  RunResult r = List(dir, f, {"-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.out, "ELF Header Ident"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "Class "), 1u) << r.out;
  for (uint32_t tail : {0x34u, 0x38u, 0x3Cu}) {
    SCOPED_TRACE(tail);
    EXPECT_NE(LineAt(r.out, tail).find("; ELF Header Word"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Count(r.out, "Program Header, Type "), 4u) << r.out;
  const struct {
    uint32_t address;
    const char* type;
  } headers[] = {{0x40, "PHDR"}, {0x60, "LOAD"}, {0x80, "LOAD"}, {0xA0, "DYNAMIC"}};
  for (const auto& h : headers) {
    SCOPED_TRACE(h.address);
    EXPECT_NE(LineAt(r.out, h.address).find(std::string("Program Header, Type ") + h.type),
              std::string::npos)
        << r.out;
    EXPECT_NE(LineAt(r.out, h.address + 4).find("  Offset"), std::string::npos) << r.out;
  }
  if (RunChecker({"which", "arm-none-eabi-as"}) != 0) GTEST_SKIP() << "no arm-none-eabi-as";
  RunResult a = List(dir, f, {"-a"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(Count(a.out, "ELF Header Ident"), 1u) << a.out;
  ExpectReassemblesTo(dir, a.out, f);
}

// MessageTrans_MakeMenus definitions with titles of 1 to 8 characters, so that the first
// item's token starts at every offset within a word: each definition lists its parameters,
// both items' words from their own offsets and its end, and the -a listing assembles back
// into the program. The definition with the title "Title" is followed at once by an icon
// block, which is listed by its own annotator.
TEST(ScrivletGolden, MessageTransMenusOfEveryTitleLength) {
  const Fixture f{"menus.bin", "menus", nullptr};
  const std::map<std::string, uint32_t> symbols =
      tracefix::ElfSymbols(fixtures::Assembled("menus.elf"));
  TempDir dir;
  RunResult r = List(dir, f, {"-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (uint32_t length = 1; length <= 8; ++length) {
    SCOPED_TRACE(length);
    const auto menu = symbols.find("menu_" + std::to_string(length));
    ASSERT_NE(menu, symbols.end());
    const uint32_t m = menu->second;
    // Title, terminator and six parameter bytes; "Tok1" and its terminator; the words.
    const uint32_t first_words = (m + length + 7 + 5 + 3) & ~3u;
    const uint32_t second_words = first_words + 12 + 8;  // "Item2" and its terminator
    const struct {
      uint32_t address;
      const char* text;
    } lines[] = {
        {m, "; MessageTransMenu: Menu Name"},
        {first_words, "DCD     &00000000             ; MessageTransMenu: Menu Flags"},
        {first_words + 4, "DCD     &FFFFFFFF             ; MessageTransMenu: Submenu"},
        {first_words + 8, "DCD     &07000021             ; MessageTransMenu: Icon Flags"},
        {first_words + 12, "\"Item2\",0,0,0         ; MessageTransMenu: Item Token"},
        {second_words, "DCD     &00000080             ; MessageTransMenu: Menu Flags"},
        {second_words + 8, "DCD     &07000021             ; MessageTransMenu: Icon Flags"},
    };
    for (const auto& l : lines) {
      SCOPED_TRACE(l.address);
      EXPECT_NE(LineAt(r.out, l.address).find(l.text), std::string::npos) << r.out;
    }
    // The token's line: the word's parameter bytes before it, when it starts inside a word.
    const uint32_t token = m + length + 7;
    const std::string token_line = LineAt(r.out, token & ~3u);
    EXPECT_NE(token_line.find("\"Tok1\",0"), std::string::npos) << token_line;
    EXPECT_NE(token_line.find("; MessageTransMenu: Item Token"), std::string::npos)
        << token_line;
    // Every word between the title's line and the token's holds only parameter bytes.
    for (uint32_t w = (m + length + 1 + 3) & ~3u; w < (token & ~3u); w += 4) {
      SCOPED_TRACE(w);
      EXPECT_NE(LineAt(r.out, w).find("; MessageTransMenu: Parameters"), std::string::npos)
          << r.out;
    }
    if (length != 5) {
      EXPECT_NE(LineAt(r.out, second_words + 12).find("; MessageTransMenu: End"),
                std::string::npos)
          << r.out;
    }
  }
  const auto icon = symbols.find("plotted_icon");
  ASSERT_NE(icon, symbols.end());
  EXPECT_NE(LineAt(r.out, icon->second - 4).find("; MessageTransMenu: End"), std::string::npos)
      << r.out;
  EXPECT_NE(LineAt(r.out, icon->second).find("; Icon: Bounding box X0"), std::string::npos)
      << r.out;
  EXPECT_NE(LineAt(r.out, icon->second + 16).find("; Icon: Flags"), std::string::npos) << r.out;
  if (RunChecker({"which", "arm-none-eabi-as"}) != 0) GTEST_SKIP() << "no arm-none-eabi-as";
  RunResult a = List(dir, f, {"-a"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(Count(a.out, "MessageTransMenu: Parameters"), 8u) << a.out;
  ExpectReassemblesTo(dir, a.out, f);
}

// A real module listed as HTML with its symbols is a valid document.
TEST(ScrivletGolden, RealModulesGiveValidHtml) {
  const std::filesystem::path folder = std::filesystem::path(CORVANE_TESTDATA) / "riscos";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no test data";
  if (!HaveCheckers()) GTEST_SKIP() << "xmllint, onsgmls or the HTML 4.01 DTD is missing";
  TempDir dir;
  int listed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ",ffa") continue;
    SCOPED_TRACE(name);
    const std::string out = dir.File("listing.html");
    const std::string before = TempDir::Read(out);
    RunResult r = RunProgram(SCRIVLET_BIN, {"-d", "-ls", "-ph", "-o", out, entry.path().string()});
    // A squeezed module (initialisation offset with bit 31 set) goes to the expander, which
    // refuses it: nothing to list.
    const std::string bytes = TempDir::Read(entry.path().string());
    if (bytes.size() >= 8 && (static_cast<uint8_t>(bytes[7]) & 0x80) != 0) {
      EXPECT_EQ(r.status, 3) << r.err;
      EXPECT_EQ(TempDir::Read(out), before);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(HtmlErrors(out), "");
    EXPECT_NE(TempDir::Read(out).find("<DIV class=\"code\">"), std::string::npos);
    ++listed;
  }
  if (listed == 0) GTEST_SKIP() << "no module in the test data";
}

// Damaged copies of the fixtures through the sanitized program: it ends normally, the
// sanitizers stay silent and every document is valid.
TEST(ScrivletGolden, MutatedFixturesUnderTheSanitizers) {
  const bool check = HaveCheckers();
  std::mt19937 rng(1234);
  TempDir dir;
  for (int round = 0; round < 15; ++round) {
    const Fixture& f = kFixtures[round % std::size(kFixtures)];
    std::string bytes = fixtures::Assembled(f.bin);
    ASSERT_FALSE(bytes.empty());
    for (int n = 0; n < 8; ++n) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    if (round % 4 == 3) bytes.resize(rng() % bytes.size());
    const std::string name = std::string("m\x01<&>") + std::to_string(round) +
                             (std::string(f.name).find(',') != std::string::npos
                                  ? std::string(f.name).substr(std::string(f.name).find(','))
                                  : std::string());
    SCOPED_TRACE(name);
    const std::string in = dir.Write(name, bytes);
    for (const Format& format : kFormats) {
      const std::string out = dir.File(std::string("out.") + format.extension);
      RunResult r = RunProgram(SCRIVLET_ASAN_BIN, {"-d", "-a", "-ls", format.option, "-o", out, in});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
      if (!check || format.extension[0] == 't') continue;
      if (format.extension[0] == 'x')
        EXPECT_EQ(XmlProblems(out), "");
      else
        EXPECT_EQ(HtmlErrors(out), "");
    }
  }
}

// Real files listed in the three forms against their reviewed documents.
TEST(ScrivletGolden, RealFilesMatchTheReviewedDocuments) {
  const std::filesystem::path folder = std::filesystem::path(CORVANE_TESTDATA) / "riscos";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no test data";
  UseUtc();
  const bool update = std::getenv("SCRIVLET_UPDATE_GOLDEN") != nullptr;
  const bool check = HaveCheckers();
  for (const RealFile& f : kRealFiles) {
    const std::string in = (folder / f.name).string();
    if (!std::filesystem::exists(in)) continue;
    for (const Format& format : kFormats) {
      const std::string golden = GoldenDir() + "/" + f.stem + "." + format.extension;
      SCOPED_TRACE(golden);
      TempDir dir;
      dir.Write(f.name, TempDir::Read(in));
      RunResult r = RunProgram(SCRIVLET_BIN, {"-d", "-a", "-ls", format.option, f.name}, dir.Path());
      ASSERT_EQ(r.status, 0) << r.err;
      if (update) std::ofstream(golden, std::ios::binary) << r.out;
      EXPECT_EQ(r.out, TempDir::Read(golden));
      if (!check || format.extension[0] == 't') continue;
      std::string file = dir.Write("listing", r.out);
      if (format.extension[0] == 'x')
        EXPECT_EQ(XmlProblems(file), "");
      else
        EXPECT_EQ(HtmlErrors(file) + TidyErrors(file), "");
    }
  }
}

// A real C program's AIF header and SharedCLibrary stub and language blocks, as lines of its
// -d listing against a reviewed excerpt (the whole listing is long).
TEST(ScrivletGolden, RealAifHeaderAndSharedCLibraryBlocks) {
  const std::filesystem::path in =
      std::filesystem::path(CORVANE_TESTDATA) / "riscos" / "m1time,ff8";
  if (!std::filesystem::exists(in)) GTEST_SKIP() << "no test data";
  TempDir dir;
  dir.Write("m1time,ff8", TempDir::Read(in.string()));
  RunResult r = RunProgram(SCRIVLET_BIN, {"-d", "m1time,ff8"}, dir.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::string excerpt;
  size_t at = 0;
  int line = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string text = r.out.substr(at, end - at + 1);
    at = end + 1;
    // The header's sixteen lines, then every line of the stub and language blocks.
    const bool block = text.find("; SCL ") != std::string::npos &&
                       text.find("; SCL static data") == std::string::npos;
    if ((++line >= 3 && line <= 18) || block) excerpt += text;
  }
  const std::string golden = GoldenDir() + "/real_m1time_excerpt.txt";
  if (std::getenv("SCRIVLET_UPDATE_GOLDEN") != nullptr)
    std::ofstream(golden, std::ios::binary) << excerpt;
  EXPECT_EQ(excerpt, TempDir::Read(golden));
}

// The anchor names of an HTML document, in order.
std::vector<std::string> AnchorNames(const std::string& html) {
  std::vector<std::string> names;
  const std::string key = "<A NAME=\"";
  for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at)) {
    at += key.size();
    names.push_back(html.substr(at, html.find('"', at) - at));
  }
  return names;
}

// -d with -ls in HTML: the symbol list's anchors never repeat the listing's.
TEST(ScrivletGolden, DisassemblyWithSymbolsKeepsAnchorNamesUnique) {
  struct Input {
    std::string name;
    std::string bytes;
  };
  std::vector<Input> inputs = {{"listing.o,e1f", fixtures::Assembled("elf_listing.o")},
                               {"listing,e1f", fixtures::Assembled("elf_listing.elf")}};
  const std::filesystem::path aof =
      std::filesystem::path(CORVANE_TESTDATA) / "riscos" / "msgs,ffd";
  if (std::filesystem::exists(aof)) inputs.push_back({"msgs,ffd", TempDir::Read(aof.string())});
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    ASSERT_FALSE(input.bytes.empty());
    TempDir dir;
    dir.Write(input.name, input.bytes);
    RunResult r = RunProgram(SCRIVLET_BIN, {"-d", "-ls", "-ph", input.name}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names = AnchorNames(r.out);
    ASSERT_FALSE(names.empty());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
        << *std::adjacent_find(names.begin(), names.end());
  }
}

}  // namespace

#endif  // SCRIVLET_BIN
