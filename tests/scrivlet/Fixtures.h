// Small input files of every kind the analyser loads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/scrivlet/TempDir.h"

namespace fixtures {

inline void PutWord(std::string& bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((word >> (8 * i)) & 0xFF);
}

inline uint32_t WordAt(const std::string& bytes, size_t offset) {
  uint32_t w = 0;
  for (int i = 3; i >= 0; --i) w = w << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return w;
}

inline void SetWord(std::string& bytes, size_t offset, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

// An assembled fixture from the build folder ("aif_plain.bin", "elf_prog.elf", ...).
inline std::string Assembled(const std::string& name) {
  return TempDir::Read(std::string(CORVANE_TEST_BIN) + "/arm/" + name);
}

// A relocatable module header (offsets only) and a little data; `squeezed` sets bit 31 of
// the initialisation offset, as a squeezed module has.
inline std::string Module(bool squeezed = false) {
  std::string m;
  PutWord(m, 0);                                      // start
  PutWord(m, squeezed ? 0x80000040u : 0x40u);         // initialisation
  PutWord(m, 0);                                      // finalisation
  PutWord(m, 0);                                      // service call handler
  PutWord(m, 0x1C);                                   // title
  PutWord(m, 0x1C);                                   // help
  PutWord(m, 0);                                      // command table
  m += "Demo";
  m += '\0';
  m += std::string(3, '\0');
  return m;
}

// A transient utility header; `signed_header` false leaves out its signature.
inline std::string Utility(bool signed_header = true) {
  std::string u;
  PutWord(u, 0);
  PutWord(u, signed_header ? 0x79766748u : 0);
  PutWord(u, signed_header ? 0x216C6776u : 0);
  PutWord(u, 0x20);                                   // read-only size
  PutWord(u, 0);                                      // read-write size
  PutWord(u, 32);                                     // 32-bit code
  return u;
}

// A chunk file whose first chunk is `name` (eight characters).
inline std::string ChunkFile(const std::string& name) {
  std::string c;
  PutWord(c, 0xC3CBC6C5);
  PutWord(c, 1);                                      // maximum chunks
  PutWord(c, 1);                                      // chunks used
  c += name.substr(0, 8);
  PutWord(c, 24);                                     // offset
  PutWord(c, 4);                                      // size
  PutWord(c, 0xC5E2D080);
  return c;
}

inline std::string Archive() {
  std::string a = "!<arch>\n";
  a += "prog.o/         0           0     0     644     4         `\n";
  a += "data";
  return a;
}

// The -d line of the word at `address` ("" when there is none).
inline std::string LineAt(const std::string& listing, uint32_t address) {
  char head[16];
  std::snprintf(head, sizeof head, "%08X :", address);
  for (size_t at = 0; at < listing.size();) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    if (listing.compare(at, 10, head) == 0) return listing.substr(at, end - at);
    at = end + 1;
  }
  return std::string();
}

}  // namespace fixtures
