// A short mutation run: the whole analysis over damaged copies of the tracer fixtures, built
// with the address and undefined-behaviour sanitizers, which end the run at the first fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "scrivlet/analyse.h"
#include "tests/scrivlet/Fixtures.h"
#include "tests/scrivlet/ObjectFixtures.h"
#include "tests/scrivlet/TraceFixture.h"

namespace {

// Words that steer the tracer into its less travelled corners.
const uint32_t kInteresting[] = {
    0xE1A0F00E,  // MOV PC, R14
    0xE59FF000,  // LDR PC, [PC]
    0xE79FF101,  // LDR PC, [PC, R1, LSL #2]
    0xE08FF101,  // ADD PC, PC, R1, LSL #2
    0xE8BD8010,  // LDMFD R13!, {R4, PC}
    0xE8FD8010,  // LDMFD R13!, {R4, PC}^
    0xE92D4010,  // STMFD R13!, {R4, R14}
    0xE1A0E00F,  // MOV R14, PC
    0xE28F0000,  // ADR R0, .+8
    0xE2800004,  // ADD R0, R0, #4
    0xE5900000,  // LDR R0, [R0]
    0xE1B00230,  // MOVS R0, R0, LSR R2
    0xE16F0F10,  // CLZ R0, R0
    0xE1020092,  // SWP R0, R2, [R2]
    0xED900200,  // LFM F0, 4, [R0]
    0xEF000001,  // SWI OS_WriteS
    0xEF020011,  // SWI XOS_Exit
    0xE13FF00F,  // TEQP PC, PC
    0xE328F201,  // MSR CPSR_f, #&10000000
    0xE38FF201,  // ORR PC, PC, #&10000000
    0xFF000008,  // an APCS name marker
    0xE28F1000,  // ADR R1, .+8
    0xE3A00003,  // MOV R0, #3
    0xEF0400C1,  // SWI Wimp_CreateWindow
    0xEF0400D4,  // SWI Wimp_CreateMenu
    0xEF041B40,  // SWI ResourceFS_RegisterFiles
    0xEF040240,  // SWI ADFS_DiscOp
    0xEF000007,  // SWI OS_Word
    0xEF00002E,  // SWI OS_SpriteOp
    0xEF000031,  // SWI OS_ReadVduVariables
    0xEF041503,  // SWI MessageTrans_MakeMenus
    0xEF082880,  // SWI Window methods
    0x00000000, 0xFFFFFFFF, 0x20202020,
};

TEST(ScrivletMutation, DamagedImagesAnalyseCleanly) {
  std::mt19937 rng(20071016);
  const char* stems[] = {"trace_paths", "trace_timing", "trace_passes", "lone_return"};
  FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  int runs = 0;
  for (const char* stem : stems) {
    std::string original = TempDir::Read(std::string(CORVANE_TEST_BIN) + "/arm/" + stem + ".bin");
    ASSERT_FALSE(original.empty()) << stem;
    for (int round = 0; round < 400; ++round, ++runs) {
      SCOPED_TRACE(std::string(stem) + " round " + std::to_string(round));
      std::string bytes = original;
      int edits = 1 + static_cast<int>(rng() % 12);
      for (int e = 0; e < edits; ++e) {
        size_t at = (rng() % bytes.size()) & ~size_t{3};
        uint32_t word;
        switch (rng() % 4) {
          case 0: word = static_cast<uint32_t>(rng()); break;
          case 1: word = kInteresting[rng() % (sizeof kInteresting / sizeof kInteresting[0])]; break;
          case 2: {  // a branch or call somewhere near, or far
            word = (rng() % 2 ? 0xEB000000u : 0x0A000000u) | (static_cast<uint32_t>(rng()) & 0xFFFFFF);
            break;
          }
          default: {  // one flipped bit
            word = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
            word ^= 1u << (rng() % 32);
            break;
          }
        }
        for (int i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(word >> (8 * i));
      }
      if (rng() % 5 == 0) bytes.resize(bytes.size() - (rng() % bytes.size()) / 2);
      tracefix::LoadBytes(bytes, rng() % 3 == 0 ? 0 : 0x8000);
      info.exec = rng() % 7 == 0 ? info.base + 4 * (rng() % 8) : info.base;
      info.code32 = rng() % 2;
      info.target = rng() % 5;
      info.apcs = rng() % 2;
      info.relocatable = rng() % 4 == 0;
      info.reloc_offset = rng() % 2 ? 0x8000 : 0;
      if (rng() % 4 == 0) {
        info.out = sink;
        info.disassemble = 1;  // warnings into the document, without progress lines
        info.trace_regs = 1;
      }
      Analyse();
      info.out = nullptr;
      tracefix::Release();
    }
  }
  std::fclose(sink);
  EXPECT_EQ(runs, 1600);
}

// The file kinds' own tables damaged: counts, sizes and offsets turned huge, negative or
// pointing back, and files cut short.
TEST(ScrivletMutation, DamagedFileKindsAnalyseCleanly) {
  using namespace objects;
  std::mt19937 rng(20261217);
  const std::string code = fixtures::Assembled("aof_code.bin");
  std::string debug = DebugProcedure(8, "f") + DebugItem(10, std::string(24, '\0'), 0);
  Aof aof = MakeAof({{"code", AREA_CODE, code, 0, {{4, 0x00060000}}}, {"zi", AREA_ZERO, "", 64},
                     {"dbg", AREA_DEBUG, debug}},
                    {{"second", SYM_GLOBAL, 8, "code"}});
  struct Kind {
    const char* what;
    std::string bytes;
    uint32_t file_type;
    uint32_t base;
    uint32_t relocatable;
  };
  const Kind kinds[] = {
      {"AOF", aof.bytes, FILETYPE_AOF, 0, 1},
      {"ALF", MakeAlf({"a.o"}, {aof.bytes}), FILETYPE_ALF, 0, 1},
      {"ELF object", fixtures::Assembled("elf_funcs.o"), FILETYPE_ELF, 0, 1},
      {"ELF executable", fixtures::Assembled("elf_funcs.exe"), FILETYPE_ELF, 0x8000, 0},
      {"ar", fixtures::Assembled("elf_funcs.a"), FILETYPE_AR, 0, 1},
      {"AIF", fixtures::Assembled("aif_rw32.bin"), FILETYPE_AIF, 0x8000, 0},
      {"module", fixtures::Assembled("module_tables.bin"), FILETYPE_MODULE, 0, 1},
      {"stubs", fixtures::Assembled("clib_stubs.bin"), FILETYPE_RAW, 0x8000, 0},
  };
  const uint32_t kWords[] = {0, 1, 4, 0x10, 0xFFFFFFFF, 0xFFFFFFF0, 0x7FFFFFFF, 0x80000000,
                             0x1000, 0xEA000000, 0x80683, 0xEF080683};
  int runs = 0;
  for (const Kind& k : kinds) {
    ASSERT_FALSE(k.bytes.empty()) << k.what;
    for (int round = 0; round < 150; ++round, ++runs) {
      SCOPED_TRACE(std::string(k.what) + " round " + std::to_string(round));
      std::string bytes = k.bytes;
      int edits = 1 + static_cast<int>(rng() % 6);
      for (int e = 0; e < edits; ++e) {
        size_t at = (rng() % bytes.size()) & ~size_t{3};
        if (at + 4 > bytes.size()) continue;
        uint32_t word = rng() % 3 ? kWords[rng() % (sizeof kWords / sizeof kWords[0])]
                                  : static_cast<uint32_t>(rng());
        fixtures::SetWord(bytes, at, word);
      }
      if (rng() % 4 == 0) bytes.resize(bytes.size() - (rng() % bytes.size()) / 2);
      tracefix::LoadBytes(bytes, k.base);
      info.file_type = k.file_type;
      info.relocatable = k.relocatable;
      info.exec = k.file_type == FILETYPE_ELF ? k.base + 24 : k.base;
      Analyse();
      tracefix::Release();
    }
  }
  EXPECT_EQ(runs, 1200);
}

}  // namespace
