// File header annotators and the symbols of object files and executables.
//
// Every table walk is bounded by the image: counts and offsets come from the input file.
#include "scrivlet/embleFile.h"

#include <cstdio>
#include <string>
#include <vector>

#include "scrivlet/data.h"
#include "scrivlet/emble.h"
#include "scrivlet/unmangle.h"

namespace {

bool InImage(uint32_t address) { return address >= info.base && address < info.limit; }

// The area table of an AOF image: name offset, start, size and relocation count of each
// area, the areas lying one after the other from obj_area, each followed by its
// relocations.
struct Area {
  uint32_t name, start, size, relocs;
};

std::vector<Area> AofAreas() {
  std::vector<Area> areas;
  if (info.obj_head == 0) return areas;
  const uint32_t count = ListWord(info.obj_head + 8);
  uint32_t start = info.obj_area;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t header = info.obj_head + 24 + 20 * i;
    if (header < info.obj_head || !InImage(header + 19)) break;
    Area a{ListWord(header), start, ListWord(header + 8), ListWord(header + 12)};
    areas.push_back(a);
    uint64_t next = static_cast<uint64_t>(start) + a.size + 8ull * a.relocs;
    if (next >= info.limit) break;  // later areas would lie outside the image
    start = static_cast<uint32_t>(next);
  }
  return areas;
}

// A name from a string table, or null when it lies outside the image.
const char* TableName(uint32_t table, uint32_t offset) {
  static std::string name;
  uint32_t at = table + offset;
  if (at < table || !InImage(at)) return nullptr;
  name = ListText(at, 4096);
  return name.c_str();
}

const char* Result(const char* name, int unmangle) {
  if (name == nullptr) return nullptr;
  return unmangle ? Unmangle(name) : name;
}

}  // namespace

