// Unwindle: expands a compressed ("squeezed") RISC OS AIF executable into the plain
// image its own decompression code would have built.
//
// Input layout (little-endian words):
//   0 ..127               AIF header; word 0 is BL to the decompression code at D
//   128 ..                encoded data, decoded backwards from its last byte
//   D-24-tables .. D-25   the short and long value tables, decoded forwards
//   D-24 .. D-1           SqueezeInfo (six words)
//   D ..                  the decompression code (not read)
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace unwindle {

inline constexpr uint32_t AIF_HEADER_SIZE = 128;
inline constexpr uint32_t MAX_TABLE_ENTRIES = 1792;
inline constexpr uint32_t SQUEEZE_INFO_SIZE = 24;
// The decompression code after D is at least this long.
inline constexpr uint32_t MIN_DECOMPRESSOR_SIZE = 512;
// Written over header word 0: a BL with the never condition, so the expanded image no
// longer calls its decompression code.
inline constexpr uint32_t NEVER_BL = 0xFB000000;
inline constexpr uint32_t MOV_R0_R0 = 0xE1A00000;
// Encoded bytes that may lie below the decoded data's last group (squeezed images keep
// one word there).
inline constexpr uint32_t MAX_SPARE_DATA_BYTES = 4;

// The six words just below the decompression code.
struct SqueezeInfo {
  uint32_t decoded_size;  // bytes of output after the 128-byte header
  uint32_t encoded_size;  // bytes of encoded data
  uint32_t tables_size;   // bytes of the two encoded tables, padding included
  uint32_t short_count;   // entries of the short table, at most 1792
  uint32_t long_count;    // entries of the long table, at most 1792
  uint32_t spare;
};

enum class ExpandStatus {
  Ok,
  NotCompressedAif,     // header words 0-4 are not those of an AIF image
  NotSqueezed,          // word 0 is no usable BL, or D lies outside the file
  TooManyShorts,
  TooManyLongs,
  EncodedSizeTooLarge,  // encoded + tables + header do not fit below the file size
  TablesDoNotFit,       // the tables would start inside the AIF header
  DecodedSizeTooLarge,  // more output than the encoded data can possibly produce
  NoMemory,             // no memory for the output image
  TablesOutOfSync,      // the tables run past SqueezeInfo
  DataTruncated,        // the encoded data ends before the output is complete
  DataTooLong,          // encoded data left over once the output is complete
  MissingTableEntry,    // a data nibble names a table entry beyond the table's count
};

struct Expansion {
  ExpandStatus status = ExpandStatus::Ok;
  // 128 + decoded size bytes when status is Ok, else empty.
  std::vector<uint8_t> image;
  // NoMemory: the size of the buffer that could not be had.
  uint64_t wanted_bytes = 0;
};

// Expands a whole compressed AIF file held in memory. Every offset, size and count
// taken from the file is checked; nothing outside `file` is read.
Expansion ExpandAif(std::span<const uint8_t> file);

// The console text of a failed expansion (empty for Ok); `input_name` names the file.
std::string FailureMessage(const Expansion& expansion, const std::string& input_name);

// The program: Unwindle inputfile [outputfile], or Unwindle -h (--help) for the usage
// text on `out`. Reads the input, expands it and writes outputfile (default: inputfile
// followed by ".unpacked") through a temporary file beside it, renamed over it once
// complete. Returns the exit status: 0 when the output file was written (or the usage
// text asked for was written), 1 otherwise, with a message on `err` carrying the system's
// reason. An output that is the input file (the same device and inode) is refused before
// anything is written; a failure leaves an existing output file as it was and creates
// none.
int RunUnwindle(int argc, const char* const argv[], std::FILE* out, std::FILE* err);

}  // namespace unwindle
