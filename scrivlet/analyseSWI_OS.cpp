// OS SWIs.
#include "scrivlet/analyseSWI_OS.h"

#include "scrivlet/analyse.h"
#include "scrivlet/decode.h"

// Stand-in: only the SWIs that end the path are known (OS_Exit, OS_ExitAndDie, OS_Reset, and
// OS_GenerateError without the X bit); nothing is marked and no inline data follows.
uint32_t AnalyseSWI_OS(AnalysisState* state, uint32_t number) {
  uint32_t n = number & ~0x20000u;
  bool always = state->instr.cond == COND_AL;
  MemUse* m = state->use;
  if (n == 0x11 || n == 0x50 || n == 0x6A) {
    m->ends = always ? 1 : 0;
    m->exits = always ? 1 : 0;
  } else if (n == 0x2B) {
    m->ends = always && !(number & 0x20000u) ? 1 : 0;
  }
  return 0;
}
