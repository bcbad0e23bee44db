// OS SWIs.
#include "scrivlet/analyseSWI_OS.h"

// Stand-in: no OS SWI is understood, so nothing is marked and no inline data follows.
uint32_t AnalyseSWI_OS(AnalysisState*, uint32_t) { return 0; }
