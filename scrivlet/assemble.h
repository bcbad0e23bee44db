// The assembler source listing (-a) and its labels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scrivlet/data.h"

// Writes one assembler source line, preceded when needed by a blank line and a label line.
void AssLine(uint32_t address, const char* text, const char* comment);

// Writes the -a listing.
void Assemble();

// Label kind of a word: 2 for a code entry or function start, 1 for other words that need a
// label, 0 for none. `m` must point into info.memuse.
int IsLabel(const MemUse* m);

// Writes the label text for an address into the buffer (at most size - 1 characters and a
// terminator) and returns the address the label names.
uint32_t MakeLabel(uint32_t address, char* buffer, size_t size, int exact);

// Writes the -ls listing.
void ListSymbols();
