// The operating system's own SWIs (numbers below 256).
#pragma once

#include <cstdint>

struct AnalysisState;

// Marks what the registers at an OS SWI point at; returns the inline bytes after it.
uint32_t AnalyseSWI_OS(AnalysisState* state, uint32_t number);
