// The -xc/-xd diagnostic dump and the interrupt signal.
#include <gtest/gtest.h>

#include <csignal>

#include "scrivlet/Scrivlet.h"
#include "tests/scrivlet/ListingFixture.h"

namespace {

// Backtrace does not return, so each dump runs in the child process of a death test and its
// standard error is matched as a regular expression. The fields left unset must print as 0, which
// also pins their order and spelling.
TEST(ScrivletBacktraceDeathTest, CodeWordDump) {
  ListingFixture f(0x8000, {0xE1A00000, 0});
  // The address to dump comes from info; the argument of Backtrace only picks the code or the data
  // dump.
  info.trace_code = 0x8000;
  MemUse& m = f.Use(0x8000);
  m.is_code = 1;
  m.surmised = 2;
  m.referenced = 5;
  m.loaded = 1;
  m.construct = constr_AIFHeader;
  m.codeinfo = code_MainEntry;
  m.entry = 1;
  m.dynamic_branch = 1;
  // A guarded_arch of 1 shows up in the 32bit line, while the 26bit line stays at 0.
  m.guarded_arch = 1;
  m.cond_after_call = 1;
  m.cond_mismatch = 1;
  EXPECT_DEATH(Backtrace(backtrace_CODE),
               "\n=============== Code analysis of address &00008000 triggered ===============\n\n"
               "Is code        : 1\n"
               "Is data        : 0\n"
               "Surmised       : 2\n"
               "R/W area       : 0\n"
               "Referenced     : 5\n"
               "Loaded         : 1\n"
               "Stored         : 0\n"
               "Construct      : AIF Header \n"
               "Code info      : Main entry point\n"
               "Label          : 0\n"
               "Entry          : 1\n"
               "Function       : 0\n"
               "End function   : 0\n"
               "Ends           : 0\n"
               "Exits          : 0\n"
               "Dynamic branch : 1\n"
               "Guarded 26bit  : 0\n"
               "Guarded 32bit  : 1\n"
               "No Op          : 0\n"
               "No SWI         : 0\n"
               "No banked      : 0\n"
               "Flag presrving : 0\n"
               "Flag altering  : 0\n"
               "Flag warning   : 1\n"
               "Cond warning   : 1\n\n");
}

TEST(ScrivletBacktraceDeathTest, DataWordDump) {
  ListingFixture f(0, {0, 0x41424344});
  info.trace_data = 4;
  MemUse& m = f.Use(4);
  m.is_data = 1;
  m.stored = 1;
  m.datatype = data_String;
  // The byte mask is printed in binary: 0x9 is 8 + 1, hence 1001 in the expected text.
  m.bytes = 0x9;
  m.array = 1;
  EXPECT_DEATH(Backtrace(backtrace_DATA),
               "Data analysis of address &00000004 triggered =+\n\n"
               "Is code        : 0\n"
               "Is data        : 1\n"
               ".*"
               "Stored         : 1\n"
               "Construct      : \n"
               "Data type      : String\n"
               "Bytes          : 1001\n"
               "Array          : 1\n\n");
}

// The image is a single word at 0x8000, so 0x100 lies below it. The closing $ proves that no field
// lines follow the heading.
TEST(ScrivletBacktraceDeathTest, AnAddressOutsideTheImageHasNoRecord) {
  ListingFixture f(0x8000, {0});
  info.trace_code = 0x100;
  EXPECT_DEATH(Backtrace(backtrace_CODE), "address &00000100 triggered =+\n\n$");
}

// The interrupt takes the same entry with the signal number as its argument. The child must die of
// SIGINT itself, not exit with a status, and print nothing.
TEST(ScrivletBacktraceDeathTest, TheInterruptEndsAtOnce) {
  EXPECT_EXIT(Backtrace(SIGINT), testing::KilledBySignal(SIGINT), "^$");
}

}  // namespace
