// File kinds: the entry routine of each input kind marks its header structures and queues
// its entry points; FindSymbols looks for the function names APCS code embeds.
#pragma once

#include <cstdint>

void AnalyseAIF();
void AnalyseModule();
void AnalyseUtility();
void AnalyseRAW();
void AnalyseELF();
void AnalyseAOF();
void AnalyseALF();
void AnalyseAR();
void FindSymbols(uint32_t start, uint32_t end);
