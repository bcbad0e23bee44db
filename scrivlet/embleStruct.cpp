// The listing walker and the structure annotators.
#include "scrivlet/embleStruct.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "scrivlet/assemble.h"
#include "scrivlet/data.h"
#include "scrivlet/emble.h"
#include "scrivlet/embleFile.h"
#include "scrivlet/instructions.h"

namespace {

// The range is half open: an address equal to info.limit is already outside. Only the one address
// is tested, so a caller that goes on to the words behind it has to test each of them again, as
// the loops below do.
bool InImage(uint32_t address) { return address >= info.base && address < info.limit; }

// Lists one word of flags as bytes and then four address words, five words in all. The loop drops
// the address words that lie past the end of the image, but the return stays 20; Emble then finds
// its position at or above info.limit and ends the walk.
int FileCoreDescriptor(uint32_t address) {
  static const char* const comments[4] = {
      "FileCore Descriptor: Filing System title", "FileCore Descriptor: Boot text",
      "FileCore Descriptor: DiscOp Entry", "FileCore Descriptor: MiscOp Entry"};
  EmbleBytes(address, "FileCore Descriptor: Flags and FS number");
  for (uint32_t i = 0; i < 4 && InImage(address + 4 * (i + 1)); ++i)
    EmbleAddr(address + 4 * (i + 1), 1, comments[i]);
  return 20;
}

int ScaleFactors(uint32_t address) {
  static const char* const comments[4] = {"Scale Factor: X multiplier",
                                          "Scale Factor: Y multiplier",
                                          "Scale Factor: X divisor", "Scale Factor: Y divisor"};
  for (uint32_t i = 0; i < 4 && InImage(address + 4 * i); ++i) {
    char empty[64] = "";
    EmbleLine(address + 4 * i, empty, comments[i]);
  }
  return 16;
}

// The table carries no length. Its extent is the run of words whose construct is
// constr_BranchTable, so two tables that touch are listed and numbered as one. UseOf is
// dereferenced only after InImage has accepted the address, and that order has to stay.
int BranchTable(uint32_t address) {
  uint32_t a = address;
  for (uint32_t n = 0; InImage(a) && UseOf(a)->construct == constr_BranchTable; ++n, a += 4) {
    std::string prefix = "Branch Table Offset ";
    // Indexes below 10 look the same in decimal and hexadecimal and go without a mark: entry 9
    // gives "9", entry 10 gives the rendered ampersand and "A", entry 16 the ampersand and "10".
    if (n < 10)
      prefix += std::to_string(n);
    else
      prefix += std::string(chars['&']) + HexText("%X", n);
    prefix += ", ";
    EmbleCode(a, UseOf(a), prefix.c_str());
  }
  return static_cast<int>(a - address);
}

int SharedCLibEntry(uint32_t address) {
  const MemUse* m = UseOf(address);
  std::string comment = constructs[constr_SharedCLib];
  // The codeinfo value indexes a table of texts, so a value of code__MAX or above adds nothing and
  // the comment stays the plain construct name.
  if (m != nullptr && m->codeinfo < code__MAX) comment += codeinfo[m->codeinfo];
  EmbleText(address, Mnemonic(ListWord(address), address), comment.c_str());
  return 4;
}

// One position of the walk; returns the bytes listed.
int EmbleAt(uint32_t pos) {
  // The use record is dereferenced without a null test: Emble has already stopped the walk if
  // UseOf gives null for this position. Any other caller would have to make the same check first.
  const MemUse* m = UseOf(pos);
  switch (m->construct) {
    case constr_StaticData: return EmbleExtention(pos);
    // The end marker takes a line only in assembler form. It still counts as 4 bytes in both
    // forms, so the walk steps over it.
    case constr_EndOfFile:
      if (info.asm_form) AssLine(pos, " ", "");
      return 4;
    case constr_ResourceFSFile: return EmbleResourceFS(pos);
    // The five window blocks share their leading fields, so one routine lists them and the
    // construct tells it where to stop. The same holds for the later cases that pass m->construct
    // on.
    case constr_WimpBBox:
    case constr_WimpRedrawBlock:
    case constr_WimpOpenWindowBlock:
    case constr_WimpWindowStateBlock:
    case constr_WimpWindowBlock: return EmbleWimpWindow(pos, m->construct);
    case constr_WimpIconBlock: return EmbleWimpIcon(pos);
    case constr_WimpMenuBlock: return EmbleWimpMenu(pos);
    case constr_WimpMessageBlock: return EmbleWimpMessage(pos);
    case constr_ToolboxEventBlock: return EmbleToolboxEvent(pos);
    case constr_ToolboxIdBlock: return EmbleToolboxIDBlock(pos);
    case constr_ToolboxGadget: return EmbleToolboxGadget(pos);
    case constr_ToolboxShortCut: return EmbleToolboxShortCut(pos);
    case constr_FileCoreDescriptor: return FileCoreDescriptor(pos);
    case constr_SpriteArea: return EmbleSpriteArea(pos);
    case constr_ScaleFactors: return ScaleFactors(pos);
    case constr_ModeDescriptor: return EmbleModeDescriptor(pos);
    case constr_MessageTransMenu: return EmbleMessageTransMenu(pos);
    case constr_ColourPickerBlock: return EmbleColourPickerBlock(pos);
    case constr_ColourModelBlock: return EmbleColourModelBlock(pos);
    case constr_AIFHeader: return EmbleAifHeader(pos);
    case constr_ModuleHeader: return EmbleModuleHeader(pos);
    case constr_UtilityHeader: return EmbleUtilityHeader(pos);
    case constr_ChunkFileHeader: return EmbleChunkFileHeader(pos);
    case constr_ObjHead: return EmbleObjHeadChunk(pos);
    case constr_ObjAreaReloc: return EmbleObjAreaReloc(pos);
    case constr_ObjSymt: return EmbleObjSymt(pos);
    case constr_LibDiry:
    case constr_OflSymt: return EmbleLibDiryChunk(pos, m->construct);
    case constr_LibTime:
    case constr_OflTime: return EmbleLibTime(pos, m->construct);
    case constr_CommandTable: return EmbleModuleCommandTable(pos);
    case constr_ServiceTable: return EmbleModuleServiceTable(pos);
    case constr_SWITable: return EmbleModuleSwiTable(pos);
    case constr_BranchTable: return BranchTable(pos);
    case constr_JumpTable: return EmbleJumpTable(pos);
    case constr_DebugData: return EmbleDebugData(pos);
    case constr_DebugSymbolTable: return EmbleDebugSymt(pos);
    case constr_SCLStubChunk: return EmbleSclStub(pos);
    case constr_SCLLanguageBlock: return EmbleSclLang(pos);
    case constr_SharedCLib: return SharedCLibEntry(pos);
    case constr_ELFHeader: return EmbleElfHeader(pos);
    case constr_ProgramHeader: return EmbleElfProgramHeader(pos);
    case constr_SectionHeader: return EmbleElfSectionHeader(pos);
    case constr_StaticSymbolTable:
    case constr_DynamicSymbolTable: return EmbleElfSymbolTable(pos, m->construct);
    case constr_RelocationTable:
    case constr_RelocationATable: return EmbleElfRelocationTable(pos, m->construct);
    case constr_DynamicSection: return EmbleElfDynamic(pos);
    case constr_ARHeader: return EmbleArHeader(pos);
    case constr_ARSymbolTable: return EmbleArSymtab(pos);
    default:
      break;
  }
  // Reached for words whose construct has no case above. The is_data flag alone then decides
  // between a data line and an instruction line.
  return m->is_data ? EmbleData(pos, m) : EmbleCode(pos, m, nullptr);
}

}  // namespace

