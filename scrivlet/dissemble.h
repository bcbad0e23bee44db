// The disassembly listing (-d).
#pragma once

#include <cstdint>

// Writes one disassembly line; nothing for an address outside the image.
void DissLine(uint32_t address, const char* text, const char* comment);

// Writes the -d listing.
void Dissemble();

// A string in the disassembly form (`fixed` 0 for none); returns the bytes listed.
int DissString(uint32_t address, uint32_t fixed, const char* comment);
