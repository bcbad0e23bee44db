// Window manager SWIs.
#pragma once

#include <cstdint>

struct AnalysisState;

// Marks the blocks and routines the registers at a Wimp SWI point at.
void AnalyseSWI_Wimp(AnalysisState* state, uint32_t number);
