// SWI analysis: one SWI word of an assembled fixture analysed with preset registers, and
// the marks it leaves on the data those registers point at.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scrivlet/analyse.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/analyseSWI.h"
#include "scrivlet/data.h"
#include "scrivlet/decode.h"
#include "tests/scrivlet/TraceFixture.h"

namespace {

using tracefix::TraceImage;

// A preset register: a symbol's address, or a plain value when the symbol is null.
struct Reg {
  // Index into the state's register array, so 0 to 15 here; a register no preset names stays as
  // NewState leaves it, and the cases about unknown registers depend on that.
  uint32_t reg;
  const char* symbol;
  // With a symbol this is a byte offset from it: {1, "buffer", 16} puts buffer + 16 in R1, while
  // {2, nullptr, 16} puts plain 16 in R2.
  uint32_t value = 0;
};

struct Result {
  uint32_t step;   // bytes to the next instruction
  uint32_t flags;  // flags the SWI is recorded as returning
};

// Analyses the SWI at `label` with the registers preset (known under AL), then traces the
// routines it queued.
Result RunSwi(const TraceImage& img, const char* label, const std::vector<Reg>& regs) {
  // NewState comes first because the address, the use record and the presets below are laid over
  // the state it prepares.
  AnalysisState st;
  NewState(&st, nullptr);
  const uint32_t address = img.Sym(label);
  st.addr = address;
  st.use = UseOf(address);
  for (const Reg& r : regs)
    st.regs[r.reg] = {COND_AL, 1, r.symbol != nullptr ? img.Sym(r.symbol) + r.value : r.value, 0};
  // The instruction must be decoded into the state before AnalyseInstruction is handed that state.
  Decode(address, &st.instr);
  // A braced list is evaluated left to right, so the CPSR value is read only after the analysis
  // has written it.
  Result result{AnalyseInstruction(address, &st), st.regs[REG_CPSR].value};
  // After any SWI no register value survives.
  for (uint32_t r = 0; r < 16; ++r) EXPECT_FALSE(st.regs[r].known) << "R" << r;
  // Tracing waits until the flags and registers have been taken, so those speak of the SWI alone.
  // A case's check runs later still and sees the marks of both passes.
  AnalyseStack(0);
  return result;
}

// One row of the table: `what` labels failures, `swi` is a label in the fixture, and `check` runs
// once RunSwi has returned.
struct Case {
  const char* what;
  const char* swi;
  std::vector<Reg> regs;
  std::function<void(const TraceImage&, const Result&)> check;
};

// The offset counts bytes from the label. The result of UseOf is dereferenced directly, so the
// address must be one that has a use record.
const MemUse& At(const TraceImage& img, const char* label, uint32_t offset = 0) {
  return *UseOf(img.Sym(label) + offset);
}

const std::vector<Case>& Cases() {
  // Built on the first call and shared afterwards. The checks capture nothing, so each one works
  // on whatever image it is given.
  static const std::vector<Case> cases = {
      {"OS_ReadC returns C", "os_readc", {},
       [](const TraceImage&, const Result& r) { EXPECT_EQ(r.flags, SWI_FLAG_C); }},
      {"XOS_ReadC returns V and C", "x_os_readc", {},
       [](const TraceImage&, const Result& r) { EXPECT_EQ(r.flags, SWI_FLAG_C | SWI_FLAG_V); }},
      {"OS_WriteS skips its inline text", "os_writes", {},
       [](const TraceImage& img, const Result& r) {
         // The step covers the 4-byte SWI word and 8 bytes of text behind it; a step of 4 would
         // decode the text as instructions.
         EXPECT_EQ(r.step, 4u + 8u);
         EXPECT_EQ(At(img, "os_writes", 4).datatype, data_InlineString);
         EXPECT_FALSE(At(img, "after_writes").is_data);
       }},
      {"OS_WriteI marks nothing", "os_writei", {{0, "buffer"}, {1, "buffer"}},
       [](const TraceImage& img, const Result&) { EXPECT_FALSE(At(img, "buffer").is_data); }},
      {"a chunk without an analyser goes to AnalyseSWI_Misc", "misc",
       {{1, "buffer"}, {2, nullptr, 8}},
       [](const TraceImage& img, const Result&) {
         // R2 holds 8, so the mark covers the buffer from offset 0 and has ended by offset 8.
         EXPECT_TRUE(At(img, "buffer").is_data);
         EXPECT_TRUE(At(img, "buffer").array);
         EXPECT_FALSE(At(img, "buffer", 8).is_data);
       }},
      {"OS_Claim of WrchV", "os_claim", {{0, nullptr, 3}, {1, "routine"}},
       [](const TraceImage& img, const Result&) {
         // The vector number in R0 selects the codeinfo: 3 gives 42 here, and the next case, with
         // R0 not preset, gives 38. The routine is code by now because RunSwi has traced it.
         EXPECT_EQ(At(img, "routine").codeinfo, 42u);
         EXPECT_TRUE(At(img, "routine").is_code);
       }},
      {"OS_Claim of an unknown vector", "os_claim", {{1, "routine"}},
       [](const TraceImage& img, const Result&) { EXPECT_EQ(At(img, "routine").codeinfo, 38u); }},
      {"OS_Exit under NE leaves the path open", "os_exit_ne", {},
       [](const TraceImage& img, const Result&) {
         // When NE does not hold, the SWI is skipped and execution reaches the next instruction,
         // so the path must stay open.
         EXPECT_FALSE(At(img, "os_exit_ne").ends);
         EXPECT_FALSE(At(img, "os_exit_ne").exits);
       }},
      {"OS_Exit ends the program", "os_exit", {},
       [](const TraceImage& img, const Result&) {
         EXPECT_TRUE(At(img, "os_exit").ends);
         EXPECT_TRUE(At(img, "os_exit").exits);
       }},
      {"OS_SetVarVal of a number", "os_set_var",
       {{0, "text"}, {1, "buffer"}, {2, nullptr, 4}, {4, nullptr, 1}},
       [](const TraceImage& img, const Result&) {
         // R4 = 1 gives the type as a number, so the value at R1 is a word that the call reads,
         // not text or code.
         EXPECT_EQ(At(img, "buffer").datatype, data_Word);
         EXPECT_TRUE(At(img, "buffer").loaded);
         EXPECT_FALSE(At(img, "buffer").is_code);
         EXPECT_EQ(At(img, "text").datatype, data_String);
       }},
      {"OS_SetVarVal without a type marks only the name", "os_set_var",
       {{0, "text"}, {1, "buffer"}, {2, nullptr, 4}},
       [](const TraceImage& img, const Result&) {
         // R4 is not preset here, so what R1 points at cannot be told and is left alone; the name
         // at R0 is a string whatever the type.
         EXPECT_FALSE(At(img, "buffer").is_data);
         EXPECT_EQ(At(img, "text").datatype, data_String);
       }},
      {"OS_ConvertStandardDateAndTime", "os_date",
       {{0, "buffer"}, {1, "buffer", 16}, {2, nullptr, 16}},
       [](const TraceImage& img, const Result&) {
         // R0 points at the time that is read. The text goes to R1 = buffer + 16 with R2 = 16
         // bytes, so it fills offsets 16 to 31: the word at 28 is its last and 32 lies outside.
         EXPECT_EQ(At(img, "buffer").datatype, data_Time5);
         EXPECT_TRUE(At(img, "buffer").loaded);
         EXPECT_EQ(At(img, "buffer", 16).datatype, data_String);
         EXPECT_TRUE(At(img, "buffer", 28).stored);
         EXPECT_FALSE(At(img, "buffer", 32).is_data);
       }},
      {"Wimp_Poll without a known mask", "wimp_poll", {{1, "buffer"}, {3, "timeout"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "buffer").construct, constr_WimpPollBlock);
         EXPECT_TRUE(At(img, "buffer").first);
         // R3 is preset, but without a known mask in R0 nothing says that it is a pointer, so its
         // target must stay unmarked.
         EXPECT_FALSE(At(img, "timeout").is_data);
       }},
      {"Wimp_Poll with a poll word", "wimp_poll",
       {{0, nullptr, 1u << 22}, {1, "buffer"}, {3, "timeout"}},
       [](const TraceImage& img, const Result&) {
         // Bit 22 of the mask in R0 is what makes R3 the address of a poll word; the presets are
         // otherwise those of the case above.
         EXPECT_EQ(At(img, "timeout").construct, constr_WimpPollWord);
       }},
      {"Wimp_CreateWindow with three icons", "create_window", {{1, "window"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "window").construct, constr_WimpWindowBlock);
         EXPECT_TRUE(At(img, "window").first);
         // Icon blocks are 32 bytes apart, at offsets 0, 32 and 64, and each has its own `first`
         // mark. The check on after_icons shows that the walk stops at the count.
         for (uint32_t i = 0; i < 3; ++i) {
           EXPECT_EQ(At(img, "icons", 32 * i).construct, constr_WimpIconBlock) << i;
           EXPECT_TRUE(At(img, "icons", 32 * i).first) << i;
         }
         EXPECT_FALSE(At(img, "after_icons").is_data);
         EXPECT_EQ(At(img, "title_buffer").datatype, data_String);
         EXPECT_EQ(At(img, "icon_text").datatype, data_String);
         // A word inside a block can carry a datatype of its own beside the block's construct.
         EXPECT_EQ(At(img, "window", 72).datatype, data_Address);
       }},
      {"Wimp_CreateWindow without icons", "create_window", {{1, "window_empty"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "window_empty").construct, constr_WimpWindowBlock);
         EXPECT_FALSE(At(img, "after_empty").is_data);
       }},
      {"an indirected sprite-only icon names its sprite", "plot_icon", {{1, "sprite_icon"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "sprite_icon").construct, constr_WimpIconBlock);
         EXPECT_EQ(At(img, "sprite_name").datatype, data_String);
       }},
      {"Socket_Readv of two entries", "socket_readv", {{1, "readv"}, {2, nullptr, 2}},
       [](const TraceImage& img, const Result&) {
         // Each entry is two words, so two entries take 16 bytes and offset 12 is the last word of
         // the list. The buffers they name are stored to, whereas the list itself is loaded.
         EXPECT_TRUE(At(img, "readv", 12).loaded);
         EXPECT_TRUE(At(img, "read_1", 4).stored);
         EXPECT_TRUE(At(img, "read_2").stored);
         EXPECT_FALSE(At(img, "scatter").is_data);
       }},
      {"a menu of two items", "create_menu", {{1, "menu"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "menu").construct, constr_WimpMenuBlock);
         EXPECT_EQ(At(img, "menu_items").construct, constr_WimpMenuBlock);
         // Items are 24 bytes each, so 24 + 20 is the last word of the second one; marking must
         // reach it and stop before after_menu.
         EXPECT_EQ(At(img, "menu_items", 24 + 20).construct, constr_WimpMenuBlock);
         EXPECT_FALSE(At(img, "after_menu").is_data);
         EXPECT_EQ(At(img, "menu_items", 12).datatype, data_String);
       }},
      {"Wimp_SendMessage with a length past 250", "send_message", {{1, "message"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "message").construct, constr_WimpMessageBlock);
         EXPECT_EQ(At(img, "message", 16).construct, constr_WimpMessageBlock);
         // The length is out of range, so the marks cover the start of the block, offset 16
         // included, but do not follow the length as far as message_rest.
         EXPECT_FALSE(At(img, "message_rest").is_data);
       }},
      {"Wimp_RegisterFilter of a post-filter", "register_filter",
       {{0, nullptr, 1}, {1, "routine"}},
       [](const TraceImage& img, const Result&) { EXPECT_EQ(At(img, "routine").codeinfo, 129u); }},
      {"Wimp_RegisterFilter of another kind", "register_filter",
       {{0, nullptr, 7}, {1, "routine"}},
       [](const TraceImage& img, const Result&) { EXPECT_EQ(At(img, "routine").codeinfo, 127u); }},
      {"Window method 899 with flag bit 0 set", "window_method",
       {{0, nullptr, 1}, {2, nullptr, 899}, {4, "buffer"}, {5, nullptr, 16}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "buffer").datatype, data_String);
         // The call writes this text, hence stored and not loaded. R5 = 16 is the size, so offset
         // 16 is the first byte outside.
         EXPECT_TRUE(At(img, "buffer").stored);
         EXPECT_FALSE(At(img, "buffer").loaded);
         EXPECT_FALSE(At(img, "buffer", 16).is_data);
       }},
      {"Socket_Select of 32 sockets", "socket_select",
       {{0, nullptr, 32}, {1, "select_bits"}, {2, "select_bits", 4}, {3, "select_bits", 8},
        {4, "timeout"}},
       [](const TraceImage& img, const Result&) {
         // One bit per socket makes 32 sockets 4 bytes a set, so the three sets sit at 0, 4 and 8
         // and offset 12 is free. The timeout is two words whatever the count.
         for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(At(img, "select_bits", 4 * i).stored) << i;
         EXPECT_FALSE(At(img, "select_bits", 12).is_data);
         EXPECT_TRUE(At(img, "timeout", 4).loaded);
         EXPECT_FALSE(At(img, "timeout", 8).is_data);
       }},
      {"Socket_Select with R0 unknown", "socket_select",
       {{1, "select_bits"}, {2, "select_bits", 4}, {3, "select_bits", 8}, {4, "timeout"}},
       [](const TraceImage& img, const Result&) {
         // The size of the bit sets follows from R0, so with R0 unknown none is marked; the
         // timeout needs no count and still is.
         EXPECT_FALSE(At(img, "select_bits").is_data);
         EXPECT_TRUE(At(img, "timeout").is_data);
       }},
      {"a ResourceFS list of two files", "resourcefs", {{0, "resfs"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "resfs").construct, constr_ResourceFSFile);
         EXPECT_TRUE(At(img, "resfs").first);
         EXPECT_EQ(At(img, "resfs", 20).datatype, data_String);
         EXPECT_TRUE(At(img, "resfs_2").first);
         // The end of the list is marked as an entry start too, so the walk marks a position
         // before it finds that nothing follows.
         EXPECT_EQ(At(img, "resfs_end").construct, constr_ResourceFSFile);
         EXPECT_TRUE(At(img, "resfs_end").first);
       }},
      {"a ResourceFS entry that leads back ends the list", "resourcefs", {{0, "resfs_cycle"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_EQ(At(img, "resfs_cycle").construct, constr_ResourceFSFile);
         // The walk has to stop on meeting an entry again, or this case would never return; it
         // must not run on to the other list's end either.
         EXPECT_FALSE(At(img, "resfs_end").is_data);
       }},
      {"a disc read into a buffer", "disc_op",
       {{1, "disc_record", 0}, {3, "buffer"}, {4, nullptr, 64}},
       [](const TraceImage& img, const Result&) {
         // R1 is set by the test below: operation 1 with the disc record's address.
         EXPECT_TRUE(At(img, "buffer").stored);
         // R4 = 64 bytes, so the word at 60 is the last one the read fills.
         EXPECT_TRUE(At(img, "buffer", 60).stored);
         EXPECT_FALSE(At(img, "text").is_data);
         EXPECT_TRUE(At(img, "disc_record").loaded);
         EXPECT_EQ(At(img, "disc_record", 24).datatype, data_String);
       }},
      {"Font_Paint with a coordinate block", "font_paint",
       {{1, "font_string"}, {2, nullptr, 0x20}, {5, "font_block"}, {6, "font_matrix"}},
       [](const TraceImage& img, const Result&) {
         EXPECT_TRUE(At(img, "font_block").is_data);
         EXPECT_TRUE(At(img, "font_block", 28).loaded);
         // R6 is preset as well, but the 0x20 in R2 asks only for the block at R5, so the matrix
         // must not be followed.
         EXPECT_FALSE(At(img, "font_matrix").is_data);
         EXPECT_EQ(At(img, "font_string").datatype, data_String);
       }},
  };
  return cases;
}

