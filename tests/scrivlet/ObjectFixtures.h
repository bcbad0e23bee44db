// A small generator of RISC OS object files: AOF objects, ALF libraries holding them, and
// ASD debug items. The code in their areas comes from assembled fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/scrivlet/Fixtures.h"

namespace objects {

using fixtures::PutWord;

// Area attributes.
constexpr uint32_t AREA_CODE = 0x200;
constexpr uint32_t AREA_ZERO = 0x1000;
constexpr uint32_t AREA_DEBUG = 0x8000;
constexpr uint32_t AREA_ALIGN = 2;  // word alignment, in the low byte

// Symbol attributes of a defined global symbol.
constexpr uint32_t SYM_GLOBAL = 3;

struct Reloc {
  uint32_t offset;
  uint32_t flags;
};

struct Area {
  std::string name;
  uint32_t attributes;
  std::string bytes;  // empty for a zero-initialised area
  uint32_t zero_size = 0;
  std::vector<Reloc> relocs = {};
};

struct Symbol {
  std::string name;
  uint32_t attributes;
  uint32_t value;
  std::string area;
};

// A chunk file of the named chunks.
struct Chunk {
  std::string name;  // eight characters
  std::string bytes;
};

inline void Pad(std::string& s) {
  while (s.size() % 4) s += '\0';
}

inline std::string ChunkFile(const std::vector<Chunk>& chunks, uint32_t max_chunks = 0) {
  uint32_t max = max_chunks ? max_chunks : static_cast<uint32_t>(chunks.size());
  std::string out;
  PutWord(out, 0xC3CBC6C5);
  PutWord(out, max);
  PutWord(out, static_cast<uint32_t>(chunks.size()));
  uint32_t offset = 12 + 16 * max;
  for (const Chunk& c : chunks) {
    out += c.name.substr(0, 8);
    PutWord(out, offset);
    PutWord(out, static_cast<uint32_t>(c.bytes.size()));
    offset += static_cast<uint32_t>((c.bytes.size() + 3) & ~size_t{3});
  }
  for (uint32_t i = static_cast<uint32_t>(chunks.size()); i < max; ++i) out += std::string(16, '\0');
  for (const Chunk& c : chunks) {
    out += c.bytes;
    Pad(out);
  }
  return out;
}

// An AOF object and where its parts lie.
struct Aof {
  std::string bytes;
  uint32_t head = 0, area = 0, symt = 0, strt = 0;
  std::vector<uint32_t> area_at;  // each area's data (zero-initialised: where it would be)
};

class StringTable {
 public:
  uint32_t Add(const std::string& s) {
    uint32_t at = 4 + static_cast<uint32_t>(text_.size());
    text_ += s;
    text_ += '\0';
    return at;
  }
  std::string Bytes() const {
    std::string out;
    PutWord(out, static_cast<uint32_t>(4 + text_.size()));
    out += text_;
    return out;
  }

