// File kinds: the entry routine of each input kind.
//
// Every offset, size and count these routines take from the file is checked against the image
// before a record is touched: tables are walked only while they lie in the image, sums are
// worked out in 64 bits, and a walk that would not move forward ends.
#include "scrivlet/analyseFile.h"

#include <cstring>
#include <string>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/analyse.h"
#include "scrivlet/analyseStruct.h"
#include "scrivlet/data.h"
#include "scrivlet/decode.h"
#include "scrivlet/emble.h"

namespace {

// The range is half-open. The parameter is 64 bits wide so that a base plus a large file offset
// stays above the limit instead of wrapping round to a low address that looks valid.
bool InImage(uint64_t address) { return address >= info.base && address < info.limit; }

// A table address for `info`: the address when it lies in the image, else 0 (absent).
uint32_t Clip(uint64_t address) { return InImage(address) ? static_cast<uint32_t>(address) : 0; }

// The marking operations for addresses worked out in 64 bits from the file: an address
// outside the image marks nothing.
void Ref(uint64_t address) {
  if (InImage(address)) SetRef(static_cast<uint32_t>(address));
}
// The same filter for code: an offset in the file that leads outside the image gives no function,
// and the caller gets no sign of it.
void Function(uint64_t address, uint32_t role, bool entry) {
  if (InImage(address)) MarkFunction(static_cast<uint32_t>(address), role, entry);
}
uint8_t Byte(uint64_t address) {
  // An outside address reads as 0, which is also what a terminator reads as, so a caller that
  // compares text has to test InImage for itself.
  return InImage(address) ? ImageByte(static_cast<uint32_t>(address)) : 0;
}

// Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. Working in 64 bits keeps a size near
// 0xFFFFFFFF from wrapping to 0.
uint64_t RoundWord(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Words and halfwords at any byte address (members of an ar archive need not be aligned).
uint32_t Half(uint32_t a) { return ImageByte(a) | ImageByte(a + 1) << 8; }
// Builds the little-endian value from single bytes, low byte first, so no alignment is needed.
// There is no bounds test here, so callers check the last byte of a record before they read its
// words.
uint32_t Word(uint32_t a) { return Half(a) | Half(a + 2) << 16; }

// A length that runs past the image is cut to what is left: with 16 bytes of room, a length of 100
// marks 16. `first` travels as bit 0x100 of the construct argument.
void Mark(uint64_t address, uint64_t length, uint32_t datatype, uint32_t construct,
          bool first = false) {
  if (length == 0 || !InImage(address)) return;
  uint64_t room = info.limit - address;
  if (length > room) length = room;
  MarkData(static_cast<uint32_t>(address), static_cast<uint32_t>(length), datatype,
           construct | (first ? 0x100u : 0u), false, false, false);
}

// Gives a code word a construct (it stays code).
void SetConstruct(uint32_t address, uint32_t construct, bool first) {
  MemUse* m = UseOf(address);
  // The higher construct number wins. A word that already has a larger one keeps it and does not
  // get its `first` flag changed either, so the result can depend on the numbering of the constr_
  // values.
  if (m == nullptr || m->construct > construct) return;
  m->construct = static_cast<uint8_t>(construct);
  if (first) m->first = 1;
}

// An entry point that the file's structure gives, with a role, queued.
void MarkEntry(uint32_t address, uint32_t role) {
  MemUse* m = UseOf(address);
  if (m == nullptr) return;
  m->entry = 1;
  // A word already known as code keeps a role that is equal or higher; otherwise the new role
  // replaces the old. The address is queued in both cases.
  if (!(m->is_code && m->codeinfo >= role)) m->codeinfo = role;
  PushState(address, nullptr);
}

// The zero-terminated text at an address equals `text`.
bool TextIs(uint64_t address, const char* text) {
  // The count includes the terminator, so the whole name must match: ".data" does not match a
  // section called ".data.rel".
  size_t n = std::strlen(text) + 1;
  for (size_t i = 0; i < n; ++i)
    if (!InImage(address + i) || Byte(address + i) != static_cast<uint8_t>(text[i])) return false;
  return true;
}

// The text at an address starts with `prefix`.
bool TextStarts(uint64_t address, const char* prefix) {
  // No terminator is compared here, so "jmptable" also accepts a name with further characters
  // after it.
  size_t n = std::strlen(prefix);
  for (size_t i = 0; i < n; ++i)
    if (!InImage(address + i) || Byte(address + i) != static_cast<uint8_t>(prefix[i]))
      return false;
  return true;
}

// An eight-character chunk name: equal to `name` (eight characters, no terminator).
bool ChunkIs(uint32_t address, const char* name) {
  // Compares exactly eight bytes, so a name that fills its field without a zero byte still
  // matches.
  for (int i = 0; i < 8; ++i)
    if (!InImage(uint64_t{address} + i) ||
        ImageByte(address + i) != static_cast<uint8_t>(name[i]))
      return false;
  return true;
}

// An eight-character chunk name as output text: it need not be terminated, and each byte goes
// out through the output format's character table.
std::string ChunkName(uint32_t address) {
  // Stops at a zero byte, at eight characters or at the image end, whichever comes first, so the
  // result may be shorter than eight or empty.
  std::string name;
  for (uint32_t i = 0; i < 8 && InImage(uint64_t{address} + i); ++i) {
    uint8_t b = ImageByte(address + i);
    if (b == 0) break;
    name += chars[b];
  }
  return name;
}

// ---------------------------------------------------------------------------------------
// AOF and ALF

void MarkStringTable(uint32_t start, uint64_t length, uint32_t construct, bool first) {
  // The whole table is marked once, then each byte that follows a zero gets a reference so that
  // each string can have its own label. For "ab", 0, "cd", 0 at 100, only 103 gets one: the start
  // is not included and 106 is already the end.
  Mark(start, length, data_String, construct, first);
  uint64_t end = uint64_t{start} + length;
  if (end > info.limit) end = info.limit;
  for (uint64_t b = uint64_t{start} + 1; b < end; ++b)
    if (ImageByte(static_cast<uint32_t>(b - 1)) == 0) SetRef(static_cast<uint32_t>(b));
}

// The areas of an AOF file, after its chunks are known.
void AnalyseAOFAreas(uint32_t areas, uint32_t symt_size) {
  // info.obj_area acts as a cursor here. The area headers hold no file position, so each area is
  // found by adding up the sizes of the ones before it, and the headers must be taken in order.
  if (info.obj_head == 0) return;
  for (uint32_t i = 0; i < areas; ++i) {
    // The area headers are 20 bytes each and follow 24 bytes of fixed header, so area 2 has its
    // header at obj_head + 64.
    uint64_t h64 = uint64_t{info.obj_head} + 24 + 20 * uint64_t{i};
    if (!InImage(h64) || !InImage(h64 + 19)) break;
    uint32_t h = static_cast<uint32_t>(h64);
    Mark(h, 4, data_RelOffset, constr_ObjHead, true);
    Mark(h + 4, 4, data_Word, constr_ObjHead);
    Mark(h + 8, 4, data_Size, constr_ObjHead);
    Mark(h + 12, 8, data_Word, constr_ObjHead);
    uint32_t name = Word(h), attributes = Word(h + 4), size = Word(h + 8);
    uint32_t relocations = Word(h + 12);
    if (info.obj_strt != 0) Ref(uint64_t{info.obj_strt} + name);
    // Bit 12 set leaves the cursor where it is, so the next area starts at the same place.
    if (attributes & (1u << 12)) continue;  // zero-initialised: nothing in the file
    uint32_t area = info.obj_area;
    // Bit 9 selects the treatment as code: embedded names are looked for first, then the symbols
    // that belong to this area give its functions.
    if (attributes & (1u << 9)) {
      FindSymbols(area, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{area} + size,
                                                                   info.limit)));
      if (info.obj_symt != 0) {
        // A symbol belongs to this area when its last word equals the area's name offset. The
        // offsets are compared, not the text.
        for (uint64_t s = info.obj_symt; s + 16 <= uint64_t{info.obj_symt} + symt_size; s += 16) {
          if (!InImage(s + 15)) break;
          uint32_t sym = static_cast<uint32_t>(s);
          uint32_t sym_attributes = Word(sym + 4), value = Word(sym + 8);
          if (Word(sym + 12) != name) continue;
          // Both accepted forms need bit 0 set and bits 2 and 8 clear, together with bit 1 or bit
          // 11. So 0x003 and 0x801 pass, while 0x103 and 0x007 do not.
          if ((sym_attributes & 0x107) != 3 && (sym_attributes & 0x905) != 0x801) continue;
          // An ARM instruction starts on a word boundary, so an unaligned value cannot be a
          // function start here.
          if (value & 3) continue;
          Function(uint64_t{area} + value, code_AOFFunction, false);
        }
      }
      // Only the construct is set, since marking the word with Mark would turn the first
      // instruction of the area into data.
      SetConstruct(area, constr_ObjAreaStart, true);
    } else if (attributes & (1u << 15)) {
      AnalyseDebug(area, size);
    } else {
      Mark(area, size, data_Word0, constr_ObjAreaStart, true);
    }
    // Relocations follow the area.
    uint64_t r = uint64_t{area} + size;
    // The count comes from the file, so the walk also ends when an eight-byte entry no longer fits
    // in the image.
    for (uint32_t n = 0; n < relocations && InImage(r + 7); ++n, r += 8) {
      uint32_t at = static_cast<uint32_t>(r);
      Mark(at, 4, data_RelOffset, constr_ObjAreaReloc, true);
      Mark(at + 4, 4, data_Word, constr_ObjAreaReloc);
      uint32_t flags = Word(at + 4);
      // Bit 31 tells which byte holds the relocation field: the top byte when set, bits 16 to 23
      // when clear. Both 0x86000000 and 0x00060000 give type 2 with bit 2 set, so four bytes at
      // the place are marked.
      uint32_t field = (flags & 0x80000000u) ? flags >> 24 : (flags >> 16) & 0xFF;
      uint64_t place = uint64_t{area} + Word(at);
      Ref(place);
      uint32_t type = field & 3;
      // Type 3 has no entry in `widths` and must be kept out by this test. Without bit 2 in the
      // field, the place gets its reference but is not marked as data.
      if (type != 3 && (field & 4)) {
        static const uint32_t widths[3] = {1, 2, 4};
        Mark(place, widths[type], data_LinkerReloc, constr_None);
      }
    }
    // Moves the cursor by the full stated sizes, even if the loop above ended early. A position
    // past the image becomes info.limit, which InImage refuses, so later areas mark nothing
    // outside.
    uint64_t next = uint64_t{area} + size + 8 * uint64_t{relocations};
    info.obj_area = next < info.limit ? static_cast<uint32_t>(next) : info.limit;
  }
}

