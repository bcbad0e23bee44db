// A short mutation run of the expander, built with the address and undefined-behaviour
// sanitizers: thousands of damaged compressed files must give a result or a failure,
// never a read or write outside a buffer.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/unwindle/Squeezer.h"
#include "unwindle/Unwindle.h"

namespace fs = std::filesystem;
using namespace unwindle;
using namespace unwindle::test;

namespace {

std::vector<uint8_t> RandomWords(size_t words, std::mt19937& rng, uint32_t distinct) {
  std::vector<uint8_t> bytes(words * 4);
  for (size_t i = 0; i < words; ++i) {
    uint32_t w = rng() % 4 == 0 ? 0 : 0xE0000000u + (rng() % distinct) * 0x1010u;
    if (rng() % 5 == 0) w = rng();
    WriteWord(bytes, i * 4, w);
  }
  return bytes;
}

std::vector<std::vector<uint8_t>> Seeds() {
  std::mt19937 rng(2024);
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(Squeeze(MakePlainAif({}), false));
  seeds.push_back(Squeeze(MakePlainAif(RandomWords(3, rng, 4)), true));
  seeds.push_back(Squeeze(MakePlainAif(RandomWords(300, rng, 40)), false));
  seeds.push_back(Squeeze(MakePlainAif(RandomWords(2000, rng, 3000)), true));
  seeds.push_back(Squeeze(MakePlainAif(TableRichBody()), true));
  // Full tables from runs of +1, the last run overshooting the 1792 entries, and the
  // data using the last entry of each.
  SqueezedParts full;
  full.header = MakePlainAif({});
  full.tables.assign(200, 9);
  full.tables.insert(full.tables.end(), 200, 9);
  full.short_count = full.long_count = MAX_TABLE_ENTRIES;
  full.data = {0xFF, 0x00, 0xFF, 0xF8};  // file order: read backwards
  full.decoded_size = 8;
  seeds.push_back(AssembleSqueezed(full));
  return seeds;
}

// Changes a few bytes, aimed mostly at SqueezeInfo, the tables and the data's ends.
std::vector<uint8_t> Mutate(std::vector<uint8_t> file, std::mt19937& rng) {
  size_t info = SqueezeInfoOffset(file);
  int changes = 1 + int(rng() % 4);
  for (int c = 0; c < changes && !file.empty(); ++c) {
    switch (rng() % 8) {
      case 0:  // a SqueezeInfo field nudged
        WriteWord(file, info + 4 * (rng() % 5),
                  ReadWord(file, info + 4 * (rng() % 5)) + int32_t(rng() % 33) - 16);
        break;
      case 1:  // a SqueezeInfo field replaced
        WriteWord(file, info + 4 * (rng() % 5), rng() % 2 ? rng() : rng() % 2000);
        break;
      case 2:  // a byte just below SqueezeInfo (the tables)
        if (info > AIF_HEADER_SIZE)
          file[info - 1 - rng() % std::min<size_t>(info - AIF_HEADER_SIZE, 600)] = uint8_t(rng());
        break;
      case 3:  // a byte near the start of the data
        file[AIF_HEADER_SIZE + rng() % 32] = uint8_t(rng());
        break;
      case 4:  // header word 0: another branch target or condition
        WriteWord(file, 0, (rng() % 2 ? 0xEB000000u : uint32_t(rng() % 16) << 28 | 0x0B000000u) |
                               ((ReadWord(file, 0) + int32_t(rng() % 9) - 4) & 0x00FFFFFF));
        break;
      case 5:  // truncated
        file.resize(rng() % file.size());
        return file;
      case 6:  // extended
        file.resize(file.size() + rng() % 64, uint8_t(rng()));
        break;
      default:  // any byte
        file[rng() % file.size()] = uint8_t(rng());
        break;
    }
  }
  return file;
}

TEST(UnwindleFuzz, MutatedFilesNeverReachOutsideTheirBuffers) {
  const auto seeds = Seeds();
  for (const auto& seed : seeds) ASSERT_EQ(ExpandAif(seed).status, ExpandStatus::Ok);

  std::string dir_pattern = (fs::temp_directory_path() / "unwindle-fuzz-XXXXXX").string();
  fs::path dir = mkdtemp(dir_pattern.data());
  const std::string input = (dir / "in").string(), output = (dir / "out").string();

  std::mt19937 rng(99);
  int ok = 0, failed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> file = Mutate(seeds[round % seeds.size()], rng);
    Expansion e = ExpandAif(file);
    if (e.status == ExpandStatus::Ok) {
      ++ok;
      size_t info = SqueezeInfoOffset(file);
      ASSERT_EQ(e.image.size(), AIF_HEADER_SIZE + size_t(ReadWord(file, info)));
      ASSERT_TRUE(std::equal(file.begin() + 4, file.begin() + AIF_HEADER_SIZE,
                             e.image.begin() + 4));
    } else {
      ++failed;
      ASSERT_TRUE(e.image.empty());
      ASSERT_FALSE(FailureMessage(e, input).empty());
    }
    // Every 16th file also goes through the whole program, files and all.
    if (round % 16 == 0) {
      std::ofstream(input, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
      fs::remove(output);
      const char* argv[] = {"Unwindle", input.c_str(), output.c_str()};
      std::FILE* sink = std::fopen("/dev/null", "w");
      int status = RunUnwindle(3, argv, sink, sink);
      std::fclose(sink);
      ASSERT_EQ(status == 0, e.status == ExpandStatus::Ok);
      ASSERT_EQ(fs::exists(output), e.status == ExpandStatus::Ok);
    }
  }
  fs::remove_all(dir);
  // The run reaches both outcomes, so it exercised the decoder and its checks.
  EXPECT_GT(ok, 100);
  EXPECT_GT(failed, 100);
}

}  // namespace