 private:
  std::string text_;
};

inline Aof MakeAof(const std::vector<Area>& areas, const std::vector<Symbol>& symbols,
                   const std::vector<Chunk>& extra = {}) {
  StringTable strings;
  std::vector<uint32_t> area_names;
  for (const Area& a : areas) area_names.push_back(strings.Add(a.name));
  std::string head, area_data, symt;
  PutWord(head, 0xC5E2D080);
  PutWord(head, 310);
  PutWord(head, static_cast<uint32_t>(areas.size()));
  PutWord(head, static_cast<uint32_t>(symbols.size()));
  PutWord(head, 0);
  PutWord(head, 0);
  std::vector<uint32_t> area_offsets;
  for (size_t i = 0; i < areas.size(); ++i) {
    const Area& a = areas[i];
    PutWord(head, area_names[i]);
    PutWord(head, a.attributes | AREA_ALIGN);
    uint32_t size = (a.attributes & AREA_ZERO) ? a.zero_size : static_cast<uint32_t>(a.bytes.size());
    PutWord(head, size);
    PutWord(head, static_cast<uint32_t>(a.relocs.size()));
    PutWord(head, 0);
    area_offsets.push_back(static_cast<uint32_t>(area_data.size()));
    if (a.attributes & AREA_ZERO) continue;
    area_data += a.bytes;
    Pad(area_data);
    for (const Reloc& r : a.relocs) {
      PutWord(area_data, r.offset);
      PutWord(area_data, r.flags);
    }
  }
  for (const Symbol& s : symbols) {
    PutWord(symt, strings.Add(s.name));
    PutWord(symt, s.attributes);
    PutWord(symt, s.value);
    uint32_t area_name = 0;
    for (size_t i = 0; i < areas.size(); ++i)
      if (areas[i].name == s.area) area_name = area_names[i];
    PutWord(symt, area_name);
  }
  std::vector<Chunk> chunks = {{"OBJ_HEAD", head}, {"OBJ_AREA", area_data}, {"OBJ_SYMT", symt},
                               {"OBJ_STRT", strings.Bytes()}};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  Aof out;
  out.bytes = ChunkFile(chunks);
  out.head = fixtures::WordAt(out.bytes, 12 + 8);
  out.area = fixtures::WordAt(out.bytes, 12 + 16 + 8);
  out.symt = fixtures::WordAt(out.bytes, 12 + 32 + 8);
  out.strt = fixtures::WordAt(out.bytes, 12 + 48 + 8);
  for (uint32_t offset : area_offsets) out.area_at.push_back(out.area + offset);
  return out;
}

// An ALF library of AOF members, with its directory, time stamp, version and symbol table.
inline std::string LibraryDirectory(const std::vector<std::string>& names, uint32_t first_index) {
  std::string d;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string data = names[i];
    data += '\0';
    Pad(data);
    data += std::string(8, '\0');  // time stamp
    PutWord(d, first_index + static_cast<uint32_t>(i));
    PutWord(d, 12 + static_cast<uint32_t>(data.size()));
    PutWord(d, static_cast<uint32_t>(data.size()));
    d += data;
  }
  return d;
}

inline std::string MakeAlf(const std::vector<std::string>& names,
                           const std::vector<std::string>& members) {
  std::string version;
  PutWord(version, 1);
  std::vector<Chunk> chunks = {{"LIB_DIRY", LibraryDirectory(names, 4)},
                               {"LIB_TIME", std::string(8, '\0')},
                               {"LIB_VRSN", version},
                               {"OFL_SYMT", LibraryDirectory(names, 4)}};
  for (const std::string& m : members) chunks.push_back({"LIB_DATA", m});
  chunks.push_back({"OFL_TIME", std::string(8, '\0')});
  return ChunkFile(chunks);
}

// ASD items. The first word holds the code and the item's length in bytes.
inline std::string DebugName(const std::string& name) {
  std::string s;
  s += static_cast<char>(name.size());
  s += name;
  Pad(s);
  return s;
}

// The length is worked out unless given (a file-information item gives 0).
inline std::string DebugItem(uint32_t code, const std::string& body, int64_t length = -1) {
  std::string item;
  uint32_t n = length >= 0 ? static_cast<uint32_t>(length) : 4 + static_cast<uint32_t>(body.size());
  PutWord(item, code | n << 16);
  item += body;
  return item;
}

// A procedure item: start and entry addresses and the name.
inline std::string DebugProcedure(uint32_t start, const std::string& name) {
  std::string body;
  PutWord(body, 0);  // type
  PutWord(body, 0);  // arguments
  PutWord(body, 0);  // source position
  PutWord(body, start);
  PutWord(body, start);
  PutWord(body, 0);  // end of procedure item
  PutWord(body, 0);  // file entry
  body += DebugName(name);
  return DebugItem(2, body);
}

}  // namespace objects
