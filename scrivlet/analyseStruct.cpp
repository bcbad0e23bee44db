// Jump and branch tables.
#include "scrivlet/analyseStruct.h"

// Stand-in: no jump table is recognised, so nothing is marked or queued.
void AnalyseJumpTable(AnalysisState*, uint32_t) {}

// Stand-in: no branch table is recognised, so nothing is marked or queued.
void AnalyseBranchTable(AnalysisState*) {}
