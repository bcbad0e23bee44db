// SharedCLibrary stubs and C modules.
#pragma once

#include <cstdint>

struct AnalysisState;

// The LibInit SWIs (0x80680-0x80684).
void AnalyseSWI_CLib(AnalysisState* state, uint32_t number);
// What a call to a library stub entry with role `role` implies; returns the inline bytes
// after the branch (0, 4 or 8).
uint32_t AnalyseSclFunc(AnalysisState* state, uint32_t role);