// An ALF directory: entries whose second word is their length.
void AnalyseLibDirectory(uint32_t start, uint32_t size, uint32_t construct) {
  uint64_t end = std::min<uint64_t>(uint64_t{start} + size, info.limit);
  // Needs eight bytes in the image, since the length that leads to the next entry is in the second
  // word.
  for (uint64_t d = start; d < end && InImage(d + 7);) {
    uint32_t at = static_cast<uint32_t>(d);
    uint32_t length = Word(at + 4);
    if (length == 0) break;  // would repeat the same entry for ever
    // The whole entry is marked as words first; the two sizes and the name then replace that
    // marking in their own parts, so the order matters.
    Mark(at, length, data_Word, construct, true);
    Mark(at + 4, 8, data_Size, construct);
    if (InImage(d + 12)) MarkString(at + 12, data_String, construct, false, false);
    d += length;
  }
}

// ---------------------------------------------------------------------------------------
// ELF

struct ElfHeader {
  // Copied from the file header. `shoff` counts from info.elf_header and not from the image base,
  // which differ when the ELF file is a member of an archive.
  uint32_t shoff, shentsize, shnum;
  bool Section(uint32_t index, uint32_t* header) const {
    uint64_t h = uint64_t{info.elf_header} + shoff + uint64_t{index} * shentsize;
    // Checks the first and last byte of the 40-byte header, so a caller may read each of its ten
    // words after a true result. `header` is left unchanged on false.
    if (index >= shnum || !InImage(h) || !InImage(h + 39)) return false;
    *header = static_cast<uint32_t>(h);
    return true;
  }
};

