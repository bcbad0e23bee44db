// Entry points of the decoder and the tracer that the listings call.
#pragma once

#include <cstdint>

#include "scrivlet/data.h"

// Fills `d` for the word at `address` (0 outside the image).
void Decode(uint32_t address, DecodedInstr* d);
// True when the word is code and branches (a decoded branch or a dynamic branch).
bool IsBranch(uint32_t address);