// Walks the image from info.base to info.limit. Each round lists whatever starts at pos and moves
// on by the bytes the annotator reports, so an annotator's return value decides where the next
// structure is looked for. A return that is too small lists words twice, one that is too large
// hides them.
void Emble() {
  uint32_t pos = info.base;
  while (pos >= info.base && pos < info.limit) {
    const MemUse* m = UseOf(pos);
    if (m == nullptr) break;
    int listed;
    // In assembler form a string may end inside a word, which leaves pos unaligned. At 0x8005, for
    // instance, 3 bytes are listed as plain bytes and the walk is back on a word boundary at
    // 0x8008. A string that starts at such a position is let through to EmbleAt instead.
    if ((pos & 3) != 0 && !(m->is_data && IsStringType(m->datatype))) {
      // Only strings start inside a word; list the rest of the word as bytes.
      listed = AssBytes(pos, 4 - (pos & 3), nullptr);
    } else {
      listed = EmbleAt(pos);
    }
    // An annotator may return 0 (or nonsense) for a damaged structure: always move on,
    // never backwards and never past the end of the address space.
    uint32_t step = listed > 0 ? static_cast<uint32_t>(listed) : 4 - (pos & 3);
    // Outside assembler form each step is rounded up so that the next position is a word boundary:
    // 13 bytes listed at 0x8000 give a step of 16, and the walk goes on at 0x8010. Assembler form
    // keeps the exact count, because there the bytes after a string get lines of their own.
    if (!info.asm_form) step = ((pos + step + 3) & ~3u) - pos;
    uint32_t next = pos + step;
    // The addition is done in 32 bits and can wrap at the top of the address space. A wrapped sum
    // is not above pos, so this test ends the walk instead of starting again at low addresses.
    if (next <= pos) break;
    pos = next;
  }
}

// ---------------------------------------------------------------------------------------
// Structure annotators. Every field is read through the checked readers (0 outside the
// image); every run over words of the file also stops at the image's end, whatever count
// or length the structure gives, so a damaged structure cannot make the listing run away.