// The address of a section's name (outside the image when there is no name table).
uint64_t SectionName(uint32_t header) {
  // The largest 64-bit value fails the InImage test at once, so each name comparison is false and
  // needs no special case.
  if (info.elf_shstrtab == 0) return UINT64_MAX;
  return uint64_t{info.elf_shstrtab} + Word(header);
}

// Marks each 16-byte symbol and uses its name and type to find functions and known tables.
// AnalyseELF must have set the string table addresses first, since the names are looked up through
// them.
void AnalyseElfSymbols(uint32_t table, uint32_t size, bool dynamic, const ElfHeader& eh) {
  const uint32_t construct = dynamic ? constr_DynamicSymbolTable : constr_StaticSymbolTable;
  const uint32_t strings = dynamic ? info.elf_dynstr : info.elf_strtab;
  uint64_t end = std::min<uint64_t>(uint64_t{table} + size, info.limit);
  for (uint64_t s = table; s + 16 <= end; s += 16) {
    uint32_t sym = static_cast<uint32_t>(s);
    uint32_t name_offset = Word(sym), value = Word(sym + 4), length = Word(sym + 8);
    uint32_t type = ImageByte(sym + 12) & 15;
    uint32_t section = Half(sym + 14);
    uint32_t section_header = 0;
    // In a relocatable file (type 1) a symbol's value counts from its section. Section() refuses
    // an index at or above the section count, such as SHN_ABS (0xFFF1) in a file with fewer
    // sections, and the value is then used unchanged.
    bool relative = info.elf_type == 1 && section != 0 && eh.Section(section, &section_header);
    // Turns the value into an image address. With the file at 0x8000, the section at offset 0x34
    // and a value of 0x10, the result is 0x8044.
    if (relative) value += Word(section_header + 16) + info.elf_header;
    Mark(sym, 4, data_RelOffset, construct, true);
    Mark(sym + 4, 4, relative ? data_RelOffset : data_Address, construct);
    Mark(sym + 8, 4, data_Word, construct);
    Mark(sym + 12, 4, data_HalfWord, construct);
    // An undefined symbol defines nothing here; a name outside the image cannot be tested.
    if (section == 0 || strings == 0) continue;
    uint64_t name = uint64_t{strings} + name_offset;
    if (!InImage(name)) continue;
    if (type == 2) {
      // Names that begin with '$' are ARM mapping symbols such as $a and $d, which tell code from
      // data and name no function.
      if (Byte(name) != '$')
        MarkFunction(value, dynamic ? code_DynamicFunction : code_StaticFunction, false);
    } else if (type == 1) {
      // Data symbols (type 1) are only acted on for a few known name prefixes. The words of a
      // "jmptable" object are taken as code addresses, and each one becomes a function.
      if (TextStarts(name, "jmptable")) {
        if (!InImage(value)) continue;
        MarkData(value, static_cast<uint32_t>(std::min<uint64_t>(length, info.limit - value)),
                 data_Address, 0, true, false, false);
        for (uint64_t w = value; w + 4 <= uint64_t{value} + length && InImage(w + 3); w += 4)
          MarkFunction(Word(static_cast<uint32_t>(w)), 0, false);
      } else if (TextStarts(name, "crc32_table")) {
        Mark(value, length, data_Word, constr_None);
      } else if (TextStarts(name, "_sch")) {
        Mark(value, length, data_Byte, constr_None);
      }
    }
  }
}

