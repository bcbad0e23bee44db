// SWI dispatch.
#include "scrivlet/analyseSWI.h"

#include "scrivlet/analyse.h"
#include "scrivlet/analyseCLib.h"
#include "scrivlet/analyseInstr.h"
#include "scrivlet/analyseSWI_OS.h"
#include "scrivlet/analyseSWI_Wimp.h"

// Stand-in: the common steps of every SWI, with the OS, Wimp and SharedCLibrary chunks handed
// to their analysers and every other chunk marking nothing.
uint32_t AnalyseSWI(AnalysisState* state) {
  uint32_t number = state->instr.value;
  uint32_t n = number & ~0x20000u;
  uint32_t flags = (number & 0x20000u) ? 0x10000000u : 0;  // the X form returns V on error
  state->regs[REG_CPSR].value = flags;
  uint32_t inline_bytes = 0;
  if (n < 256)
    inline_bytes = AnalyseSWI_OS(state, number);
  else if (n >= 0x400C0 && n <= 0x400FF)
    AnalyseSWI_Wimp(state, n);
  else if (n >= 0x80680 && n <= 0x806BF)
    AnalyseSWI_CLib(state, n);
  flags = state->regs[REG_CPSR].value;
  ClearRegState(state);
  state->regs[REG_CPSR].value = flags;
  if (state->hazards & HAZARD_AFTER_CDP) state->use->swi_after_cdp = 1;
  state->cost = Cycles(6, 6, 7, 11);
  return inline_bytes;
}
