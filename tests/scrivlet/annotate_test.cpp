// The structure and file header annotators over hand-built structures: the field labels of
// each line and the byte counts the walker is given, including damaged structures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "scrivlet/data.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleFile.h"
#include "scrivlet/embleStruct.h"
#include "tests/scrivlet/ListingFixture.h"

namespace {

// An image of words, every word sure data unless marked otherwise, in the disassembly form.
struct Image : ListingFixture {
  Image(uint32_t base, const std::vector<uint32_t>& words) : ListingFixture(base, words) {
    reg = regnames;
    Mnem_MakeAddress = AddressLink;
    for (uint32_t a = info.base; a < info.limit; a += 4) {
      Use(a).is_data = 1;
      Use(a).datatype = data_Word;
    }
  }
  ~Image() { FreeStacks(); }
  // Text bytes at an address (the words must exist), marked as a string.
  void Text(uint32_t address, const std::string& text) {
    // No terminator is added: a caller that needs one relies on zeros already in the image or
    // passes it as part of the string.
    std::memcpy(info.code + (address - info.base), text.data(), text.size());
    // Rounding down takes in a word that the text enters part way. The touched words are marked
    // with all four bytes even if the text fills fewer: five bytes at 0x8028 mark both 0x8028 and
    // 0x802C.
    for (uint32_t a = address & ~3u; a < address + text.size(); a += 4) {
      Use(a).datatype = data_String;
      Use(a).bytes = 0xF;
    }
  }
  void Set(uint32_t address, uint32_t word) { info.words[(address - info.base) / 4] = word; }
  void Mark(uint32_t from, uint32_t to, uint32_t construct) {
    for (uint32_t a = from; a < to; a += 4) Use(a).construct = static_cast<uint8_t>(construct);
  }
  // The comments of the lines written so far, one per line ("" for a line without one).
  std::vector<std::string> Comments() {
    std::vector<std::string> out;
    // Take hands over the listing and empties it, so a second call sees just the lines written
    // since the first.
    const std::string text = Take();
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.empty()) continue;
      // The search starts at column 26, so a "; " shown earlier in the line is not mistaken for
      // the start of the comment. A line shorter than that gives npos and so an empty comment.
      const size_t c = line.find("; ", 26);
      out.push_back(c == std::string::npos ? "" : line.substr(c + 2));
    }
    return out;
  }
};

std::vector<uint32_t> Zeros(size_t n) { return std::vector<uint32_t>(n, 0); }

// Every comment begins with the expected text, line for line.
void ExpectLabels(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    // The comparison stops at the length of the expected text, so an empty entry accepts any
    // comment on that line.
    EXPECT_EQ(got[i].substr(0, want[i].size()), want[i]) << got[i];
  }
}

TEST(ScrivletAnnotateWimp, WindowBlocksListTheirPrefixOfTheLayout) {
  struct Row {
    uint32_t construct;
    int bytes;
    size_t lines;
  };
  // The window block: 18 words, the title data (a 12-byte text: one string line and two
  // padding words) and the icon count.
  const Row rows[] = {{constr_WimpBBox, 16, 4},
                      {constr_WimpRedrawBlock, 40, 10},
                      {constr_WimpOpenWindowBlock, 28, 7},
                      {constr_WimpWindowStateBlock, 32, 8},
                      {constr_WimpWindowBlock, 88, 22}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.construct);
    Image f(0x8000, Zeros(32));
    // The title data follows the 18 words: 0x8000 + 18 * 4 = 0x8048. The full block is then 72 +
    // 12 + 4 = 88 bytes, and the shorter constructs stop earlier in the same layout.
    f.Text(0x8048, "Title");
    const int bytes = EmbleWimpWindow(0x8000, row.construct);
    const std::vector<std::string> c = f.Comments();
    EXPECT_EQ(bytes, row.bytes);
    ASSERT_EQ(c.size(), row.lines);
    EXPECT_EQ(c[3], "Window: Visible area Y1");
    if (row.construct == constr_WimpWindowBlock) {
      EXPECT_EQ(c[8], "Window: Title fg/bg, work area fg/bg colours");
      EXPECT_EQ(c[18], "Window: Titlebar icon Data Text or sprite name");
      EXPECT_EQ(c[21], "Window: Number of icons");
    }
  }
  Image f(0x8000, Zeros(4));
  EXPECT_EQ(EmbleWimpWindow(0x8000, constr_WimpIconBlock), 0);
}

