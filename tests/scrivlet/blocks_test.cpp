// Parameter blocks passed to SWIs, annotated in the listing of a whole assembled program:
// the program (arm/swi_blocks.s) calls each SWI with its registers set by the code before
// it, so what is checked is the analysis of the call and the annotator of the block
// together, as a user's program gets them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"
#include "tests/scrivlet/TraceFixture.h"

#ifdef SCRIVLET_BIN

namespace {

// Lists the assembled fixture `bin` under `name` in a private folder.
RunResult List(const std::string& bin, const std::string& name,
               const std::vector<std::string>& options) {
  // The folder lives only until this function returns, which is enough because the result already
  // holds the captured output and error text.
  TempDir dir;
  dir.Write(name, fixtures::Assembled(bin));
  std::vector<std::string> args = options;
  args.push_back(name);
  // The input is named without its path, so the folder has to be handed to RunProgram as well for
  // the file to be found.
  return RunProgram(SCRIVLET_BIN, args, dir.Path());
}

using fixtures::LineAt;

// Tells whether a listing line closes with the given text. Matching the end leaves the address,
// the word and the column layout of the line out of the comparison.
bool EndsWith(const std::string& text, const std::string& end) {
  // The size test must come first: for a text of 2 characters and an end of 3, the unsigned
  // subtraction would wrap to a huge position and compare would throw. An empty line therefore
  // simply fails to match.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One annotation line: the word at a symbol plus an offset, and the comment it must end in.
struct Line {
  // A label of the assembled program, looked up in the symbol table of its ELF file. A name absent
  // from that table stops the test.
  const char* symbol;
  // Counted in bytes from the symbol, so the second word of a block is at 4.
  uint32_t offset;
  // The whole comment, without the leading semicolon and space, which the test adds before
  // comparing.
  const char* comment;
};

// One SWI call of the program with the lines that its blocks should produce. The lines may belong
// to several symbols, as a call can pass more than one block, or a block can point to strings and
// code that get lines of their own.
struct Call {
  // Shown in the failure trace only; nothing is looked up by it.
  const char* what;
  // A selection of the block's words. A word without a row is not checked, so a change to its
  // comment goes unnoticed here.
  std::vector<Line> lines;
};

// The table of expectations, grouped by call. Every row is checked by address on its own, so the
// order of calls and rows has no effect on the result. To cover another block, add its call to the
// assembly source and its rows here, using the labels of that source.
const std::vector<Call>& Calls() {
  // Built on the first use and kept for the rest of the run, which is what makes returning a
  // reference valid. In the access marks, r stands for read and w for written, with a dash for an
  // access not seen: the OS_GBPB buffer, which the call fills, is -/w, and its wildcard, which the
  // call reads, is r/-. Where a word holds an address, the row goes on with an arrow and what was
  // found there, such as a string or a named routine.
  static const std::vector<Call> calls = {
      {"OS_SpriteOp: the user sprite area at R1 and its sprite",
       {{"sprite_area", 0, "Sprite Area: Area Size"},
        {"sprite_area", 4, "Sprite Area: Number of sprites"},
        {"sprite_area", 8, "Sprite Area: First sprite offset"},
        {"sprite_area", 12, "Sprite Area: Free space offset"},
        {"sprite", 0, "Sprite: Offset to next"},
        {"sprite", 4, "Sprite: Name"},
        {"sprite", 16, "Sprite: Width in words -1"},
        {"sprite", 32, "Sprite: Offset to sprite image"},
        {"sprite", 36, "Sprite: Offset to transparency mask"},
        {"sprite", 40, "Sprite: Mode"},
        {"sprite", 44, "Sprite: Image Data"},
        {"sprite", 56, "Sprite: Image Data"},
        {"sprite_wanted", 0, "String -/- (referenced)"}}},
      {"OS_File 10: the name at R1 and the data from R4 to R5",
       {{"file_name", 0, "String r/- (referenced)"},
        {"file_data", 0, "Byte accessed r/- (referenced)"},
        {"file_data", 4, "Byte accessed r/-"}}},
      {"OS_GBPB 9: folder, buffer of R5 bytes written, wildcard",
       {{"gbpb_folder", 0, "String r/- (referenced)"},
        {"gbpb_buffer", 0, "Byte accessed array -/w (referenced)"},
        {"gbpb_wildcard", 0, "String r/- (referenced)"}}},
      {"OS_FSControl 12: the filing system information block and its entries",
       {{"fs_info", 0, "Filing System Info Block Offset -/- (referenced) -> String: \"Demo\",0"},
        {"fs_info", 4, "Filing System Info Block Offset -/- -> String: \"Demo FS\",0"},
        {"fs_info", 8, "Filing System Info Block Offset -/- -> Code: FSEntry_Open"},
        {"fs_info", 12, "Filing System Info Block Offset -/- -> Code: FSEntry_GetBytes"},
        {"fs_info", 16, "Filing System Info Block Offset -/- -> Code: FSEntry_PutBytes"},
        {"fs_info", 20, "Filing System Info Block Offset -/- -> Code: FSEntry_Args"},
        {"fs_info", 24, "Filing System Info Block Offset -/- -> Code: FSEntry_Close"},
        {"fs_info", 28, "Filing System Info Block Offset -/- -> Code: FSEntry_File"},
        {"fs_info", 36, "Filing System Info Block Offset -/- (referenced) -> Code: FSEntry_Func"},
        {"fs_info", 40, "Filing System Info Block Offset -/- -> Code: FSEntry_GBPB"},
        {"fs_open", 0, "FSEntry_Open, Function exit, Ends"},
        {"fs_gbpb", 0, "FSEntry_GBPB, Function exit, Ends"}}},
      {"ColourTrans: the mode descriptor at R0",
       {{"mode_descriptor", 0, "Mode Descriptor: Flags"},
        {"mode_descriptor", 4, "Mode Descriptor: X resolution"},
        {"mode_descriptor", 8, "Mode Descriptor: Y resolution"},
        {"mode_descriptor", 12, "Mode Descriptor: Pixel depth"},
        {"mode_descriptor", 16, "Mode Descriptor: Frame rate"},
        {"mode_descriptor", 20, "Mode Descriptor: VDU var number"},
        {"mode_descriptor", 24, "Mode Descriptor: VDU var value"},
        {"mode_descriptor", 28, "Mode Descriptor: VDU var number"},
        {"mode_descriptor", 32, "Mode Descriptor: VDU var value"},
        {"mode_descriptor", 36, "Mode Descriptor: Variable list end"}}},
      {"Territory_ConvertTimeToOrdinals: the time read, the ordinals written",
       {{"territory_ordinals", 4, "-> 5 byte Time: &0403020100"},
        {"territory_time", 0, "5 byte Time r/- (referenced)"},
        {"territory_ordinals_out", 0, "Address -/w (referenced)"},
        {"territory_ordinals_out", 32, "Address -/w"}}},
      {"Sound_InstallVoice: the voice generator's entries and its name",
       {{"voice", 0, "Function entry, Sound Voice Generator Fill, Ends, (Referenced)"},
        {"voice", 4, "Function entry, Sound Voice Generator Update, Ends"},
        {"voice", 8, "Function entry, Sound Voice Generator Gate On, Ends, (Referenced)"},
        {"voice", 12, "Function entry, Sound Voice Generator Gate Off, Ends"},
        {"voice", 16, "Function entry, Sound Voice Generator Instantiate, Ends"},
        {"voice", 20, "Function entry, Sound Voice Generator Free, Ends"},
        {"voice", 24, "Function entry, Sound Voice Generator Install, Ends"},
        {"voice_title", 0, "String -/-"}}},
      {"DMA_RegisterChannel: the five handler routines",
       {{"dma_routines", 0, "Address r/- (referenced) -> Code: DMA Enable Device routine"},
        {"dma_routines", 4, "Address r/- -> Code: DMA Disable Device routine"},
        {"dma_routines", 8, "Address r/- -> Code: DMA Start routine"},
        {"dma_routines", 12, "Address r/- -> Code: DMA Complete routine"},
        {"dma_routines", 16, "Address r/- -> Code: DMA Sync routine"},
        {"dma_sync", 0, "DMA Sync routine, Function exit, Ends, (Referenced)"}}},
      {"FileCore_Create: the descriptor block and the private word",
       {{"filecore_descriptor", 0, "FileCore Descriptor: Flags and FS number"},
        {"filecore_descriptor", 4,
         "FileCore Descriptor: Filing System title-> String: \"DemoFS\",0"},
        {"filecore_descriptor", 8, "FileCore Descriptor: Boot text-> String: \"Demo\",0"},
        {"filecore_descriptor", 12, "FileCore Descriptor: DiscOp Entry-> Code: FileCore_DiscOp"},
        {"filecore_descriptor", 16, "FileCore Descriptor: MiscOp Entry-> Code: FileCore_MiscOp"},
        {"filecore_private", 0, "FileCore Private Word Address -/- (referenced)"}}},
      {"MessageTrans_MakeMenus: the descriptor and a menu of two items",
       {{"menus_descriptor", 0, "MessageTrans Descriptor Address -/w (referenced)"},
        {"menus", 0, "MessageTransMenu: Menu Name"},
        {"menus", 8, "MessageTransMenu: Parameters"},
        {"menus", 12, "MessageTransMenu: Item Token"},
        {"menus", 20, "MessageTransMenu: Menu Flags"},
        {"menus", 24, "MessageTransMenu: Submenu"},
        {"menus", 28, "MessageTransMenu: Icon Flags"},
        {"menus", 32, "MessageTransMenu: Item Token"},
        {"menus", 40, "MessageTransMenu: Menu Flags"},
        {"menus", 52, "MessageTransMenu: End"},
        {"menus_buffer", 0, "String array -/w (referenced)"}}},
      {"Wimp_CreateWindow: the window block and its icon",
       {{"window", 0, "Window: Visible area X0"},
        {"window", 12, "Window: Visible area Y1"},
        {"window", 24, "Window: Handle to open window behind"},
        {"window", 28, "Window: Window flags"},
        {"window", 32, "Window: Title fg/bg, work area fg/bg colours"},
        {"window", 40, "Window: Work area X0"},
        {"window", 56, "Window: Titlebar icon flags"},
        {"window", 60, "Window: Work area button type flags"},
        {"window", 64, "Window: Sprite area control block pointer"},
        {"window", 72, "Window: Titlebar icon Data Text or sprite name"},
        {"window", 84, "Window: Number of icons"},
        {"window", 88, "Icon: Bounding box X0"},
        {"window", 104, "Icon: Flags"},
        {"window", 108, "Icon: Data Text or sprite name"}}},
      {"Wimp_CreateIcon: the window handle and an indirected icon",
       {{"icon", 0, "Wimp Window Handle Word r/- (referenced)"},
        {"icon", 4, "Icon: Bounding box X0"},
        {"icon", 16, "Icon: Bounding box Y1"},
        {"icon", 20, "Icon: Flags"},
        {"icon", 24, "Icon: Data Buffer-> String: \"Icon\",0"},
        {"icon", 28, "Icon: Data Validation string-> String: \"Sapp\",0"},
        {"icon", 32, "Icon: Data Buffer length"}}},
      {"Window method 1: a gadget to add",
       {{"gadget", 0, "Toolbox Gadget: flags word"},
        {"gadget", 4, "Toolbox Gadget: Type 0 Unknown, Size 40"},
        {"gadget", 8, "Toolbox Gadget: X min"},
        {"gadget", 20, "Toolbox Gadget: Y max"},
        {"gadget", 24, "Toolbox Gadget: component ID"},
        {"gadget", 28, "Toolbox Gadget: help message -> String: \"Help\",0"},
        {"gadget", 32, "Toolbox Gadget: help message max length"},
        {"gadget", 36, "Toolbox Gadget: type specific data"},
        {"gadget_help", 0, "String r/- (referenced)"}}},
      {"Window method 9: keyboard short-cuts",
       {{"shortcuts", 0, "Toolbox shortcut: flags word"},
        {"shortcuts", 4, "Toolbox shortcut: wimp key code"},
        {"shortcuts", 8, "Toolbox shortcut: key event"}}},
      {"Window method 15: a bounding box read",
       {{"extent_box", 0, "Window: Visible area X0"},
        {"extent_box", 12, "Window: Visible area Y1"}}},
      {"Window method 66: a title to set", {{"title_text", 0, "String r/- (referenced)"}}},
      {"Window method 67: a buffer to read the title into",
       {{"title_buffer", 0, "String array -/w (referenced)"},
        {"title_buffer", 12, "String array -/w"}}},
      {"Window method 5: a text at R3", {{"help_text", 0, "String r/- (referenced)"}}},
      {"Window method 6: a buffer at R3 of R4 bytes",
       {{"help_buffer", 0, "String array -/w (referenced)"},
        {"help_buffer", 4, "String array -/w"}}},
      {"Window method 16: a bounding box written",
       {{"extent_out", 0, "Window: Visible area X0"},
        {"extent_out", 12, "Window: Visible area Y1"}}},
      {"Window method 68: bytes at R4 written",
       {{"method_bytes", 0, "Address array -/w (referenced)"},
        {"method_bytes", 4, "Address array -/w"}}},
      {"Window method 71: a bounding box read from R4",
       {{"box_in", 0, "Window: Visible area X0"}, {"box_in", 12, "Window: Visible area Y1"}}},
      {"Window method 899: a buffer at R4 read and written",
       {{"buffer_899", 0, "String array r/w (referenced)"},
        {"buffer_899", 4, "String array r/w"}}},
      {"Toolbox_RaiseToolboxEvent: an event block of the length its first word gives",
       {{"event_block", 0, "Toolbox Event: Length"},
        {"event_block", 4, "Toolbox Event: Unique reference"},
        {"event_block", 8, "Toolbox Event: Event code"},
        {"event_block", 12, "Toolbox Event: Flags"}}},
      {"Toolbox_Initialise: message and event lists, descriptor, object ID block",
       {{"message_list", 4, "Wimp Message List Word array r/-"},
        {"event_list", 0, "Toolbox Event List Word array r/- (referenced)"},
        {"resources_dir", 0, "String r/- (referenced)"},
        {"toolbox_descriptor", 0, "MessageTrans Descriptor Address -/w (referenced)"},
        {"toolbox_ids", 0, "Toolbox ID: ancestor object"},
        {"toolbox_ids", 4, "Toolbox ID: ancestor component"},
        {"toolbox_ids", 8, "Toolbox ID: parent object"},
        {"toolbox_ids", 12, "Toolbox ID: parent component"}}},
  };
  // Callers share this one table, and it is const so that no test can alter it for another.
  return calls;
}

// Runs the program once and checks all the rows against that single listing. A wrong comment is
// recorded and the loop goes on, so one run shows all the mismatches, while a failed run or an
// unknown symbol ends the test at once.
TEST(ScrivletBlocks, EachSwiBlockGetsItsAnnotationLines) {
  // The addresses come from the ELF file, but the listing is made from the flat binary. The two
  // must therefore be built from the same source and agree on the load address, since symbol
  // values are used below without any adjustment.
  const std::map<std::string, uint32_t> symbols =
      tracefix::ElfSymbols(fixtures::Assembled("swi_blocks.elf"));
  RunResult r = List("swi_blocks.bin", "blocks", {"-d"});
  // Without a successful run every row would fail for the same reason, so the test stops here and
  // shows the program's own error text.
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Call& call : Calls()) {
    // A failure inside the loops reports the same source line for every row, so the call and the
    // row are added to the message.
    SCOPED_TRACE(call.what);
    for (const Line& line : call.lines) {
      SCOPED_TRACE(std::string(line.symbol) + " + " + std::to_string(line.offset));
      auto s = symbols.find(line.symbol);
      // This has to be an assertion that stops the test, because the next statement reads through
      // the iterator, which is invalid for a missing symbol.
      ASSERT_NE(s, symbols.end());
      // A symbol at 0x8100 with offset 12, for example, selects the line for address 0x810C.
      const std::string text = LineAt(r.out, s->second + line.offset);
      // Putting the semicolon in front makes the match cover the whole comment and not just its
      // tail. It works at the other end too: a row expecting "Byte accessed r/-" fails if the line
      // goes on with "(referenced)", so rows also pin which words are marked as referenced.
      EXPECT_TRUE(EndsWith(text, std::string("; ") + line.comment)) << text;
    }
  }
}

// A sprite's name field is listed as its text and its padding, though the sprite area that
// holds it is marked as words: in the -d and -a listings of each output format.
TEST(ScrivletBlocks, ASpriteNameIsListedAsItsText) {
  // The expected lines per output format. Both texts are searched for as parts of the line, so
  // what stands before or after them is free. The -d form shows five letters and three zeros,
  // eight bytes, while the -a form shows the text with a single zero.
  const struct {
    const char* option;
    const char* disassembly;  // the name's line in the -d listing
    // In the -ph and -px rows this text ends with a space on purpose. Without it, the text would
    // also be found in the -d form, where the first zero is followed by a comma and further zeros.
    const char* assembler;    // and in the -a listing
  } formats[] = {
      {"-pt", "DCB     \"arrow\",0,0,0         ; Sprite: Name",
       "DCB     \"arrow\",0                       ; Sprite: Name"},
      {"-ph",
       "<SPAN class=\"d\">DCB</SPAN>     <SPAN class=\"s\">\"arrow\"</SPAN>,<SPAN "
       "class=\"u\">0</SPAN>,<SPAN class=\"u\">0</SPAN>,<SPAN class=\"u\">0</SPAN>",
       "<SPAN class=\"d\">DCB</SPAN>     <SPAN class=\"s\">\"arrow\"</SPAN>,<SPAN "
       "class=\"u\">0</SPAN> "},
      {"-px",
       "<Directive>DCB</Directive>     <String>\"arrow\"</String>,<Number>0</Number>,"
       "<Number>0</Number>,<Number>0</Number>",
       "<Directive>DCB</Directive>     <String>\"arrow\"</String>,<Number>0</Number> "},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.option);
    // Each format is run with both listing styles, six runs in all, since the two styles print the
    // padding differently.
    for (const char* listing : {"-d", "-a"}) {
      SCOPED_TRACE(listing);
      RunResult r = List("swi_blocks.bin", "blocks", {listing, f.option});
      ASSERT_EQ(r.status, 0) << r.err;
      // The name's line is found by its comment instead of its address, so the same search works
      // for plain text, HTML and XML. The first match is the one that is checked.
      const size_t at = r.out.find("Sprite: Name");
      // Needed before the position is used: with npos, the line cut out below would be the wrong
      // one, and the failure message would mislead.
      ASSERT_NE(at, std::string::npos) << r.out;
      // The line starts just after the newline before the comment. If there is none, rfind gives
      // npos, and adding 1 wraps it to 0, the start of the output.
      const size_t start = r.out.rfind('\n', at) + 1;
      // The length is the distance to the next newline. On a last line without one the count
      // becomes very large, and substr cuts it off at the end of the text.
      const std::string line = r.out.substr(start, r.out.find('\n', at) - start);
      // The second character of the option, d or a, picks the expected form.
      EXPECT_NE(line.find(listing[1] == 'd' ? f.disassembly : f.assembler), std::string::npos)
          << line;
    }
  }
}

}  // namespace

#endif  // SCRIVLET_BIN
