// The tracing engine and the per-instruction analysis on assembled images.
#include "scrivlet/analyse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/decode.h"
#include "tests/scrivlet/RunProgram.h"
#include "tests/scrivlet/TempDir.h"
#include "tests/scrivlet/TraceFixture.h"

namespace {

using tracefix::TraceImage;

// Traces one path from a label and everything it queues.
void TraceFrom(uint32_t address) {
  AnalyseCode(address, nullptr);
  // AnalyseCode follows a single path and leaves branch targets waiting on info.state_stack.
  // Without this call the words behind them would still be unmarked when a test looks.
  AnalyseStack(0);
}

TEST(ScrivletTrace, AReturnUnderAlEndsThePath) {
  TraceImage img("trace_paths");
  TraceFrom(img.Sym("ret_al"));
  const MemUse& ret = img.At("ret_al");
  EXPECT_TRUE(ret.is_code);
  EXPECT_TRUE(ret.end_function);
  // `ends` says that the path does not fall through to the next word, while end_function just says
  // that a return is here. A return under AL sets both, so ret_al + 4 stays unmarked.
  EXPECT_TRUE(ret.ends);
  EXPECT_FALSE(UseOf(img.Sym("ret_al") + 4)->is_code);
}

TEST(ScrivletTrace, AReturnUnderNeGoesOn) {
  TraceImage img("trace_paths");
  TraceFrom(img.Sym("ret_ne"));
  EXPECT_TRUE(img.At("ret_ne").end_function);
  EXPECT_FALSE(img.At("ret_ne").ends);
  EXPECT_TRUE(img.At("ret_ne_next").is_code);
}

TEST(ScrivletTrace, OppositeConditionalReturnsEndThePath) {
  TraceImage img("trace_paths");
  TraceFrom(img.Sym("opposite"));
  // The first return is conditional, so the path goes on, but from there under the opposite
  // condition. The second return tests just that condition and is sure to be taken, so nothing
  // falls through to opp_after.
  EXPECT_FALSE(img.At("opp1").ends);
  EXPECT_TRUE(img.At("opp2").ends);
  EXPECT_FALSE(img.At("opp_after").is_code);
}

TEST(ScrivletTrace, ACallThroughARegisterReturnsToTheWordAfter) {
  TraceImage img("trace_paths");
  TraceFrom(img.Sym("regcall"));
  const MemUse& ldr = img.At("rc_ldr");
  EXPECT_TRUE(ldr.dynamic_branch);
  EXPECT_FALSE(ldr.ends);
  EXPECT_TRUE(img.At("rc_ret").is_code);
}

TEST(ScrivletTrace, ReturnsRecordWhatTheyDoToTheCallersFlags) {
  TraceImage img("trace_paths");
  MarkFunction(img.Sym("keeps"), 0, false);
  MarkFunction(img.Sym("changes"), 0, false);
  AnalyseStack(0);
  EXPECT_TRUE(img.At("keeps").preserves_flags);
  EXPECT_FALSE(img.At("keeps").alters_flags);
  EXPECT_TRUE(img.At("changes").alters_flags);
  EXPECT_FALSE(img.At("changes").preserves_flags);
}

TEST(ScrivletTrace, StackTransfersMarkNoData) {
  TraceImage img("trace_paths");
  info.apcs = 0;
  TraceFrom(img.Sym("stacked"));
  for (uint32_t a = info.base; a < info.limit; a += 4) {
    SCOPED_TRACE(a);
    EXPECT_FALSE(UseOf(a)->is_data);
  }
}

TEST(ScrivletTrace, ALiteralAddressAndALoadThroughIt) {
  TraceImage img("trace_paths");
  img.Capture();
  info.trace_regs = 1;
  uint32_t literal = img.Sym("literal");
  TraceFrom(literal);
  DecodedInstr d{};
  Decode(literal, &d);
  // The address of the pool word comes from the decoded operand, not from a label. d.value is used
  // as an address below, so the test stops here if the operand has no target.
  ASSERT_TRUE(d.operand & operand_Target);
  const MemUse* pool = UseOf(d.value);
  EXPECT_TRUE(pool->is_data);
  EXPECT_TRUE(pool->loaded);
  EXPECT_EQ(pool->datatype, data_Address);
  const MemUse& value = img.At("value");
  EXPECT_TRUE(value.is_data);
  EXPECT_TRUE(value.loaded);
  EXPECT_EQ(value.datatype, data_Word);
  char r0[32];
  std::snprintf(r0, sizeof r0, "R0=%08X ", img.Sym("value"));
  EXPECT_NE(img.TraceLine(literal).find(r0), std::string::npos) << img.TraceLine(literal);
  // A trace line shows the registers after its own instruction: R0 already holds the address on
  // the line of the first load, and R1 the loaded 12345678 on the line of the second.
  EXPECT_NE(img.TraceLine(literal + 4).find("R1=12345678 "), std::string::npos)
      << img.TraceLine(literal + 4);
}

TEST(ScrivletTrace, ABranchToItselfMarksAndQueuesNothing) {
  TraceImage img("trace_paths");
  // AnalyseCode is called without AnalyseStack, since draining the stack would hide a state queued
  // by mistake. A state_top of -1 means the stack is empty.
  AnalyseCode(img.Sym("self"), nullptr);
  EXPECT_TRUE(img.At("self").is_code);
  EXPECT_FALSE(img.At("self").label);
  EXPECT_TRUE(img.At("self").ends);
  EXPECT_EQ(info.state_top, -1);
}

TEST(ScrivletTrace, ConditionsAfterACallAreCheckedAgainstWhatTheCallDelivers) {
  TraceImage img("trace_paths");
  TraceFrom(img.Sym("calls"));
  struct Row {
    const char* label;
    bool flagged;
  } rows[] = {{"ca1", true}, {"ca2", false}, {"ca3", true}, {"ca4", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A word that was not reached has cond_after_call 0 as well, so this check keeps the ca2 row
    // from passing on a word the trace missed.
    EXPECT_TRUE(img.At(row.label).is_code);
    EXPECT_EQ(img.At(row.label).cond_after_call, row.flagged ? 1 : 0);
  }
}

TEST(ScrivletTrace, AConditionOnFlagsTheTestDidNotSetIsAMismatch) {
  TraceImage img("trace_paths");
  TraceFrom(img.Sym("tests"));
  EXPECT_TRUE(img.At("tc1").cond_mismatch);
  EXPECT_FALSE(img.At("tc2").cond_mismatch);
}

TEST(ScrivletTrace, ACallToAnEmbeddedExitEndsTheProgram) {
  TraceImage img("trace_paths");
  // The marker is placed before the trace because the call is judged when the path reaches it: by
  // then the callee must be recognisable as the exit function.
  MarkData(img.Sym("exit_marker"), 4, data_SymbolWord, 0, false, false, false);
  TraceFrom(img.Sym("callexit"));
  uint32_t bl = img.Sym("callexit");
  EXPECT_TRUE(UseOf(bl)->ends);
  EXPECT_TRUE(UseOf(bl)->exits);
  EXPECT_FALSE(img.At("ce_after").is_code);
  EXPECT_TRUE(img.At("exit_fn").is_code);
}

TEST(ScrivletTrace, AForwardBranchWaitsOnTheStack) {
  TraceImage img("trace_paths");
  AnalyseCode(img.Sym("forward"), nullptr);
  // The path ran on to its return; the branch target is still pending.
  EXPECT_TRUE(UseOf(img.Sym("forward") + 8)->is_code);
  EXPECT_FALSE(img.At("fw_target").is_code);
  // state_top is the index of the top entry, so 0 means one waiting state. This is an ASSERT
  // because the next line reads that entry.
  ASSERT_EQ(info.state_top, 0);
  EXPECT_EQ(info.state_stack[0]->addr, img.Sym("fw_target"));
  AnalyseStack(0);
  EXPECT_TRUE(img.At("fw_target").is_code);
  EXPECT_TRUE(img.At("fw_target").label);
}

TEST(ScrivletTrace, ALoneReturnIsTracedFromTheEntryInPassZero) {
  TraceImage img("lone_return");
  img.Capture();
  Analyse();
  const MemUse* m = UseOf(info.base);
  EXPECT_TRUE(m->is_code);
  EXPECT_EQ(m->surmised, 0);
  EXPECT_TRUE(m->entry);
  EXPECT_TRUE(m->end_function);
  EXPECT_TRUE(m->ends);
  EXPECT_EQ(m->codeinfo, code_MainEntry);
  EXPECT_EQ(info.warnings, 0u);
  EXPECT_EQ(info.state_top, -1);
  EXPECT_EQ(info.state_stack, nullptr);  // released
}

// Tracing into words that data marking got to first.
TEST(ScrivletTrace, TracingIntoAWordMarkedAsData) {
  struct Row {
    const char* text;
    uint32_t word;
    bool traced;
  } rows[] = {
      {"a valid instruction of 256 or more", 0xE2800001, true},   // ADD R0, R0, #1
      {"a valid instruction below 256", 0x00000001, false},       // ANDEQ R0, R0, R1
      {"a word that is no instruction", 0x00000000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string bytes(4, '\0');
    // The word is stored least significant byte first, so 0xE2800001 becomes the bytes 01 00 80
    // E2.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(row.word >> (8 * i));
    tracefix::LoadBytes(bytes, 0x8000);
    info.out = std::tmpfile();
    info.verbose = 1;
    info.asm_form = 0;
    info.pass = 1;
    MarkData(0x8000, 4, data_Word, 0, false, false, false);
    info.pass = 2;
    PushCall(0x8000);
    AnalyseStack(2);
    // C requires a flush or a reposition between writing to a stream and reading from it; the
    // rewind also takes the read back to the start.
    std::fflush(info.out);
    std::rewind(info.out);
    char text[256] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, info.out);
    text[n] = 0;
    EXPECT_NE(std::string(text).find("Data found at &00008000, code expected"),
              std::string::npos)
        << text;
    EXPECT_EQ(UseOf(0x8000)->is_code, row.traced ? 1 : 0);
    EXPECT_EQ(UseOf(0x8000)->is_data, row.traced ? 0 : 1);
    tracefix::Release();
  }
}

TEST(ScrivletTrace, LaterPassesFindProloguesAndRunsEndingInAReturn) {
  TraceImage img("trace_passes");
  Analyse();
  struct Row {
    const char* label;
    bool code;
    // The pass that found the code: 1 for the prologue, 2 for the run that ends in a return, 0 for
    // code reached from the entry. It is not compared in the row that expects no code.
    uint32_t surmised;
  } rows[] = {{"_start", true, 0}, {"prologue", true, 1}, {"run", true, 2}, {"stray", false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(img.At(row.label).is_code, row.code ? 1 : 0);
    if (row.code) {
      EXPECT_EQ(img.At(row.label).surmised, row.surmised);
    }
  }
  EXPECT_TRUE(UseOf(img.Sym("run") + 8)->is_code);
}

TEST(ScrivletTraceDeathTest, MarkingTheTraceDataAddressDumpsItsRecord) {
  TraceImage img("trace_paths");
  info.trace_data = img.Sym("value");
  // The statement runs in a child process, so its death leaves this test running. The pattern is
  // matched against stderr and stops at &00008, so the exact place of the label does not matter.
  EXPECT_DEATH(MarkData(img.Sym("value"), 4, data_Word, 0, false, true, false),
               "Data analysis of address &00008");
}

TEST(ScrivletTraceDeathTest, PushingTheTraceCodeAddressDumpsItsRecord) {
  TraceImage img("trace_paths");
  info.trace_code = img.Sym("ret_ne");
  EXPECT_DEATH(PushCall(img.Sym("ret_ne")), "Code analysis of address &00008");
}

TEST(ScrivletTrace, StatesInheritRegistersButNotTheirTiming) {
  AnalysisState parent{};
  NewState(&parent, nullptr);
  EXPECT_EQ(parent.func_start, 0xFFFFFFFFu);
  EXPECT_EQ(parent.guard26, 15u);
  EXPECT_EQ(parent.regs[3].cond, 15u);
  // The members are cond, known, value and ready, in that order. The child takes over value and
  // known, but its ready starts again at 0 instead of 7.
  parent.regs[3] = {14, 1, 0x1234, 7};
  parent.path_cond = 1;
  parent.flags_kept = 1;
  AnalysisState child{};
  NewState(&child, &parent);
  EXPECT_EQ(child.regs[3].value, 0x1234u);
  EXPECT_EQ(child.regs[3].known, 1u);
  EXPECT_EQ(child.regs[3].ready, 0u);
  // 14 is the ARM condition code AL: the child starts unconditional even though its parent ran
  // under condition 1. flags_kept, on the other hand, is passed on.
  EXPECT_EQ(child.path_cond, 14u);
  EXPECT_EQ(child.flags_kept, 1u);
}

TEST(ScrivletTrace, PushStateDropsAddressZeroUnlessItIsTheEntry) {
  // The image is based at 0 so that address 0 lies inside it. Otherwise a refused push could be
  // put down to the range and would show nothing about the entry rule.
  tracefix::LoadBytes(std::string(16, '\0'), 0);
  info.exec = 4;
  PushCall(0);
  EXPECT_EQ(info.state_top, -1);
  PushCall(6);  // not word-aligned
  EXPECT_EQ(info.state_top, -1);
  info.exec = 0;
  PushCall(0);
  EXPECT_EQ(info.state_top, 0);
  tracefix::Release();
}

// ---------------------------------------------------------------------------------------
// Register values and timing

struct TimingCase {
  const char* text;
  uint32_t target;
  const char* start;
  const char* word;
  // Cycles the instruction waits for an operand. An instruction in between takes one off: the
  // XScale rows for ldr_0, ldr_1 and ldr_2 go 2, 1, 0.
  uint32_t latency;
  // The register waited for. Rows without a stall expect 0 too, so a 0 here means R0 just when
  // latency is not 0.
  uint32_t stall_reg;
  uint32_t cycles;
};

TEST(ScrivletTiming, InterlockStalls) {
  const TimingCase cases[] = {
      {"XScale LDR then ADD at once", target_XScale, "ldr_0", "ldr_0u", 2, 0, 1},
      {"XScale with one instruction between", target_XScale, "ldr_1", "ldr_1u", 1, 0, 1},
      {"XScale with two instructions between", target_XScale, "ldr_2", "ldr_2u", 0, 0, 1},
      {"ARM9 LDR then ADD at once", target_ARM9, "ldr_0", "ldr_0u", 1, 0, 1},
      {"ARM7 MUL then MOV", target_ARM7, "mul_1", "mul_1u", 0, 0, 5},
      {"XScale load into the shift register", target_XScale, "shreg", "shreg_u", 2, 3, 1},
      {"no target: nothing is written", target_None, "ldr_0", "ldr_0u", 0, 0, 0},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Timings are kept in the records of the words, so each case loads a fresh image and does not
    // read what the previous target left behind.
    TraceImage img("trace_timing");
    info.code32 = 1;
    info.target = c.target;
    TraceFrom(img.Sym(c.start));
    const MemUse& m = img.At(c.word);
    ASSERT_TRUE(m.is_code);
    EXPECT_EQ(m.latency, c.latency);
    EXPECT_EQ(m.stall_reg, c.stall_reg);
    EXPECT_EQ(m.cycles, c.cycles);
  }
}

TEST(ScrivletTiming, WithoutATargetNoWordGetsTimings) {
  TraceImage img("trace_timing");
  info.code32 = 1;
  for (const char* start : {"ldr_0", "ldr_1", "ldr_2", "mul_1", "shreg", "lfm"}) TraceFrom(img.Sym(start));
  for (uint32_t a = info.base; a < info.limit; a += 4) {
    SCOPED_TRACE(a);
    EXPECT_EQ(UseOf(a)->cycles, 0);
    EXPECT_EQ(UseOf(a)->latency, 0);
    EXPECT_EQ(UseOf(a)->stall_reg, 0);
  }
}

TEST(ScrivletValues, CountLeadingZerosAndShiftsFollowTheArchitecture) {
  TraceImage img("trace_timing");
  img.Capture();
  info.code32 = 1;
  info.trace_regs = 1;
  TraceFrom(img.Sym("clz_0"));
  TraceFrom(img.Sym("clz_1"));
  TraceFrom(img.Sym("shifts"));
  EXPECT_NE(img.TraceLine(img.Sym("clz_0") + 4).find("R0=00000020 "), std::string::npos);
  EXPECT_NE(img.TraceLine(img.Sym("clz_1") + 4).find("R0=0000001F "), std::string::npos);
  uint32_t s = img.Sym("shifts");
  // Twenty-eight bytes on is the eighth instruction, and its line shows the results of the shifts
  // before it. R8 is expected as question marks, which stand for a value the trace could not work
  // out.
  std::string last = img.TraceLine(s + 28);
  EXPECT_NE(last.find("R3=FFFFFFFF "), std::string::npos) << last;
  EXPECT_NE(last.find("R4=00000000 "), std::string::npos) << last;
  EXPECT_NE(last.find("R5=00000000 "), std::string::npos) << last;
  EXPECT_NE(last.find("R6=FFFFFFFF "), std::string::npos) << last;
  EXPECT_NE(last.find("R7=00800000 "), std::string::npos) << last;
  EXPECT_NE(last.find("R8=???????? "), std::string::npos) << last;
}

TEST(ScrivletValues, ShiftHelpersAtTheEdges) {
  bool known = true;
  // The arguments are the value, the shift type (0 LSL, 1 LSR, 2 ASR, 3 ROR), the amount, whether
  // the amount comes from a register, and a flag that is cleared when the result is unknown. With
  // register amounts of 32 or more, LSL and LSR give 0 and ASR repeats the sign bit, while ROR by
  // 32 leaves the value as it was.
  EXPECT_EQ(BarrelShift(0x80000001, 0, 32, true, &known), 0u);
  EXPECT_EQ(BarrelShift(0x80000001, 1, 33, true, &known), 0u);
  EXPECT_EQ(BarrelShift(0x80000001, 2, 255, true, &known), 0xFFFFFFFFu);
  EXPECT_EQ(BarrelShift(0x80000001, 3, 32, true, &known), 0x80000001u);
  // 0x101 counts as 1: rotating 0x80000001 right by one moves bit 0 to bit 31 and bit 31 to bit
  // 30, which gives 0xC0000000.
  EXPECT_EQ(BarrelShift(0x80000001, 3, 0x101, true, &known), 0xC0000000u);  // bottom byte 1
  // An immediate amount of 0 encodes 32 for LSR and ASR, but RRX for ROR. RRX shifts in the carry
  // flag, which the helper is not given, so that call clears known.
  EXPECT_EQ(BarrelShift(0x80000001, 1, 0, false, &known), 0u);               // LSR #32
  EXPECT_EQ(BarrelShift(0x80000001, 2, 0, false, &known), 0xFFFFFFFFu);      // ASR #32
  EXPECT_TRUE(known);
  BarrelShift(1, 3, 0, false, &known);                                        // RRX
  EXPECT_FALSE(known);
  EXPECT_EQ(CountLeadingZeros(0), 32u);
  EXPECT_EQ(CountLeadingZeros(1), 31u);
  EXPECT_EQ(CountLeadingZeros(0x80000000), 0u);
}

TEST(ScrivletValues, SwapsMarkASemaphore) {
  TraceImage img("trace_timing");
  info.code32 = 1;
  TraceFrom(img.Sym("swpb"));
  TraceFrom(img.Sym("swp"));
  for (const char* label : {"sem1", "sem2"}) {
    SCOPED_TRACE(label);
    const MemUse& m = img.At(label);
    EXPECT_EQ(m.datatype, data_Semaphore);
    EXPECT_TRUE(m.loaded);
    EXPECT_TRUE(m.stored);
    EXPECT_FALSE(UseOf(img.Sym(label) + 4)->is_data);
  }
}

TEST(ScrivletValues, LfmWithCountZeroMarksFourRegisters) {
  TraceImage img("trace_timing");
  info.code32 = 1;
  TraceFrom(img.Sym("lfm"));
  uint32_t area = img.Sym("fparea");
  // A count field of 0 stands for four registers, stored in 12 bytes each: 4 * 12 = 48 bytes, or
  // twelve words. The check on after_fp shows that the marking stops there.
  for (uint32_t a = area; a < area + 48; a += 4) {
    SCOPED_TRACE(a);
    EXPECT_EQ(UseOf(a)->datatype, data_Extended);
    EXPECT_TRUE(UseOf(a)->loaded);
    EXPECT_TRUE(UseOf(a)->array);
  }
  EXPECT_FALSE(img.At("after_fp").is_data);
}

// ---------------------------------------------------------------------------------------
// Robustness

TEST(ScrivletRobust, AMegabyteOfChainedCallsNeedsNoHostStack) {
  TraceImage img("chained_bl");
  ASSERT_EQ(img.bytes.size(), 1u << 20);
  Analyse();
  for (uint32_t a = info.base; a < info.base + (1u << 20); a += 4) {
    if (!UseOf(a)->is_code || !UseOf(a)->function) {
      ADD_FAILURE() << "word " << std::hex << a << " not traced as a function";
      break;
    }
  }
}

#ifdef SCRIVLET_BIN
TEST(ScrivletRobust, CallsNestedPastTheTraceBoundEndCleanlyInLimitedMemory) {
  // A million calls each into the next word: nesting a traced path for every one cost some
  // 900 bytes a word, and running out of memory for the nesting ended the program with an
  // uncaught exception. Past the bound the calls' states wait on the states stack.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room for its shadow memory";
#endif
  if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  const std::string file = std::string(CORVANE_TEST_BIN) + "/arm/chained_bl4.bin";
  ASSERT_EQ(std::filesystem::file_size(file), 4u << 20);
  // The limit applies to a separate process and so does not hit the test itself. At 900 bytes a
  // word, 1048576 nested calls would need about 944 million bytes, more than the 700 million
  // allowed here, so the run succeeds only while the nesting is bounded.
  RunResult r = RunProgram("/usr/bin/prlimit", {"--as=700000000", SCRIVLET_BIN, file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.signal, 0) << r.err;
  // With less memory still, the analysis reports it as the states run out.
  r = RunProgram("/usr/bin/prlimit", {"--as=200000000", SCRIVLET_BIN, file});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(r.err, "Unable to allocate memory for analysis state\r\n");
}
#endif

TEST(ScrivletRobust, ManyLoadsFromOneLongStringAnalyseInLinearTime) {
  // Each of 64K loads asks whether a string starts at &100000 and marks it: scanning and
  // marking the two megabytes again for every load would take hours.
  TraceImage img("string_loads");
  Analyse();
  EXPECT_TRUE(UseOf(0x8004)->is_code);
  EXPECT_EQ(UseOf(0x100000)->datatype, data_String);
  EXPECT_TRUE(UseOf(0x100000)->loaded);
  EXPECT_EQ(UseOf(0x100000 + (2u << 20))->datatype, data_String);
}

TEST(ScrivletMarking, AStringMarkedAgainAfterAWordBecameCodeStopsThere) {
  // A repeated call is answered from memory only while the string is as it was left.
  tracefix::LoadBytes("AAAABBBB" + std::string(60, 'C') + '\0', 0x8000);
  info.out = std::tmpfile();
  info.verbose = 1;
  // The length counts the terminator: 8 letters, 60 times C and the zero byte make 69. The second
  // call must give the same answer, still without a warning.
  EXPECT_EQ(MarkString(0x8000, 0, 0, true, false), 69u);
  EXPECT_EQ(MarkString(0x8000, 0, 0, true, false), 69u);
  EXPECT_EQ(info.warnings, 0u);
  AnalysisState st{};
  NewState(&st, nullptr);
  st.addr = 0x8004;
  Decode(0x8004, &st.instr);
  AnalyseInstruction(0x8004, &st);
  ASSERT_TRUE(UseOf(0x8004)->is_code);
  // Just AAAA is left before the code word, so the string now stops after 4 bytes.
  EXPECT_EQ(MarkString(0x8000, 0, 0, true, false), 4u);
  EXPECT_EQ(info.warnings, 1u);  // "Code found at &00008004, string expected"
  tracefix::Release();
}

TEST(ScrivletRobust, FourMegabytesOfUnterminatedTextAnalyseInLinearTime) {
  // Invalid as instructions and never a string (a control byte ends the text): pass 2 asks
  // at every word whether a string starts there. Scanning the rest of the text each time
  // would take hours.
  std::string bytes(4u << 20, 'A');
  bytes += "\x01\x01\x01\x01";
  tracefix::LoadBytes(bytes, 0x8000);
  Analyse();
  EXPECT_TRUE(UseOf(0x8000 + (2u << 20))->is_data);
  EXPECT_EQ(UseOf(0x8000 + (2u << 20))->datatype, data_Word);
  tracefix::Release();
}

TEST(ScrivletRobust, AMegabyteOfChainedAddsAnalysesInBoundedTime) {
  TraceImage img("chained_add");
  ASSERT_EQ(img.bytes.size(), 1u << 20);
  Analyse();
  // The last word is checked for pass 0 as well: the chain was followed from the entry to its end
  // and not picked up by a later pass.
  EXPECT_TRUE(UseOf(info.base + (1u << 20) - 4)->is_code);
  EXPECT_TRUE(UseOf(info.base + (1u << 20) - 4)->surmised == 0);
}

}  // namespace
