// Mutation run of the listings under the address and undefined-behaviour sanitizers: random
// image bytes with random analysis records and random object-file table addresses, listed
// with -d, -a and -ls in every built-in format. Every XML document must be well-formed and
// every HTML document valid, and the walk must end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/assemble.h"
#include "scrivlet/data.h"
#include "scrivlet/dissemble.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleFile.h"
#include "tests/scrivlet/ListingFixture.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"

namespace {

// Lists pseudo-random images and checks the results with outside parsers. Listing does the work:
// from a seed it builds an image, lays analysis records and table addresses over it, runs
// Dissemble, Assemble and ListSymbols between the document's opening and closing tags, and returns
// the text. The same seed gives the same input in each format, so a failure can be repeated from
// the seed in the trace. The first two tests pass the XML and HTML to the checkers when these are
// installed; the last sets up one hostile image by hand.
const char* const kHtmlCatalog = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";

bool HaveCheckers() {
  return RunChecker({"xmllint", "--version"}) == 0 && RunChecker({"which", "onsgmls"}) == 0 &&
         std::filesystem::exists(kHtmlCatalog);
}

// Goes by the exit status alone, so warnings from a successful run are dropped. Without a
// validation option xmllint tests only that the document is well-formed.
std::string XmlProblems(const std::string& file) {
  std::string output;
  int status = RunChecker({"xmllint", "--noout", file}, &output);
  return status == 0 ? std::string() : output;
}

// Stricter than the XML check: -s suppresses the parser's normal output, so anything printed is a
// message and counts as an error even when the status is 0.
std::string HtmlErrors(const std::string& file) {
  std::string output;
  int status = RunChecker({"onsgmls", "-s", "-c", kHtmlCatalog, file}, &output);
  return status == 0 && output.empty() ? std::string() : output;
}

// Random words, with every byte value present, and random records.
std::vector<uint32_t> RandomWords(std::mt19937& rng, size_t count) {
  std::vector<uint32_t> words(count);
  // The loop after this one overwrites the first 64 words: word i holds the bytes 4i to 4i+3,
  // lowest first, so word 0 is 0x03020100 and word 63 is 0xFFFEFDFC. It takes at least 64 words to
  // get all 256 values, which is the smallest count Listing uses.
  for (size_t i = 0; i < count; ++i) words[i] = rng();
  // All 256 byte values somewhere in the image, strings of them too.
  for (size_t i = 0; i < 64 && i < count; ++i)
    words[i] = (4 * i) | (4 * i + 1) << 8 | (4 * i + 2) << 16 | (4 * i + 3) << 24;
  return words;
}

// Cuts the fields of each record out of the draws r, s and t by shifting. The fields are not
// matched to one another, so the listing code meets odd combinations, such as a function entry on
// a word marked neither code nor data. The fixture must exist already, as info.base is read here.
void RandomRecords(std::mt19937& rng, ListingFixture& f, size_t count) {
  const uint32_t base = info.base;
  for (size_t i = 0; i < count; ++i) {
    MemUse& m = f.Use(base + 4 * static_cast<uint32_t>(i));
    uint32_t r = rng();
    switch (r % 4) {
      case 0:
        m.is_code = 1;
        break;
      case 1:
      case 2:
        m.is_data = 1;
        break;
      default:
        break;
    }
    m.surmised = (r >> 2) & 3;
    // About one record in six gets a construct, at the cost of an extra draw. The modulus keeps
    // the value below constr__MAX.
    m.construct = (r >> 4) % 6 == 0 ? rng() % constr__MAX : 0;
    m.first = (r >> 8) & 1;
    m.loaded = (r >> 9) & 1;
    m.stored = (r >> 10) & 1;
    m.referenced = (r >> 11) & 15;
    uint32_t s = rng();
    m.codeinfo = s % code__MAX;
    m.label = (s >> 9) & 1;
    m.entry = (s >> 10) & 1;
    m.function = (s >> 11) & 1;
    m.end_function = (s >> 12) & 1;
    m.ends = (s >> 13) & 1;
    m.exits = (s >> 14) & 1;
    m.dynamic_branch = (s >> 15) & 1;
    m.preserves_flags = (s >> 16) & 1;
    m.alters_flags = (s >> 17) & 1;
    m.want_nop = (s >> 18) & 1;
    m.cond_mismatch = (s >> 19) & 1;
    m.latency = (s >> 20) & 15;
    m.stall_reg = (s >> 24) & 15;
    uint32_t t = rng();
    // Strings in runs, so that they continue across words.
    m.datatype = (t % 3 == 0) ? data_String + (t >> 2) % 4 : (t >> 2) % data__MAX;
    // One bit for each byte of the word. About a third of the records cover all four bytes; the
    // rest take any mask, zero included.
    m.bytes = (t >> 8) % 3 == 0 ? 0xF : (t >> 12) & 15;
    m.array = (t >> 16) & 1;
  }
}

// Words that structures read as counts, lengths, offsets and names: small numbers, offsets
// into the image, text with markup characters, all ones, anything.
std::vector<uint32_t> FieldWords(std::mt19937& rng, size_t count) {
  std::vector<uint32_t> words(count);
  for (uint32_t& w : words) {
    switch (rng() % 6) {
      case 0: w = rng() % 64; break;
      // Reaches up to 15 bytes past the image end and need not be word-aligned.
      case 1: w = 0x8000 + rng() % (4 * count + 16); break;
      case 2: w = rng() % 0x40 << 16 | rng() % 0x400; break;  // a size and a type
      // The shift binds tighter than the XOR, so only the top byte changes: 0x3C becomes 0x38 to
      // 0x3F, and the fourth character is one of "8" to "?".
      case 3: w = 0x3C263E41 ^ (rng() % 8) << 24; break;       // "A>&<"
      case 4: w = 0xFFFFFFFF; break;
      default: w = rng(); break;
    }
  }
  return words;
}

// The constructs that have annotators of their own.
const uint8_t kAnnotated[] = {
    constr_StaticData,         constr_ResourceFSFile,     constr_WimpBBox,
    constr_WimpRedrawBlock,    constr_WimpOpenWindowBlock, constr_WimpWindowStateBlock,
    constr_WimpWindowBlock,    constr_WimpIconBlock,      constr_WimpMenuBlock,
    constr_WimpMessageBlock,   constr_ToolboxEventBlock,  constr_ToolboxIdBlock,
    constr_ToolboxGadget,      constr_ToolboxShortCut,    constr_SpriteArea,
    constr_ModeDescriptor,     constr_MessageTransMenu,   constr_ColourPickerBlock,
    constr_ColourModelBlock,   constr_AIFHeader,          constr_ModuleHeader,
    constr_UtilityHeader,      constr_ChunkFileHeader,    constr_ObjHead,
    constr_ObjAreaReloc,       constr_ObjSymt,            constr_LibDiry,
    constr_LibTime,            constr_OflSymt,            constr_OflTime,
    constr_CommandTable,       constr_ServiceTable,       constr_SWITable,
    constr_JumpTable,          constr_DebugData,          constr_DebugSymbolTable,
    constr_SCLStubChunk,       constr_SCLLanguageBlock,   constr_ELFHeader,
    constr_ProgramHeader,      constr_SectionHeader,      constr_StaticSymbolTable,
    constr_DynamicSymbolTable, constr_RelocationTable,    constr_RelocationATable,
    constr_DynamicSection,     constr_ARHeader,           constr_ARSymbolTable};

std::string Listing(uint32_t format, uint32_t seed, bool structured = false) {
  std::mt19937 rng(seed);
  const size_t count = 64 + rng() % 64;
  std::vector<uint32_t> words = structured ? FieldWords(rng, count) : RandomWords(rng, count);
  ListingFixture f(0x8000, words);
  ListingFixture::UseFormat(format);
  RandomRecords(rng, f, count);
  if (structured) {
    // Runs of one annotated construct, each starting with its first mark.
    const uint8_t construct = kAnnotated[seed % std::size(kAnnotated)];
    // The runs may overlap, in which case the later one rewrites the construct and the first mark
    // of the shared words. A run of up to 24 words is cut off at the image end.
    for (int run = 0; run < 3; ++run) {
      const size_t start = rng() % count;
      const size_t length = 1 + rng() % 24;
      for (size_t i = start; i < start + length && i < count; ++i) {
        MemUse& m = f.Use(0x8000 + 4 * static_cast<uint32_t>(i));
        m.construct = construct;
        m.first = i == start;
      }
    }
    info.debug_item = 0x8000 + 4 * (rng() % count);
  }
  reg = regnames;
  Mnem_MakeAddress = AddressLink;
  // Object-file tables anywhere in (or just outside) the image.
  auto somewhere = [&]() { return rng() % 3 == 0 ? 0u : 0x8000 + rng() % (4 * count + 64); };
  // One draw in three gives 0; the others give an address from 0x8000 to at most 63 bytes past the
  // image end, aligned or not.
  info.obj_head = somewhere();
  info.obj_area = somewhere();
  info.obj_symt = somewhere();
  info.obj_strt = somewhere();
  info.elf_type = rng() % 3;
  info.elf_header = somewhere();
  info.elf_shdrs = somewhere();
  info.elf_shentsize = rng() % 64;
  info.elf_symtab = somewhere();
  // The table sizes are full 32-bit draws with no relation to the image, so the walks cannot rely
  // on them to stop.
  info.elf_symtab_size = rng();
  info.elf_dynsym = somewhere();
  info.elf_dynsym_size = rng();
  info.elf_reloc = somewhere();
  info.elf_reloc_size = rng();
  info.elf_strtab = somewhere();
  info.elf_dynstr = somewhere();
  static const uint32_t kinds[] = {FILETYPE_RAW, FILETYPE_AIF, FILETYPE_MODULE, FILETYPE_ELF,
                                   FILETYPE_AOF, FILETYPE_ALF, FILETYPE_AR};
  info.file_type = kinds[rng() % std::size(kinds)];
  info.target = rng() % 5;
  info.code32 = rng() & 1;
  // Holds markup characters, quotes, a control byte that XML does not allow and two bytes above
  // ASCII, so the name has to be converted before it goes into a document. The length is given by
  // hand and must follow any change to the literal.
  const std::string name = std::string("\x01<&>\"'\x80\xff", 8) + std::to_string(seed);
  info.in_name = name.c_str();
  std::string doc = DocumentText(info.in_name);
  std::fputs(FormatTag(tags[tag_DOC1], PROGRAM_NAME, doc.c_str()).c_str(), info.out);
  info.disassemble = 1;
  Dissemble();
  Assemble();
  ListSymbols();
  std::fputs(FormatTag(tags[tag_DOC2], PROGRAM_NAME).c_str(), info.out);
  std::string out = f.Take();
  // The name is a local string, so the global pointer must not outlive this call.
  info.in_name = nullptr;
  return out;
}

TEST(ScrivletListingMutation, RandomRecordsGiveValidDocuments) {
  const bool check = HaveCheckers();
  TempDir dir;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string text = Listing(format_Text, seed);
    EXPECT_FALSE(text.empty());
    std::string xml = Listing(format_XML, seed);
    std::string html = Listing(format_HTML, seed);
    // The XML and HTML listings are made even without the checkers, so the sanitizers still see
    // that code run.
    if (!check) continue;
    std::string xml_file = dir.Write("l.xml", xml);
    EXPECT_EQ(XmlProblems(xml_file), "");
    std::string html_file = dir.Write("l.html", html);
    EXPECT_EQ(HtmlErrors(html_file), "");
  }
  if (!check) GTEST_SKIP() << "xmllint, onsgmls or the HTML 4.01 DTD is missing";
}

