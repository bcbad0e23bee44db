// The squeezer stores an AIF image's words in pairs, each pair behind one control byte
// whose two nibbles say how each word is held: 0 a zero word, 1 a literal word, 2-8 an
// entry of the long table (the top 24 bits) plus a low byte, 9-15 an entry of the short
// table. The decompression code expands the data from the top down, so the stream is
// read backwards from its last byte; the tables are delta-coded and read forwards.
//
// Unlike the decompression code, this expander trusts nothing in the file: the tables
// stop at their counts and at SqueezeInfo, a nibble naming an entry beyond a table's
// count, data that ends early and data that would write below the decoded area are
// refused, and the output size is bounded by what the encoded data can produce before
// any memory is taken. The first group of the data is decoded wherever it lies.

#include "unwindle/Unwindle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <new>

namespace unwindle {

namespace {

constexpr uint32_t BL_MASK = 0x0F000000;
constexpr uint32_t BL_BITS = 0x0B000000;
constexpr uint32_t OS_EXIT_MASK = 0x0FFDFFFF;  // any condition, X bit (bit 17) free
constexpr uint32_t OS_EXIT_BITS = 0x0F000011;
constexpr uint32_t CONDITION_NEVER = 0xF;
constexpr uint32_t BRANCH_TARGET_MASK = 0x03FFFFFC;
constexpr size_t HEADER_CHECK_BYTES = 20;  // words 0-4
// Each control byte yields two words.
constexpr uint64_t MAX_BYTES_PER_DATA_BYTE = 8;

uint32_t LoadWord(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
         uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

bool IsBranchWithLink(uint32_t word) { return (word & BL_MASK) == BL_BITS; }

bool IsAifHeader(std::span<const uint8_t> file) {
  if (file.size() < HEADER_CHECK_BYTES) return false;
  for (size_t i = 0; i < 3; ++i) {
    uint32_t word = LoadWord(file, i * 4);
    if (!IsBranchWithLink(word) && word != MOV_R0_R0) return false;
  }
  return IsBranchWithLink(LoadWord(file, 12)) &&
         (LoadWord(file, 16) & OS_EXIT_MASK) == OS_EXIT_BITS;
}

// Decodes one delta-coded table starting at `pos`; bytes at or above `limit` belong to
// SqueezeInfo. Long tables carry 3-byte rather than 4-byte explicit deltas.
bool DecodeTable(std::span<const uint8_t> file, size_t& pos, size_t limit, uint32_t count,
                 bool is_long, std::vector<uint32_t>& table) {
  table.assign(MAX_TABLE_ENTRIES, 0);
  uint32_t previous = 0xFFFFFFFF;
  uint32_t produced = 0;
  auto need = [&](size_t bytes) { return pos + bytes <= limit; };
  while (produced < count) {
    if (!need(1)) return false;
    uint32_t code = file[pos];
    if (code == 0) {
      size_t width = is_long ? 3 : 4;
      if (!need(1 + width)) return false;
      uint32_t delta = 0;
      for (size_t i = 0; i < width; ++i) delta |= uint32_t(file[pos + 1 + i]) << (8 * i);
      previous += delta;
      table[produced++] = previous;
      pos += 1 + width;
    } else if (code < 10) {
      // A run of +1 steps; one that overruns the count stops at it.
      for (uint32_t i = 0; i < code && produced < count; ++i) table[produced++] = ++previous;
      pos += 1;
    } else if (code < 92) {
      previous += code - 10;
      table[produced++] = previous;
      pos += 1;
    } else if (code < 174) {
      if (!need(2)) return false;
      previous += (code - 92) * 256 + file[pos + 1];
      table[produced++] = previous;
      pos += 2;
    } else {
      if (!need(3)) return false;
      previous += (code - 174) * 65536 + file[pos + 1] + (uint32_t(file[pos + 2]) << 8);
      table[produced++] = previous;
      pos += 3;
    }
  }
  return true;
}

}  // namespace

Expansion ExpandAif(std::span<const uint8_t> file) {
  Expansion result;
  auto fail = [&](ExpandStatus status) {
    result.status = status;
    result.image.clear();
    return result;
  };

  if (!IsAifHeader(file)) return fail(ExpandStatus::NotCompressedAif);
  uint32_t word0 = LoadWord(file, 0);
  if (!IsBranchWithLink(word0) || word0 >> 28 == CONDITION_NEVER)
    return fail(ExpandStatus::NotSqueezed);
  uint64_t d = (word0 * 4 + 8) & BRANCH_TARGET_MASK;
  if (d < AIF_HEADER_SIZE || d + MIN_DECOMPRESSOR_SIZE > file.size())
    return fail(ExpandStatus::NotSqueezed);

  size_t info_at = size_t(d) - SQUEEZE_INFO_SIZE;
  SqueezeInfo info{LoadWord(file, info_at),      LoadWord(file, info_at + 4),
                   LoadWord(file, info_at + 8),  LoadWord(file, info_at + 12),
                   LoadWord(file, info_at + 16), LoadWord(file, info_at + 20)};
  if (info.short_count > MAX_TABLE_ENTRIES) return fail(ExpandStatus::TooManyShorts);
  if (info.long_count > MAX_TABLE_ENTRIES) return fail(ExpandStatus::TooManyLongs);
  if (uint64_t(info.tables_size) + info.encoded_size + AIF_HEADER_SIZE >= file.size())
    return fail(ExpandStatus::EncodedSizeTooLarge);
  // SqueezeInfo may overlap the header when D is small; the tables may not.
  if (info_at < AIF_HEADER_SIZE || info.tables_size > info_at - AIF_HEADER_SIZE)
    return fail(ExpandStatus::TablesDoNotFit);
  size_t tables_at = info_at - info.tables_size;
  // The encoded data is everything from the end of the header up to the tables.
  uint64_t data_bytes = tables_at - AIF_HEADER_SIZE;
  if (info.decoded_size > data_bytes * MAX_BYTES_PER_DATA_BYTE)
    return fail(ExpandStatus::DecodedSizeTooLarge);

  std::vector<uint32_t> shorts, longs;
  size_t pos = tables_at;
  if (!DecodeTable(file, pos, info_at, info.short_count, false, shorts) ||
      !DecodeTable(file, pos, info_at, info.long_count, true, longs))
    return fail(ExpandStatus::TablesOutOfSync);

  uint64_t out_size = uint64_t(AIF_HEADER_SIZE) + info.decoded_size;
  try {
    result.image.assign(size_t(out_size), 0);
  } catch (const std::bad_alloc&) {
    result.wanted_bytes = out_size;
    return fail(ExpandStatus::NoMemory);
  }
  std::vector<uint8_t>& out = result.image;
  std::copy(file.begin(), file.begin() + AIF_HEADER_SIZE, out.begin());
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(NEVER_BL >> (8 * i));

  // p is one past the next byte to read; q is one past the next output pair. Offsets are
  // signed so that a pair straddling the header (an odd number of output words) works.
  int64_t p = int64_t(tables_at);
  int64_t q = int64_t(out_size);
  const int64_t data_start = AIF_HEADER_SIZE;
  auto take = [&]() { return file[size_t(--p)]; };
  while (q > int64_t(AIF_HEADER_SIZE)) {
    if (p <= data_start) return fail(ExpandStatus::DataTruncated);
    uint8_t control = take();
    q -= 8;
    for (int half = 0; half < 2; ++half) {
      uint32_t nibble = half == 0 ? control & 0xF : control >> 4;
      static constexpr int OPERAND_BYTES[16] = {0, 4, 2, 2, 2, 2, 2, 2, 2,
                                                1, 1, 1, 1, 1, 1, 1};
      if (p - data_start < OPERAND_BYTES[nibble]) return fail(ExpandStatus::DataTruncated);
      uint32_t value = 0;
      if (nibble == 1) {
        for (int i = 0; i < 4; ++i) value |= uint32_t(take()) << (8 * i);
      } else if (nibble >= 2 && nibble <= 8) {
        uint32_t index = (nibble - 2) * 256 + take();
        if (index >= info.long_count) return fail(ExpandStatus::MissingTableEntry);
        value = longs[index] * 256 + take();
      } else if (nibble >= 9) {
        uint32_t index = (nibble - 9) * 256 + take();
        if (index >= info.short_count) return fail(ExpandStatus::MissingTableEntry);
        value = shorts[index];
      }
      // Only bytes inside the decoded area are written; the header stays as copied.
      int64_t at = q + 4 * half;
      for (int i = 0; i < 4; ++i) {
        if (at + i >= int64_t(AIF_HEADER_SIZE)) out[size_t(at + i)] = uint8_t(value >> (8 * i));
      }
    }
  }
  if (p - data_start > int64_t(MAX_SPARE_DATA_BYTES)) return fail(ExpandStatus::DataTooLong);
  return result;
}

std::string FailureMessage(const Expansion& expansion, const std::string& input_name) {
  static const std::string EXITING = "Exiting -- no decompressed file produced\n";
  switch (expansion.status) {
    case ExpandStatus::Ok:
      return {};
    case ExpandStatus::NotCompressedAif:
      return "File " + input_name + " is not an compressed AIF absolute file\n" + EXITING;
    case ExpandStatus::NotSqueezed:
      return EXITING;
    case ExpandStatus::TooManyShorts:
      return "Error: Number of shorts is too large to be possible!\n" + EXITING;
    case ExpandStatus::TooManyLongs:
      return "Error: Number of longs is too large to be possible!\n" + EXITING;
    case ExpandStatus::EncodedSizeTooLarge:
      return "Error: Encoded size is larger than actual file size!\n" + EXITING;
    case ExpandStatus::TablesDoNotFit:
      return "Error: Compression tables do not fit in the file!\n" + EXITING;
    case ExpandStatus::DecodedSizeTooLarge:
      return "Error: Decoded size is larger than the encoded data can hold!\n" + EXITING;
    case ExpandStatus::NoMemory:
      return "No memory for " + std::to_string(expansion.wanted_bytes) + " decoded bytes\n";
    case ExpandStatus::TablesOutOfSync:
      return "ERROR: Out of sync after decoding compression tables!\n";
    case ExpandStatus::DataTruncated:
      return "ERROR: Encoded data ends before the decoded size is reached!\n" + EXITING;
    case ExpandStatus::DataTooLong:
      return "ERROR: Encoded data is larger than the decoded size!\n" + EXITING;
    case ExpandStatus::MissingTableEntry:
      return "ERROR: Encoded data uses a table entry that does not exist!\n" + EXITING;
  }
  return EXITING;
}

namespace {

const char USAGE[] = "Usage: Unwindle inputfile [outputfile]\n";

enum class ReadResult { Ok, NotFound, NoMemory, Unreadable };

// Reads the whole file; `error` is the system's reason for NotFound and Unreadable.
ReadResult ReadWholeFile(const char* name, std::vector<uint8_t>& data, uint64_t& size,
                         int& error) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return error == ENOENT || error == ENOTDIR ? ReadResult::NotFound : ReadResult::Unreadable;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = EISDIR;
    return ReadResult::Unreadable;
  }
  size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  ReadResult result = ReadResult::Ok;
  try {
    data.reserve(size_t(size));
    uint8_t chunk[65536];
    for (;;) {
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = errno;
        result = ReadResult::Unreadable;
        break;
      }
      if (got == 0) break;
      data.insert(data.end(), chunk, chunk + got);
    }
  } catch (const std::bad_alloc&) {
    result = ReadResult::NoMemory;
  }
  ::close(fd);
  return result;
}