const char* FindSymbol(uint32_t address, uint32_t kind, int unmangle) {
  if (kind == code_AOFFunction) {
    if (info.obj_symt == 0 || info.obj_head == 0) return nullptr;
    const std::vector<Area> areas = AofAreas();
    const uint32_t symbols = ListWord(info.obj_head + 12);
    for (uint32_t i = 0; i < symbols; ++i) {
      const uint32_t entry = info.obj_symt + 16 * i;
      if (entry < info.obj_symt || !InImage(entry + 15)) break;
      if ((ListWord(entry + 4) & 3) != 3) continue;
      const uint32_t area_name = ListWord(entry + 12);
      for (const Area& a : areas) {
        if (a.name != area_name) continue;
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
  for (uint32_t off = 0; off + 16 <= size; off += 16) {
    const uint32_t entry = table + off;
    if (entry < table || !InImage(entry + 15)) break;
    uint32_t value = ListWord(entry + 4);
    const uint32_t section = ListHalf(entry + 14);
    if (info.elf_type == 1 && section >= 1 && section <= 0xFEFF && info.elf_shdrs != 0) {
      const uint32_t header = info.elf_shdrs + section * info.elf_shentsize;
      value += ListWord(header + 16) + info.elf_header;
    }
    if (value != address || ListByte(entry + 12) != 0x12 || ListByte(entry + 13) != 0) continue;
    const uint32_t name = ListWord(entry);
    if (name == 0) continue;
    const char* text = TableName(strings, name);
    if (text != nullptr) return Result(text, unmangle);
  }
  return nullptr;
}

namespace {

// The image address of the word an ELF relocation entry applies to.
uint32_t ElfRelocTarget(uint32_t r_offset) {
  if (info.elf_type != 1) return r_offset;
  // In a relocatable file the offset is relative to the section the relocation section
  // applies to: find the relocation section's header, then its sh_info section.
  if (info.elf_shdrs == 0 || info.elf_shentsize == 0) return r_offset;
  const uint32_t count = ListHalf(info.elf_header + 48);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t header = info.elf_shdrs + i * info.elf_shentsize;
    if (!InImage(header + 39)) break;
    if (ListWord(header + 16) + info.elf_header != info.elf_reloc) continue;
    const uint32_t target = info.elf_shdrs + ListWord(header + 28) * info.elf_shentsize;
    return info.elf_header + ListWord(target + 16) + r_offset;
  }
  return r_offset;
}

}  // namespace

const char* FindReloc(uint32_t address) {
  if (info.obj_symt != 0) {
    const uint32_t symbols = ListWord(info.obj_head + 12);
    for (const Area& a : AofAreas()) {
      if (address < a.start || address - a.start >= a.size) continue;
      const uint32_t relocs = a.start + a.size;
      for (uint32_t i = 0; i < a.relocs; ++i) {
        const uint32_t r = relocs + 8 * i;
        if (r < relocs || !InImage(r + 7)) break;
        const uint32_t flags = ListWord(r + 4);
        if (ListWord(r) + a.start != address || !(flags & (1u << 27))) continue;
        const uint32_t index = flags & 0xFFFFFF;
        if (index >= symbols) continue;
        const char* name = TableName(info.obj_strt, ListWord(info.obj_symt + 16 * index));
        if (name != nullptr) return Unmangle(name);
        return nullptr;
      }
      return nullptr;
    }
    return nullptr;
  }
  if (info.elf_reloc == 0) return nullptr;
  const MemUse* table = UseOf(info.elf_reloc);
  const uint32_t entry_size =
      table != nullptr && table->construct == constr_RelocationATable ? 12 : 8;
  const bool dynamic = info.elf_dynsym != 0 && info.elf_dynstr != 0;
  const uint32_t symtab = dynamic ? info.elf_dynsym : info.elf_symtab;
  const uint32_t symsize = dynamic ? info.elf_dynsym_size : info.elf_symtab_size;
  const uint32_t strings = dynamic ? info.elf_dynstr : info.elf_strtab;
  for (uint32_t off = 0; off + entry_size <= info.elf_reloc_size; off += entry_size) {
    const uint32_t entry = info.elf_reloc + off;
    if (entry < info.elf_reloc || !InImage(entry + entry_size - 1)) break;
    if (ElfRelocTarget(ListWord(entry)) != address) continue;
    const uint32_t index = ListWord(entry + 4) >> 8;
    if (symtab == 0 || static_cast<uint64_t>(index) * 16 + 16 > symsize) continue;
    const char* name = TableName(strings, ListWord(symtab + 16 * index));
    if (name != nullptr && name[0] != 0) return Unmangle(name);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// The symbol list.

namespace {

void SymbolLine(uint32_t address, const std::string& raw, const std::string& unmangled) {
  std::string line = tags[tag_DISSLINE1];
  line += FormatTag(tags[tag_ADDRESS1], "", nullptr, address);
  line += HexText("%08X", address);
  line += tags[tag_ADDRESS2];
  line += " : ";
  // The anchors of the -d listing are the bare addresses: prefix these to keep names unique.
  line += FormatTag(tags[tag_LABEL1], "S", nullptr, address);
  std::string name = Escaped(raw);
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

void ListSymbols() {
  std::fputs(tags[tag_DISS1], info.out);
  if (info.file_type == FILETYPE_ALF) {
    uint32_t pos = info.base;
    while (pos >= info.base && pos < info.limit) {
      const MemUse* m = UseOf(pos);
      uint32_t step = 4;
      if (m->construct == constr_ChunkFileHeader) {
        const uint32_t count = ListWord(pos + 4);
        uint32_t i = 0;
        for (; i < count; ++i) {
          const uint32_t entry = pos + 12 + 16 * i;
          if (entry < pos || !InImage(entry + 15)) break;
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
        step = 12 + 16 * i;
      } else if (m->construct == constr_ObjSymt) {
        const char* name = TableName(info.obj_strt, ListWord(pos));
        std::string raw = name != nullptr ? name : "";
        SymbolLine(pos, raw, Unmangle(raw.c_str()));
        step = 16;
      }
      if (pos + step <= pos) break;
      pos += step;
    }
  } else {
    for (uint32_t pos = info.base; pos >= info.base && pos < info.limit; pos += 4) {
      const MemUse* m = UseOf(pos);
      if (!m->is_data || m->datatype != data_SymbolWord) continue;
      const char* raw = GetSymbol(pos, 0);
      std::string name = raw != nullptr ? raw : "";
      SymbolLine(pos, name, Unmangle(name.c_str()));
    }
  }
  std::fputs(tags[tag_DISS2], info.out);
  std::fputs("\n\n\n", info.out);
}

// ---------------------------------------------------------------------------------------
// Header annotators still to be written: each lists the header's words one at a time as
// ordinary code or data.
int EmbleAifHeader(uint32_t address) { return EmblePlain(address); }           // stand-in
int EmbleModuleHeader(uint32_t address) { return EmblePlain(address); }        // stand-in
int EmbleUtilityHeader(uint32_t address) { return EmblePlain(address); }       // stand-in
int EmbleChunkFileHeader(uint32_t address) { return EmblePlain(address); }     // stand-in
int EmbleObjHeadChunk(uint32_t address) { return EmblePlain(address); }        // stand-in
int EmbleObjAreaReloc(uint32_t address) { return EmblePlain(address); }        // stand-in
int EmbleObjSymt(uint32_t address) { return EmblePlain(address); }             // stand-in
int EmbleLibDiryChunk(uint32_t address, uint32_t) { return EmblePlain(address); }  // stand-in
int EmbleLibTime(uint32_t address, uint32_t) { return EmblePlain(address); }   // stand-in
int EmbleModuleCommandTable(uint32_t address) { return EmblePlain(address); }  // stand-in
int EmbleModuleServiceTable(uint32_t address) { return EmblePlain(address); }  // stand-in
int EmbleModuleSwiTable(uint32_t address) { return EmblePlain(address); }      // stand-in
int EmbleElfHeader(uint32_t address) { return EmblePlain(address); }           // stand-in
int EmbleElfProgramHeader(uint32_t address) { return EmblePlain(address); }    // stand-in
int EmbleElfSectionHeader(uint32_t address) { return EmblePlain(address); }    // stand-in
int EmbleElfSymbolTable(uint32_t address, uint32_t) { return EmblePlain(address); }  // stand-in
int EmbleElfRelocationTable(uint32_t address, uint32_t) {  // stand-in
  return EmblePlain(address);
}
int EmbleElfDynamic(uint32_t address) { return EmblePlain(address); }          // stand-in
int EmbleArHeader(uint32_t address) { return EmblePlain(address); }            // stand-in
int EmbleArSymtab(uint32_t address) { return EmblePlain(address); }            // stand-in