TEST(ScrivletSwi, MarksByFamily) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh image, because marks stay with the data: one case marks `buffer` and
    // another expects it unmarked.
    TraceImage img("swi_cases");
    std::vector<Reg> regs = c.regs;
    // R1 packs the operation in its low bits with the record's address shifted left by 6: 0x8000
    // gives 0x200000, and with operation 1 that is 0x200001. The address is known only once the
    // image exists, so the table cannot hold it. The whole first preset is replaced, so a disc_op
    // row must list R1 first.
    if (std::string(c.swi) == "disc_op") regs[0] = {1, nullptr, img.Sym("disc_record") << 6 | 1};
    Result r = RunSwi(img, c.swi, regs);
    c.check(img, r);
  }
}

// A scatter list whose pairs do not add up to the length goes on past them, until a pair
// covers what remains or the image ends.
TEST(ScrivletSwi, AScatterListThatDoesNotAddUp) {
  {
    TraceImage img("swi_cases");
    // R1 is operation 1 with bit 5 set, which makes R3 the address of a list of address and length
    // pairs instead of a buffer. The length is far more than the two given pairs cover.
    RunSwi(img, "disc_op", {{1, nullptr, 1 | 1u << 5}, {3, "scatter"}, {4, nullptr, 0x100000}});
    EXPECT_TRUE(UseOf(img.Sym("read_2"))->stored);
    EXPECT_TRUE(UseOf(img.Sym("scatter") + 16)->loaded);  // the pair after the two given
  }
  // The same list with the right length ends at its second pair.
  TraceImage again("swi_cases");
  // 12 bytes is what the two pairs add up to, so the pair at offset 8 is read and the words at 16
  // are not.
  RunSwi(again, "disc_op", {{1, nullptr, 1 | 1u << 5}, {3, "scatter"}, {4, nullptr, 12}});
  EXPECT_TRUE(UseOf(again.Sym("scatter") + 8)->loaded);
  EXPECT_FALSE(UseOf(again.Sym("scatter") + 16)->is_data);
}

// A disc operation other than a transfer marks nothing at R3.
TEST(ScrivletSwi, ADiscOperationWithoutATransferLeavesTheBuffer) {
  TraceImage img("swi_cases");
  // R3 and R4 are preset just as for a transfer, so only the operation number, 3 in place of 1,
  // can keep the buffer unmarked.
  RunSwi(img, "disc_op", {{1, nullptr, 3}, {3, "buffer"}, {4, nullptr, 64}});
  EXPECT_FALSE(UseOf(img.Sym("buffer"))->is_data);
}

}  // namespace