// Writes all of `data`; 0, or the system's reason.
int WriteAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t put = ::write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    done += size_t(put);
  }
  return 0;
}

// The temporary output while it exists, so that an interrupt does not leave it behind.
char s_temp[4096];
volatile std::sig_atomic_t s_temp_live = 0;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTempAndDie(int signal_number) {
  if (s_temp_live) ::unlink(s_temp);
  std::signal(signal_number, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signal_number);
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
  std::raise(signal_number);
}

// Removes the temporary file if the program is ended by a signal while it exists; the
// handlers in force before come back when it goes out of scope.
class TempFileGuard {
 public:
  explicit TempFileGuard(const std::string& name) {
    if (name.size() >= sizeof s_temp) return;
    std::memcpy(s_temp, name.c_str(), name.size() + 1);
    struct sigaction action {};
    action.sa_handler = &RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
      sigaction(CLEANUP_SIGNALS[i], &action, &m_saved[i]);
    s_temp_live = 1;
    m_armed = true;
  }
  ~TempFileGuard() {
    if (!m_armed) return;
    s_temp_live = 0;
    for (size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
      sigaction(CLEANUP_SIGNALS[i], &m_saved[i], nullptr);
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

 private:
  struct sigaction m_saved[std::size(CLEANUP_SIGNALS)] {};
  bool m_armed = false;
};

// Writes the image to `name`. A regular file (or a new one) is written to a temporary file
// beside it that is renamed over it once complete, so a failure leaves an existing file as
// it was and creates none; a device or pipe is written directly. Returns 0, or the system's
// reason, with `creating` telling a create failure from a write failure.
int WriteOutput(const std::string& name, const std::vector<uint8_t>& image, bool& creating) {
  creating = true;
  struct stat st {};
  mode_t mode = 0;
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (::access(name.c_str(), W_OK) != 0) return errno;
    if (!S_ISREG(st.st_mode)) {
      int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return errno;
      creating = false;
      int error = WriteAll(fd, image);
      if (::close(fd) != 0 && error == 0) error = errno;
      return error;
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return errno;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  size_t slash = name.rfind('/');
  std::string temp = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  temp += ".unwindle-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  TempFileGuard guard(temp);
  creating = false;
  int error = WriteAll(fd, image);
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), name.c_str()) != 0) {
    error = errno;
    creating = true;
  }
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

// Whether the two names are one file (the same device and inode).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

int RunUnwindle(int argc, const char* const argv[], std::FILE* out, std::FILE* err) {
  // A file named -h is still reachable as ./-h.
  if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    // A usage text that could not be written is a failure like any other output.
    errno = 0;
    if (std::fputs(USAGE, out) >= 0 && std::fflush(out) == 0 && !std::ferror(out)) return 0;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(err, "Unable to write to standard output (%s)\n", std::strerror(error));
    return 1;
  }
  if (argc < 2 || argc > 3) {
    std::fputs(USAGE, err);
    return 1;
  }
  const std::string input_name = argv[1];
  const std::string output_name = argc > 2 ? std::string(argv[2]) : input_name + ".unpacked";

