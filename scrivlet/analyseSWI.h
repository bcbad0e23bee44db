// SWI analysis: what the registers at a SWI point at.
#pragma once

#include <cstdint>

struct AnalysisState;

// Analyses the SWI in `state`; returns the bytes of inline data that follow it. Forgets the
// tracked registers, keeping the flags the SWI is known to return.
uint32_t AnalyseSWI(AnalysisState* state);
