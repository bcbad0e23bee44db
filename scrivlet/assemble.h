// The assembler source listing (-a) and its labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scrivlet/data.h"
#include "scrivlet/embleFile.h"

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

// The label text for an address (see MakeLabel); `named` receives the address the label
// names.
std::string LabelText(uint32_t address, int exact, uint32_t* named = nullptr);

// The greatest label address at or below the address (the first label when all are above;
// the address itself when no label list is ready).
uint32_t NearestLabel(uint32_t address);

// Writes the SWI declarations of the -a listing.
void DeclareSWIs();
// Fills the label list on the address stack and sets info.labels_ready.
void FindLabels();

// A string in the assembler form (`fixed` 0 for none); returns the bytes listed.
int AssString(uint32_t address, uint32_t fixed, const char* comment);
