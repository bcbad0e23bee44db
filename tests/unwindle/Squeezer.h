// A small squeezer for the tests: builds compressed AIF files in the layout the expander
// reads, from a plain AIF image or from hand-made parts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace unwindle::test {

// How often the squeezer used each kind of code, to show that a test exercised them.
struct SqueezeStats {
  // Table codes: 0 explicit, 1-9 run, 10-91 one byte, 92-173 two bytes, 174-255 three.
  std::array<int, 5> short_codes{};
  std::array<int, 5> long_codes{};
  // Data nibbles: zero, literal, long-table, short-table.
  std::array<int, 4> nibbles{};
};

// The pieces of a compressed file, in file order after the 128-byte header.
struct SqueezedParts {
  std::vector<uint8_t> header = std::vector<uint8_t>(128);  // word 0 is replaced
  std::vector<uint8_t> spare;   // bytes between the header and the encoded data
  std::vector<uint8_t> data;    // encoded data in file order (decoded from its end)
  std::vector<uint8_t> tables;  // the short table's codes, then the long table's
  uint32_t decoded_size = 0;
  uint32_t short_count = 0;
  uint32_t long_count = 0;
  uint32_t decompressor_size = 512;
};

// Lays the parts out: pads the tables so that D is word-aligned, writes SqueezeInfo
// (encoded size = data bytes, tables size = table bytes plus padding) and a BL to D in
// header word 0, and fills the decompression code with MOV r0,r0.
std::vector<uint8_t> AssembleSqueezed(const SqueezedParts& parts);

// Squeezes a plain AIF image (128-byte header plus a whole number of words). With
// `spare_word`, a word lies between the header and the data as in squeezed images.
std::vector<uint8_t> Squeeze(std::span<const uint8_t> plain, bool spare_word = true,
                             SqueezeStats* stats = nullptr);

// A plain AIF image (MOV r0,r0 in words 0 and 1, BL zero-init, BL entry, SWI OS_Exit,
// sizes and base) around `body`.
std::vector<uint8_t> MakePlainAif(std::span<const uint8_t> body);

// What expanding Squeeze(plain) gives: `plain` with word 0 made a never-executed BL.
std::vector<uint8_t> ExpectedExpansion(std::span<const uint8_t> plain);

// A body whose repeated values fill both tables past their 1792 entries, with spacings
// that need every kind of table code, mixed with zeros and one-off literals.
std::vector<uint8_t> TableRichBody();

// Offset of SqueezeInfo in a compressed file (D - 24).
size_t SqueezeInfoOffset(std::span<const uint8_t> file);

uint32_t ReadWord(std::span<const uint8_t> bytes, size_t offset);
void WriteWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace unwindle::test