// Every annotated structure over plausible field values (small counts, offsets into the
// image, text with markup characters): valid documents, and nothing for the sanitizers.
TEST(ScrivletListingMutation, AnnotatedStructuresGiveValidDocuments) {
  const bool check = HaveCheckers();
  TempDir dir;
  // Listing picks the construct by seed modulo the table size, so twice that many consecutive
  // seeds give each construct two different images. With 48 entries, seeds 1 and 49 both take
  // entry 1.
  const uint32_t rounds = 2 * static_cast<uint32_t>(std::size(kAnnotated));
  for (uint32_t seed = 1; seed <= rounds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", construct " +
                 std::to_string(kAnnotated[seed % std::size(kAnnotated)]));
    EXPECT_FALSE(Listing(format_Text, seed, true).empty());
    std::string xml = Listing(format_XML, seed, true);
    std::string html = Listing(format_HTML, seed, true);
    if (!check) continue;
    EXPECT_EQ(XmlProblems(dir.Write("s.xml", xml)), "");
    EXPECT_EQ(HtmlErrors(dir.Write("s.html", html)), "");
  }
  if (!check) GTEST_SKIP() << "xmllint, onsgmls or the HTML 4.01 DTD is missing";
}

// Sizes and lengths that would send a careless walk backwards or past the end.
TEST(ScrivletListingMutation, HugeSizesNeverWalkBackwards) {
  // Read as a size, 0xFFFFFFFC is a multiple of four that acts as -4: 0x8000 plus it wraps to
  // 0x7FFC, so an unchecked step would go back one word for ever.
  std::vector<uint32_t> words(32, 0xFFFFFFFC);
  ListingFixture f(0x8000, words);
  reg = regnames;
  Mnem_MakeAddress = AddressLink;
  for (uint32_t i = 0; i < 32; ++i) {
    MemUse& m = f.Use(0x8000 + 4 * i);
    m.is_data = 1;
    m.datatype = i % 2 ? data_Size : data_String;
    m.bytes = 0xF;
    m.construct = i % 3 ? constr_ModuleHeader : constr_SpriteArea;
  }
  info.obj_head = 0x8000;
  info.obj_symt = 0x8000;
  info.obj_area = 0x8000;
  info.obj_strt = 0x8000;
  info.file_type = FILETYPE_ALF;
  // Has to come after the loop, which gave this word a sprite area construct.
  f.Use(0x8000).construct = constr_ChunkFileHeader;
  Dissemble();
  Assemble();
  ListSymbols();
  std::string out = f.Take();
  // Getting this far shows that the walks ended. The first address shows that the image was
  // listed, and END is what the assembler form writes at its close.
  EXPECT_NE(out.find("00008000"), std::string::npos);
  EXPECT_NE(out.find("END"), std::string::npos);
}

}  // namespace
