/*
 * Builds squeezed executable images for tests of the unwindle library: a plain image is compressed
 * against two tables made from its own words, then laid out as header, optional spare bytes, data,
 * tables, info block and decompressor area. Squeeze chooses the tables, encodes the body from its
 * end and hands the pieces to AssembleSqueezed, which can also be called with hand-made parts. The
 * remaining functions make plain input images and the result an expansion should give. No state is
 * kept between calls.
 */
#include "tests/unwindle/Squeezer.h"

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include "unwindle/Unwindle.h"

namespace unwindle::test {

// Little-endian whatever the host, and any alignment works. Nothing is range-checked, so offset +
// 3 must lie inside the span.
uint32_t ReadWord(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
         uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

void WriteWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

// Undoes the branch that AssembleSqueezed puts in word 0: times 4 plus 8 gives the decompressor's
// offset, and the mask drops the opcode bits. With the decompressor at 0x1000, word 0 is
// 0xEB0003FE, which leads back to 0x1000; the info block ends right there.
size_t SqueezeInfoOffset(std::span<const uint8_t> file) {
  return ((ReadWord(file, 0) * 4 + 8) & 0x03FFFFFC) - SQUEEZE_INFO_SIZE;
}

// The spare bytes are counted in no info field, so the data starts directly behind the header only
// when there are none. Header word 0 is replaced; the rest is copied as given.
std::vector<uint8_t> AssembleSqueezed(const SqueezedParts& parts) {
  std::vector<uint8_t> file;
  file.reserve(AIF_HEADER_SIZE + parts.spare.size() + parts.data.size() + parts.tables.size() + 3 +
               SQUEEZE_INFO_SIZE);
  file.assign(parts.header.begin(), parts.header.begin() + AIF_HEADER_SIZE);
  file.insert(file.end(), parts.spare.begin(), parts.spare.end());
  file.insert(file.end(), parts.data.begin(), parts.data.end());
  file.insert(file.end(), parts.tables.begin(), parts.tables.end());
  // The info block must start on a word boundary: a size of 4n + 1 gets 3 zero bytes, a multiple
  // of 4 gets none. The padding is counted as part of the tables' size below, so that the sizes
  // still add up to the info block's position.
  size_t padding = (4 - file.size() % 4) % 4;
  file.resize(file.size() + padding, 0);
  size_t info_at = file.size();
  file.resize(info_at + SQUEEZE_INFO_SIZE);
  WriteWord(file, info_at, parts.decoded_size);
  WriteWord(file, info_at + 4, uint32_t(parts.data.size()));
  WriteWord(file, info_at + 8, uint32_t(parts.tables.size() + padding));
  WriteWord(file, info_at + 12, parts.short_count);
  WriteWord(file, info_at + 16, parts.long_count);
  WriteWord(file, info_at + 20, 0);
  // Taken before the filler is appended, because the branch must land on the first word after the
  // info block. The 8 is the ARM's pipeline offset.
  size_t d = file.size();
  WriteWord(file, 0, 0xEB000000 | uint32_t((d - 8) / 4));
  // A size that is not a multiple of 4 is rounded down: 10 bytes give two words.
  for (uint32_t i = 0; i < parts.decompressor_size / 4; ++i) {
    file.resize(file.size() + 4);
    WriteWord(file, file.size() - 4, MOV_R0_R0);
  }
  return file;
}

namespace {

// Delta-codes a sorted table the way the expander reads it.
void EncodeTable(const std::vector<uint32_t>& entries, bool is_long, std::vector<uint8_t>& out,
                 std::array<int, 5>& codes) {
  // Starting one below zero makes the first delta the entry plus 1, so a table that begins 0, 1, 2
  // opens with the single run byte 3.
  uint32_t previous = 0xFFFFFFFF;
  for (size_t i = 0; i < entries.size();) {
    uint32_t delta = entries[i] - previous;
    if (delta == 1) {
      uint32_t run = 1;
      // A run stops at 9 because byte values from 10 up belong to the other codes.
      while (run < 9 && i + run < entries.size() && entries[i + run] - entries[i + run - 1] == 1)
        ++run;
      out.push_back(uint8_t(run));
      ++codes[1];
      previous = entries[i + run - 1];
      i += run;
      continue;
    }
    // Deltas here are 2 to 81, giving bytes 12 to 91. Entries must be ascending and distinct, as
    // PickTable returns them.
    if (delta < 82) {
      out.push_back(uint8_t(10 + delta));
      ++codes[2];
    } else if (delta < 82 * 256) {
      // High part in the code byte, low byte after it: 3000 is 0x0BB8, written as 103, 0xB8.
      out.insert(out.end(), {uint8_t(92 + (delta >> 8)), uint8_t(delta)});
      ++codes[3];
    } else if (delta < 82 * 65536) {
      // Here the two following bytes go low first: 300000 is 0x493E0, written as 178, 0xE0, 0x93.
      out.insert(out.end(), {uint8_t(174 + (delta >> 16)), uint8_t(delta), uint8_t(delta >> 8)});
      ++codes[4];
    } else {
      // Three bytes are enough for a long entry because Squeeze keeps 0xFFFFFF out of that table.
      out.push_back(0);
      for (int b = 0; b < (is_long ? 3 : 4); ++b) out.push_back(uint8_t(delta >> (8 * b)));
      ++codes[0];
    }
    previous = entries[i];
    ++i;
  }
}

// Picks the most frequent keys seen at least twice, at most 1792, in ascending order.
std::vector<uint32_t> PickTable(const std::unordered_map<uint32_t, int>& counts) {
  std::vector<std::pair<uint32_t, int>> ranked;
  for (auto [key, count] : counts)
    if (count >= 2) ranked.push_back({key, count});
  // Ties go to the smaller key, so the choice at the cut-off does not depend on the hash map's
  // iteration order.
  std::sort(ranked.begin(), ranked.end(), [](auto a, auto b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (ranked.size() > MAX_TABLE_ENTRIES) ranked.resize(MAX_TABLE_ENTRIES);
  std::vector<uint32_t> table;
  for (auto [key, count] : ranked) table.push_back(key);
  std::sort(table.begin(), table.end());
  return table;
}

}  // namespace

std::vector<uint8_t> Squeeze(std::span<const uint8_t> plain, bool spare_word,
                             SqueezeStats* stats) {
  if (plain.size() < AIF_HEADER_SIZE || plain.size() % 4 != 0)
    throw std::invalid_argument("a plain AIF image is a header plus whole words");
  // The counters are added to, not cleared, so one SqueezeStats passed to several calls collects
  // their sum.
  SqueezeStats local;
  SqueezeStats& s = stats ? *stats : local;
  std::vector<uint32_t> words;
  for (size_t at = AIF_HEADER_SIZE; at < plain.size(); at += 4) words.push_back(ReadWord(plain, at));

  std::unordered_map<uint32_t, int> word_counts;
  for (uint32_t w : words)
    if (w != 0) ++word_counts[w];
  std::vector<uint32_t> shorts = PickTable(word_counts);
  std::map<uint32_t, uint32_t> short_index;
  for (uint32_t i = 0; i < shorts.size(); ++i) short_index[shorts[i]] = i;

  // The long table holds top 24 bits; 0xFFFFFF would need a 4-byte first delta.
  std::unordered_map<uint32_t, int> top_counts;
  // Words already in the short table are left out, so they do not take up places in the long one.
  for (uint32_t w : words)
    if (w != 0 && !short_index.count(w) && (w >> 8) != 0xFFFFFF) ++top_counts[w >> 8];
  std::vector<uint32_t> longs = PickTable(top_counts);
  std::map<uint32_t, uint32_t> long_index;
  for (uint32_t i = 0; i < longs.size(); ++i) long_index[longs[i]] = i;

  SqueezedParts parts;
  std::copy(plain.begin(), plain.begin() + AIF_HEADER_SIZE, parts.header.begin());
  if (spare_word) parts.spare = {0x00, 0x00, 0x00, 0xEA};
  parts.decoded_size = uint32_t(words.size() * 4);
  parts.short_count = uint32_t(shorts.size());
  parts.long_count = uint32_t(longs.size());
  EncodeTable(shorts, false, parts.tables, s.short_codes);
  EncodeTable(longs, true, parts.tables, s.long_codes);

  // Bytes in the order the expander reads them: groups from the last pair of words
  // down, each its control byte, then the low word's operands, then the high word's.
  std::vector<uint8_t> read_order;
  // Appends one word's operand bytes and returns its nibble: 0 for zero, 1 for a literal, 2 to 8
  // for the long table, 9 to 15 for the short one. Seven nibbles of 256 indexes each are what
  // limits a table to 1792 entries. Short index 300 becomes nibble 10 and byte 44.
  auto encode = [&](int64_t index, std::vector<uint8_t>& operands) -> uint8_t {
    uint32_t w = index < 0 ? 0 : words[size_t(index)];
    if (w == 0) {
      ++s.nibbles[0];
      return 0;
    }
    if (auto it = short_index.find(w); it != short_index.end()) {
      ++s.nibbles[3];
      operands.push_back(uint8_t(it->second));
      return uint8_t(9 + it->second / 256);
    }
    if (auto it = long_index.find(w >> 8); it != long_index.end()) {
      ++s.nibbles[2];
      operands.insert(operands.end(), {uint8_t(it->second), uint8_t(w)});
      return uint8_t(2 + it->second / 256);
    }
    ++s.nibbles[1];
    for (int b = 0; b < 4; ++b) operands.push_back(uint8_t(w >> (8 * b)));
    return 1;
  };
  // The indexes are signed so that they can pass below zero. With an odd word count the last group
  // pairs word 0 with index -1, which encodes as a zero word and is counted as one in the
  // statistics.
  for (int64_t hi = int64_t(words.size()) - 1; hi >= 0; hi -= 2) {
    std::vector<uint8_t> operands;
    uint8_t low_nibble = encode(hi - 1, operands);
    uint8_t high_nibble = encode(hi, operands);
    read_order.push_back(uint8_t(low_nibble | high_nibble << 4));
    read_order.insert(read_order.end(), operands.begin(), operands.end());
  }
  // The expander reads the data from its end towards its start, so the bytes are stored reversed.
  parts.data.assign(read_order.rbegin(), read_order.rend());
  return AssembleSqueezed(parts);
}

// The body should be whole words if the image is to go through Squeeze, which throws on other
// sizes. Header words not set here stay zero.
std::vector<uint8_t> MakePlainAif(std::span<const uint8_t> body) {
  std::vector<uint8_t> image(AIF_HEADER_SIZE + body.size(), 0);
  std::copy(body.begin(), body.end(), image.begin() + AIF_HEADER_SIZE);
  // The offset counts words from 8 bytes past the branch: from 8 to 0x40 it is 12, giving
  // 0xEB00000C.
  auto bl = [](uint32_t from, uint32_t to) { return 0xEB000000 | ((to - from - 8) / 4 & 0xFFFFFF); };
  WriteWord(image, 0, MOV_R0_R0);          // no decompression
  WriteWord(image, 4, MOV_R0_R0);          // no self-relocation
  WriteWord(image, 8, bl(8, 0x40));        // zero-initialisation code in the header
  WriteWord(image, 12, bl(12, AIF_HEADER_SIZE));  // entry: the first body word
  WriteWord(image, 16, 0xEF000011);        // SWI OS_Exit
  WriteWord(image, 20, uint32_t(image.size()));   // read-only size
  WriteWord(image, 40, 0x8000);            // image base
  WriteWord(image, 48, 32);                // 32-bit addressing
  for (size_t at = 0x40; at < AIF_HEADER_SIZE; at += 4) WriteWord(image, at, MOV_R0_R0);
  return image;
}

// Squeezing overwrites word 0 with the branch to the decompressor, so the original word cannot
// come back and NEVER_BL is expected there. The image needs at least 4 bytes.
std::vector<uint8_t> ExpectedExpansion(std::span<const uint8_t> plain) {
  std::vector<uint8_t> expected(plain.begin(), plain.end());
  WriteWord(expected, 0, NEVER_BL);
  return expected;
}

// The repeated words alone are 1840 distinct values, more than a table holds, so the cut-off in
// PickTable is exercised too.
std::vector<uint8_t> TableRichBody() {
  std::vector<uint32_t> words;
  auto repeat = [&](uint32_t value, int times) {
    for (int t = 0; t < times; ++t) words.push_back(value);
  };
  for (uint32_t i = 0; i < 500; ++i) repeat(0x00010000 + i, 3);           // runs of +1
  for (uint32_t i = 0; i < 500; ++i) repeat(0x00020000 + i * 50, 3);      // one-byte codes
  for (uint32_t i = 0; i < 400; ++i) repeat(0x00100000 + i * 3000, 3);    // two-byte codes
  for (uint32_t i = 0; i < 400; ++i) repeat(0x02000000 + i * 300000, 3);  // three-byte codes
  for (uint32_t i = 0; i < 40; ++i) repeat(0x80000000 + i * 0x01000000, 5);  // explicit
  // Words sharing their top 24 bits but each seen once: long-table candidates.
  std::mt19937 rng(7);
  auto tops = [&](uint32_t top, int times = 3) {
    for (int t = 0; t < times; ++t) words.push_back(top << 8 | (rng() & 0xFF) | 1);
  };
  for (uint32_t i = 0; i < 600; ++i) tops(0x300000 + i);
  for (uint32_t i = 0; i < 600; ++i) tops(0x310000 + i * 40);
  for (uint32_t i = 0; i < 400; ++i) tops(0x400000 + i * 1000);
  for (uint32_t i = 0; i < 300; ++i) tops(0x500000 + i * 20000);
  for (uint32_t top : {0x000002u, 0xD00000u, 0xFFFFF0u}) tops(top, 4);  // explicit
  for (int i = 0; i < 2000; ++i) words.push_back(0);
  // The set bit keeps these words from being zero.
  for (int i = 0; i < 2000; ++i) words.push_back(rng() | 0x01000000);
  // Mixes the kinds of word within the pairs. The tables depend on counts alone, so the order
  // changes only the encoded data.
  std::shuffle(words.begin(), words.end(), rng);
  std::vector<uint8_t> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) WriteWord(bytes, i * 4, words[i]);
  return bytes;
}

}  // namespace unwindle::test
