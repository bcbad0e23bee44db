// File kinds: the entry routine of each input kind marks its header structures and queues
// its entry points; FindSymbols looks for the function names APCS code embeds.
#pragma once

#include <cstdint>

void AnalyseAIF();
void AnalyseModule();
void AnalyseUtility();
void AnalyseRAW();
// The object kinds over the whole image, and over one member (the address of its chunk file
// or ELF header) of a library or archive.
void AnalyseELF();
void AnalyseELF(uint32_t header);
void AnalyseAOF();
void AnalyseAOF(uint32_t file);
void AnalyseALF();
void AnalyseAR();
// Marks a sprite area whose first word is its size, when all of it lies in the image.
void AnalyseSpriteArea(uint32_t address);
// Looks for APCS function name markers from end - 8 down to (not including) start.
void FindSymbols(uint32_t start, uint32_t end);