TEST(ScrivletAnnotateWimp, IconDataFollowsTheIconFlags) {
  struct Row {
    uint32_t flags;
    std::vector<std::string> labels;
  };
  // With bit 8 set, bit 0 decides first: 0x103 gets the same labels as 0x101. Bit 1 counts just
  // when bit 0 is clear, as in 0x102, and with neither of them the three words are unused.
  const Row rows[] = {
      {0x103, {"Icon: Data Buffer", "Icon: Data Validation string", "Icon: Data Buffer length"}},
      {0x101, {"Icon: Data Buffer", "Icon: Data Validation string", "Icon: Data Buffer length"}},
      {0x102,
       {"Icon: Data Sprite name/pointer", "Icon: Data Sprite area",
        "Icon: Data Sprite name length"}},
      {0x100, {"Icon: Data Not used", "Icon: Data Not used", "Icon: Data Not used"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    Image f(0x8000, Zeros(8));
    f.Set(0x8010, row.flags);
    EXPECT_EQ(EmbleWimpIcon(0x8000), 32);
    std::vector<std::string> want = {"Icon: Bounding box X0", "Icon: Bounding box Y0",
                                     "Icon: Bounding box X1", "Icon: Bounding box Y1",
                                     "Icon: Flags"};
    want.insert(want.end(), row.labels.begin(), row.labels.end());
    ExpectLabels(f.Comments(), want);
  }
}

TEST(ScrivletAnnotateWimp, MenusEndAtTheLastItemOrTheImageEnd) {
  {
    Image f(0x8000, Zeros(24));
    f.Text(0x8000, "Menu");
    // Items of 24 bytes follow a 28-byte header (0x1C), so this is the flag word of the second
    // item, and the length is 28 + 2 * 24 = 76.
    f.Set(0x801C + 24, 0x80);  // the second item is the last
    EXPECT_EQ(EmbleWimpMenu(0x8000), 76);
  }
  {
    Image f(0x8000, Zeros(26));  // room for three items and a bit
    f.Text(0x8000, "Menu");
    // The image has 104 bytes. After three items, at 28 + 72 = 100, a fourth still begins inside
    // it and is counted whole, so the length of 124 runs past the end of the image.
    EXPECT_EQ(EmbleWimpMenu(0x8000), 28 + 24 * 4);
  }
}

TEST(ScrivletAnnotateWimp, MessageAndEventLengthsGiveByteCounts) {
  struct Row {
    bool message;
    uint32_t length;
    int bytes;
    size_t data_lines;
  };
  // A length is rounded up to whole words, so 22 and 21 both give 24, and a message has at least
  // its 20 fixed bytes, so 12 gives 20. The length in the last row does not fit an int and is held
  // to 0x7FFFFFFF, while the listing stops at the end of the image: 16 words less the 5 fixed ones
  // leave 11.
  const Row rows[] = {{true, 24, 24, 1},  {true, 22, 24, 1},  {true, 12, 20, 0},
                      {true, 20, 20, 0},  {false, 16, 16, 0}, {false, 21, 24, 2},
                      {true, 0xFFFFFFF0u, 0x7FFFFFFF, 11}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    Image f(0x8000, Zeros(16));
    f.Set(0x8000, row.length);
    const int bytes = row.message ? EmbleWimpMessage(0x8000) : EmbleToolboxEvent(0x8000);
    EXPECT_EQ(bytes, row.bytes);
    const std::vector<std::string> c = f.Comments();
    const size_t fixed = row.message ? 5 : 4;
    ASSERT_EQ(c.size(), fixed + row.data_lines);
    if (row.data_lines > 0) {
      EXPECT_EQ(c[fixed], row.message ? "Wimp Message Data" : "Toolbox Event Data");
    }
  }
}

TEST(ScrivletAnnotateToolbox, GadgetsNameTheirTypeAndListTheirSize) {
  Image f(0x8000, Zeros(16));
  // The size is in the upper half of the word and the type in the lower. 44 bytes give the 11
  // lines below, and a gadget of unknown type still gets its length from the size.
  f.Set(0x8004, 44u << 16 | 832);
  EXPECT_EQ(EmbleToolboxGadget(0x8000), 44);
  const std::vector<std::string> c = f.Comments();
  ASSERT_EQ(c.size(), 11u);
  EXPECT_EQ(c[1], "Toolbox Gadget: Type 832 Number Range, Size 44");
  EXPECT_EQ(c[7].substr(0, 29), "Toolbox Gadget: help message ");
  EXPECT_EQ(c[9], "Toolbox Gadget: type specific data");
  EXPECT_EQ(c[10], "Toolbox Gadget: type specific data");
  f.Set(0x8004, 36u << 16 | 100);
  EXPECT_EQ(EmbleToolboxGadget(0x8000), 36);
  EXPECT_EQ(f.Comments()[1], "Toolbox Gadget: Type 100 Unknown, Size 36");
  EXPECT_EQ(EmbleToolboxIDBlock(0x8000), 24);
  EXPECT_EQ(f.Comments().size(), 6u);
  EXPECT_EQ(EmbleToolboxShortCut(0x8000), 16);
  EXPECT_EQ(f.Comments()[3].substr(0, 27), "Toolbox shortcut: key show ");
}

TEST(ScrivletAnnotateGraphics, SpriteAreasListExtensionWordsAndEachSprite) {
  // Area of 24 + two sprites of 44 + 128 palette + 8 image bytes, no mask.
  const uint32_t sprite = 44 + 128 + 8;
  Image f(0x8000, Zeros((24 + 2 * sprite) / 4));
  f.Set(0x8000, 24 + 2 * sprite);
  f.Set(0x8004, 2);
  // The first sprite starts at 24 while the control block proper has four words, so the two words
  // from 16 up to 24 are listed as extension words.
  f.Set(0x8008, 24);
  f.Set(0x800C, 24 + 2 * sprite);
  for (uint32_t s = 0x8018; s < 0x8018 + 2 * sprite; s += sprite) {
    f.Set(s, sprite);
    f.Text(s + 4, "sprite");
    // The image and mask offsets are equal, which means there is no mask. The palette is what lies
    // between the 44-byte header and the image at 172: 128 bytes, or 32 words.
    f.Set(s + 32, 44 + 128);
    f.Set(s + 36, 44 + 128);
  }
  EXPECT_EQ(EmbleSpriteArea(0x8000), static_cast<int>(24 + 2 * sprite));
  const std::vector<std::string> c = f.Comments();
  EXPECT_EQ(c[4], "Sprite Area: Control block extension word");
  EXPECT_EQ(c[5], "Sprite Area: Control block extension word");
  EXPECT_EQ(c[6], "Sprite: Offset to next");
  // Each sprite: 11 header lines (the name fixed string is one line and two padding
  // words), 32 palette words and 2 image words.
  size_t palette = 0, image = 0, headers = 0;
  for (const std::string& line : c) {
    palette += line == "Sprite: Palette Data";
    image += line == "Sprite: Image Data";
    headers += line == "Sprite: Offset to next";
  }
  EXPECT_EQ(headers, 2u);
  EXPECT_EQ(palette, 64u);
  EXPECT_EQ(image, 4u);
}

TEST(ScrivletAnnotateGraphics, DamagedSpriteAreasStayBounded) {
  Image f(0x8000, Zeros(16));
  f.Set(0x8000, 0xFFFFFFF0u);  // the size runs far past the image
  f.Set(0x8004, 0xFFFFFFFFu);  // as many sprites
  f.Set(0x8008, 16);
  f.Set(0x800C, 16);
  // The one sprite has no length: listed again in place, but never more often than
  // sprite headers would fit in the image.
  EXPECT_EQ(EmbleSpriteArea(0x8000), 0x7FFFFFFF);
  EXPECT_LE(f.Comments().size(), 4u + 2 * 11u);
}

TEST(ScrivletAnnotateGraphics, ModeDescriptorsAndColourBlocks) {
  {
    Image f(0x8000, Zeros(12));
    // The variable list starts at byte 20. With -1 there at once, the descriptor is 20 + 4 = 24
    // bytes; the three pairs of 8 bytes set further down make it 20 + 24 + 4 = 48.
    f.Set(0x8014, 0xFFFFFFFF);
    EXPECT_EQ(EmbleModeDescriptor(0x8000), 24);
    EXPECT_EQ(f.Comments().back(), "Mode Descriptor: Variable list end");
    f.Set(0x8014, 1);
    f.Set(0x801C, 2);
    f.Set(0x8024, 3);
    f.Set(0x802C, 0xFFFFFFFF);
    EXPECT_EQ(EmbleModeDescriptor(0x8000), 48);
    EXPECT_EQ(f.Comments().size(), 12u);
  }
  {
    Image f(0x8000, Zeros(12));
    // The extension size does not count the two leading words, so 16 gives 8 + 16 = 24 bytes, and
    // 0 gives 8.
    f.Set(0x8004, 16);
    EXPECT_EQ(EmbleColourModelBlock(0x8000), 24);
    ExpectLabels(f.Comments(),
                 {"Colour Model Block: 0,Red,Green,Blue", "Colour Model Block: Extension size",
                  "Colour Model Block: Colour Model RGB", "Colour Model Block: Red",
                  "Colour Model Block: Green", "Colour Model Block: Blue"});
    f.Set(0x8008, 1);
    f.Set(0x8004, 24);
    EXPECT_EQ(EmbleColourModelBlock(0x8000), 32);
    EXPECT_EQ(f.Comments()[7], "Colour Model Block: Data");
    f.Set(0x8004, 0);
    EXPECT_EQ(EmbleColourModelBlock(0x8000), 8);
    EXPECT_EQ(f.Comments().size(), 2u);
    EXPECT_EQ(EmbleColourPickerBlock(0x8000), 32);
    EXPECT_EQ(f.Comments()[3], "ColourPicker Block: reserved (&80000000)");
  }
}

TEST(ScrivletAnnotateTables, JumpTablesNumberTheirEntries) {
  Image f(0x8000, Zeros(16));
  f.Mark(0x8000, 0x8000 + 4 * 14, constr_JumpTable);
  // Numbering starts at the word with the first mark, so index 2 is entry 0. Numbers above 9 are
  // written in hex: index 12 is entry 10, shown as &A.
  f.Use(0x8008).first = 1;
  EXPECT_EQ(EmbleJumpTable(0x8000), 56);
  const std::vector<std::string> c = f.Comments();
  ASSERT_EQ(c.size(), 14u);
  EXPECT_EQ(c[0], "Jump Table (non contiguous)");
  EXPECT_EQ(c[2], "Jump Table Offset 0,");
  EXPECT_EQ(c[11], "Jump Table Offset 9,");
  EXPECT_EQ(c[12], "Jump Table Offset &A,");
  EXPECT_EQ(c[13], "Jump Table Offset &B,");
  // A later first mark starts the count again, here at index 4.
  f.Use(0x8010).first = 1;
  EmbleJumpTable(0x8000);
  EXPECT_EQ(f.Comments()[4], "Jump Table Offset 0,");
}

TEST(ScrivletAnnotateTables, SharedCLibraryBlocks) {
  Image f(0x8000, Zeros(12));
  f.Set(0x8000, 2);
  EXPECT_EQ(EmbleSclStub(0x8000), 20);
  EXPECT_EQ(f.Comments()[0], "SCL Stub chunk ID (CLib)");
  f.Set(0x8000, 1);
  EmbleSclStub(0x8000);
  EXPECT_EQ(f.Comments()[0], "SCL Stub chunk ID (kernel)");
  f.Set(0x8000, 0xFFFFFFFF);
  EXPECT_EQ(EmbleSclStub(0x8000), 4);
  EXPECT_EQ(f.Comments(), std::vector<std::string>{"SCL Stubs chunk end"});
  f.Set(0x8000, 20);
  EXPECT_EQ(EmbleSclLang(0x8000), 20);
  // Trailing blanks of the labels end the line and are trimmed with it.
  ExpectLabels(f.Comments(), {"SCL Language Desciptor Block size", "SCL Code start",
                              "SCL Code end", "SCL Name", "SCL InitProc"});
}

TEST(ScrivletAnnotateTables, ResourceFSFiles) {
  Image f(0x8000, Zeros(12));
  // The first word is the offset to the next file, and a 0 there ends the data after that one
  // word.
  EXPECT_EQ(EmbleResourceFS(0x8000), 4);
  EXPECT_EQ(f.Comments(), std::vector<std::string>{"End ResourceFS File data"});
  f.Set(0x8000, 40);
  f.Text(0x8014, "Name");
  f.Set(0x801C, 8);
  EXPECT_EQ(EmbleResourceFS(0x8000), 40);
  ExpectLabels(f.Comments(),
               {"ResourceFS File: Offset to next", "ResourceFS File: Load address",
                "ResourceFS File: Exec address", "ResourceFS File: Size of file",
                "ResourceFS File: Attributes", "ResourceFS File: FileName",
                "ResourceFS File: Length", "", "", ""});
}

TEST(ScrivletAnnotateTables, MessageTransMenusOfTwoMenus) {
  Image f(0x8000, Zeros(16));
  // Each menu: title "T1", its terminator and six parameter bytes, then one item "I1" (the
  // last) from byte 9 with its three words from the next word boundary.
  for (uint32_t m = 0x8000; m < 0x8030; m += 24) {
    // Stored low byte first, these three words hold T, 1 and a zero, six bytes of value 1, then I,
    // 1 and a zero. The item text ends at byte 12, already a word boundary, so three more words
    // make the menu 24 bytes long.
    f.Set(m, 0x01003154);
    f.Set(m + 4, 0x01010101);
    f.Set(m + 8, 0x00314901);
    f.Set(m + 12, 0x80);
    f.Use(m).datatype = data_String;
    // Bit 0 stands for the lowest byte: 0x7 marks bytes 0 to 2 as the title and 0xE marks bytes 1
    // to 3 as the item, which leaves the parameters between them unmarked.
    f.Use(m).bytes = 0x7;
    f.Use(m + 8).datatype = data_String;
    f.Use(m + 8).bytes = 0xE;
  }
  // The marked range takes in the end word at 0x8030, so the length is 2 * 24 + 4 = 52, or 0x34.
  f.Mark(0x8000, 0x8034, constr_MessageTransMenu);
  EXPECT_EQ(EmbleMessageTransMenu(0x8000), 0x34);
  ExpectLabels(f.Comments(),
               {"MessageTransMenu: Menu Name", "MessageTransMenu: Parameters",
                "MessageTransMenu: Item Token", "MessageTransMenu: Menu Flags",
                "MessageTransMenu: Submenu", "MessageTransMenu: Icon Flags",
                "MessageTransMenu: Menu Name", "MessageTransMenu: Parameters",
                "MessageTransMenu: Item Token", "MessageTransMenu: Menu Flags",
                "MessageTransMenu: Submenu", "MessageTransMenu: Icon Flags",
                "MessageTransMenu: End"});
  // Without the end word marked, the definition ends after the last item.
  f.Use(0x8030).construct = 0;
  EXPECT_EQ(EmbleMessageTransMenu(0x8000), 0x30);
}

TEST(ScrivletAnnotateTables, ExtensionRunsReserveSpaceInTheAssemblerForm) {
  Image f(0x8000, Zeros(64));
  f.Mark(0x8000, 0x8100, constr_StaticData);
  info.asm_form = 1;
  EXPECT_EQ(EmbleExtention(0x8000), 256);
  const std::string out = f.Take();
  EXPECT_NE(out.find("%       &00000100"), std::string::npos) << out;
  EXPECT_NE(out.find("; Word -/-"), std::string::npos) << out;
  // A word with a different use mark splits the run, which now stops at 0x8080 after 128 bytes. In
  // the disassembly form there is no such run, and a call takes one word.
  f.Use(0x8080).loaded = 1;
  EXPECT_EQ(EmbleExtention(0x8000), 128);
  f.Take();
  info.asm_form = 0;
  EXPECT_EQ(EmbleExtention(0x8000), 4);
}

// Debug tables.

struct LocalTime {
  LocalTime() {
    // The value is copied into saved because setenv may invalidate the pointer that getenv
    // returned. had tells a variable that was not set from one that was set to an empty value, so
    // the destructor can restore either case. tzset makes the C library take up the change.
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved = old, had = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~LocalTime() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved;
  bool had = false;
};

TEST(ScrivletAnnotateDebug, TypeWordsAndPointers) {
  Image f(0x8000, Zeros(32));
  // Offsets in the debug items are counted from this address: 0x20 means the item at 0x8020.
  info.debug_item = 0x8000;
  // A type item at +0x20 named "word", a procedure item at +0x40.
  f.Set(0x8020, 5 | 16u << 16);
  f.Text(0x8028, std::string("\x04word", 5));
  f.Set(0x8040, 2 | 36u << 16);
  // The low byte is the number of pointer levels and the rest is the type code: 0x0A02 is type
  // 0x0A, char, with two stars.
  f.Set(0x8060, 0x0A02);
  EmbleDebugDataType(0x8060, "  Type = ");
  EXPECT_EQ(f.Comments()[0], "  Type = char**");
  // A negative type code is the offset of an item with its sign changed: -0x20 leads to the type
  // item at 0x8020, and the low byte of 1 adds one star.
  f.Set(0x8060, static_cast<uint32_t>(-(0x20 << 8)) | 1);
  EmbleDebugDataType(0x8060, "  Type = ");
  EXPECT_EQ(f.Comments()[0], "  Type = word*");
  f.Set(0x8060, static_cast<uint32_t>(-(0x40 << 8)));
  EmbleDebugDataType(0x8060, "  Type = ");
  EXPECT_EQ(f.Comments()[0], "  Type = compound -> Procedure Definition:");
  f.Set(0x8060, 0x1000);
  EmbleDebugPtr(0x8060, "  ");
  EXPECT_EQ(f.Comments()[0], "  -> &00009000 **outside**");
  f.Set(0x8060, 0x20);
  EmbleDebugPtr(0x8060, "  ");
  EXPECT_EQ(f.Comments()[0], "  -> Type: word");
  f.Set(0x8060, 0);
  EmbleDebugFileOffset(0x8060);
  EXPECT_EQ(f.Comments()[0], "  File = ?");
}

TEST(ScrivletAnnotateDebug, ItemsByKind) {
  Image f(0x8000, Zeros(32));
  info.debug_item = 0x8000;
  // A register variable in F2, and a section without a language.
  f.Set(0x8000, 4 | 24u << 16);
  f.Set(0x800C, 4);
  // Floating-point registers are numbered from 16: 18 - 16 = 2, hence F2.
  f.Set(0x8010, 18);
  f.Text(0x8014, std::string("v\0", 2));
  EXPECT_EQ(EmbleDebugData(0x8000), 24);
  const std::vector<std::string> c = f.Comments();
  EXPECT_EQ(c[0], "Debug Data: Variable");
  EXPECT_EQ(c[3], "  Storage class = register");
  EXPECT_EQ(c[4], "  Regsister number = F2");
  f.Set(0x8000, 1 | 36u << 16);
  f.Set(0x8004, 0);
  EXPECT_EQ(EmbleDebugData(0x8000), 36);
  EXPECT_EQ(f.Comments().back(), "  Number of symbols");
  // A huge count inside a short item lists no further than the item's end.
  f.Set(0x8000, 6 | 16u << 16);
  f.Set(0x8004, 0xFFFFFFFF);
  EXPECT_EQ(EmbleDebugData(0x8000), 16);
  EXPECT_LE(f.Comments().size(), 6u);
  f.Set(0x8000, 0);
  EXPECT_EQ(EmbleDebugData(0x8000), 0);
  f.Take();
  f.Set(0x8000, 1u << 24 | 1u << 25 | 4);
  EXPECT_EQ(EmbleDebugSymt(0x8000), 8);
  EXPECT_EQ(f.Comments()[0].substr(0, 26), "Debug Symbol: Global Code ");
}

TEST(ScrivletAnnotateDebug, FileInformationAndLineNumbers) {
  LocalTime utc;
  Image f(0x8000, Zeros(16));
  // Item header, one file entry: size, date 0, name "a", one fragment of size 24 whose line
  // information is one word (3, 4) (0, 0); then the end.
  f.Set(0x8000, 10 | 48u << 16);
  f.Set(0x8004, 32);
  f.Text(0x800C, std::string("\x01" "a\0\0", 4));
  f.Set(0x8010, 1);
  f.Set(0x8014, 24);
  // The low byte 03 is the code increment and the next byte 04 the line increment; the 00 00 pair
  // after them is shown as a continuation. This is the eleventh word of the item, so its line is
  // c[10].
  f.Set(0x8028, 0x0403);
  EXPECT_EQ(EmbleDebugData(0x8000), 0x30);
  const std::vector<std::string> c = f.Comments();
  EXPECT_EQ(c[2], "  Date stamp = not available");
  EXPECT_EQ(c[10], "  code inc +&03 line inc   +4  | (continuation)");
  EXPECT_EQ(c.back(), "  File Information end");
  // 946684800 is the Unix time of midnight UTC on 1 January 2000. The text depends on the local
  // time zone, which is why LocalTime sets it to UTC for this test.
  f.Set(0x8008, 946684800);
  EmbleDebugData(0x8000);
  EXPECT_EQ(f.Comments()[2], "  Date stamp = Sat Jan  1 00:00:00 2000");
}

// File headers.

TEST(ScrivletAnnotateHeaders, AifAndUtilityHeaders) {
  Image f(0x8000, Zeros(16));
  for (uint32_t a = 0x8000; a < 0x8014; a += 4) f.Use(a).is_data = 0, f.Use(a).is_code = 1;
  f.Set(0x8000, 0xE1A00000);
  f.Set(0x8030, 32);
  EXPECT_EQ(EmbleAifHeader(0x8000), 64);
  const std::vector<std::string> c = f.Comments();
  ASSERT_EQ(c.size(), 16u);
  EXPECT_EQ(c[0], "Decompression code call");
  EXPECT_EQ(c[12], "Addressing mode and flags (32 bit)");
  EXPECT_EQ(c[15], "Reserved header word &3C (should be 0)");
  EXPECT_EQ(EmbleUtilityHeader(0x8000), 24);
  EXPECT_EQ(f.Comments().size(), 6u);
}

TEST(ScrivletAnnotateHeaders, ModuleHeadersEndWhereTheirFieldsStop) {
  struct Row {
    uint32_t swi_chunk, handler, decode, messages, flags;
    int bytes;
  };
  // The optional fields are checked in order, and the header ends before the first that fails; the
  // SWI chunk and its handler stand or fall together. The image has 128 bytes, so 0x1000 lies
  // outside it. 0x40001 is not a multiple of 64, and 1 and 0x45 are not word-aligned. Zero fields
  // are accepted, so the last row gets the full 52 bytes.
  const Row rows[] = {{0, 0x1000, 0, 0, 0, 28},       // no SWI handler in the image
                      {0x40001, 0x40, 0, 0, 0, 28},   // not a SWI chunk base
                      {0x40000, 0x40, 1, 0, 0, 40},   // not a decoding code offset
                      {0x40000, 0x40, 0, 0x45, 0, 44},
                      {0x40000, 0x40, 0, 0x44, 0x1000, 48},
                      {0x40000, 0x40, 0, 0x44, 0x48, 52},
                      {0, 0, 0, 0, 0, 52}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.bytes << " " << row.handler);
    Image f(0, Zeros(32));
    f.Set(28, row.swi_chunk);
    f.Set(32, row.handler);
    f.Set(40, row.decode);
    f.Set(44, row.messages);
    f.Set(48, row.flags);
    f.Set(16, 0x50);
    f.Text(0x50, std::string("Demo\0", 5));
    EXPECT_EQ(EmbleModuleHeader(0), row.bytes);
    const std::vector<std::string> c = f.Comments();
    EXPECT_EQ(c.size(), static_cast<size_t>(row.bytes / 4));
    EXPECT_EQ(c[4], "Title string offset -> \"Demo\"");
  }
}

// The analysis may mark more header words than the listing rules show: the walker lists
// the header once and the words after it as data.
TEST(ScrivletAnnotateHeaders, TheModuleHeaderIsListedOnce) {
  Image f(0, Zeros(16));
  // All 52 bytes are marked, but the handler outside the image ends the listed header at 28. The
  // words from 28 up to 52 still carry the construct and must not start a second header.
  f.Mark(0, 52, constr_ModuleHeader);
  f.Set(28, 0);
  f.Set(32, 0x1000);
  Emble();
  size_t starts = 0;
  for (const std::string& line : f.Comments()) starts += line == "Start offset";
  EXPECT_EQ(starts, 1u);
}

TEST(ScrivletAnnotateHeaders, ChunkFilesAndObjectChunks) {
  Image f(0x8000, Zeros(32));
  f.Set(0x8004, 5);
  f.Set(0x8008, 3);
  f.Text(0x800C, "OBJ_HEAD");
  f.Set(0x8014, 0x60);
  f.Text(0x801C, "OBJ_AREA");
  f.Text(0x802C, "OBJ_SYMT");
  // All five slots count towards the length although three are in use. info.obj_head becomes the
  // base plus the offset 0x60 that is stored next to OBJ_HEAD.
  EXPECT_EQ(EmbleChunkFileHeader(0x8000), 12 + 16 * 5);
  EXPECT_EQ(info.obj_head, 0x8060u);
  size_t low = 0;
  for (const std::string& line : f.Comments()) low += line == "Chunk ID Low";
  EXPECT_EQ(low, 2u);
  // An absolute symbol lists its value word once.
  f.Set(0x8004, 4 | 1);
  EXPECT_EQ(EmbleObjSymt(0x8000), 16);
  const std::vector<std::string> c = f.Comments();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1], "         Attributes: defined, absolute");
  EXPECT_EQ(c[2], "         Value");
  EXPECT_EQ(c[3], "         Area Name");
}

