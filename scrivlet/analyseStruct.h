// Structures that code and object files contain: tables behind computed branches, the ASD
// debug tables and the FileCore disc record.
#pragma once

#include <cstdint>

struct AnalysisState;

// The number of table entries the range check before a conditional dispatch allows
// (CMP or TEQ of its index register, then LS/LE or CC/LT), or all ones when unknown.
uint32_t FindCheckRange(const AnalysisState* state);
// Marks a table of addresses used by LDR PC, [Rn, Rm, ...] and queues its targets.
void AnalyseJumpTable(AnalysisState* state, uint32_t table);
// Marks the branches after ADD PC, PC, Rm, ... and queues them.
void AnalyseBranchTable(AnalysisState* state);
// Walks the ASD debug items in an area and marks their fields.
void AnalyseDebug(uint32_t start, uint32_t length);
// Marks a 64-byte FileCore disc record, read by the call when `written` is false, written
// by it otherwise.
void AnalyseDiscRecord(uint32_t address, bool written);
