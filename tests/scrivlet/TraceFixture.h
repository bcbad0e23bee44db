// An analysis image made from an assembled fixture, in process, with its labels.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "scrivlet/analyse.h"
#include "scrivlet/data.h"
#include "tests/scrivlet/TempDir.h"

namespace tracefix {

// The symbols of an assembled fixture's ELF file, by name.
inline std::map<std::string, uint32_t> ElfSymbols(const std::string& elf) {
  std::map<std::string, uint32_t> out;
  auto u16 = [&](size_t o) -> uint32_t {
    return o + 2 <= elf.size() ? static_cast<uint8_t>(elf[o]) | static_cast<uint8_t>(elf[o + 1]) << 8 : 0;
  };
  auto u32 = [&](size_t o) -> uint32_t { return u16(o) | u16(o + 2) << 16; };
  if (elf.size() < 52 || elf.compare(0, 4, "\x7f" "ELF") != 0) return out;
  uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
  for (uint32_t i = 0; i < shnum; ++i) {
    size_t sh = shoff + i * shentsize;
    if (u32(sh + 4) != 2) continue;  // SHT_SYMTAB
    uint32_t off = u32(sh + 16), size = u32(sh + 20), link = u32(sh + 24);
    size_t strsh = shoff + link * shentsize;
    uint32_t stroff = u32(strsh + 16);
    for (uint32_t s = off; s + 16 <= off + size && s + 16 <= elf.size(); s += 16) {
      uint32_t name = u32(s);
      if (name == 0 || stroff + name >= elf.size()) continue;
      out[std::string(elf.c_str() + stroff + name)] = u32(s + 4);
    }
  }
  return out;
}

// Sets `info` up for an image of `bytes` at `base`, as the loader does: the bytes, zeros up
// to a whole word, one zero word more, and the end-of-file mark on the last record.
inline void LoadBytes(const std::string& bytes, uint32_t base) {
  InitInfo();
  uint32_t size = static_cast<uint32_t>((bytes.size() + 3) & ~size_t{3}) + 4;
  info.size = size;
  info.base = base;
  info.exec = base;
  info.limit = base + size;
  info.file_type = FILETYPE_RAW;
  info.code = static_cast<uint8_t*>(std::calloc(size, 1));
  std::memcpy(info.code, bytes.data(), bytes.size());
  info.words = reinterpret_cast<uint32_t*>(info.code);
  info.memuse = static_cast<MemUse*>(std::calloc(size / 4, sizeof(MemUse)));
  info.memuse[size / 4 - 1].construct = constr_EndOfFile;
  info.asm_form = 1;
}

inline void Release() {
  while (PullState() != nullptr) {
  }
  FreeStacks();
  std::free(info.code);
  std::free(info.memuse);
  if (info.out != nullptr && info.out != stdout) std::fclose(info.out);
  InitInfo();
}

// An assembled fixture loaded at 0x8000 (the address it is linked at).
struct TraceImage {
  explicit TraceImage(const std::string& stem) {
    std::string dir = std::string(CORVANE_TEST_BIN) + "/arm/";
    symbols = ElfSymbols(TempDir::Read(dir + stem + ".elf"));
    bytes = TempDir::Read(dir + stem + ".bin");
    LoadBytes(bytes, 0x8000);
  }
  ~TraceImage() { Release(); }

  uint32_t Sym(const std::string& name) const {
    auto it = symbols.find(name);
    EXPECT_NE(it, symbols.end()) << "no symbol " << name;
    return it == symbols.end() ? 0 : it->second;
  }
  const MemUse& At(const std::string& name) const { return *UseOf(Sym(name)); }

  // Sends warnings and the -xr lines to a temporary stream; Text() reads it back.
  void Capture() {
    info.out = std::tmpfile();
    info.verbose = 1;
  }
  std::string Text() const {
    std::string text;
    if (info.out == nullptr) return text;
    std::fflush(info.out);
    std::rewind(info.out);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, info.out)) > 0) text.append(buffer, n);
    return text;
  }
  // The -xr line of the instruction at an address.
  std::string TraceLine(uint32_t address) const {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X : ", address);
    std::string text = Text();
    size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
  }

  std::map<std::string, uint32_t> symbols;
  std::string bytes;
};

}  // namespace tracefix
