// The tracing engine: tells code from data over the whole image.
//
// Pass 0 follows the code from the entry points the file kind gives, carrying what is known
// about each register along every path; passes 1 to 3 classify what tracing could not reach
// by patterns of decreasing certainty. Also the marking primitives every analyser uses.
#pragma once

#include <cstdint>

#include "scrivlet/data.h"

// Register record indices past R15.
constexpr uint32_t REG_CPSR = 16;
constexpr uint32_t REG_SPSR = 17;

// What is known about one register: `value` holds under condition `cond` (14 always, 15
// nothing known) when `known` is set; `ready` counts the cycles before it can be read
// without a stall (with a target processor). For CPSR `known` holds the flag bits 28-31
// written by the last flag-setting instruction and `value` the flags the last call is known
// to deliver.
struct RegRecord {
  uint32_t cond;
  uint32_t known;
  uint32_t value;
  uint32_t ready;
};

// The trace state at one instruction (for a pending state: where tracing will start).
struct AnalysisState {
  uint32_t addr;
  MemUse* use;               // the word's record, null outside the image
  DecodedInstr instr;
  RegRecord regs[18];        // R0-R15, CPSR, SPSR
  uint32_t func_start;       // first word of the function being traced; all ones when none
  uint32_t flags_kept;       // the function was seen to return with the caller's flags
  uint32_t flags_changed;    // the function was seen to return with altered flags
  uint32_t path_cond;        // condition under which the path still runs (14 always)
  uint32_t guard26;          // condition under which code here runs in 26-bit mode (15 unknown)
  uint32_t guard32;          // the same for 32-bit mode
  uint32_t mode_test;        // this instruction is a 26/32-bit mode test
  uint32_t after_call;       // a call came before, with no flag setting or label since
  uint32_t prev_written;     // registers written by the previous instruction (mask)
  uint32_t prev_cost;        // cycles of the previous instruction
  uint32_t cur_cond;         // condition of the instruction being analysed
  uint32_t hazards;          // from the previous instruction: bit 0 want a no-op, bit 1 it was
                             // a coprocessor data operation, bit 2 no banked register next
  uint32_t written;          // registers written by this instruction (mask)
  uint32_t cost;             // cycles of this instruction
  uint32_t next_hazards;     // the hazards this instruction sets for the next
};

// Hazard bits (AnalysisState::hazards and next_hazards).
constexpr uint32_t HAZARD_WANT_NOP = 1;
constexpr uint32_t HAZARD_AFTER_CDP = 2;
constexpr uint32_t HAZARD_BANKED = 4;

// Runs the whole analysis: the file kind's entries, then passes 0 to 3. Releases both stacks.
void Analyse();
// Traces every pending state until the states stack is empty.
void AnalyseStack(uint32_t pass);
// Traces one path from `address`, inheriting from `parent` (or nothing). Depth-first over
// the states each instruction pushes, on a heap stack: the input never decides the depth of
// the host stack, and past a bound on the depth pushed states wait on the states stack.
void AnalyseCode(uint32_t address, const AnalysisState* parent);
// The data-recognition sweep of passes 1 to 3.
void FindData(uint32_t pass);

// Initialises a state in `buffer`, or in a new allocation when `buffer` is null (exit status
// 4 when that fails), inheriting registers (with `ready` cleared), guards, function start
// and flag observations from `parent`.
AnalysisState* NewState(AnalysisState* buffer, const AnalysisState* parent);
// Queues tracing from an address (address 0 only when `exec` is 0; unaligned addresses are
// dropped). Dumps when the address is the -xc address.
void PushState(uint32_t address, const AnalysisState* parent);
// PushState without a parent.
void PushCall(uint32_t address);
// Pops the top state into a static buffer (valid until the next pull), or null when empty.
AnalysisState* PullState();

// Marks data. `construct` may carry 0x100: this is the construct's first word.
void MarkData(uint32_t address, uint32_t length, uint32_t datatype, uint32_t construct,
              bool array, bool loaded, bool stored);
// Marks a string and returns its length in bytes including its terminator. A call repeated
// with the same arguments returns at once while the string's words are as it left them.
uint32_t MarkString(uint32_t address, uint32_t datatype, uint32_t construct, bool loaded,
                    bool stored);
// Marks a RISC OS error block; returns its length rounded up to a whole word.
uint32_t MarkErrorBlock(uint32_t address);
// Marks a length-prefixed string (construct "Debug Data "); returns 1 + length rounded up to
// a word (4 outside the image).
uint32_t MarkDebugString(uint32_t address);
// Marks a function start (and entry when asked), gives it the role unless it already is
// code with a role at least as high, and queues it.
void MarkFunction(uint32_t address, uint32_t codeinfo, bool entry);
// Marks a label with a role and queues it.
void MarkLabel(uint32_t address, uint32_t codeinfo);
// Records that the byte at an address is the target of an address found in the image.
void SetRef(uint32_t address);
// True when the image is not relocatable and the value lies inside it.
bool IsAddr(uint32_t value);
// The length of a plausible string at the address including its terminator, or 0. Scans
// are remembered, so that asking again about the same string or inside the same
// unterminated run costs nothing; ForgetStringScans drops that memory, and with it the
// remembered MarkString calls (the image's bytes changed).
uint32_t IsString(uint32_t address);
void ForgetStringScans();
// Drops the remembered MarkString calls: a data word has become code.
void ForgetMarkedStrings();
// Sets all 18 register records to unknown.
void ClearRegState(AnalysisState* state);
// Writes the -xr register trace line for the state.
void TraceRegState(const AnalysisState* state);

// The byte at an image address, 0 outside the image.
uint8_t ImageByte(uint32_t address);
