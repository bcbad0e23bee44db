// Per-instruction analysis: marks the word as code, carries the register records across the
// instruction, decides how it ends or continues the path, queues the targets it can work out
// and marks the data it addresses; and the cycle model for the -t targets.
#pragma once

#include <cstdint>

#include "scrivlet/analyse.h"

// Analyses the instruction at `address` (already decoded into state->instr); returns the
// bytes to step (4, or more when inline data follows).
uint32_t AnalyseInstruction(uint32_t address, AnalysisState* state);

// Class analysers.
void AnalyseDP(AnalysisState* state);
void AnalyseSDT(AnalysisState* state);
void AnalyseBDT(AnalysisState* state);
uint32_t AnalyseBRA(AnalysisState* state);  // returns extra bytes to step
void AnalysePSR(AnalysisState* state);
void AnalyseDSP(AnalysisState* state);
void AnalyseMisc(AnalysisState* state);
void AnalyseMUL(AnalysisState* state);
void AnalyseSDS(AnalysisState* state);
void AnalyseCDP(AnalysisState* state);
void AnalyseCDT(AnalysisState* state);
void AnalyseCRT(AnalysisState* state);

// Operand 2 of the data-processing instruction in state->instr, from the word at
// state->addr and the tracked registers; clears *known when a register it needs is unknown.
uint32_t CalcRm(const AnalysisState* state, bool* known);
// The register's value when known and inside the image, else 0.
uint32_t FindAddr(const AnalysisState* state, uint32_t reg);
// 1 and the value when the register is known, else 0.
uint32_t FindValue(const AnalysisState* state, uint32_t reg, uint32_t* value);
// True when the instruction, with condition AL, certainly ends a code path.
bool IsEndSequence(const DecodedInstr* d);
// True when the word is code and is a computed branch or a branch instruction.
bool IsBranch(uint32_t address);

// The interlock stall of the instruction in `state` on the current target.
void CalcLatencies(AnalysisState* state);
// The count for the current target (ARM7, ARM9, StrongARM, XScale), 0 without one.
uint32_t Cycles(uint32_t arm7, uint32_t arm9, uint32_t strongarm, uint32_t xscale);

// Shifts a value as the barrel shifter does. `by_register`: the amount is a register's
// bottom byte (0 leaves the value; 32 and more follow the architecture); otherwise the
// 5-bit immediate amount (LSR and ASR #0 mean #32). Clears *known for RRX.
uint32_t BarrelShift(uint32_t value, uint32_t type, uint32_t amount, bool by_register,
                     bool* known);
// Leading zero bits of a value, 32 for 0.
uint32_t CountLeadingZeros(uint32_t value);