TEST(ScrivletAnnotateHeaders, LibraryTimeStamps) {
  LocalTime utc;
  Image f(0x8000, Zeros(4));
  // 2000-01-01 00:00:00 UTC is 3155673600 seconds after 1900: in centiseconds 0x4B_3A5E_5800.
  const uint64_t cs = 3155673600ull * 100;
  // The time is split over two words. This one holds the centisecond count from bit 16 up; the
  // next holds the low 16 bits in its upper half and 12 microseconds in its lower half, which are
  // printed as .000012.
  f.Set(0x8000, static_cast<uint32_t>(cs >> 16 & 0xFFFFFF));
  f.Set(0x8004, 12 | static_cast<uint32_t>(cs & 0xFFFF) << 16);
  EXPECT_EQ(EmbleLibTime(0x8000, constr_LibTime), 8);
  const std::vector<std::string> c = f.Comments();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], "LIB_TIME Date 01-Jan-2000 00:00:00.000012");
}

TEST(ScrivletAnnotateHeaders, ElfAndArStructures) {
  Image f(0x8000, Zeros(32));
  f.Set(0x8004, 0x00010100);  // class 0, data 1, version 1
  // The file type is in the lower half and the machine number in the upper. The lister has no name
  // for 183 and shows a question mark.
  f.Set(0x8010, 183u << 16 | 1);
  EXPECT_EQ(EmbleElfHeader(0x8000), 52);
  std::vector<std::string> c = f.Comments();
  EXPECT_EQ(c[1], "  Class Invalid, Data LE, Version 1");
  EXPECT_EQ(c[4], "  Type REL, Machine ?");
  struct Row {
    uint32_t section;
    const char* text;
  };
  for (const Row& row : {Row{0, "UND"}, Row{0xFFF1, "ABS"}, Row{0xFFF2, "COMMON"},
                         Row{0xFF05, "?"}, Row{3, "3"}}) {
    SCOPED_TRACE(row.text);
    // 0x12 is binding 1 (GLOBAL) in its upper four bits and type 2 (FUNC) in its lower four. The
    // section index sits in the upper half of the word: three special values have names, 0xFF05
    // has none, and 3 is printed as a number.
    f.Set(0x800C, row.section << 16 | 0x12);
    EXPECT_EQ(EmbleElfSymbolTable(0x8000, constr_StaticSymbolTable), 16);
    EXPECT_EQ(f.Comments()[3], std::string("  GLOBAL bound FUNC, Section ") + row.text);
  }
  EXPECT_EQ(EmbleElfRelocationTable(0x8000, constr_RelocationATable), 12);
  c = f.Comments();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2], "  AddEnd");
  EXPECT_EQ(EmbleElfRelocationTable(0x8000, constr_RelocationTable), 8);
  f.Take();
  struct Tag {
    uint32_t tag;
    const char* name;
    const char* value;
  };
  for (const Tag& t :
       {Tag{0, "NULL", "  Value"}, Tag{10, "STRSZ", "  Size"}, Tag{30, "FLAGS", "  Value"},
        Tag{0x70000000, "LOPROC", "  Value"}, Tag{0x70000007, "?", "  Value"},
        Tag{0x70000010, "MIPS_LIBLISTNO", "  Value"}, Tag{0x70000016, "MIPS_RLD_MAP", "  Value"},
        Tag{0x7FFFFFFF, "HIPROC", "  Value"}, Tag{12, "INIT", "  Address"}}) {
    SCOPED_TRACE(t.tag);
    f.Set(0x8000, t.tag);
    EXPECT_EQ(EmbleElfDynamic(0x8000), 8);
    c = f.Comments();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], std::string("Dynamic Type ") + t.name);
    EXPECT_EQ(c[1].substr(0, std::strlen(t.value)), t.value);
  }
  // An ar member header at the image start with its magic.
  f.Text(0x8000, "!<arch>\na.o/            0           0     0     100644  1234      `\n");
  // The 8 bytes of archive magic and the 60-byte member header make 68.
  EXPECT_EQ(EmbleArHeader(0x8000), 68);
  c = f.Comments();
  bool mode = false;
  for (const std::string& line : c) mode |= line == "   File Mode: 100644";
  EXPECT_TRUE(mode) << ::testing::PrintToString(c);
  // In memory this word is 00 00 00 02, which read from the most significant byte is 2. In the
  // same way 0x10000000 below gives the offset &00000010.
  f.Set(0x8000, 0x02000000);  // two symbols, most significant byte first
  f.Set(0x8004, 0x10000000);
  // The names after the table carry its construct but not its first mark: plain data.
  EXPECT_EQ(EmbleArSymtab(0x8000), 4);
  f.Take();
  f.Use(0x8000).first = 1;
  EXPECT_EQ(EmbleArSymtab(0x8000), 12);
  c = f.Comments();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "AR Symbol table, 2 symbols");
  EXPECT_EQ(c[1], "Offset &00000010");
}

}  // namespace