// Marks one section header and then treats the contents by section type. A section with no case
// here, or with a name not listed under SHT_PROGBITS, gets its header marked and nothing else.
void AnalyseElfSection(uint32_t header, const ElfHeader& eh) {
  Mark(header, 4, data_RelOffset, constr_SectionHeader, true);
  Mark(header + 4, 8, data_Word, constr_SectionHeader);
  Mark(header + 12, 4, data_Address, constr_SectionHeader);
  Mark(header + 16, 8, data_RelOffset, constr_SectionHeader);
  Mark(header + 24, 16, data_Word, constr_SectionHeader);
  if (eh.shentsize > 40) Mark(header + 40, eh.shentsize - 40, data_Word, constr_SectionHeader);

  uint32_t type = Word(header + 4), offset = Word(header + 16), size = Word(header + 20);
  uint64_t contents64 = uint64_t{info.elf_header} + offset;
  // The header stays marked even when its contents lie outside the image; only the contents are
  // skipped.
  if (!InImage(contents64)) return;
  uint32_t contents = static_cast<uint32_t>(contents64);
  uint64_t name = SectionName(header);
  switch (type) {
    case 1:  // SHT_PROGBITS
      if (TextIs(name, ".eh_frame") || TextIs(name, ".ctors") || TextIs(name, ".dtors") ||
          TextIs(name, ".data") || TextIs(name, ".jcr"))
        Mark(contents, size, data_Word, constr_None);
      else if (TextIs(name, ".got"))
        Mark(contents, size, data_Address, constr_None);
      else if (TextIs(name, ".comment"))
        Mark(contents, size, data_String, constr_None);
      break;
    case 2:   // SHT_SYMTAB
    case 11:  // SHT_DYNSYM
      if (type == 2) {
        info.elf_symtab = contents;
        info.elf_symtab_size = size;
      } else {
        info.elf_dynsym = contents;
        info.elf_dynsym_size = size;
      }
      // Depends on elf_strtab and elf_dynstr, which AnalyseELF collects in an earlier pass because
      // a string table may come after the symbol table that uses it.
      AnalyseElfSymbols(contents, size, type == 11, eh);
      break;
    case 3:  // SHT_STRTAB
      MarkStringTable(contents, size, constr_StringTable, true);
      break;
    case 4:  // SHT_RELA
    case 9: {  // SHT_REL
      // A file can hold several relocation sections. Each one is marked, but `info` keeps only the
      // last one met.
      info.elf_reloc = contents;
      info.elf_reloc_size = size;
      // A RELA entry has a third word, the addend, so it takes 12 bytes where REL takes 8.
      const uint32_t entry = type == 4 ? 12 : 8;
      const uint32_t construct = type == 4 ? constr_RelocationATable : constr_RelocationTable;
      uint64_t end = std::min<uint64_t>(uint64_t{contents} + size, info.limit);
      // A last entry that is not complete within the section or the image is left out.
      for (uint64_t r = contents; r + entry <= end; r += entry) {
        uint32_t at = static_cast<uint32_t>(r);
        Mark(at, 4, info.elf_type == 1 ? data_RelOffset : data_Address, construct, true);
        Mark(at + 4, entry - 4, data_Word, construct);
      }
      break;
    }
    case 5:  // SHT_HASH
      Mark(contents, size, data_Word, constr_HashTable, true);
      break;
    case 6: {  // SHT_DYNAMIC
      uint64_t end = std::min<uint64_t>(uint64_t{contents} + size, info.limit);
      // Each entry is a tag word followed by its value.
      for (uint64_t d = contents; d + 8 <= end; d += 8) {
        Mark(static_cast<uint32_t>(d), 4, data_Word, constr_DynamicSection, true);
        Mark(static_cast<uint32_t>(d + 4), 4, data_RelOffset, constr_DynamicSection);
      }
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------------------
// ar

// The decimal size of an ar member, or -1 when the field does not hold one.
int64_t ArSize(uint32_t field) {
  int64_t size = 0;
  int digits = 0;
  for (uint32_t i = 0; i < 10; ++i) {
    uint8_t c = ImageByte(field + i);
    // Spaces are skipped only before the first digit; any later character that is not a digit ends
    // the number, so "1234" padded with spaces gives 1234.
    if (c == ' ' && digits == 0) continue;
    if (c < '0' || c > '9') break;
    // Ten digits can reach 9999999999, which needs more than 32 bits.
    size = size * 10 + (c - '0');
    ++digits;
  }
  // A field of "0" gives 0, an empty member, which must stay different from a field without
  // digits.
  return digits == 0 ? -1 : size;
}

// The symbol table of an ar archive is big-endian whatever the byte order of its members: the
// bytes 0, 0, 1, 2 give 258.
uint32_t BigWord(uint32_t a) {
  return ImageByte(a) << 24 | ImageByte(a + 1) << 16 | ImageByte(a + 2) << 8 | ImageByte(a + 3);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Executables

// A raw image runs from its execution address.
void AnalyseRAW() { MarkFunction(info.exec, code_MainEntry, true); }

// The first word is both header and entry point, so it gets the construct through SetConstruct and
// stays code; the other 20 bytes of the header are data.
void AnalyseUtility() {
  const uint32_t b = info.base;
  SetConstruct(b, constr_UtilityHeader, true);
  MarkFunction(b, code_MainEntry, true);
  Mark(b + 4, 8, data_Word, constr_UtilityHeader);
  Mark(b + 12, 8, data_Size, constr_UtilityHeader);
  Mark(b + 20, 4, data_Word, constr_UtilityHeader);
}

// The areas are found by adding sizes from the header: with a base of 0x8000, a read-only size of
// 0x400 and a read-write size of 0x100, the read-write area starts at 0x8400 and the debug tables
// at 0x8500.
void AnalyseAIF() {
  const uint32_t b = info.base;
  // The read-write area follows the read-only one.
  uint64_t rw_start = uint64_t{b} + ImageWord(b + 20);
  uint32_t rw_size = ImageWord(b + 24);
  if (ImageWord(b + 48) == 32) info.code32 = 1;
  if (InImage(rw_start) && rw_size != 0) {
    UseOf(static_cast<uint32_t>(rw_start))->construct = constr_RWAreaStart;
    uint64_t end = std::min<uint64_t>(rw_start + rw_size, info.limit);
    DecodedInstr d{};
    // Starts at the word boundary at or below the area start, so that each step looks at a whole
    // aligned word.
    for (uint64_t a = rw_start & ~uint64_t{3}; a < end; a += 4) {
      uint32_t at = static_cast<uint32_t>(a);
      UseOf(at)->rw_area = 1;
      // Decoding serves as the test for data in the read-write area: a word that is no valid
      // instruction is marked as data, and the others are left for the later analysis to settle.
      Decode(at, &d);
      if (!d.valid) MarkData(at, 4, data_Word0, constr_None, false, false, false);
    }
  }
  // Debug tables after it.
  uint32_t debug_size = ImageWord(b + 28);
  // Uses the stated size and not the clipped `end`. If the read-write area runs past the image,
  // this address does too and no debug tables are read.
  uint64_t debug_start = rw_start + rw_size;
  if (debug_size != 0 && InImage(debug_start))
    AnalyseDebug(static_cast<uint32_t>(debug_start), debug_size);

  // The header.
  for (uint32_t offset = 0; offset <= 60; offset += 4)
    SetConstruct(b + offset, constr_AIFHeader, offset == 0);
  if (MemUse* m = UseOf(b)) m->entry = 1;
  PushState(b, nullptr);
  static const uint32_t roles[4] = {1, 2, 4, 5};
  DecodedInstr d{};
  for (uint32_t offset = 0; offset <= 16; offset += 4) {
    Decode(b + offset, &d);
    // The fifth word is decoded but has no role, and the offset test also keeps the index inside
    // `roles`. The word at offset 8 uses roles[2], so its target gets role 4.
    if (offset < 16 && d.valid && (d.operand & operand_Target) && InImage(d.value))
      MarkFunction(d.value, roles[offset / 4], false);
  }
  // These header words are data, unlike the five before them: offsets 20 to 32 are sizes, and
  // offsets 36 to 60 plain words.
  for (uint32_t offset = 20; offset <= 60; offset += 4)
    Mark(b + offset, 4, offset <= 32 ? data_Size : data_Word, constr_AIFHeader);
  // The word straight after the 64-byte header is taken as code. It gets role 3 unless it already
  // has a higher one, and is queued either way.
  if (MemUse* m = UseOf(b + 64)) {
    if (m->codeinfo < 3) m->codeinfo = 3;
    PushState(b + 64, nullptr);
  }
  // A top byte of 0xEB is an unconditional BL, so the second header word really calls something.
  if ((ImageWord(b + 4) >> 24) == 0xEB)
    Warning("WARNING: Contains self relocation code - not yet handled");
}

void AnalyseModule() {
  const uint32_t b = info.base;
  // Only the first 28 bytes are marked without a test. The words from offset 28 on are marked
  // further down, once their values look like SWI fields.
  Mark(b, 28, data_Offset, constr_ModuleHeader, true);
  SetRef(b);
  static const uint32_t entry_roles[4] = {6, 7, 8, 9};
  for (uint32_t offset = 0; offset <= 48; offset += 4) {
    // The top bit is no part of the offset and must go before the base is added; a result of 0
    // means the entry is absent.
    uint32_t value = ImageWord(b + offset) & 0x7FFFFFFF;
    uint64_t target = uint64_t{b} + value;
    if (value == 0 || !InImage(target)) continue;
    uint32_t t = static_cast<uint32_t>(target);
    SetRef(t);
    if (offset == 0)
      MarkEntry(t, entry_roles[0]);
    else if (offset <= 12)
      MarkFunction(t, entry_roles[offset / 4], true);
  }

  // A service call handler that starts with MOV R0, R0 has a service table offset before it.
  uint32_t handler = ImageWord(b + 12) & 0x7FFFFFFF;
  // The offset must be at least 4, because the word before the handler is read next. 0xE1A00000 is
  // the encoding of MOV R0, R0.
  if (handler >= 4 && InImage(uint64_t{b} + handler) &&
      ImageWord(b + handler) == 0xE1A00000) {
    uint32_t h = b + handler;
    Mark(h - 4, 4, data_Offset, constr_None);
    uint32_t table_offset = ImageWord(h - 4);
    uint64_t table = uint64_t{b} + table_offset;
    // With no table, the handler itself takes role 10; with a table, that role goes to the routine
    // named by the table's second word.
    if (table_offset == 0) {
      UseOf(h)->codeinfo = 10;
    } else if (InImage(table)) {
      uint32_t t = static_cast<uint32_t>(table);
      Mark(t, 4, data_Word, constr_ServiceTable, true);
      SetRef(t);
      Mark(t + 4, 4, data_Offset, constr_ServiceTable);
      uint32_t fast = ImageWord(t + 4);
      if (fast != 0 && InImage(uint64_t{b} + fast)) MarkEntry(b + fast, 10);
      // The service numbers start at the third word and run to a zero word, which is marked as
      // part of the table.
      for (uint64_t a = table + 8; InImage(a); a += 4) {
        uint32_t at = static_cast<uint32_t>(a);
        bool end = ImageWord(at) == 0;
        MarkData(at, 4, data_Word, constr_ServiceTable, !end, false, false);
        if (end) break;
      }
    }
  }

  // Title and help.
  for (uint32_t offset : {16u, 20u}) {
    uint32_t value = ImageWord(b + offset);
    if (value != 0 && InImage(uint64_t{b} + value))
      MarkString(b + value, data_String, constr_None, false, false);
  }

  // The command table.
  uint32_t commands = ImageWord(b + 24);
  if (commands != 0) {
    // Each record is a name, padding to a word boundary and four words: code, flags, syntax and
    // help. A zero byte where a name should start ends the table.
    for (uint64_t p = uint64_t{b} + commands; InImage(p);) {
      uint32_t at = static_cast<uint32_t>(p);
      if (ImageByte(at) == 0) {
        // The end is marked as a word only when it is aligned and all four bytes are zero;
        // otherwise the bytes after the first may belong to something else.
        if ((at & 3) == 0 && ImageWord(at) == 0) Mark(at, 4, data_Word, constr_CommandTable);
        break;
      }
      uint32_t length = MarkString(at, data_String, constr_CommandTable, false, false);
      // A length of 0 means no string was found, so the position of the four words is unknown.
      if (length == 0) break;
      p = RoundWord(p + length);
      if (!InImage(p + 15)) break;
      uint32_t e = static_cast<uint32_t>(p);
      uint32_t code = ImageWord(e), flags = ImageWord(e + 4);
      uint32_t syntax = ImageWord(e + 8), help = ImageWord(e + 12);
      Mark(e, 4, data_Offset, constr_CommandTable);
      if (code != 0) Function(RoundWord(uint64_t{b} + code), 13, true);
      Mark(e + 4, 4, data_Word, constr_CommandTable);
      // An offset of 0 or one outside the image leads to no text, so the field is then shown as a
      // plain number instead of an offset.
      if (syntax != 0 && InImage(uint64_t{b} + syntax)) {
        Mark(e + 8, 4, data_Offset, constr_CommandTable);
        SetRef(b + syntax);
        MarkString(b + syntax, data_String, constr_None, false, false);
      } else {
        Mark(e + 8, 4, data_Word, constr_CommandTable);
      }
      if (help != 0 && InImage(uint64_t{b} + help)) {
        Mark(e + 12, 4, data_Offset, constr_CommandTable);
        // Bit 29 of the flags says that the help offset leads to code, which gets role 14, and not
        // to text.
        if (flags & (1u << 29)) {
          MarkFunction(b + help, 14, true);
        } else {
          SetRef(b + help);
          MarkString(b + help, data_String, constr_None, false, false);
        }
      } else {
        Mark(e + 12, 4, data_Word, constr_CommandTable);
      }
      p += 16;
    }
  }

  // The SWI fields.
  uint32_t chunk = ImageWord(b + 28), swi_handler = ImageWord(b + 32);
  // A short header may have code or text here, so the fields count only if the chunk is a multiple
  // of 64 below 0x1000000 and the handler offset stays below the image end. A chunk of 0x80680
  // passes, 0x80681 does not.
  if ((chunk & 0xFF00003F) == 0 && uint64_t{b} + swi_handler < info.limit) {
    Mark(b + 28, 4, data_Word, constr_ModuleHeader);
    Mark(b + 32, 4, data_Offset, constr_ModuleHeader);
    if (swi_handler != 0) MarkFunction(b + swi_handler, 11, true);
    uint32_t table_offset = ImageWord(b + 36);
    uint64_t table = uint64_t{b} + table_offset;
    if (table_offset != 0 && InImage(table)) {
      uint32_t t = static_cast<uint32_t>(table);
      Mark(b + 36, 4, data_Offset, constr_ModuleHeader);
      SetRef(t);
      uint64_t q = table;
      bool ended = false;
      // The names lie end to end without padding. `ended` becomes true only at a zero byte in
      // place of a name; bytes that are no string, or the image end, leave it false and lead to
      // the warning.
      while (InImage(q)) {
        uint32_t at = static_cast<uint32_t>(q);
        if (ImageByte(at) == 0) {
          ended = true;
          break;
        }
        uint32_t n = IsString(at);
        if (n == 0) break;
        MarkString(at, data_String, constr_SWITable, false, false);
        q += n;
      }
      SetConstruct(t, constr_SWITable, true);
      if (ended) {
        // The table's final zero byte: its word keeps the construct only when it is a zero
        // word that the byte ends.
        uint32_t at = static_cast<uint32_t>(q);
        MarkString(at, data_String, constr_SWITable, false, false);
        if ((at & 3) != 3 || ImageWord(at) != 0) UseOf(at)->construct = constr_None;
      } else {
        Warning("Incorrectly terminated SWI table at %s", AddressLink(t));
      }
    }
    // SWI decoding code, messages file, flags.
    uint32_t decode = ImageWord(b + 40);
    // An offset must be non-zero, word-aligned and below 0x1000000; otherwise the word is left
    // alone, as it may not be a header field at all.
    if ((decode & 0xFF000003) == 0 && decode != 0 && InImage(uint64_t{b} + decode)) {
      Mark(b + 40, 4, data_Offset, constr_ModuleHeader);
      MarkFunction(b + decode, 12, true);
    }
    uint32_t messages = ImageWord(b + 44);
    if ((messages & 0xFF000003) == 0 && messages != 0 && InImage(uint64_t{b} + messages)) {
      Mark(b + 44, 4, data_Offset, constr_ModuleHeader);
      SetRef(b + messages);
      MarkString(b + messages, data_String, constr_None, false, false);
    }
    uint32_t flags = ImageWord(b + 48);
    // Unlike the two fields before it, a zero here is still marked as an offset; it just leads to
    // no flags word.
    if ((flags & 0xFF000003) == 0) {
      Mark(b + 48, 4, data_Offset, constr_ModuleHeader);
      if (flags != 0 && InImage(uint64_t{b} + flags))
        Mark(b + flags, 4, data_Word, constr_ModuleFlags);
    }
  }

  uint32_t init = ImageWord(b + 4) & 0x7FFFFFFF;
  if (init != 0 && InImage(uint64_t{b} + init)) PushState(b + init, nullptr);
}

void AnalyseSpriteArea(uint32_t address) {
  uint32_t size = ImageWord(address);
  // An area must fit in the image as a whole; it is not cut short as Mark would do. The test for 0
  // comes before `size - 1`, which would wrap.
  if (!InImage(address) || size == 0 || !InImage(uint64_t{address} + size - 1)) return;
  MarkData(address, size, data_Word0, constr_SpriteArea | 0x100, false, false, false);
}

// ---------------------------------------------------------------------------------------
// Embedded function names

void FindSymbols(uint32_t start, uint32_t end) {
  // Walks backwards from the end, looking for words of the form 0xFF0000nn, where nn is the
  // distance back to a function name. Functions without a name are found by their first two
  // instructions instead.
  if (end < 8 || !InImage(uint64_t{end} - 8)) return;
  DecodedInstr d1{}, d2{};
  for (uint32_t a = (end - 8) & ~3u; a > start && a >= info.base; a -= 4) {
    const MemUse* m = UseOf(a);
    // Words that are already settled are skipped, so earlier marking wins over a chance match
    // here.
    if (m == nullptr || m->is_code || m->is_data) continue;
    uint32_t w = ImageWord(a);
    if ((w & 0xFFFFFF00u) == 0xFF000000u) {
      uint32_t n = w & 0xFF;
      // The distance must cover at least one word, and `n >= a` would make the subtraction below
      // wrap.
      if (n < 4 || n >= a) continue;
      uint32_t name = a - n;
      uint64_t length = RoundWord(IsString(name));
      // The string has to fit between its start and the marker word. For 0xFF000008 at 0x8010 the
      // name starts at 0x8008, and a string of length 5 rounds to 8, which fits. Bytes that are no
      // string give 0 and are refused.
      if (length < 2 || length > n) continue;
      info.apcs = 1;
      Mark(a, 4, data_SymbolWord, constr_None);
      MarkString(name, data_Symbol, constr_None, false, false);
      const MemUse* next = UseOf(a + 4);
      const MemUse* after = UseOf(a + 8);
      // The name is marked by now whatever follows; the tests from here on only decide whether the
      // word after the marker starts a function.
      if (next == nullptr || after == nullptr || next->is_data || after->is_data) continue;
      if (ImageWord(a + 4) < 0x1000000) continue;
      Decode(a + 4, &d1);
      Decode(a + 8, &d2);
      // Both words must decode, and the first must be unconditional, as a function's first
      // instruction would normally be.
      if (!d1.valid || !d2.valid || d1.cond != COND_AL) continue;
      if (TextIs(a + 4, "a:c:cc:f:h:i:ii:l:o:p:s:y")) continue;
      MarkFunction(a + 4, 0, false);
    } else if (w == 0xE1A0C00D && (ImageWord(a + 4) >> 16) == 0xE92D) {
      // MOV R12, R13 followed by a store of registers on the R13 stack is the usual APCS function
      // entry, so the address is queued as code even without a name.
      PushState(a, nullptr);
    }
    if (a < 4) break;
  }
}

// ---------------------------------------------------------------------------------------
// Objects and archives

void AnalyseAOF() { AnalyseAOF(info.base); }

// Takes an address so that it also serves for members of a library; offsets in the chunk table
// count from `file`, not from the image base.
void AnalyseAOF(uint32_t file) {
  info.apcs = 1;
  // AnalyseALF calls this once for each member, so the positions are cleared first. A member
  // without a symbol or string table would otherwise use those of the member before.
  info.obj_head = info.obj_area = info.obj_symt = info.obj_strt = 0;
  if (!InImage(file)) return;
  Mark(file, 12, data_Word, constr_ChunkFileHeader, true);
  uint32_t max = ImageWord(file + 4), used = ImageWord(file + 8);
  if (max == 0) return;
  uint32_t areas = 0, symt_size = 0;
  // Goes over all `max` slots, not just the used ones: a free slot is still marked as part of the
  // header, but its offset is not followed.
  for (uint32_t i = 0; i < max; ++i) {
    uint64_t e64 = uint64_t{file} + 12 + 16 * uint64_t{i};
    if (!InImage(e64 + 15)) break;
    uint32_t e = static_cast<uint32_t>(e64);
    bool in_use = i < used;
    Mark(e, 8, in_use ? data_String : data_Word, constr_ChunkFileHeader, true);
    Mark(e + 8, 4, data_RelOffset, constr_ChunkFileHeader);
    Mark(e + 12, 4, data_Size, constr_ChunkFileHeader);
    if (!in_use) continue;
    uint64_t chunk64 = uint64_t{file} + ImageWord(e + 8);
    uint32_t size = ImageWord(e + 12);
    bool inside = InImage(chunk64);
    uint32_t chunk = static_cast<uint32_t>(chunk64);
    if (ChunkIs(e, "OBJ_HEAD")) {
      if (!inside) continue;
      info.obj_head = chunk;
      // The area count is kept until all chunks have been seen, because the chunks can come in any
      // order.
      areas = ImageWord(chunk + 8);
      Mark(chunk, 24, data_Word, constr_ObjHead, true);
    } else if (ChunkIs(e, "OBJ_AREA")) {
      if (inside) info.obj_area = chunk;
    } else if (ChunkIs(e, "OBJ_IDFN")) {
      if (inside) Mark(chunk, size, data_String, constr_ObjIdfn, true);
    } else if (ChunkIs(e, "OBJ_SYMT")) {
      if (!inside) continue;
      info.obj_symt = chunk;
      symt_size = size;
      uint64_t end = std::min<uint64_t>(chunk64 + size, info.limit);
      for (uint64_t s = chunk64; s + 16 <= end; s += 16) {
        uint32_t at = static_cast<uint32_t>(s);
        Mark(at, 4, data_RelOffset, constr_ObjSymt, true);
        Mark(at + 4, 4, data_Word, constr_ObjSymt);
        Mark(at + 8, 8, data_RelOffset, constr_ObjSymt);
      }
    } else if (ChunkIs(e, "OBJ_STRT")) {
      if (!inside) continue;
      // Keeps the start of the chunk including its length word, since name offsets count from
      // there; the strings themselves begin four bytes later.
      info.obj_strt = chunk;
      Mark(chunk, 4, data_Word, constr_ObjStrt, true);
      if (size > 4) MarkStringTable(chunk + 4, size - 4, constr_ObjStrt, false);
    } else {
      Warning("Unknown AOF chunk type '%s' in chunk %d at %s", ChunkName(e).c_str(),
              static_cast<int>(i), AddressLink(e));
    }
  }
  // Must come after the loop: the areas need the header, symbol and string chunks together.
  AnalyseAOFAreas(areas, symt_size);
}

void AnalyseALF() {
  info.apcs = 1;
  const uint32_t b = info.base;
  uint32_t max = ImageWord(b + 4), used = ImageWord(b + 8);
  // Marks the whole chunk table as plain words, 172 bytes for 10 slots; the loop then gives the
  // used entries their proper types.
  Mark(b, 12 + 16 * uint64_t{max}, data_Word, constr_ChunkFileHeader, true);
  if (used == 0) return;
  for (uint32_t i = 0; i < max && i < used; ++i) {
    uint64_t e64 = uint64_t{b} + 12 + 16 * uint64_t{i};
    if (!InImage(e64 + 15)) break;
    uint32_t e = static_cast<uint32_t>(e64);
    Mark(e, 8, data_String, constr_ChunkFileHeader, true);
    Mark(e + 8, 4, data_Word, constr_ChunkFileHeader);
    Mark(e + 12, 4, data_Size, constr_ChunkFileHeader);
    uint64_t chunk64 = uint64_t{b} + ImageWord(e + 8);
    uint32_t size = ImageWord(e + 12);
    // The entry stays marked, but a chunk that starts outside the image is passed over before its
    // name is looked at, so it gives no warning.
    if (!InImage(chunk64)) continue;
    uint32_t chunk = static_cast<uint32_t>(chunk64);
    if (ChunkIs(e, "LIB_DIRY"))
      AnalyseLibDirectory(chunk, size, constr_LibDiry);
    else if (ChunkIs(e, "OFL_SYMT"))
      AnalyseLibDirectory(chunk, size, constr_OflSymt);
    else if (ChunkIs(e, "LIB_TIME"))
      Mark(chunk, 8, data_Word, constr_LibTime, true);
    else if (ChunkIs(e, "LIB_VRSN"))
      Mark(chunk, 4, data_Word, constr_LibVrsn, true);
    else if (ChunkIs(e, "LIB_DATA"))
      AnalyseAOF(chunk);
    else if (ChunkIs(e, "OFL_TIME"))
      Mark(chunk, 8, data_Word, constr_OflTime, true);
    else
      Warning("Unknown ALF chunk type '%s' in chunk %d at %s", ChunkName(e).c_str(),
              static_cast<int>(i), AddressLink(e));
  }
}

void AnalyseELF() { AnalyseELF(info.base); }

// `h` is the start of the ELF file, which can be an archive member at an address that is not
// word-aligned. Fields are therefore read with Word and Half, and file offsets are added to `h`.
void AnalyseELF(uint32_t h) {
  info.apcs = 1;
  info.code32 = 1;
  // Cleared for each file, so that one archive member does not use the symbol or string tables of
  // another.
  info.elf_symtab = info.elf_symtab_size = info.elf_dynsym = info.elf_dynsym_size = 0;
  info.elf_reloc = info.elf_reloc_size = 0;
  info.elf_strtab = info.elf_shstrtab = info.elf_dynstr = 0;
  info.elf_type = ImageByte(h + 16);
  info.elf_header = h;
  const uint32_t phoff = Word(h + 28), shoff = Word(h + 32);
  const uint32_t ehsize = Half(h + 40), phentsize = Half(h + 42), phnum = Half(h + 44);
  const uint32_t shentsize = Half(h + 46), shnum = Half(h + 48), shstrndx = Half(h + 50);
  info.elf_shdrs = Clip(uint64_t{h} + shoff);
  info.elf_shentsize = shentsize;
  const uint32_t entry = Word(h + 24);

  // The header.
  Mark(h, 16, data_Word, constr_ELFHeader, true);
  Mark(h + 16, 4, data_HalfWord, constr_ELFHeader);
  Mark(h + 20, 4, data_Word, constr_ELFHeader);
  Mark(h + 24, 4, data_Address, constr_ELFHeader);
  Mark(h + 28, 8, data_RelOffset, constr_ELFHeader);
  Mark(h + 36, 4, data_Word, constr_ELFHeader);
  Mark(h + 40, 12, data_HalfWord, constr_ELFHeader);
  // The standard header has 52 bytes; a larger stated size means extra bytes, which are marked as
  // words.
  if (ehsize > 52) Mark(h + 52, ehsize - 52, data_Word, constr_ELFHeader);

  // Program headers.
  if (phoff != 0 && phnum != 0) {
    for (uint32_t i = 0; i < phnum; ++i) {
      if (i > 0 && phentsize == 0) break;  // every header would be the first
      uint64_t p64 = uint64_t{h} + phoff + uint64_t{i} * phentsize;
      if (!InImage(p64 + 31)) break;
      uint32_t p = static_cast<uint32_t>(p64);
      Mark(p, 4, data_Word, constr_ProgramHeader, true);
      Mark(p + 4, 4, data_RelOffset, constr_ProgramHeader);
      Mark(p + 8, 24, data_Word, constr_ProgramHeader);
      if (phentsize > 32) Mark(p + 32, phentsize - 32, data_Word, constr_ProgramHeader);
      uint32_t type = Word(p);
      uint64_t contents = uint64_t{h} + Word(p + 4);
      if (!InImage(contents)) continue;
      uint32_t c = static_cast<uint32_t>(contents);
      if (type == 3) {  // PT_INTERP
        MarkString(c, data_String, constr_None, false, false);
      } else if (type == 4) {  // PT_NOTE
        Mark(c, 12, data_Word, constr_None);
        // Name and descriptor are each padded to a word boundary: a name of 5 bytes takes 8, so
        // the descriptor starts 20 bytes into the note.
        uint64_t name_size = RoundWord(Word(c)), desc_size = RoundWord(Word(c + 4));
        Mark(contents + 12, name_size, data_String, constr_None);
        Mark(contents + 12 + name_size, desc_size, data_String, constr_None);
      }
    }
  }

  // Section headers.
  ElfHeader eh{shoff, shentsize, shnum};
  if (shoff != 0 && shnum != 0) {
    uint32_t header = 0;
    // The section name table must be known before the loops below, since they tell sections apart
    // by name.
    if (eh.Section(shstrndx, &header))
      info.elf_shstrtab = Clip(uint64_t{h} + Word(header + 16));
    // A first pass collects the string tables and the second handles the sections, so that symbols
    // can be named whatever the order of the sections.
    for (uint32_t i = 0; i < shnum; ++i) {
      if (!eh.Section(i, &header)) break;
      if (Word(header + 4) != 3) continue;
      uint64_t name = SectionName(header);
      uint32_t contents = Clip(uint64_t{h} + Word(header + 16));
      if (TextIs(name, ".strtab")) info.elf_strtab = contents;
      if (TextIs(name, ".dynstr")) info.elf_dynstr = contents;
    }
    for (uint32_t i = 0; i < shnum; ++i) {
      if (!eh.Section(i, &header)) break;
      AnalyseElfSection(header, eh);
      // With an entry size of 0, each index would lead to the same header again, so one round is
      // enough.
      if (shentsize == 0) break;
    }
  }

  // Only an executable (type 2) has its entry address used, and it is taken as an image address
  // without adding `h`.
  if (info.elf_type == 2 && entry != 0) MarkFunction(entry, code_ELFEntry, true);
}

void AnalyseAR() {
  info.apcs = 1;
  const uint32_t b = info.base;
  Mark(b, 8, data_String, constr_ARHeader, true);
  // Each member has a 60-byte text header followed by its data. The loop needs the full header and
  // at least one more byte in the image.
  for (uint64_t p = uint64_t{b} + 8; p + 60 < info.limit;) {
    uint32_t at = static_cast<uint32_t>(p);
    int64_t size = ArSize(at + 48);
    Mark(at, 16, data_String, constr_ARHeader, true);
    Mark(at + 16, 12, data_String, constr_ARHeader);
    Mark(at + 28, 12, data_String, constr_ARHeader);
    Mark(at + 40, 8, data_String, constr_ARHeader);
    Mark(at + 48, 10, data_String, constr_ARHeader);
    if (size < 0) break;  // no size: the next header cannot be found
    uint32_t data = at + 60;
    uint64_t end = std::min<uint64_t>(uint64_t{data} + static_cast<uint64_t>(size), info.limit);
    // Only the name "/" followed by a space is the symbol table; "//", the table of long names,
    // does not match.
    if (ImageByte(at) == '/' && ImageByte(at + 1) == ' ') {
      // The symbol table: a big-endian count and that many offsets, then the names.
      uint64_t words = 4 + 4 * uint64_t{BigWord(data)};
      uint64_t room = end - data;
      if (words > room) words = room;
      Mark(data, words, data_Word, constr_ARSymbolTable, true);
      Mark(uint64_t{data} + words, room - words, data_String, constr_ARSymbolTable);
    } else if (end - data >= 4 && Word(data) == 0x464C457F) {
      AnalyseELF(data);
    }
    // Member data is padded to an even length, so a size of 61 moves on by 62. The stated size is
    // used, not the clipped `end`; a position past the image simply ends the loop.
    uint64_t next = uint64_t{data} + static_cast<uint64_t>(size) + (size & 1);
    if (next <= p) break;
    p = next;
  }
}
