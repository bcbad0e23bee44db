// SharedCLibrary analysis.
#include "scrivlet/analyseCLib.h"

// Stand-in: the stub descriptors are not read, so nothing is marked.
void AnalyseSWI_CLib(AnalysisState*, uint32_t) {}

// Stand-in: no library function is understood, so the call implies nothing.
uint32_t AnalyseSclFunc(AnalysisState*, uint32_t) { return 0; }
