// Jump and branch tables found at computed branches.
#pragma once

#include <cstdint>

struct AnalysisState;

// Marks a table of addresses used by LDR PC, [Rn, Rm, ...] and queues its targets.
void AnalyseJumpTable(AnalysisState* state, uint32_t table);
// Marks the branches after ADD PC, PC, Rm, ... and queues them.
void AnalyseBranchTable(AnalysisState* state);
