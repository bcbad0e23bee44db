// Wimp SWIs.
#include "scrivlet/analyseSWI_Wimp.h"

// Stand-in: no Wimp SWI is understood, so nothing is marked.
void AnalyseSWI_Wimp(AnalysisState*, uint32_t) {}
