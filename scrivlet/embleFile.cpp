// File header annotators and the symbols of object files and executables.
//
// Every table walk is bounded by the image: counts and offsets come from the input file.
#include "scrivlet/embleFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "scrivlet/data.h"
#include "scrivlet/emble.h"
#include "scrivlet/instructions.h"
#include "scrivlet/territory.h"
#include "scrivlet/unmangle.h"

namespace {

// Looks up names in the symbol and relocation tables of AOF and ELF images, prints the symbol
// list, and writes the annotated lines for the headers and tables of AIF, utility, module, chunk,
// ELF and ar files. FindSymbol and FindReloc walk the tables whose positions are kept in `info`,
// while each Emble routine lists one header, entry or table and returns the bytes it accounts for.
// EmbleChunkFileHeader and, for ar members, EmbleElfHeader also store table positions in `info`,
// so they have to run before the routines and look-ups that use those positions. Addresses count
// as inside the image from info.base up to, but not including, info.limit.
bool InImage(uint32_t address) { return address >= info.base && address < info.limit; }

// The area table of an AOF image: name offset, start, size and relocation count of each
// area, the areas lying one after the other from obj_area, each followed by its
// relocations.
struct Area {
  // `name` is the raw offset into the string table, the value symbols use to refer to an area.
  // `start` is an image address, `size` is in bytes, and `relocs` counts entries of eight bytes.
  uint32_t name, start, size, relocs;
};

// The area headers hold no positions, so each start is worked out from the sizes before it: an
// area at &100 of &40 bytes with 2 relocations puts the next at &100 + &40 + 16 = &150. The list
// is built afresh on every call because info.obj_head and info.obj_area change from one object to
// the next. It is empty when no object header is known.
std::vector<Area> AofAreas() {
  std::vector<Area> areas;
  if (info.obj_head == 0) return areas;
  const uint32_t count = ListWord(info.obj_head + 8);
  uint32_t start = info.obj_area;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t header = info.obj_head + 24 + 20 * i;
    // The first test catches a wrapped address; the second wants the whole 20-byte header inside
    // the image.
    if (header < info.obj_head || !InImage(header + 19)) break;
    Area a{ListWord(header), start, ListWord(header + 8), ListWord(header + 12)};
    areas.push_back(a);
    // Summed in 64 bits, so that a huge size from the file cannot wrap round to a start that looks
    // valid. The area itself has been added by then, even if it runs past the image end.
    uint64_t next = static_cast<uint64_t>(start) + a.size + 8ull * a.relocs;
    if (next >= info.limit) break;  // later areas would lie outside the image
    start = static_cast<uint32_t>(next);
  }
  return areas;
}

// A name from a string table, or null when it lies outside the image.
const char* TableName(uint32_t table, uint32_t offset) {
  // The returned pointer refers to this one buffer and the next call overwrites it, so a caller
  // that needs two names must copy the first.
  static std::string name;
  uint32_t at = table + offset;
  // A sum below `table` means the offset wrapped round 32 bits.
  if (at < table || !InImage(at)) return nullptr;
  name = ListText(at, 4096);
  return name.c_str();
}

// Passes null through, so callers need no test of their own. Without unmangling the result still
// points into TableName's buffer.
const char* Result(const char* name, int unmangle) {
  if (name == nullptr) return nullptr;
  return unmangle ? Unmangle(name) : name;
}

}  // namespace

// `kind` selects the table: AOF symbols, the ELF static table or the ELF dynamic table. The first
// entry with a usable name whose address matches wins; null means no table, no match or an unknown
// kind.
const char* FindSymbol(uint32_t address, uint32_t kind, int unmangle) {
  if (kind == code_AOFFunction) {
    if (info.obj_symt == 0 || info.obj_head == 0) return nullptr;
    const std::vector<Area> areas = AofAreas();
    const uint32_t symbols = ListWord(info.obj_head + 12);
    for (uint32_t i = 0; i < symbols; ++i) {
      const uint32_t entry = info.obj_symt + 16 * i;
      if (entry < info.obj_symt || !InImage(entry + 15)) break;
      // Both low attribute bits must be set, that is defined and global. References and local
      // symbols are passed over.
      if ((ListWord(entry + 4) & 3) != 3) continue;
      const uint32_t area_name = ListWord(entry + 12);
      for (const Area& a : areas) {
        // A symbol names its area by string table offset, so the two offsets are compared and not
        // the texts. Only the first area with that name is tried, hence the break below.
        if (a.name != area_name) continue;
        // The symbol's value is an offset in its area: value &20 in an area starting at &150
        // stands for address &170.
        if (a.start + ListWord(entry + 8) == address) {
          const char* name = TableName(info.obj_strt, ListWord(entry));
          if (name != nullptr) return Result(name, unmangle);
        }
        break;
      }
    }
    return nullptr;
  }
  uint32_t table, size, strings;
  if (kind == code_StaticFunction) {
    table = info.elf_symtab, size = info.elf_symtab_size, strings = info.elf_strtab;
  } else if (kind == code_DynamicFunction) {
    table = info.elf_dynsym, size = info.elf_dynsym_size, strings = info.elf_dynstr;
  } else {
    return nullptr;
  }
  if (table == 0) return nullptr;
  // Counts whole entries only; a remainder of fewer than 16 bytes at the end of the table is
  // ignored.
  for (uint32_t off = 0; off + 16 <= size; off += 16) {
    const uint32_t entry = table + off;
    if (entry < table || !InImage(entry + 15)) break;
    uint32_t value = ListWord(entry + 4);
    const uint32_t section = ListHalf(entry + 14);
    // In a relocatable file the value is relative to its section, so the section's file offset and
    // the address of the ELF header are added: value &10 in a section at offset &34, with the
    // header at &1000, gives &1044. Section 0 (undefined) and the reserved numbers from &FF00 up
    // have no header to look in.
    if (info.elf_type == 1 && section >= 1 && section <= 0xFEFF && info.elf_shdrs != 0) {
      const uint32_t header = info.elf_shdrs + section * info.elf_shentsize;
      value += ListWord(header + 16) + info.elf_header;
    }
    // &12 is binding 1 (global) in the upper four bits and type 2 (function) in the lower four;
    // the next byte, 0, is default visibility. Local, weak, hidden and data symbols therefore
    // never match.
    if (value != address || ListByte(entry + 12) != 0x12 || ListByte(entry + 13) != 0) continue;
    const uint32_t name = ListWord(entry);
    // Name offset 0 means the symbol is unnamed. The search goes on, since another entry may name
    // the same address.
    if (name == 0) continue;
    const char* text = TableName(strings, name);
    if (text != nullptr) return Result(text, unmangle);
  }
  return nullptr;
}

namespace {

// The image address of the word an ELF relocation entry applies to.
uint32_t ElfRelocTarget(uint32_t r_offset) {
  // Outside relocatable files the offset is already an address and is used as it stands.
  if (info.elf_type != 1) return r_offset;
  // In a relocatable file the offset is relative to the section the relocation section
  // applies to: find the relocation section's header, then its sh_info section.
  if (info.elf_shdrs == 0 || info.elf_shentsize == 0) return r_offset;
  const uint32_t count = ListHalf(info.elf_header + 48);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t header = info.elf_shdrs + i * info.elf_shentsize;
    // Byte 39 is the last of a 40-byte section header.
    if (!InImage(header + 39)) break;
    // info.elf_reloc is an image address while the header holds a file offset, so the ELF header's
    // address is added before they are compared.
    if (ListWord(header + 16) + info.elf_header != info.elf_reloc) continue;
    // Word 28 (sh_info) is the index of the section being relocated; its file offset, the ELF
    // header's address and r_offset add up to the word's image address.
    const uint32_t target = info.elf_shdrs + ListWord(header + 28) * info.elf_shentsize;
    return info.elf_header + ListWord(target + 16) + r_offset;
  }
  return r_offset;
}

}  // namespace