namespace {

// A word line: the word as data with the label as its comment.
void Word(uint32_t address, const std::string& label) {
  char empty[64] = "";
  EmbleLine(address, empty, label.c_str());
}

// A word line whose label is followed by the pointer comment of the word's value.
void WordPointer(uint32_t address, const std::string& label) {
  std::string comment = label;
  PtrComment(comment, address, ListWord(address), 0);
  Word(address, comment);
}

// A byte count as the walker takes it.
int Bytes(uint64_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

// The first multiple of 4 not below n.
uint64_t RoundUp4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Lists the words from `from` while below `end` and inside the image.
void Words(uint32_t from, uint64_t end, const std::string& label) {
  // The counter has 64 bits because `end` is often an address plus a length from the file and may
  // pass 0xFFFFFFFF. With a 32-bit counter, a += 4 could wrap to 0 and the loop would not end.
  for (uint64_t a = from; a < end && a < info.limit; a += 4)
    Word(static_cast<uint32_t>(a), label);
}

std::string Amp() { return chars['&']; }

// "... Offset n, " with n in decimal below 10, else "&" and hexadecimal.
std::string IndexLabel(const char* head, uint32_t n) {
  return std::string(head) + (n < 10 ? std::to_string(n) : Amp() + HexText("%X", n)) + ", ";
}

}  // namespace

// Wimp and Toolbox blocks.

int EmbleWimpWindow(uint32_t address, uint32_t construct) {
  // The sizes follow the layout: the box is 16 bytes, two scroll words and the window behind make
  // 28, the window flags 32, and the whole definition 88. Each smaller block is a prefix of the
  // next, so the code lists fields in order and returns once the construct's own part is done.
  // Only the redraw block leaves this line, with its graphics window from offset 24.
  static const char* const kVisible[4] = {"Window: Visible area X0", "Window: Visible area Y0",
                                          "Window: Visible area X1", "Window: Visible area Y1"};
  int size;
  switch (construct) {
    case constr_WimpBBox: size = 16; break;
    case constr_WimpRedrawBlock: size = 40; break;
    case constr_WimpOpenWindowBlock: size = 28; break;
    case constr_WimpWindowStateBlock: size = 32; break;
    case constr_WimpWindowBlock: size = 88; break;
    // Any other construct lists nothing. The 0 returned makes Emble step over a single word.
    default: return 0;
  }
  for (uint32_t i = 0; i < 4; ++i) Word(address + 4 * i, kVisible[i]);
  if (construct == constr_WimpBBox) return size;
  Word(address + 16, "Window: X Scroll offset");
  Word(address + 20, "Window: Y scroll offset");
  if (construct == constr_WimpRedrawBlock) {
    Word(address + 24, "Window: Graphics window X0");
    Word(address + 28, "Window: Graphics window Y0");
    Word(address + 32, "Window: Graphics window X1");
    Word(address + 36, "Window: Graphics window Y1");
    return size;
  }
  Word(address + 24, "Window: Handle to open window behind");
  if (construct == constr_WimpOpenWindowBlock) return size;
  Word(address + 28, "Window: Window flags");
  if (construct == constr_WimpWindowStateBlock) return size;
  EmbleBytes(address + 32, "Window: Title fg/bg, work area fg/bg colours");
  static const char* const kRest[] = {
      "Window: Scroll bar outer/inner, title focus colour", "Window: Work area X0",
      "Window: Work area Y0", "Window: Work area X1", "Window: Work area Y1",
      "Window: Titlebar icon flags", "Window: Work area button type flags",
      "Window: Sprite area control block pointer", "Window: Minimum width/height of window"};
  // Nine words cover offsets 36 to 68. The sixth of them, at offset 56, holds the title bar icon's
  // flags, which is the word read again below to choose how the 12 bytes at offset 72 are shown.
  for (uint32_t i = 0; i < 9; ++i) Word(address + 36 + 4 * i, kRest[i]);
  EmbleWimpIconData(address + 72, ListWord(address + 56), "Window: Titlebar icon");
  Word(address + 84, "Window: Number of icons");
  // The 88 bytes end with the icon count at offset 84. Icons behind the definition are not part of
  // the return value; the walker meets them as positions of their own.
  return size;
}

// Lists the 12 data bytes of an icon, whose meaning depends on the icon's flags word. Window title
// bars, icons and menu items share it; the caller reads the flags from its own structure and gives
// the label prefix. It returns nothing because the field is 12 bytes in each form.
void EmbleWimpIconData(uint32_t address, uint32_t flags, const char* prefix) {
  const std::string p = prefix != nullptr ? prefix : "";
  // With bit 8 clear the 12 bytes hold the text or name itself, whatever bits 0 and 1 say. With it
  // set they are three words.
  if (!(flags & 0x100)) {
    EmbleStringFixed(address, 12, (p + " Data Text or sprite name").c_str());
  } else if (!(flags & 3)) {
    for (uint32_t i = 0; i < 3; ++i) Word(address + 4 * i, p + " Data Not used");
  } else if (flags & 1) {
    // Bit 0 is tested before the last branch, so flags of 0x103, with bits 0 and 1 both set, are
    // listed as a text buffer with a validation string. Only 0x102, with bit 1 alone, reaches the
    // sprite form below.
    EmbleAddr(address, 1, (p + " Data Buffer").c_str());
    EmbleAddr(address + 4, 1, (p + " Data Validation string").c_str());
    Word(address + 8, p + " Data Buffer length");
  } else {
    EmbleAddr(address, 1, (p + " Data Sprite name/pointer").c_str());
    EmbleAddr(address + 4, 1, (p + " Data Sprite area").c_str());
    Word(address + 8, p + " Data Sprite name length");
  }
}

int EmbleWimpIcon(uint32_t address) {
  Word(address, "Icon: Bounding box X0");
  Word(address + 4, "Icon: Bounding box Y0");
  Word(address + 8, "Icon: Bounding box X1");
  Word(address + 12, "Icon: Bounding box Y1");
  Word(address + 16, "Icon: Flags");
  EmbleWimpIconData(address + 20, ListWord(address + 16), "Icon:");
  return 32;
}

// A header of 28 bytes is followed by items of 24: flags, submenu, icon flags and 12 bytes of icon
// data. No count is stored; the item whose flags have bit 7 set is the last. It is listed before
// the bit is tested, so it is part of the result.
int EmbleWimpMenu(uint32_t address) {
  EmbleStringFixed(address, 12, "Menu: title");
  EmbleBytes(address + 12, "Menu: title fg/bg, work area fg/bg colours");
  Word(address + 16, "Menu: width of items");
  Word(address + 20, "Menu: height of items");
  Word(address + 24, "Menu: vertical gap");
  uint64_t item = uint64_t{address} + 28;
  uint32_t items = 0;
  while (item < info.limit) {
    const uint32_t i = static_cast<uint32_t>(item);
    Word(i, "Menu: flags");
    Word(i + 4, "Menu: Submenu pointer or window handle");
    Word(i + 8, "Menu: icon flags");
    EmbleWimpIconData(i + 12, ListWord(i + 8), "Menu:");
    ++items;
    if (InImage(i) && (ListWord(i) & 0x80)) break;
    item += 24;
  }
  // Three items give 28 + 72 = 100 bytes. If the image ends before an item is flagged as the last,
  // the count covers the items whose first word was inside it.
  return Bytes(28 + 24 * uint64_t{items});
}

int EmbleWimpMessage(uint32_t address) {
  const uint32_t length = ListWord(address);
  Word(address, "Wimp Message: Length");
  Word(address + 4, "Wimp Message: handle of sender");
  Word(address + 8, "Wimp Message: my_ref");
  Word(address + 12, "Wimp Message: your_ref");
  Word(address + 16, "Wimp Message: message action");
  // A stored length of 20 or less, including the 0 read for an address outside the image, still
  // counts as the five header words just listed.
  if (length <= 20) return 20;
  Words(address + 20, uint64_t{address} + length, "Wimp Message Data");
  // The length need not be a multiple of 4. With 26, the data words at offsets 20 and 24 are
  // listed and 28 is returned, so the partly used last word is covered and the walk stays aligned.
  return Bytes(RoundUp4(length));
}

int EmbleToolboxEvent(uint32_t address) {
  const uint32_t length = ListWord(address);
  Word(address, "Toolbox Event: Length");
  Word(address + 4, "Toolbox Event: Unique reference");
  Word(address + 8, "Toolbox Event: Event code");
  Word(address + 12, "Toolbox Event: Flags");
  // The scheme of EmbleWimpMessage with a header of four words: a length up to 16 returns the
  // header alone, a longer one is listed to its end and rounded up.
  if (length <= 16) return 16;
  Words(address + 16, uint64_t{address} + length, "Toolbox Event Data");
  return Bytes(RoundUp4(length));
}

int EmbleToolboxIDBlock(uint32_t address) {
  static const char* const kLabels[6] = {
      "Toolbox ID: ancestor object", "Toolbox ID: ancestor component",
      "Toolbox ID: parent object",   "Toolbox ID: parent component",
      "Toolbox ID: self object",     "Toolbox ID: self component"};
  for (uint32_t i = 0; i < 6; ++i) Word(address + 4 * i, kLabels[i]);
  return 24;
}

int EmbleToolboxGadget(uint32_t address) {
  const uint32_t word = ListWord(address + 4);
  // The second word packs the type in its low half and the gadget's size in bytes in its high
  // half. 0x002800C0 is type 192 with size 40: the nine common words take 36 bytes, which leaves
  // one word of type specific data.
  const uint32_t type = word & 0xFFFF;
  const uint32_t size = word >> 16;
  const char* name = "Unknown";
  // Named types are the multiples of 64 from 128 to 960, which map to the 14 table entries by type
  // / 64 - 2: 128 gives entry 0 and 960 gives entry 13. The range and remainder tests keep the
  // index inside the table and leave other types as "Unknown".
  if (type >= 128 && type <= 960 && type % 64 == 0) {
    static const char* const kNames[14] = {
        "Action Button",  "Option Button", "Labelled Box",  "Label",          "Radio Button",
        "Display Field",  "Writable Field", "Slider",       "Draggable",      "PopUp Menu",
        "Adjuster Arrow", "Number Range",  "String Set",    "Button"};
    name = kNames[type / 64 - 2];
  }
  char line[96];
  std::snprintf(line, sizeof line, "Toolbox Gadget: Type %u %s, Size %u", type, name, size);
  Word(address, "Toolbox Gadget: flags word");
  Word(address + 4, line);
  Word(address + 8, "Toolbox Gadget: X min");
  Word(address + 12, "Toolbox Gadget: Y min");
  Word(address + 16, "Toolbox Gadget: X max");
  Word(address + 20, "Toolbox Gadget: Y max");
  Word(address + 24, "Toolbox Gadget: component ID");
  WordPointer(address + 28, "Toolbox Gadget: help message ");
  Word(address + 32, "Toolbox Gadget: help message max length");
  Words(address + 36, uint64_t{address} + size, "Toolbox Gadget: type specific data");
  return static_cast<int>(size);
}

int EmbleToolboxShortCut(uint32_t address) {
  Word(address, "Toolbox shortcut: flags word");
  Word(address + 4, "Toolbox shortcut: wimp key code");
  Word(address + 8, "Toolbox shortcut: key event");
  WordPointer(address + 12, "Toolbox shortcut: key show ");
  return 16;
}

// Sprite areas, mode descriptors and colour blocks.

int EmbleSpriteArea(uint32_t address) {
  const uint32_t size = ListWord(address);
  const uint32_t count = ListWord(address + 4);
  const uint32_t first = ListWord(address + 8);
  const uint32_t free = ListWord(address + 12);
  Word(address, "Sprite Area: Area Size");
  Word(address + 4, "Sprite Area: Number of sprites");
  Word(address + 8, "Sprite Area: First sprite offset");
  Word(address + 12, "Sprite Area: Free space offset");
  // Sprites start after the four control words unless the first sprite's offset is larger, in
  // which case the words between are extension words. With a first offset of 24, the words at 16
  // and 20 are listed here and `offset` reaches 24, where the sprite loop takes over.
  uint64_t offset = 16;
  if (first > 16 && size > 16 && free > 16) {
    while (offset < first && offset < size && offset < free && address + offset < info.limit) {
      Word(static_cast<uint32_t>(address + offset), "Sprite Area: Control block extension word");
      offset += 4;
    }
  }
  if (count == 0 || size <= offset) return Bytes(size);
  const uint64_t area_end = uint64_t{address} + size;
  // A sprite whose offset to the next is 0 is listed again in place: no more sprites than
  // the count, nor than sprite headers would fit in the image.
  const uint64_t most = std::min<uint64_t>(count, (info.limit - info.base) / 44 + 1);
  for (uint64_t n = 0; n < most && offset < size; ++n) {
    const uint64_t at = address + offset;
    if (at >= info.limit) break;
    const uint32_t p = static_cast<uint32_t>(at);
    const uint32_t length = ListWord(p);
    const uint32_t image = ListWord(p + 32);
    const uint32_t mask = ListWord(p + 36);
    Word(p, "Sprite: Offset to next");
    EmbleStringFixed(p + 4, 12, "Sprite: Name");
    Word(p + 16, "Sprite: Width in words -1");
    Word(p + 20, "Sprite: Height in scan lines -1");
    Word(p + 24, "Sprite: First bit used (left end of row)");
    Word(p + 28, "Sprite: Last bit used (right end of row)");
    Word(p + 32, "Sprite: Offset to sprite image");
    Word(p + 36, "Sprite: Offset to transparency mask");
    Word(p + 40, "Sprite: Mode");
    // The sprite's data runs from the end of its header to its offset to next, cut short at the
    // end of the area and at the end of the image.
    for (uint64_t off = 44; off < length && at + off < area_end && at + off < info.limit;
         off += 4) {
      // The two offsets split the data. With the image at 60 and the mask at 100, words 44 to 56
      // are palette, 60 to 96 image and the rest mask. A mask offset equal to the image offset
      // means there is no mask, so the third test keeps those words as image data.
      const char* label = off < image ? "Sprite: Palette Data"
                          : off < mask ? "Sprite: Image Data"
                          : mask > image ? "Sprite: Mask Data"
                                         : "Sprite: Image Data";
      Word(static_cast<uint32_t>(at + off), label);
    }
    offset += length;
  }
  // The return is the size of the whole area, so words between the last sprite and the end of the
  // area are passed over without lines.
  return Bytes(size);
}

int EmbleModeDescriptor(uint32_t address) {
  Word(address, "Mode Descriptor: Flags");
  Word(address + 4, "Mode Descriptor: X resolution");
  Word(address + 8, "Mode Descriptor: Y resolution");
  Word(address + 12, "Mode Descriptor: Pixel depth");
  Word(address + 16, "Mode Descriptor: Frame rate");
  uint64_t p = uint64_t{address} + 20;
  uint64_t pairs = 0;
  // Pairs go on until a word of 0xFFFFFFFF. The checked reader gives 0 outside the image, which
  // would never match that word, so the test against the limit is what ends an unterminated list.
  while (p < info.limit && ListWord(static_cast<uint32_t>(p)) != 0xFFFFFFFF) {
    Word(static_cast<uint32_t>(p), "Mode Descriptor: VDU var number");
    Word(static_cast<uint32_t>(p + 4), "Mode Descriptor: VDU var value");
    p += 8;
    ++pairs;
  }
  Word(static_cast<uint32_t>(p), "Mode Descriptor: Variable list end");
  // The 24 bytes are the five fixed words plus the end word; two pairs make it 40.
  return Bytes(24 + 8 * pairs);
}

int EmbleColourPickerBlock(uint32_t address) {
  Word(address, "ColourPicker Block: flags word");
  WordPointer(address + 4, "ColourPicker Block: title ");
  Word(address + 8, "ColourPicker Block: X coordinate");
  Word(address + 12, "ColourPicker Block: reserved (" + Amp() + "80000000)");
  Word(address + 16, "ColourPicker Block: reserved (" + Amp() + "7FFFFFFF)");
  Word(address + 20, "ColourPicker Block: y coordinate");
  Word(address + 24, "ColourPicker Block: reserved (0)");
  Word(address + 28, "ColourPicker Block: reserved (0)");
  return 32;
}

int EmbleColourModelBlock(uint32_t address) {
  const uint32_t extension = ListWord(address + 4);
  EmbleBytes(address, "Colour Model Block: 0,Red,Green,Blue");
  Word(address + 4, "Colour Model Block: Extension size");
  // Without an extension there is no colour model word either, and the block ends after these two
  // words.
  if (extension == 0) return 8;
  const uint32_t model = ListWord(address + 8);
  static const char* const kModels[3] = {"RGB", "CMYK", "HSV"};
  static const char* const kComponents[3][4] = {{"Red", "Green", "Blue", "Data"},
                                                {"Cyan", "Magenta", "Yellow", "Key"},
                                                {"Hue", "Saturation", "Value", "Data"}};
  Word(address + 8, std::string("Colour Model Block: Colour Model ") +
                        (model < 3 ? kModels[model] : "Unknown"));
  // The extension is counted from offset 8 and includes the model word. For model 0 and an
  // extension of 16 the end is at offset 24: the words at 12, 16 and 20 become Red, Green and
  // Blue, and 24 bytes are returned.
  const uint64_t end = uint64_t{address} + 8 + extension;
  uint32_t k = 0;
  for (uint64_t a = uint64_t{address} + 12; a < end && a < info.limit; a += 4, ++k) {
    // The model is tested before it is used as an index, since it comes straight from the file.
    // Words after the four named components are plain "Data".
    const char* name = model >= 3 ? "Unknown" : k < 4 ? kComponents[model][k] : "Data";
    Word(static_cast<uint32_t>(a), std::string("Colour Model Block: ") + name);
  }
  return Bytes(8 + uint64_t{extension});
}

// Filing system, MessageTrans, SharedCLibrary and table structures.

int EmbleExtention(uint32_t address) {
  const MemUse* first = UseOf(address);
  // Merging is done only in assembler form. Elsewhere the first word goes to EmbleData alone, and
  // the walker comes back for the following ones.
  if (!info.asm_form || first == nullptr) return first != nullptr ? EmbleData(address, first) : 4;
  uint32_t a = address + 4;
  while (a > address && InImage(a)) {
    const MemUse* m = UseOf(a);
    // A word can join the run only if it has the same data type and nothing loads, stores or
    // refers to it. A word that is used ends the run, so that the next step of the walk gives it a
    // line of its own; swallowed by the directive, it would have none.
    if (m->construct != constr_StaticData || m->datatype != first->datatype || m->loaded ||
        m->stored || m->referenced)
      break;
    a += 4;
  }
  // `a` starts one word after the address, so it is not above it only if the additions wrapped at
  // the top of the address space. The run then reaches the end of the image. In the usual case
  // words from 0x8100 up to 0x8110 give a single directive reserving &00000010 bytes.
  const uint32_t length = a > address ? a - address : info.limit - address;
  const std::string text = std::string(tags[tag_DIRECTIVE1]) + chars['%'] + tags[tag_DIRECTIVE2] +
                           "       " + tags[tag_NUMBER1] + chars['&'] +
                           HexText("%08X", length) + tags[tag_NUMBER2];
  const std::string comment =
      std::string(first->datatype < data__MAX ? datatypes[first->datatype] : "") + " -/-";
  EmbleText(address, text, comment.c_str());
  return Bytes(length);
}

int EmbleResourceFS(uint32_t address) {
  const uint32_t next = ListWord(address);
  // An offset of 0 to the next file marks the end of the list, which is a single word.
  if (!InImage(address) || next == 0) {
    Word(address, "End ResourceFS File data");
    return 4;
  }
  Word(address, "ResourceFS File: Offset to next");
  Word(address + 4, "ResourceFS File: Load address");
  Word(address + 8, "ResourceFS File: Exec address");
  Word(address + 12, "ResourceFS File: Size of file");
  Word(address + 16, "ResourceFS File: Attributes");
  // The name has no fixed size, so every later field is placed after the n bytes its lines
  // covered. With n = 8, the length word is at offset 28 and the file's data starts at 32.
  const int name = EmbleString(address + 20, "ResourceFS File: FileName");
  const uint32_t n = name > 0 ? static_cast<uint32_t>(name) : 0;
  Word(address + 20 + n, "ResourceFS File: Length");
  for (uint64_t a = uint64_t{address} + 24 + n; a < uint64_t{address} + next && a < info.limit;
       a += 4)
    Word(static_cast<uint32_t>(a), "");
  // Returning the stored offset puts the walk on the header of the next file, whatever lies
  // between the listed data and that header.
  return Bytes(next);
}

// Lists one or more menus that follow one another, one round of the outer loop for each. The
// extent comes partly from the bytes and partly from which words carry constr_MessageTransMenu.
// Each round moves at least 8 bytes on, since the title takes one character and a terminator and
// six parameter bytes follow, so the loop comes to an end.
int EmbleMessageTransMenu(uint32_t address) {
  uint64_t menu = address;
  for (;;) {
    const uint32_t m = static_cast<uint32_t>(menu);
    const int title = EmbleString(m, "MessageTransMenu: Menu Name");
    const uint32_t n = title > 0 ? static_cast<uint32_t>(title) : 0;
    // The title's terminator: the first control byte after its first character (a menu
    // never starts with a zero byte, which ends the list of menus, so a one-character
    // title ends at offset 1).
    uint64_t t = 1;
    while (m + t < info.limit && ListByte(static_cast<uint32_t>(m + t)) >= 32) ++t;
    // Six parameter bytes follow the terminator, and the first item's token follows them,
    // on a word boundary or not.
    uint64_t item = uint64_t{m} + t + 7;
    if (info.asm_form) {
      AssBytes(static_cast<uint32_t>(m + t + 1), 6, "MessageTransMenu: Parameters");
    } else {
      // Every word after the title's lines that holds only parameter bytes; the token's
      // line shows the parameter bytes of the word it starts in before it.
      uint64_t w = uint64_t{m} + n;
      // Take a seven-character title whose lines cover 8 bytes: its terminator is at offset 7 and
      // the first token at 14. The word at 8 holds only parameters and is listed here; the word at
      // 12 also holds the start of the token and is left to the token's line.
      while (w + 4 <= item && w < info.limit) {
        EmbleBytes(static_cast<uint32_t>(w), "MessageTransMenu: Parameters");
        w += 4;
      }
      // If the title's lines reach beyond the place where the token starts, the walk goes on after
      // those lines, so that no bytes are listed twice.
      item = std::max(item, w);
    }
    // Items: a token, then flags, submenu and icon flags words. The walk stops at the end
    // of the image and at a word that is not part of the definition.
    auto in_menu = [](uint64_t a) {
      return a < info.limit && UseOf(static_cast<uint32_t>(a))->construct == constr_MessageTransMenu;
    };
    while (in_menu(item)) {
      const uint32_t i = static_cast<uint32_t>(item);
      const int token = EmbleString(i, "MessageTransMenu: Item Token");
      const uint32_t length = token > 0 ? static_cast<uint32_t>(token) : 0;
      // Tokens may end anywhere, but the three words of an item are aligned. In assembler form the
      // gap needs explicit bytes: a token ending at an address with remainder 2 is followed by 2
      // of them.
      if (info.asm_form && (i + length) % 4 != 0) AssBytes(i + length, 4 - (i + length) % 4, "");
      const uint64_t w = RoundUp4(uint64_t{i} + length);
      // Set before the test below so that a token at the very end of the definition is still
      // counted in the bytes returned.
      item = w;
      if (!in_menu(w)) break;
      const uint32_t words = static_cast<uint32_t>(w);
      Word(words, "MessageTransMenu: Menu Flags");
      Word(words + 4, "MessageTransMenu: Submenu");
      Word(words + 8, "MessageTransMenu: Icon Flags");
      item = w + 12;
      if (ListWord(words) & 0x80) break;
    }
    const uint64_t q = item;
    // Decides whether another menu follows. A nonzero byte here is the first character of a title.
    // A zero byte is taken as the end word only if the next word is outside the definition;
    // otherwise the loop carries on with a menu at this place. The last word of the image is never
    // taken for a menu.
    if (q + 4 < info.limit && q + 4 >= info.base && in_menu(q) &&
        (ListByte(static_cast<uint32_t>(q)) != 0 || in_menu(q + 4))) {
      menu = q;
      continue;
    }
    if (in_menu(q)) {
      Word(static_cast<uint32_t>(q), "MessageTransMenu: End");
      return Bytes(q + 4 - address);
    }
    return Bytes(q - address);
  }
}

int EmbleJumpTable(uint32_t address) {
  uint32_t a = address;
  bool started = false;
  uint32_t index = 0;
  while (a >= address && InImage(a) && UseOf(a)->construct == constr_JumpTable) {
    std::string label;
    // A word marked as first starts a new table even in the middle of a run, so adjacent tables
    // are each numbered from 0. The index is set to 1 because 0 has just been used for this word.
    if (UseOf(a)->first) {
      label = IndexLabel("Jump Table Offset ", 0);
      index = 1;
      started = true;
    } else if (!started) {
      label = "Jump Table (non contiguous)";
    } else {
      label = IndexLabel("Jump Table Offset ", index++);
    }
    EmbleAddr(a, 1, label.c_str());
    a += 4;
  }
  return Bytes(a - address);
}

int EmbleSclStub(uint32_t address) {
  const uint32_t id = ListWord(address);
  // A chunk ID of 0xFFFFFFFF ends the list and stands alone. Each other chunk is five words, and
  // one call lists one chunk.
  if (InImage(address) && id == 0xFFFFFFFF) {
    Word(address, "SCL Stubs chunk end");
    return 4;
  }
  Word(address, id == 1 ? "SCL Stub chunk ID (kernel)" : "SCL Stub chunk ID (CLib)");
  EmbleAddr(address + 4, 1, "SCL Entry vector base  ");
  EmbleAddr(address + 8, 1, "SCL Entry vector limit ");
  EmbleAddr(address + 12, 1, "SCL Static data base   ");
  EmbleAddr(address + 16, 1, "SCL Static data limit  ");
  return 20;
}

int EmbleSclLang(uint32_t address) {
  static const char* const kLabels[9] = {
      "SCL Name             ", "SCL InitProc         ", "SCL FinialiseProc    ",
      "SCL TrapProc         ", "SCL UncaughtTrapProc ", "SCL EventProc        ",
      "SCL FastEventProc    ", "SCL UnwindProc       ", "SCL NameProc         "};
  const uint32_t size = ListWord(address);
  Word(address, "SCL Language Desciptor Block size");
  EmbleAddr(address + 4, 1, "SCL Code start       ");
  EmbleAddr(address + 8, 1, "SCL Code end         ");
  // The block may be shorter than the full set of entries, and its own size tells which are
  // present. A size of 24 lists the three entries at 12, 16 and 20 and stops before offset 24.
  for (uint32_t i = 0; i < 9 && 12 + 4 * i < size; ++i)
    EmbleAddr(address + 12 + 4 * i, 1, kLabels[i]);
  return Bytes(size);
}

// ASD debug tables. Offsets are resolved against the last section item listed.

namespace {

// Kinds above 17 share the last entry used, 17, which keeps a damaged kind from indexing past it.
const char* DebugKindName(uint32_t kind) { return debug_codes[kind > 17 ? 17 : kind]; }

// A length-prefixed name from the file, rendered; empty outside the image.
std::string CountedName(uint32_t address) {
  if (!InImage(address)) return "";
  // The first byte is the number of characters. Each character is checked against the image
  // separately, so a length that runs past the end gives a shortened name.
  const uint32_t length = ListByte(address);
  std::string name;
  for (uint32_t i = 1; i <= length && InImage(address + i); ++i)
    name += static_cast<char>(ListByte(address + i));
  return Escaped(name);
}

void SourcePosition(uint32_t address) {
  const uint32_t w = ListWord(address);
  char text[64];
  std::snprintf(text, sizeof text, "  Sourcepos = line %u, character %u", w & 0x3FFFFF, w >> 22);
  Word(address, text);
}

// A name field of an item: string lines; returns the bytes they cover.
uint32_t ItemName(uint32_t address, const char* label) {
  const int n = EmbleString(address, label);
  // Never less than 4, because the loops over fields, names and arguments add this result to their
  // position and would otherwise be able to stand still.
  return n > 0 ? static_cast<uint32_t>(n) : 4;
}

// The end of an item's lists: its length, or the image's end for a length of 0.
uint64_t ItemEnd(uint32_t address, uint32_t length) {
  const uint64_t end = length != 0 ? uint64_t{address} + length : uint64_t{info.limit};
  return std::min<uint64_t>(end, info.limit);
}

const char* BaseTypeName(uint32_t code) {
  switch (code) {
    case 0: return "void";
    case 10: return "char";
    case 11: return "short";
    case 12: return "int";
    case 20: return "uchar";
    case 21: return "ushort";
    case 22: return "uint";
    case 30: return "float";
    case 31: return "double";
    case 32: return "long double";
    case 41: return "single complex";
    case 42: return "double complex";
    case 100: return "function";
    default: return "(unknown)";
  }
}

// The address a negative type word refers to.
uint32_t TypeTarget(int32_t word) {
  // The top 24 bits of the word hold a negated offset, and the low byte is a count of pointer
  // levels that the shift drops. The word must be signed so that the shift carries the sign:
  // 0xFFFFC001 becomes -64, and subtracting that gives info.debug_item + 64.
  return info.debug_item - static_cast<uint32_t>(word >> 8);
}

const char* StorageClass(uint32_t storage) {
  switch (storage) {
    case 1: return "extern";
    case 2: return "static";
    case 3: return "automatic";
    case 4: return "register";
    case 5: return "Pascal 'var' argument";
    case 6: return "FORTRAN argument";
    case 7: return "FORTRAN character argument";
    default: return "(unknown)";
  }
}

// Literal apostrophes go through the character table like the rest of the text.
std::string Rendered(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string(chars['\'']) : std::string(1, c);
  return out;
}

// The location word of a variable, as its storage class gives it.
void VariableLocation(uint32_t address, uint32_t storage) {
  const int32_t w = static_cast<int32_t>(ListWord(address));
  char text[64];
  switch (storage) {
    case 1:
    case 2:
      EmbleAddr(address, 1, "  Address ");
      return;
    case 3:
    case 5:
      std::snprintf(text, sizeof text, "  Stack frame offset %d", w);
      Word(address, text);
      return;
    case 4: {
      const uint32_t r = static_cast<uint32_t>(w);
      // Numbers 0 to 15 go through the register name table and 16 to 23 are floating point
      // registers, so 18 is shown as F2. Larger values must not reach the table.
      const std::string name = r < 16 ? std::string(reg[r])
                               : r < 24 ? "F" + std::to_string(r - 16)
                                        : std::string("(unknown)");
      Word(address, "  Regsister number = " + name);
      return;
    }
    case 6:
    case 7:
      Word(address, "  Argument list offset");
      return;
    default:
      Word(address, "  Variable data");
      return;
  }
}

// The bound descriptions of an array item's flags word.
std::string ArrayBounds(uint32_t address) {
  const char* lower = "(unknown)";
  const char* upper = "(unknown)";
  if (InImage(address)) {
    const uint32_t flags = ListWord(address);
    // The flags of both bounds share a word: 1, 2 and 16 describe the lower bound, 4, 8 and 32 the
    // upper. Each switch first masks out the other bound's bits. Flags of 34 leave 2 here and 32
    // below, a constant lower and a variable upper bound. Two bits set for one bound, or a bit
    // outside both groups, match no case and stay "(unknown)".
    switch (flags & ~uint32_t{0x2C}) {
      case 2: lower = "constant"; break;
      case 16: lower = "variable"; break;
      case 1: lower = "undefined"; break;
      default: break;
    }
    switch (flags & ~uint32_t{0x13}) {
      case 8: upper = "constant"; break;
      case 32: upper = "variable"; break;
      case 4: upper = "undefined"; break;
      default: break;
    }
  }
  return std::string("  Lower bound = ") + lower + ", Upper bound = " + upper;
}

// The text of one unit of line-number information, advancing the state.
std::string LineUnit(uint32_t unit, int& state) {
  const uint32_t b0 = unit & 0xFF;
  const uint32_t b1 = unit >> 8;
  char text[96];
  switch (state) {
    case 0:
      // A zero low byte with a high byte of 0 or 64 is an escape to the long forms, not an
      // increment. Anything else is an ordinary unit: 0x0304 is code +04 and line +3, while 0x4608
      // has a high byte of 70 and so means code +08 and column +6.
      if (b0 == 0 && (b1 == 0 || b1 == 64)) {
        state = b1 == 0 ? 1 : 3;
        return "(continuation)  ";
      }
      if (b1 < 64)
        std::snprintf(text, sizeof text, "code inc +%s%02X line inc   +%-3u", chars['&'], b0, b1);
      else
        std::snprintf(text, sizeof text, "code inc +%s%02X column inc +%-3u", chars['&'], b0,
                      b1 - 64);
      return text;
    case 1:
    case 3:
      std::snprintf(text, sizeof text, "line inc +%-3u ", unit);
      state = state == 1 ? 2 : 4;
      return text;
    case 2:
    case 4:
      std::snprintf(text, sizeof text, "code inc +%s%04X ", chars['&'], unit);
      // The form that began in state 1 is complete after its code increment; the one that began in
      // state 3 still has a column unit to come.
      state = state == 2 ? 0 : 5;
      return text;
    default:
      std::snprintf(text, sizeof text, "column = %-4u                ", unit);
      state = 0;
      return text;
  }
}

std::string UnitNumber(uint32_t unit) {
  return std::string(tags[tag_NUMBER1]) + chars['&'] + HexText("%04X", unit) + tags[tag_NUMBER2];
}

// The line-number information of a fragment, from `from` to `end`.
void LineNumbers(uint32_t from, uint64_t end) {
  // The state starts afresh for each fragment but is carried from word to word, because a long
  // form can begin in the second half of one word and go on in the next.
  int state = 0;
  for (uint64_t a = from; a < end && a < info.limit; a += 4) {
    const uint32_t w = static_cast<uint32_t>(a);
    const uint32_t first = ListHalf(w);
    const uint32_t second = ListHalf(w + 2);
    const std::string text = std::string(tags[tag_DIRECTIVE1]) + "DCW" + tags[tag_DIRECTIVE2] +
                             "     " + UnitNumber(first) + "," + UnitNumber(second);
    std::string comment = "  " + LineUnit(first, state);
    // When the length ends in the middle of a word, both halves appear in the directive but only
    // the first is decoded. The bar is added only when the second half starts a new entry, not
    // when it continues the first.
    if (a + 2 < end) {
      if (state == 0) comment += "| ";
      comment += LineUnit(second, state);
    }
    EmbleText(w, text, comment.c_str());
  }
}

// A date word of seconds since 1970 in local time, as ctime writes it without its newline.
std::string DateStamp(uint32_t address) {
  const uint32_t seconds = ListWord(address);
  // A stamp of 0 means that no date was recorded. Other values are shown in the local time zone of
  // the machine making the listing, so the text can differ between machines.
  if (seconds == 0) return "not available";
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return "not available";
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

}  // namespace

// Decodes a type word: the low byte is the number of pointer levels, shown as stars, and the rest
// names the type. A word that is not negative holds a base type code, so 0x00000C02 is code 12
// with two levels, "int**". A negative word refers to another debug item.
void EmbleDebugDataType(uint32_t address, const char* prefix) {
  const int32_t w = static_cast<int32_t>(ListWord(address));
  const std::string stars(static_cast<size_t>(w & 0xFF), '*');
  std::string text = prefix != nullptr ? prefix : "";
  if (w >= 0) {
    Word(address, text + BaseTypeName(static_cast<uint32_t>(w) >> 8) + stars + " ");
    return;
  }
  const uint32_t target = TypeTarget(w);
  // An item of kind 5 gives a name to a type. That name, at offset 8 just as EmbleDebugData lists
  // it, says more than a link would. Other kinds go to EmbleDebugPtr, which resolves the same word
  // again and links to the item.
  if (InImage(target) && (ListWord(target) & 0xFFFF) == 5) {
    Word(address, text + CountedName(target + 8) + stars + " ");
    return;
  }
  text += "compound" + stars + " ";
  EmbleDebugPtr(address, text.c_str());
}

void EmbleDebugPtr(uint32_t address, const char* prefix) {
  const int32_t w = static_cast<int32_t>(ListWord(address));
  // A word that is not negative is a byte offset from the current section item; a negative one is
  // a type word and is decoded by TypeTarget. Both depend on info.debug_item, so a section item
  // must have been listed before the result means anything.
  const uint32_t target = w >= 0 ? info.debug_item + static_cast<uint32_t>(w) : TypeTarget(w);
  std::string comment = prefix != nullptr ? prefix : "";
  if (!InImage(target)) {
    comment += std::string("-") + chars['>'] + " " + chars['&'] + HexText("%08X", target) +
               " **outside**";
    Word(address, comment);
    return;
  }
  const uint32_t kind = ListWord(target) & 0xFFFF;
  comment += FormatTag(tags[tag_ADDRLINK1], info.asm_form ? "L" : "", nullptr, target);
  comment += std::string("-") + chars['>'] + tags[tag_ADDRLINK2] + " " + DebugKindName(kind);
  uint32_t name = 0;
  // Each offset is where EmbleDebugData finds the name in an item of that kind. For kind 1 there
  // is a name only if the language byte is not 0, as that place otherwise holds a symbol count.
  // For kind 10 it is the name of the first file: 4 bytes of header, then size and date.
  switch (kind) {
    case 1: name = ListByte(target + 4) != 0 ? target + 32 : 0; break;
    case 2: name = target + 32; break;
    case 4: name = target + 20; break;
    case 5: name = target + 8; break;
    case 10: name = target + 12; break;
    default: break;
  }
  // The comparison with the target rejects a name address that wrapped past the top of the address
  // space. Without a usable name the comment falls back to the target's address.
  if (name != 0 && name > target && InImage(name))
    comment += ": " + CountedName(name);
  else
    comment += std::string(" @ ") + AddressLink(target);
  Word(address, comment);
}

void EmbleDebugFileOffset(uint32_t address) {
  const uint32_t offset = ListWord(address);
  const uint32_t entry = info.debug_item + offset;
  // The offset leads from the section item to a file entry, whose name follows its size and date
  // words, hence the 8. An offset of 0 means no file.
  if (offset != 0 && InImage(entry + 8) && entry + 8 > entry)
    Word(address, "  File = " + CountedName(entry + 8));
  else
    Word(address, "  File = ?");
}

int EmbleDebugFileInfo(uint32_t address) {
  uint64_t entry = uint64_t{address} + 4;
  for (;;) {
    // A size word of 0 ends the list of files, and so does the end of the image. Apart from that
    // test the size is only printed: the next entry is found by walking the name and the fragments
    // of this one.
    if (entry >= info.limit || ListWord(static_cast<uint32_t>(entry)) == 0) {
      Word(static_cast<uint32_t>(entry), "  File Information end");
      return Bytes(entry + 4 - address);
    }
    const uint32_t e = static_cast<uint32_t>(entry);
    Word(e, "  Size");
    Word(e + 4, "  Date stamp = " + (InImage(e + 4) ? DateStamp(e + 4) : "not available"));
    const uint32_t n = ItemName(e + 8, "  Filename");
    const uint32_t count = ListWord(e + 8 + n);
    Word(e + 8 + n, "  Number of fragments");
    uint64_t g = uint64_t{e} + 12 + n;
    for (uint32_t k = 0; k < count && g < info.limit; ++k) {
      const uint32_t f = static_cast<uint32_t>(g);
      const uint32_t size = ListWord(f);
      Word(f, "  Fragment size");
      Word(f + 4, "  First line");
      Word(f + 8, "  Last Line");
      EmbleAddr(f + 12, 1, "  Code address ");
      EmbleSize(f + 16, ListWord(f + 12), "  Code size");
      // The fixed part of a fragment is 20 bytes, so the step is at least that even if the stored
      // size is smaller. This keeps the loop moving when the size is 0.
      const uint64_t end = uint64_t{f} + (size > 20 ? size : 20);
      // Uses the stored size, not the corrected one. A size of 26 leaves three units in two words,
      // with the last half word undecoded, and the next fragment starts at offset 28. A size below
      // 20 lists no line numbers.
      LineNumbers(f + 20, uint64_t{f} + size);
      g = RoundUp4(end);
    }
    entry = RoundUp4(g);
  }
}

// The first word gives the item's kind in its low half and its length in bytes in its high half.
// The kind selects the layout. Lists inside an item are bounded by both their stored count and
// `end`, since either may be wrong in a damaged file.
int EmbleDebugData(uint32_t address) {
  const uint32_t header = ListWord(address);
  const uint32_t kind = header & 0xFFFF;
  const uint32_t length = header >> 16;
  const uint64_t end = ItemEnd(address, length);
  Word(address, std::string("Debug Data: ") + debug_codes[kind > 16 ? 0 : kind]);
  char text[96];
  switch (kind) {
    case 1: {
      // Later items store offsets relative to their section item, so its address is kept for them
      // here. It has to be set before the EmbleDebugPtr call below, which already resolves an
      // offset of this same item.
      info.debug_item = address;
      static const char* const kLanguages[5] = {"None", "C", "Pascal", "Fortran", "ASM"};
      static const char* const kFlags[4] = {"None", "Line Nos", "Variables", "Lines + Vars"};
      const uint32_t language = ListByte(address + 4);
      const uint32_t flags = ListByte(address + 5);
      std::snprintf(text, sizeof text, "  Lang = %s, Flags = %s, Version = %u",
                    language < 5 ? kLanguages[language] : "(unknown)",
                    flags < 4 ? kFlags[flags] : "(unknown)", ListByte(address + 7));
      Word(address + 4, text);
      EmbleAddr(address + 8, 1, "  Code start ");
      EmbleAddr(address + 12, 1, "  Data start ");
      EmbleSize(address + 16, ListWord(address + 8), "  Code size");
      EmbleSize(address + 20, ListWord(address + 12), "  Data size");
      EmbleDebugPtr(address + 24, "  ");
      Word(address + 28, "  Debug size");
      // Language 0 has a count of symbols where the others have the section's name.
      if (language != 0)
        ItemName(address + 32, "  Name");
      else
        Word(address + 32, "  Number of symbols");
      break;
    }
    case 2:
      EmbleDebugDataType(address + 4, "  Return Type = ");
      Word(address + 8, "  Number of args");
      SourcePosition(address + 12);
      EmbleAddr(address + 16, 1, "  Start address ");
      EmbleAddr(address + 20, 1, "  Entry address ");
      EmbleDebugPtr(address + 24, "  ");
      EmbleDebugFileOffset(address + 28);
      ItemName(address + 32, "  Name");
      break;
    case 3: {
      SourcePosition(address + 4);
      EmbleAddr(address + 8, 1, "  End point ");
      EmbleDebugFileOffset(address + 12);
      const uint32_t returns = InImage(address + 16) ? ListWord(address + 16) : 0;
      Word(address + 16, "  Number of returns");
      uint64_t a = uint64_t{address} + 20;
      for (uint32_t i = 0; i < returns && a < end; ++i, a += 4)
        EmbleAddr(static_cast<uint32_t>(a), 1, "  Return address ");
      break;
    }
    case 4: {
      // Read ahead of its turn in the listing because it is needed twice: for its own line and to
      // tell VariableLocation how to read the word after it.
      const uint32_t storage = ListWord(address + 12);
      EmbleDebugDataType(address + 4, "  Type = ");
      SourcePosition(address + 8);
      Word(address + 12, Rendered(std::string("  Storage class = ") + StorageClass(storage)));
      VariableLocation(address + 16, storage);
      ItemName(address + 20, "  Name");
      break;
    }
    case 5:
      EmbleDebugDataType(address + 4, "  Type = ");
      ItemName(address + 8, "  Name");
      break;
    case 6: {
      const uint32_t fields = InImage(address + 4) ? ListWord(address + 4) : 0;
      Word(address + 4, "  Number of fields");
      Word(address + 8, "  Size of struct");
      uint64_t a = uint64_t{address} + 12;
      for (uint32_t i = 0; i < fields && a < end; ++i) {
        const uint32_t f = static_cast<uint32_t>(a);
        Word(f, "  Offset");
        EmbleDebugDataType(f + 4, "  Type = ");
        // A field is two words and a name of varying length, so the next one can only be found
        // once the name has been listed.
        a += 8 + ItemName(f + 8, "  Field name");
      }
      break;
    }
    case 7: {
      const uint32_t flags = InImage(address + 8) ? ListWord(address + 8) : 0;
      Word(address + 4, "  Size of array");
      Word(address + 8, ArrayBounds(address + 8));
      EmbleDebugDataType(address + 12, "  Type = ");
      // Bits 16 and 32 are the "variable" flags that ArrayBounds reports. When one is set, the
      // word for that bound refers to the debug item of a variable; otherwise it is the bound's
      // value.
      if (flags & 16)
        EmbleDebugPtr(address + 16, "  Lower bound variable ");
      else
        Word(address + 16, "  Lower bound value");
      if (flags & 32)
        EmbleDebugPtr(address + 20, "  Upper bound variable ");
      else
        Word(address + 20, "  Upper bound value");
      break;
    }
    case 8:
      Word(address + 4, "  Size and type");
      Word(address + 8, "  Low bound");
      Word(address + 12, "  High bound");
      break;
    case 9:
      Word(address + 4, "  Size");
      break;
    case 10:
      // The extent of the file list comes from walking its entries, so this kind returns that
      // result instead of the length in the header word.
      return EmbleDebugFileInfo(address);
    case 11: {
      EmbleDebugDataType(address + 4, "  Type = ");
      const uint32_t count = InImage(address + 8) ? ListWord(address + 8) : 0;
      Word(address + 8, "  Count");
      Word(address + 12, "  Base");
      uint64_t a = uint64_t{address} + 16;
      for (uint32_t i = 0; i < count && a < end; ++i)
        a += ItemName(static_cast<uint32_t>(a), "  Name");
      break;
    }
    case 12:
    // Both kinds are a type, a count and a list of word-and-name pairs. They differ in the labels
    // and in the word of each pair, which is a plain value for kind 12 and a type word for kind
    // 13.
    case 13: {
      EmbleDebugDataType(address + 4, kind == 12 ? "  Type = " : "  Return type = ");
      const uint32_t count = InImage(address + 8) ? ListWord(address + 8) : 0;
      Word(address + 8, kind == 12 ? "  Count" : "  Number of arguments");
      uint64_t a = uint64_t{address} + 12;
      for (uint32_t i = 0; i < count && a < end; ++i) {
        const uint32_t p = static_cast<uint32_t>(a);
        if (kind == 12)
          Word(p, "  Value");
        else
          EmbleDebugDataType(p, "  Arg type = ");
        a += 4 + ItemName(p + 4, "  Name");
      }
      break;
    }
    case 14:
    case 15:
      EmbleAddr(address + 4, 1, "  Code ");
      break;
    case 16:
      EmbleDebugDataType(address + 4, "  Bitfield type  = ");
      EmbleDebugDataType(address + 8, "  Container type = ");
      Word(address + 12, std::string("  Size ") + chars['&'] + " offset");
      break;
    default:
      Words(address + 4, end, "  Data");
      break;
  }
  return static_cast<int>(length);
}

int EmbleDebugSymt(uint32_t address) {
  uint32_t w = InImage(address) ? ListWord(address) : 0;
  // The first word packs flags in its top byte and a 24-bit offset from info.obj_strt in the rest.
  // In the flags, bit 0 is global and the next two bits select code, data or zero-initialised.
  // 0x03000010 is thus "Global Code" with offset 16, and a top byte of 0 is an absolute symbol.
  const uint32_t flags = w >> 24;
  std::string comment = "Debug Symbol: ";
  if (flags == 0) {
    comment += "Absolute ";
  } else {
    if (flags & 1) comment += "Global ";
    switch ((flags >> 1) & 3) {
      case 3: comment += "ZeroInit "; break;
      case 1: comment += "Code "; break;
      case 2: comment += "Data "; break;
      default: break;
    }
  }
  PtrComment(comment, address, info.obj_strt + (w & 0xFFFFFF), 0);
  Word(address, comment);
  Word(address + 4, "Debug Symbol: Value");
  return 8;
}