  // Written over, the input would be lost if the write failed part-way.
  if (SameFile(input_name, output_name)) {
    std::fprintf(err, "Unable to create output file \"%s\" (it is the input file)\n",
                 output_name.c_str());
    return 1;
  }

  std::vector<uint8_t> input;
  uint64_t input_size = 0;
  int error = 0;
  switch (ReadWholeFile(input_name.c_str(), input, input_size, error)) {
    case ReadResult::Ok:
      break;
    case ReadResult::NotFound:
      std::fprintf(err, "File to be decompressed \"%s\" not found (%s)\n", input_name.c_str(),
                   std::strerror(error));
      return 1;
    case ReadResult::NoMemory:
      std::fprintf(out, "No memory for %llu bytes of data\n", (unsigned long long)input_size);
      return 1;
    case ReadResult::Unreadable:
      std::fprintf(err, "File to be decompressed \"%s\" could not be read (%s)\n",
                   input_name.c_str(), std::strerror(error));
      return 1;
  }

  Expansion expansion = ExpandAif(input);
  if (expansion.status != ExpandStatus::Ok) {
    std::fputs(FailureMessage(expansion, input_name).c_str(), err);
    return 1;
  }

  bool creating = true;
  error = WriteOutput(output_name, expansion.image, creating);
  if (error != 0) {
    std::fprintf(err, creating ? "Unable to create output file \"%s\" (%s)\n"
                               : "Unable to write output file \"%s\" (%s)\n",
                 output_name.c_str(), std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace unwindle
