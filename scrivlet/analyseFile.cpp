// File kinds.
#include "scrivlet/analyseFile.h"

#include "scrivlet/analyse.h"
#include "scrivlet/data.h"

// A raw image runs from its execution address.
void AnalyseRAW() { MarkFunction(info.exec, code_MainEntry, true); }

// Stand-in: the header is not read; the image is entered at its execution address.
void AnalyseAIF() { AnalyseRAW(); }

// Stand-in: the header is not read; the image is entered at its execution address.
void AnalyseUtility() { AnalyseRAW(); }

// Stand-in: the header's entry offsets are not read, so no entry is known.
void AnalyseModule() {}

// Stand-in: the ELF headers are not read, so no entry is known.
void AnalyseELF() {}

// Stand-in: the object's areas and symbols are not read, so no entry is known.
void AnalyseAOF() {}

// Stand-in: the library's members are not read, so no entry is known.
void AnalyseALF() {}

// Stand-in: the archive's members are not read, so no entry is known.
void AnalyseAR() {}

// Stand-in: no embedded function names are looked for.
void FindSymbols(uint32_t, uint32_t) {}
