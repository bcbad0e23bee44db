// The statistics table (-s), with and without a target processor, in text and HTML, against
// reviewed documents in golden/. SCRIVLET_UPDATE_GOLDEN=1 rewrites them; review every
// changed line before committing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"

#ifdef SCRIVLET_BIN

namespace {

TEST(ScrivletStatistics, TablesMatchTheReviewedDocuments) {
  const bool update = std::getenv("SCRIVLET_UPDATE_GOLDEN") != nullptr;
  struct Case {
    std::vector<std::string> options;
    const char* golden;
  };
  const Case cases[] = {
      {{"-s", "-pt"}, "stats.txt"},
      {{"-s", "-pt", "-t", "StrongARM"}, "stats_target.txt"},
      {{"-s", "-ph"}, "stats.html"},
      {{"-s", "-ph", "-t", "ARM7"}, "stats_target.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    TempDir dir;
    dir.Write("prog,ff8", fixtures::Assembled("aif_plain.bin"));
    std::vector<std::string> args = c.options;
    args.push_back("prog,ff8");
    RunResult r = RunProgram(SCRIVLET_BIN, args, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string golden = std::string(SCRIVLET_GOLDEN_DIR) + "/" + c.golden;
    if (update) std::ofstream(golden, std::ios::binary) << r.out;
    EXPECT_EQ(r.out, TempDir::Read(golden));
  }
}

// An image with no data words: the data rows and the warnings share are 0.0.
TEST(ScrivletStatistics, NoDataGivesZeroShares) {
  TempDir dir;
  std::string code = fixtures::Assembled("listing_raw.bin");
  dir.Write("code", code.substr(0, 8));  // ADR and SWI OS_Write0: code only
  RunResult r = RunProgram(SCRIVLET_BIN, {"-s", "code"}, dir.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Data            :       0    0.0%"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Warnings        :"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unidentified    :       0    0.0%"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Total cycles"), std::string::npos);
}

}  // namespace

#endif