// Gives the unmangled name of the symbol that a relocation at this address refers to, or null. A
// known AOF symbol table decides the matter alone; the ELF tables are consulted only when there is
// none.
const char* FindReloc(uint32_t address) {
  if (info.obj_symt != 0) {
    const uint32_t symbols = ListWord(info.obj_head + 12);
    for (const Area& a : AofAreas()) {
      // Subtracting after the lower bound has been tested avoids computing start + size, which
      // could wrap.
      if (address < a.start || address - a.start >= a.size) continue;
      // The relocations begin directly after the area's contents.
      const uint32_t relocs = a.start + a.size;
      for (uint32_t i = 0; i < a.relocs; ++i) {
        const uint32_t r = relocs + 8 * i;
        if (r < relocs || !InImage(r + 7)) break;
        const uint32_t flags = ListWord(r + 4);
        // Relocation offsets count from the area's start. Bit 27 says that the low 24 bits index
        // the symbol table; when it is clear they index the areas and there is no symbol to name.
        if (ListWord(r) + a.start != address || !(flags & (1u << 27))) continue;
        const uint32_t index = flags & 0xFFFFFF;
        if (index >= symbols) continue;
        const char* name = TableName(info.obj_strt, ListWord(info.obj_symt + 16 * index));
        if (name != nullptr) return Unmangle(name);
        return nullptr;
      }
      // A relocation applies to the area it follows, so once the area holding the address has been
      // searched the other areas have nothing to add.
      return nullptr;
    }
    return nullptr;
  }
  if (info.elf_reloc == 0) return nullptr;
  const MemUse* table = UseOf(info.elf_reloc);
  // Entries with an addend are 12 bytes, those without 8. Which kind the table holds is read from
  // the construct recorded at its first word.
  const uint32_t entry_size =
      table != nullptr && table->construct == constr_RelocationATable ? 12 : 8;
  // The dynamic symbols are used only when both their table and their strings are known. Table,
  // size and strings must come from the same set, or indexes and name offsets would not fit
  // together.
  const bool dynamic = info.elf_dynsym != 0 && info.elf_dynstr != 0;
  const uint32_t symtab = dynamic ? info.elf_dynsym : info.elf_symtab;
  const uint32_t symsize = dynamic ? info.elf_dynsym_size : info.elf_symtab_size;
  const uint32_t strings = dynamic ? info.elf_dynstr : info.elf_strtab;
  for (uint32_t off = 0; off + entry_size <= info.elf_reloc_size; off += entry_size) {
    const uint32_t entry = info.elf_reloc + off;
    if (entry < info.elf_reloc || !InImage(entry + entry_size - 1)) break;
    if (ElfRelocTarget(ListWord(entry)) != address) continue;
    // The upper 24 bits are the symbol index and the low 8 the relocation type: &00000502 is
    // symbol 5, type 2.
    const uint32_t index = ListWord(entry + 4) >> 8;
    // The whole 16-byte entry must lie in the symbol table: symbol 5 needs a table of at least 96
    // bytes.
    if (symtab == 0 || static_cast<uint64_t>(index) * 16 + 16 > symsize) continue;
    const char* name = TableName(strings, ListWord(symtab + 16 * index));
    // Symbols with an empty name are passed over, and a later relocation of the same address may
    // still supply one.
    if (name != nullptr && name[0] != 0) return Unmangle(name);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// The symbol list.

namespace {

// Writes one line of the symbol list: address, raw name, and the unmangled name as a comment.
// `raw` is escaped for the output format here, whereas `unmangled` is written as given.
void SymbolLine(uint32_t address, const std::string& raw, const std::string& unmangled) {
  std::string line = tags[tag_DISSLINE1];
  // The anchors of the -d listing are the bare addresses: the symbol list's address and
  // label anchors have prefixes of their own, so that -d -ls keeps every name unique.
  line += FormatTag(tags[tag_ADDRESS1], "SA", nullptr, address);
  line += HexText("%08X", address);
  line += tags[tag_ADDRESS2];
  line += " : ";
  line += FormatTag(tags[tag_LABEL1], "S", nullptr, address);
  std::string name = Escaped(raw);
  // The padding goes by visible columns and not by string length, because an entity is several
  // characters long but takes one column. A name of 10 columns gets 43 spaces; one of 53 or more
  // gets none and is not cut.
  int visible = VisibleLength(name.c_str());
  if (visible < 53) name.append(static_cast<size_t>(53 - visible), ' ');
  line += name;
  line += tags[tag_LABEL2];
  line += " ";
  line += tags[tag_COMMENTA1];
  line += unmangled;
  line += tags[tag_COMMENTA2];
  line += tags[tag_DISSLINE2];
  line += "\n";
  std::fputs(line.c_str(), info.out);
}

}  // namespace

// In an ALF library the walk follows the chunk headers and the symbol table entries it meets. In
// other files it visits each word and prints the embedded function names at the words marked as
// symbol words.
void ListSymbols() {
  std::fputs(tags[tag_DISS1], info.out);
  if (info.file_type == FILETYPE_ALF) {
    uint32_t pos = info.base;
    // The lower bound ends the loop if `pos` wraps at the top of the address space.
    while (pos >= info.base && pos < info.limit) {
      const MemUse* m = UseOf(pos);
      uint32_t step = 4;
      // Each chunk file header sets the symbol and string tables for the entries that follow it,
      // so names are looked up in the strings of their own object. Chunk offsets count from the
      // chunk file header.
      if (m->construct == constr_ChunkFileHeader) {
        const uint32_t count = ListWord(pos + 4);
        uint32_t i = 0;
        for (; i < count; ++i) {
          const uint32_t entry = pos + 12 + 16 * i;
          if (entry < pos || !InImage(entry + 15)) break;
          // The eight bytes are joined one at a time, so that zero bytes are kept and the
          // comparison covers the full length.
          const std::string id = std::string(1, static_cast<char>(ListByte(entry))) +
                                 static_cast<char>(ListByte(entry + 1)) +
                                 static_cast<char>(ListByte(entry + 2)) +
                                 static_cast<char>(ListByte(entry + 3)) +
                                 static_cast<char>(ListByte(entry + 4)) +
                                 static_cast<char>(ListByte(entry + 5)) +
                                 static_cast<char>(ListByte(entry + 6)) +
                                 static_cast<char>(ListByte(entry + 7));
          if (id == "OBJ_SYMT") info.obj_symt = pos + ListWord(entry + 8);
          if (id == "OBJ_STRT") info.obj_strt = pos + ListWord(entry + 8);
        }
        // Steps over the entries actually visited and not the count in the file, which may be far
        // larger: 5 entries give 12 + 80 = 92 bytes.
        step = 12 + 16 * i;
      } else if (m->construct == constr_ObjSymt) {
        const char* name = TableName(info.obj_strt, ListWord(pos));
        // Copied because TableName's buffer lasts only until its next call. A name outside the
        // image is listed as empty.
        std::string raw = name != nullptr ? name : "";
        SymbolLine(pos, raw, Unmangle(raw.c_str()));
        step = 16;
      }
      // Ends the walk when the step would wrap, which would otherwise start it again from low
      // addresses.
      if (pos + step <= pos) break;
      pos += step;
    }
  } else {
    for (uint32_t pos = info.base; pos >= info.base && pos < info.limit; pos += 4) {
      const MemUse* m = UseOf(pos);
      if (!m->is_data || m->datatype != data_SymbolWord) continue;
      const char* raw = GetSymbol(pos, 0);
      // Copied at once, since GetSymbol's text is valid only until its next call.
      std::string name = raw != nullptr ? raw : "";
      SymbolLine(pos, name, Unmangle(name.c_str()));
    }
  }
  std::fputs(tags[tag_DISS2], info.out);
  std::fputs("\n\n\n", info.out);
}

// ---------------------------------------------------------------------------------------
// Header annotators. Fields outside the image read as 0; every run over a table stops at the
// image's end whatever count the file gives.

namespace {

// A word line: the word as data with the label as its comment.
void Word(uint32_t address, const std::string& label) {
  // EmbleLine pads the instruction field in place and needs room for 39 more characters, so it
  // gets a writable buffer and not a string literal.
  char empty[64] = "";
  EmbleLine(address, empty, label.c_str());
}

// An instruction line of the word.
void Instruction(uint32_t address, const char* label) {
  // The word is decoded as an instruction whatever the analysis marked it as.
  EmbleText(address, Mnemonic(ListWord(address), address), label);
}

// Limits a byte count to what an int can hold. Counts come from the input: &10000000 areas would
// make a header of more than 5 thousand million bytes, which is returned as &7FFFFFFF and not as a
// negative or small number.
int Bytes(uint64_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

// The ampersand as the output format writes it, for use in front of hexadecimal numbers.
std::string Amp() { return chars['&']; }

// Formats into 512 bytes and cuts what does not fit. Names from the input can be longer, so
// callers with such names append them to the result. The attribute lets the compiler check the
// arguments against the format.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The rendered name at an offset in a string table, empty outside the image.
std::string TableText(uint32_t table, uint32_t offset) {
  const char* name = TableName(table, offset);
  return name != nullptr ? Escaped(name) : std::string();
}

// "a, b, c, " less its last two characters.
void DropLastTwo(std::string& text) { text.resize(text.size() >= 2 ? text.size() - 2 : 0); }

// A decimal (or, with base 8, octal) number in a fixed-width text field of an ar header.
uint64_t FieldNumber(uint32_t address, uint32_t width, int base) {
  // Skips leading spaces and stops at the first character that is not a digit of the base, so a
  // blank field gives 0. The field "644" followed by spaces gives 420 in base 8.
  uint64_t n = 0;
  uint32_t i = 0;
  while (i < width && ListByte(address + i) == ' ') ++i;
  for (; i < width; ++i) {
    const uint8_t c = ListByte(address + i);
    if (c < '0' || c >= '0' + base) break;
    n = n * static_cast<uint64_t>(base) + (c - '0');
    // Holding the number at 2^40 - 1 after each digit keeps the next multiplication within 64 bits
    // however wide the field is.
    if (n > 0xFFFFFFFFFFull) n = 0xFFFFFFFFFFull;
  }
  return n;
}

// The big-endian word of an ar symbol table.
uint32_t BigWord(uint32_t address) {
  // The most significant byte comes first, the reverse of ListWord: the bytes 00 00 01 2C give
  // 300.
  return ListByte(address) << 24 | ListByte(address + 1) << 16 | ListByte(address + 2) << 8 |
         ListByte(address + 3);
}

}  // namespace

// Lists the sixteen words of the header. The areas lie one after the other starting with the
// header itself, so each size is shown against a start made from the sizes before it: with the
// header at &8000, &1000 read-only and &200 read-write bytes, the debug area starts at &9200.
int EmbleAifHeader(uint32_t a) {
  static const char* const kCalls[5] = {"Decompression code call", "Self relocation code call",
                                        "Zero initialisation code call", "Main entry call",
                                        "Program exit instruction"};
  for (uint32_t i = 0; i < 5; ++i) Instruction(a + 4 * i, kCalls[i]);
  const uint32_t ro = ListWord(a + 20);
  const uint32_t rw = ListWord(a + 24);
  const uint32_t debug = ListWord(a + 28);
  EmbleSize(a + 20, a, "Read-only area size");
  EmbleSize(a + 24, a + ro, "Read-write area size");
  EmbleSize(a + 28, a + ro + rw, "Debug area size");
  EmbleSize(a + 32, a + ro + rw + debug, "Zero initialisation size");
  Word(a + 36, "Debug type");
  Word(a + 40, "Current base of absolute");
  Word(a + 44, "Workspace required");
  // The low byte of this word is the addressing mode and is printed as a number of bits; the flags
  // stay visible in the word itself.
  Word(a + 48, Printed("Addressing mode and flags (%u bit)", ListByte(a + 48)));
  Word(a + 52, "Data base address when linked");
  Word(a + 56, "Reserved header word " + Amp() + "38 (should be 0)");
  Word(a + 60, "Reserved header word " + Amp() + "3C (should be 0)");
  return 64;
}

// Six words. The read-only area starts at the header, so the read-write area starts at the header
// plus the read-only size.
int EmbleUtilityHeader(uint32_t a) {
  Instruction(a, "Main entry point");
  Word(a + 4, "Magic 1");
  Word(a + 8, "Magic 2");
  EmbleSize(a + 12, a, "Read-only area size");
  EmbleSize(a + 16, a + ListWord(a + 12), "Read-write area size");
  Word(a + 20, "26/32 bit");
  return 24;
}

// The words from 28 on are optional. Each group is listed only if its values could belong to a
// header; otherwise the routine returns the offset reached, and what follows is left to be listed
// as something else.
int EmbleModuleHeader(uint32_t address) {
  // The header lies at image address 0. A header word the walker reaches after the header
  // has been listed (the analysis marked more of it than the listing rules show) is listed
  // as ordinary data, not the whole header again.
  if (address != 0) return EmblePlain(address);
  // Set in the markup formats. In text format the title and help strings are quoted in the comment
  // itself.
  const int p = info.format != format_Text;
  EmbleAddr(0, p, "Start offset ");
  EmbleAddr(4, p, "Initialisation offset ");
  EmbleAddr(8, p, "Finalisation offset ");
  EmbleAddr(12, p, "Service call handler offset ");
  if (p) {
    EmbleAddr(16, p, "Title string offset ");
    EmbleAddr(20, p, "Help string offset ");
  } else {
    const std::string arrow = chars['>'];
    const std::string quote = chars['"'];
    for (uint32_t field : {16u, 20u}) {
      const uint32_t offset = ListWord(field);
      // An offset outside the image yields an empty pair of quotes.
      const std::string text = InImage(offset) ? Escaped(ListText(offset)) : std::string();
      const std::string label = field == 16 ? "Title string offset -" : "Help string offset  -";
      EmbleAddr(field, 0, (label + arrow + " " + quote + text + quote).c_str());
    }
  }
  EmbleAddr(24, p, "Help and command keyword table offset ");
  // A chunk base may have bits set only in &FFFFC0, so it is a multiple of 64 below 2^24: &40040
  // passes and &40044 does not. The handler offset must also lie in the image, or the header ends
  // at 28.
  if ((ListWord(28) & ~0xFFFFC0u) != 0 || !InImage(ListWord(32))) return 28;
  if (p)
    Word(28, "SWI chunk base number");
  else
    EmbleLine(28, nullptr, "SWI chunk base number");
  EmbleAddr(32, 0, "SWI handler code offset ");
  EmbleAddr(36, 0, "SWI decoding table offset ");
  // The offset must be a multiple of 4 below 16 MB. The tests for words 44 and 48 ask the same and
  // also want the target inside the image.
  if ((ListWord(40) & ~0xFFFFFCu) != 0) return 40;
  EmbleAddr(40, 0, "SWI decoding code offset ");
  if ((ListWord(44) & 0xFF000003u) != 0 || !InImage(ListWord(44))) return 44;
  EmbleAddr(44, 0, "MessageTrans file ");
  if ((ListWord(48) & 0xFF000003u) != 0 || !InImage(ListWord(48))) return 48;
  EmbleAddr(48, 0, "Module Flags ");
  return 52;
}

// Lists one command per call: its name, then four words. The end of the table, a zero word where a
// name would start, is a call of its own that returns 4.
int EmbleModuleCommandTable(uint32_t a) {
  if (!InImage(a) || ListWord(a) == 0) {
    Word(a, "Command Table: End");
    return 4;
  }
  const int name = EmbleString(a, "Command Table: Command        ");
  // The fallback of 4 keeps the walk moving if no bytes were listed. A name that takes 8 bytes
  // gives an entry of 8 + 16 = 24.
  const uint32_t n = name > 0 ? static_cast<uint32_t>(name) : 4;
  const uint32_t b = a + n;
  EmbleAddr(b, 1, "Command Table: Code offset    ");
  Word(b + 4, "Command Table: Infomation Word");
  EmbleAddr(b + 8, 0, "Command Table: Syntax offset  ");
  EmbleAddr(b + 12, 0, "Command Table: Help offset    ");
  return Bytes(uint64_t{n} + 16);
}

// Lists the version word, the entry address and the service numbers up to a zero word. The closing
// zero is counted in the result, so three services make 8 + 12 + 4 = 24 bytes.
int EmbleModuleServiceTable(uint32_t a) {
  Word(a, Printed("Service Table: Version %d", static_cast<int32_t>(ListWord(a))));
  EmbleAddr(a + 4, 1, "Service Table: RO4 Entry ");
  // Held in 64 bits, so that stepping past the end of a table near the top of the address space
  // cannot wrap.
  uint64_t p = uint64_t{a} + 8;
  while (p < info.limit && ListWord(static_cast<uint32_t>(p)) != 0) {
    Word(static_cast<uint32_t>(p),
         Printed("Service Table: Service %u", ListWord(static_cast<uint32_t>(p))));
    p += 4;
  }
  Word(static_cast<uint32_t>(p), "Service Table: End");
  return Bytes(p + 4 - a);
}

// Works in two passes: the first collects the prefix and names, the second lists the strings and
// labels each with the prefix, an underscore and its name.
int EmbleModuleSwiTable(uint32_t a) {
  // The names, from the table the module header points at: the prefix, then up to one
  // chunk of names, each ended by a zero byte, up to an empty name.
  std::vector<std::string> names;
  std::string prefix;
  uint64_t length = 0;
  // Word 36 of the module header, which lies at image address 0, holds the table's offset; it is
  // read from there and not derived from `a`.
  const uint32_t table = ListWord(36);
  if (InImage(table)) {
    uint64_t pos = table;
    prefix = ListText(table, 4096);
    pos += prefix.size() + 1;
    while (names.size() < 64 && pos < info.limit) {
      std::string name = ListText(static_cast<uint32_t>(pos), 4096);
      // The zero byte is counted before the empty name ends the loop, so `length` takes in the
      // table's terminator: "Foo", "Bar" and the empty name make 4 + 4 + 1 = 9 bytes.
      pos += name.size() + 1;
      if (name.empty()) break;
      names.push_back(name);
    }
    length = pos - table;
  }
  const std::string head = Escaped(prefix);
  const int first = EmbleString(a, "SWI Table");
  uint64_t listed = first > 0 ? static_cast<uint32_t>(first) : 4;
  // The prefix has been listed already, so string `i` of this loop goes with names[i]. A string
  // past the last name is labelled with the prefix and underscore only.
  for (size_t i = 0; listed < length && a + listed < info.limit; ++i) {
    const uint32_t at = static_cast<uint32_t>(a + listed);
    const MemUse* m = UseOf(at);
    // Stops where the analysis has not marked a string, leaving the rest to be listed by its own
    // kind.
    if (m == nullptr || !m->is_data || m->datatype != data_String) break;
    const std::string label = head + "_" + (i < names.size() ? Escaped(names[i]) : "");
    const int n = EmbleString(at, label.c_str());
    listed += n > 0 ? static_cast<uint32_t>(n) : 4;
  }
  // The disassembly form works in whole words, so the count is rounded up: 9 becomes 12. The
  // assembler form keeps the exact count.
  if (!info.asm_form) listed = (listed + 3) & ~uint64_t{3};
  return Bytes(listed);
}

// Besides listing the header, this records where the object's head, areas, symbols and strings
// lie. The routines for those chunks rely on it, so the header has to be listed first. In a
// library each object's header replaces the positions of the one before.
int EmbleChunkFileHeader(uint32_t a) {
  Word(a, "Chunk File ID");
  Word(a + 4, "Maximum chunks");
  Word(a + 8, "Used chunks");
  const uint32_t most = ListWord(a + 4);
  const uint32_t used = ListWord(a + 8);
  // Slots are listed up to the maximum, not just those in use. A slot past the used count has its
  // identifier shown as two plain words and not as text.
  for (uint32_t i = 0; i < most; ++i) {
    const uint64_t entry = uint64_t{a} + 12 + 16 * uint64_t{i};
    if (entry >= info.limit) break;
    const uint32_t e = static_cast<uint32_t>(entry);
    const uint32_t offset = ListWord(e + 8);
    std::string id;
    for (uint32_t k = 0; k < 8; ++k) id += static_cast<char>(ListByte(e + k));
    if (id == "OBJ_HEAD") info.obj_head = a + offset;
    if (id == "OBJ_AREA") info.obj_area = a + offset;
    if (id == "OBJ_SYMT") info.obj_symt = a + offset;
    if (id == "OBJ_STRT") info.obj_strt = a + offset;
    if (i >= used) {
      Word(e, "Chunk ID Low");
      Word(e + 4, "      ID High");
    } else {
      EmbleStringFixed(e, 8, "Chunk ID");
    }
    EmbleRelative(e + 8, a, "      Offset ");
    EmbleSize(e + 12, a + offset, "      Size");
  }
  // Follows the count in the file even when the loop stopped at the image end; Bytes keeps the
  // product within an int.
  return Bytes(12 + 16 * uint64_t{most});
}

namespace {

std::string AreaAttributes(uint32_t f) {
  std::string text = "         Area Attributes: ";
  // Bit 16 is tested first, so an area with both bits set is reported as 3/32.
  if (f & (1u << 16))
    text += "APCS 3/32 code, ";
  else if (f & (1u << 9))
    text += "APCS 3/26 code, ";
  if (f & (1u << 8)) text += "absolute, ";
  if (f & (1u << 10)) text += "common block, ";
  if (((f >> 10) & 3) == 2) text += ", Common ref, ";
  static const struct {
    int bit;
    const char* text;
  } kFlags[] = {{12, "uninitialised, "}, {13, "read only, "}, {14, "pos ind, "},
                {15, "debug, "},         {17, "reentrant, "}, {18, "ext FP, "},
                {19, "no stack check, "}, {21, "shared lib stub, "}};
  for (const auto& flag : kFlags)
    if (f & (1u << flag.bit)) text += flag.text;
  // Removes the comma and space after the last attribute. When no attribute was added it takes the
  // heading's colon and space instead.
  DropLastTwo(text);
  // Brings its own comma, so it has to come after the trimming. Bits 24 to 27 hold the register
  // number.
  if (f & (1u << 20)) text += Printed(", R%u based", (f >> 24) & 15);
  // The low five bits are a power of two: 2 is printed as an alignment of 4.
  text += Printed(". Align=%u", 1u << (f & 31));
  return text;
}

}  // namespace

int EmbleObjHeadChunk(uint32_t a) {
  const uint32_t version = ListWord(a + 4);
  Word(a, "OBJ_HEAD Object File Type");
  // The version is held as hundreds: 310 is printed as 3.10.
  Word(a + 4, Printed("         Version %u.%02u", version / 100, version % 100));
  Word(a + 8, "         Number of Areas");
  Word(a + 12, "         Number of Symbols");
  Word(a + 16, "         Entry Address Area");
  Word(a + 20, "         Entry Address Offset");
  const uint32_t areas = ListWord(a + 8);
  uint64_t start = info.obj_area;
  for (uint32_t i = 0; i < areas; ++i) {
    const uint64_t header = uint64_t{a} + 24 + 20 * uint64_t{i};
    if (header >= info.limit) break;
    const uint32_t h = static_cast<uint32_t>(header);
    EmbleRelative(h, info.obj_strt, "         Area name ");
    Word(h + 4, AreaAttributes(ListWord(h + 4)));
    EmbleSize(h + 8, static_cast<uint32_t>(start), "         Area Size ");
    Word(h + 12, "         Number of Relocations");
    Word(h + 16, "         Base Address");
    // Moves past the area and its 8-byte relocations, the same reckoning as in AofAreas.
    start += ListWord(h + 8) + 8 * uint64_t{ListWord(h + 12)};
  }
  return Bytes(24 + 20 * uint64_t{areas});
}

// Lists one 8-byte relocation. Its offset counts from the start of the area it belongs to, and
// that area is found by seeing whose run of relocations contains the address.
int EmbleObjAreaReloc(uint32_t a) {
  const std::vector<Area> areas = AofAreas();
  // Points into `areas`, which must therefore stay alive and unchanged until the end of the
  // routine.
  const Area* owner = nullptr;
  for (const Area& area : areas) {
    const uint64_t from = uint64_t{area.start} + area.size;
    if (a >= from && a < from + 8 * uint64_t{area.relocs}) {
      owner = &area;
      break;
    }
  }
  if (owner != nullptr)
    EmbleRelative(a, owner->start, "OBJ_AREA Relocation offset ");
  else
    Word(a, "OBJ_AREA Relocation offset");
  const uint32_t f = ListWord(a + 4);
  // Bit 31 tells two layouts apart. When set, the low 24 bits are a symbol or area index:
  // &8A000005 has bits 31, 27 and 25 set and reads as a based-additive word relocation for symbol
  // 5. When clear, the low 16 bits are the SID and bits 16 to 19 give the width and kind.
  if (f & (1u << 31)) {
    const bool pc = f & (1u << 26);
    const bool additive = f & (1u << 28);
    const char* kind = pc && additive ? "PC-Relative"
                       : pc           ? "PC-Rel-Inter"
                       : additive     ? "Additive"
                                      : "Based-Additive";
    static const char* const kFields[3] = {"byte", "half word", "word"};
    static const char* const kInstructions[4] = {"instruction", "instruction*1", "instruction*2",
                                                 "instruction*3"};
    // Codes 0 to 2 are data widths. Code 3 means instructions, and bits 29 and 30 then choose
    // among the four instruction texts.
    const uint32_t field_code = (f >> 24) & 3;
    const char* field = field_code < 3 ? kFields[field_code] : kInstructions[(f >> 29) & 3];
    const bool symbol = f & (1u << 27);
    const uint32_t index = f & 0xFFFFFF;
    std::string name;
    // The index comes from the file, so it is checked against the number of symbols or areas. When
    // it is too large the name stays empty and the line is still written.
    if (symbol && info.obj_head != 0 && index < ListWord(info.obj_head + 12) &&
        info.obj_symt != 0)
      name = TableText(info.obj_strt, ListWord(info.obj_symt + 16 * index));
    else if (!symbol && index < areas.size())
      name = TableText(info.obj_strt, areas[index].name);
    Word(
        a + 4,
        Printed("         %s %s relocation, %s: ", kind, field, symbol ? "Symbol" : "Area") + name);
  } else {
    const char* kind = f & (1u << 18)   ? "PC-Relative"
                       : f & (1u << 19) ? "Symbol Additive"
                                        : "Base Additive";
    const char* field = f & (1u << 17) ? "word" : f & (1u << 16) ? "half word" : "byte";
    Word(a + 4, Printed("         %s %s relocation, SID=%u ", kind, field, f & 0xFFFF));
  }
  return 8;
}

// Lists one 16-byte symbol. The attributes decide how the third word is read: a value for an
// absolute symbol, a length for a common one, otherwise an offset in the area named by the fourth
// word.
int EmbleObjSymt(uint32_t a) {
  EmbleRelative(a, info.obj_strt, "OBJ_SYMT Symbol Name ");
  const uint32_t attributes = ListWord(a + 4);
  std::string text = "         Attributes: ";
  static const struct {
    int bit;
    const char* text;
  } kFlags[] = {{0, "defined, "},  {1, "global, "},     {2, "absolute, "},
                {3, "no case, "},  {4, "weak, "},       {5, "strong, "},
                {6, "common, "},   {8, "code datum, "}, {9, "FP args in FP reg, "},
                {11, "leaf function, "}, {12, "thumb, "}};
  for (const auto& flag : kFlags)
    if (attributes & (1u << flag.bit)) text += flag.text;
  DropLastTwo(text);
  Word(a + 4, text);
  if (attributes & 4) {
    Word(a + 8, "         Value");
  } else if (attributes & 64) {
    Word(a + 8, "         Length");
  } else {
    const uint32_t area_name = ListWord(a + 12);
    const Area* found = nullptr;
    const std::vector<Area> areas = AofAreas();
    // The first area with the same name offset is taken, as in FindSymbol, so both place a symbol
    // at the same address.
    for (const Area& area : areas)
      if (area.name == area_name) {
        found = &area;
        break;
      }
    if (found != nullptr)
      EmbleRelative(a + 8, found->start, "         Offset    ");
    else
      Word(a + 8, "         Offset");
  }
  if ((attributes & 6) == 2)
    EmbleRelative(a + 12, info.obj_strt, "         Area Name ");
  else
    Word(a + 12, "         Area Name");
  return 16;
}

// An entry is three words, then a name filled out to a word boundary, then in a library directory
// an 8-byte time, then further data words. With a name of 8 bytes and an entry length of 40, the
// time ends at 28 and three data words follow.
int EmbleLibDiryChunk(uint32_t a, uint32_t construct) {
  const bool library = construct == constr_LibDiry;
  const char* name = construct < constr__MAX ? constructs[construct] : "";
  const uint32_t length = ListWord(a + 4);
  const uint32_t data = ListWord(a + 8);
  Word(a, std::string(name) + "Chunk Index");
  EmbleSize(a + 4, a, "         Entry Length");
  EmbleSize(a + 8, a + 12, "         Data Length");
  const int listed = EmbleString(a + 12, library ? "         Object Name" : "         Symbol Name");
  // Rounded up to whole words: a name of 5 bytes takes 8.
  const uint32_t n = listed > 0 ? (static_cast<uint32_t>(listed) + 3) & ~3u : 4;
  uint64_t p = uint64_t{a} + 12 + n;
  // The time is listed only when the data length leaves 8 bytes after the name.
  if (library && data >= n + 8) {
    EmbleLibTime(static_cast<uint32_t>(p), 0);
    p += 8;
  }
  const uint64_t end = uint64_t{a} + length;
  for (; p < end && p < info.limit; p += 4) Word(static_cast<uint32_t>(p), "         Data");
  // An entry shorter than what was listed moves the walk past what was listed.
  return Bytes(std::max<uint64_t>(length, p - a));
}

int EmbleLibTime(uint32_t a, uint32_t construct) {
  // Puts the five time bytes in order, least significant first: the two lowest are at offsets 6
  // and 7, the other three at offsets 0 to 2. Byte 3 is not used.
  const uint8_t time[5] = {ListByte(a + 6), ListByte(a + 7), ListByte(a), ListByte(a + 1),
                           ListByte(a + 2)};
  char date[128];
  // Leaves an empty text if the conversion writes nothing.
  date[0] = 0;
  territory_convert_date_and_time(-1, time, date, sizeof date,
                                  "%DY-%M3-%CE%YR %24:%MI:%SE.%CS");
  // EmbleLibDiryChunk passes 0, which gives blanks in place of a construct name.
  const char* name = construct != 0 && construct < constr__MAX ? constructs[construct] : "";
  // The halfword at offset 4 is added as four digits directly after the centiseconds.
  Word(a, Printed("%9s", name) + "Date " + Escaped(date) + Printed("%04u", ListHalf(a + 4)));
  Word(a + 4, "");
  return 8;
}

// ELF and ar.

namespace {

// Names the machine number of an ELF header; numbers without an entry give "?".
const char* ElfMachine(uint32_t machine) {
  switch (machine) {
    case 0: return "NONE";
    case 1: return "M32";
    case 2: return "SPARC";
    case 3: return "386";
    case 4: return "68K";
    case 5: return "88K";
    case 7: return "860";
    case 8: return "MIPS";
    case 10: return "MIPS_RS4_BE";
    case 15: return "PARISC";
    case 17: return "VPP500";
    case 18: return "SPARC32PLUS";
    case 19: return "960";
    case 20: return "PPC";
    case 21: return "PPC64";
    case 22: return "S390";
    case 36: return "V800";
    case 37: return "FR20";
    case 38: return "RH32";
    case 39: return "RCE";
    case 40: return "ARM";
    case 41: return "ALPHA";
    case 42: return "SH";
    case 43: return "SPARCV9";
    case 44: return "TRICORE";
    case 45: return "ARC";
    case 46: return "H8_300";
    case 47: return "H8_300H";
    case 48: return "H8S";
    case 49: return "H8_500";
    case 50: return "IA_64";
    case 51: return "MIPS_X";
    case 52: return "COLDFIRE";
    case 53: return "68HC12";
    case 62: return "X86_64";
    case 76: return "CRIS";
    default: return "?";
  }
}

// An ar member's ELF header: its tables become the ones the look-ups read.
void ReadMember(uint32_t a) {
  info.elf_type = ListHalf(a + 16);
  info.elf_shdrs = a + ListWord(a + 32);
  info.elf_shentsize = ListHalf(a + 46);
  // Cleared first, so that a member lacking one of these tables does not fall back on the previous
  // member's.
  info.elf_symtab = info.elf_symtab_size = info.elf_dynsym = info.elf_dynsym_size = 0;
  info.elf_reloc = info.elf_reloc_size = info.elf_strtab = info.elf_dynstr = 0;
  info.elf_shstrtab = 0;
  const uint32_t offset = ListWord(a + 32);
  const uint32_t count = ListHalf(a + 48);
  if (offset == 0 || count == 0) return;
  // String tables can be told apart only by section name, so the section name table has to be
  // found before the loop starts.
  const uint64_t names_header =
      uint64_t{info.elf_shdrs} + uint64_t{ListHalf(a + 50)} * info.elf_shentsize;
  if (names_header < info.limit)
    info.elf_shstrtab = a + ListWord(static_cast<uint32_t>(names_header) + 16);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t header = uint64_t{info.elf_shdrs} + uint64_t{i} * info.elf_shentsize;
    // With an entry size of 0 every index would lead to the same header, so only the first is
    // looked at.
    if (header >= info.limit || (i > 0 && info.elf_shentsize == 0)) break;
    const uint32_t h = static_cast<uint32_t>(header);
    const uint32_t at = a + ListWord(h + 16);
    const uint32_t size = ListWord(h + 20);
    // The cases are the section types: 2 symbols, 3 strings, 4 and 9 relocations with and without
    // addends, 11 dynamic symbols. Of several sections of one kind, the last is the one kept.
    switch (ListWord(h + 4)) {
      case 2: info.elf_symtab = at, info.elf_symtab_size = size; break;
      case 3: {
        const char* name = info.elf_shstrtab != 0 ? TableName(info.elf_shstrtab, ListWord(h))
                                                  : nullptr;
        // The section name table is of type 3 as well; having neither of these names, it leaves
        // both fields alone.
        if (name != nullptr && std::string(name) == ".strtab") info.elf_strtab = at;
        if (name != nullptr && std::string(name) == ".dynstr") info.elf_dynstr = at;
        break;
      }
      case 4:
      case 9: info.elf_reloc = at, info.elf_reloc_size = size; break;
      case 11: info.elf_dynsym = at, info.elf_dynsym_size = size; break;
      default: break;
    }
  }
}

}  // namespace

int EmbleElfHeader(uint32_t a) {
  // The header is listed once, at its first word. A header longer than the standard 52
  // bytes (e_ehsize above 52) carries the construct on its tail too: the walker lists those
  // words as the header's tail data, not as a second header that would reset `elf_header`
  // and swallow the program headers after it.
  if (a > info.elf_header && uint64_t{a} < uint64_t{info.elf_header} + ListHalf(info.elf_header + 40))
    return EmblePlain(a);
  // File offsets in the program and section headers are shown relative to this address, so it has
  // to be set before they are listed.
  info.elf_header = a;
  // Each member of an archive has tables of its own, so they are read again for every header.
  if (info.file_type == FILETYPE_AR) ReadMember(a);
  static const char* const kClasses[3] = {"Invalid", "ELF32", "ELF64"};
  static const char* const kData[3] = {"Invalid", "LE", "BE"};
  const uint32_t elf_class = ListByte(a + 4);
  const uint32_t data = ListByte(a + 5);
  EmbleBytes(a, "ELF Header Ident");
  EmbleBytes(a + 4,
             Printed("  Class %s, Data %s, Version %u", elf_class < 3 ? kClasses[elf_class] : "?",
                     data < 3 ? kData[data] : "?", ListByte(a + 6))
                 .c_str());
  EmbleBytes(a + 8, "");
  EmbleBytes(a + 12, "");
  static const char* const kTypes[5] = {"NONE", "REL", "EXEC", "DYN", "CORE"};
  const uint32_t type = ListHalf(a + 16);
  EmbleHalf(a + 16, Printed("  Type %s, Machine %s", type < 5 ? kTypes[type] : "?",
                           ElfMachine(ListHalf(a + 18)))
                        .c_str());
  Word(a + 20, "  Version");
  EmbleAddr(a + 24, 1, "  Entry point ");
  EmbleRelative(a + 28, a, "  Program header table ");
  EmbleRelative(a + 32, a, "  Section header table ");
  static const char* const kFlags[12] = {"RELEXEC ", "HASENTRY ", "INTERWORK ", "APCS 26 ",
                                         "APCS FLOAT ", "POSITION INDEPENDENT ", "ALIGN8 ",
                                         "NEW_ABI ", "OLD_ABI ", "SOFT FLOAT ", "VFP FLOAT ",
                                         "MAVERICK FLOAT"};
  const uint32_t flags = ListWord(a + 36);
  std::string text = "  Flags ";
  for (uint32_t i = 0; i < 12; ++i)
    if (flags & (1u << i)) text += kFlags[i];
  // The top byte is the ABI version: flags &02000002 give HASENTRY and ABI 2.
  text += Printed(", ABI %u", flags >> 24);
  Word(a + 36, text);
  EmbleHalf(a + 40, "  ELF header size, Program header entry size");
  EmbleHalf(a + 44, "  Program header entries, Section header size");
  EmbleHalf(a + 48, "  Section header entries, String table section index");
  return 52;
}

// Lists one 32-byte entry. Its file offset is taken relative to the last ELF header listed, its
// virtual and physical addresses as they stand.
int EmbleElfProgramHeader(uint32_t p) {
  static const char* const kTypes[7] = {"NULL", "LOAD", "DYNAMIC", "INTERP",
                                        "NOTE", "SHLIB", "PHDR"};
  const uint32_t type = ListWord(p) & 0x3FFFFFFF;
  Word(p, std::string("Program Header, Type ") + (type < 7 ? kTypes[type] : "?"));
  EmbleRelative(p + 4, info.elf_header, "  Offset ");
  EmbleAddr(p + 8, 1, "  Virtual Address ");
  EmbleAddr(p + 12, 1, "  Physical Address ");
  Word(p + 16, "  File size");
  Word(p + 20, "  Memory size");
  const uint32_t flags = ListWord(p + 24);
  // The bits are 4 for read, 2 for write and 1 for execute, so 5 prints READ and EXEC.
  Word(p + 24, Printed("  Flags %s%s%s", flags & 4 ? "READ " : "", flags & 2 ? "WRITE " : "",
                      flags & 1 ? "EXEC " : ""));
  Word(p + 28, "  Align");
  return 32;
}

// Lists one 40-byte entry. The name is an offset into info.elf_shstrtab, which must be known for
// it to lead to the right text.
int EmbleElfSectionHeader(uint32_t s) {
  static const char* const kTypes[12] = {"NULL", "PROGBITS", "SYMTAB",  "STRTAB",
                                         "RELA", "HASH",     "DYNAMIC", "NOTE",
                                         "NOBITS", "REL",    "SHLIB",   "DYNSYM"};
  EmbleRelative(s, info.elf_shstrtab, "Section header name ");
  const uint32_t type = ListWord(s + 4) & 0x6FFFFFFF;
  Word(s + 4, std::string("  Type ") + (type < 12 ? kTypes[type] : "?"));
  const uint32_t flags = ListWord(s + 8);
  Word(s + 8, Printed("  Flags %s%s%s", flags & 1 ? "WRITE " : "", flags & 2 ? "ALLOC " : "",
                     flags & 4 ? "EXECINSTR " : ""));
  EmbleAddr(s + 12, 1, "  Address ");
  EmbleRelative(s + 16, info.elf_header, "  Offset ");
  // The size is shown against the section's place in the image, its file offset plus the ELF
  // header's address.
  EmbleSize(s + 20, ListWord(s + 16) + info.elf_header, "  Size");
  Word(s + 24, "  Link");
  Word(s + 28, "  Info");
  Word(s + 32, "  Align");
  Word(s + 36, "  Entry size");
  return 40;
}

// Lists one 16-byte symbol. The construct decides which string table its name offset refers to.
int EmbleElfSymbolTable(uint32_t y, uint32_t construct) {
  const uint32_t strings =
      construct == constr_DynamicSymbolTable ? info.elf_dynstr : info.elf_strtab;
  if (ListWord(y) != 0)
    EmbleRelative(y, strings, "Symbol name ");
  else
    Word(y, "Symbol unnamed");
  const uint32_t section = ListHalf(y + 14);
  // Stays 0 except in relocatable files, so that elsewhere the value is taken as the address
  // itself. For a relocatable file the base is the section's position in the image, as in
  // FindSymbol.
  uint32_t base = 0;
  if (info.elf_type == 1 && section >= 1 && section <= 0xFEFF && info.elf_shdrs != 0) {
    const uint64_t header = uint64_t{info.elf_shdrs} + uint64_t{section} * info.elf_shentsize;
    if (header < info.limit) base = ListWord(static_cast<uint32_t>(header) + 16) + info.elf_header;
  }
  EmbleRelative(y + 4, base, "  Value ");
  Word(y + 8, "  Size");
  static const char* const kBinds[3] = {"LOCAL", "GLOBAL", "WEAK"};
  const uint32_t st_info = ListByte(y + 12);
  // Binding and type share one byte: &12 is GLOBAL and FUNC.
  const uint32_t bind = st_info >> 4;
  const uint32_t type = st_info & 15;
  const char* type_name;
  switch (type) {
    case 0: type_name = "NOTYPE"; break;
    case 1: type_name = "OBJECT"; break;
    case 2: type_name = "FUNC"; break;
    case 3: type_name = "SECTION"; break;
    case 4: type_name = "FILE"; break;
    case 13: type_name = "THUMB FUNC"; break;
    case 15: type_name = "THUMB LABEL"; break;
    default: type_name = "?"; break;
  }
  // The special numbers are tested before the general range from &FF00 up; an ordinary section is
  // given by its number.
  std::string where = section == 0        ? "UND"
                      : section == 0xFFF1 ? "ABS"
                      : section == 0xFFF2 ? "COMMON"
                      : section >= 0xFF00 ? "?"
                                          : std::to_string(section);
  EmbleHalf(y + 12, Printed("  %s bound %s%s, Section ", bind < 3 ? kBinds[bind] : "?",
                           ListByte(y + 13) == 2 ? "HIDDEN " : "", type_name)
                        .append(where)
                        .c_str());
  return 16;
}

int EmbleElfRelocationTable(uint32_t r, uint32_t construct) {
  if (info.elf_type == 1)
    EmbleRelative(r, info.elf_header, "Relocation Address ");
  else
    EmbleAddr(r, 1, "Relocation Address ");
  static const char* const kTypes[28] = {
      "ARM_NONE",     "ARM_PC24",      "ARM_ABS32",      "ARM_REL32",    "ARM_PC13",
      "ARM_ABS16",    "ARM_ABS12",     "ARM_THM_ABS5",   "ARM_ABS8",     "ARM_SBREL32",
      "ARM_THM_PC22", "ARM_THM_PC8",   "ARM_AMP_VCALL9", "ARM_SWI24",    "ARM_THM_SWI8",
      "ARM_XPC25",    "ARM_THM_XPC22", "?",              "?",            "?",
      "ARM_COPY",     "ARM_GLOB_DAT",  "ARM_JMP_SLOT",   "ARM_RELATIVE", "ARM_GOTOFF",
      "ARM_GOTPC",    "ARM_GOT32",     "ARM_PLT32"};
  const uint32_t r_info = ListWord(r + 4);
  const uint32_t type = r_info & 0xFF;
  const uint32_t symbol = r_info >> 8;
  std::string comment =
      Printed("  Type %s, Symbol %u ", type < 28 ? kTypes[type] : "?", symbol);
  uint32_t table = 0, strings = 0;
  // Prefers the dynamic symbols as FindReloc does, but takes a table only together with its
  // strings. With neither pair known, the comment ends at the symbol number.
  if (info.elf_dynsym != 0 && info.elf_dynstr != 0)
    table = info.elf_dynsym, strings = info.elf_dynstr;
  else if (info.elf_symtab != 0 && info.elf_strtab != 0)
    table = info.elf_symtab, strings = info.elf_strtab;
  // Worked out in 64 bits so that a large symbol number cannot wrap back into the image.
  const uint64_t entry = uint64_t{table} + 16 * uint64_t{symbol};
  if (table != 0 && entry + 3 < info.limit && InImage(static_cast<uint32_t>(entry))) {
    const uint32_t name = ListWord(static_cast<uint32_t>(entry));
    // Offset 0 is an unnamed symbol, and the second test rejects a wrapped address. The quoted
    // name takes at most 64 bytes of the image.
    if (name != 0 && strings + name >= strings) MakeString(comment, strings + name, 64);
  }
  Word(r + 4, comment);
  if (construct == constr_RelocationATable) {
    Word(r + 8, "  AddEnd");
    return 12;
  }
  return 8;
}

// Lists one pair of words, a tag and its value. The tag decides whether the second word is shown
// as a string offset, a size, a plain value or an address.
int EmbleElfDynamic(uint32_t d) {
  static const char* const kTags[24] = {
      "NULL",    "NEEDED", "PLTRELSZ", "PLTGOT", "HASH",    "STRTAB", "SYMTAB",  "RELA",
      "RELASZ",  "RELAENT", "STRSZ",   "SYMENT", "INIT",    "FINI",   "SONAME",  "RPATH",
      "SYMBOLIC", "REL",    "RELSZ",   "RELENT", "PLTREL",  "DEBUG",  "TEXTREL", "JMPREL"};
  // The MIPS names from &70000001 to &70000016; the tags without one are "?".
  static const char* const kMips[22] = {
      "MIPS_RLD_VERSION", "MIPS_TIME_STAMP",  "MIPS_ICHECKSUM",  "MIPS_IVERSION",
      "MIPS_FLAGS",       "MIPS_BASE_ADDRESS", "?",              "MIPS_CONFLICT",
      "MIPS_LIBLIST",     "MIPS_LOCAL_GOTNO", "MIPS_CONFLICTNO", "?",
      "?",                "?",                "?",               "MIPS_LIBLISTNO",
      "MIPS_SYMTABNO",    "MIPS_UNREFEXTNO",  "MIPS_GOTSYM",     "MIPS_HIPAGENO",
      "?",                "MIPS_RLD_MAP"};
  const uint32_t tag = ListWord(d);
  // Kept for tags that none of the ranges below covers.
  const char* name = "?";
  if (tag < 24)
    name = kTags[tag];
  else if (tag == 30)
    name = "FLAGS";
  else if (tag == 0x70000000)
    name = "LOPROC";
  else if (tag == 0x7FFFFFFF)
    name = "HIPROC";
  else if (tag >= 0x70000001 && tag <= 0x70000016)
    name = kMips[tag - 0x70000001];
  Word(d, std::string("Dynamic Type ") + name);
  switch (tag) {
    case 0: case 20: case 21:
      Word(d + 4, "  Value");
      break;
    // These values are offsets into the dynamic string table, so info.elf_dynstr must be known for
    // the text to be found.
    case 1: case 15:
      EmbleRelative(d + 4, info.elf_dynstr, "  Library ");
      break;
    case 14:
      EmbleRelative(d + 4, info.elf_dynstr, "  Shared Object ");
      break;
    case 2: case 8: case 9: case 10: case 11: case 18: case 19:
      Word(d + 4, "  Size");
      break;
    default:
      // The tags below 22 that have no case of their own get base 0, so the word itself is taken
      // as the address.
      if (tag >= 22)
        Word(d + 4, "  Value");
      else
        EmbleRelative(d + 4, 0, "  Address ");
      break;
  }
  return 8;
}

int EmbleArHeader(uint32_t h) {
  uint32_t a = h;
  // The archive's 8-byte magic comes before the first member header and is listed with it, which
  // makes that header 68 bytes and the later ones 60.
  if (h == info.base) {
    EmbleStringFixed(h, 8, "AR Magic");
    a = h + 8;
  }
  EmbleStringFixed(a, 16, "AR Filename");
  const time_t when = static_cast<time_t>(FieldNumber(a + 16, 12, 10));
  char date[64] = "";
  // A time that cannot be converted gives an empty date.
  if (ctime_r(&when, date) == nullptr) date[0] = 0;
  // ctime_r ends its text with a newline, which would split the listing line.
  date[std::strcspn(date, "\n")] = 0;
  EmbleStringFixed(a + 16, 12, ("   Modification Date: " + Escaped(date)).c_str());
  // Owner and group are two six-character decimal fields shown on one line, with their numbers
  // printed in hexadecimal.
  EmbleStringFixed(a + 28, 12,
                   Printed("   Owner ID: %llX, Group: ID %llX",
                          static_cast<unsigned long long>(FieldNumber(a + 28, 6, 10)),
                          static_cast<unsigned long long>(FieldNumber(a + 34, 6, 10)))
                       .c_str());
  // The mode is read and printed in octal, so the digits in the comment match those in the field.
  EmbleStringFixed(a + 40, 8,
                   Printed("   File Mode: %llo",
                          static_cast<unsigned long long>(FieldNumber(a + 40, 8, 8)))
                       .c_str());
  // Covers the ten characters of the size and the two bytes that close the header.
  EmbleStringFixed(a + 48, 12, "   File Size");
  return h == info.base ? 68 : 60;
}

int EmbleArSymtab(uint32_t t) {
  // The names after the offsets carry the table's construct too: they are strings.
  const MemUse* m = UseOf(t);
  // Only the first word of the table starts the full listing; a later word that carries the same
  // construct is listed as plain data.
  if (m != nullptr && !m->first) return EmblePlain(t);
  // The count and the offsets are stored most significant byte first, so ListWord would give them
  // reversed.
  const uint32_t count = InImage(t) ? BigWord(t) : 0;
  Word(t, Printed("AR Symbol table, %u symbols", count));
  uint32_t i = 0;
  for (; i < count; ++i) {
    const uint64_t at = uint64_t{t} + 4 + 4 * uint64_t{i};
    if (at >= info.limit) break;
    const uint32_t w = static_cast<uint32_t>(at);
    Word(w, "Offset " + Amp() + HexText("%08X", BigWord(w)));
  }
  // Covers the count and the offsets but not the names after them, which the caller reaches next.
  return Bytes(4 + 4 * uint64_t{count});
}
