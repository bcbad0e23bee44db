// SharedCLibrary stubs and C modules.
#pragma once

#include <cstdint>

struct AnalysisState;

// The LibInit SWIs (0x80680-0x80684); other numbers do nothing.
void AnalyseSWI_CLib(AnalysisState* state, uint32_t number);
// Marks the stub chunk descriptors from `list` to the -1 that ends them (or the image end).
void AnalyseSclStub(uint32_t list, AnalysisState* state);
// Finds and marks the relocation table at the end of a C module.
void AnalyseModReloc();
// What a call to a library stub entry with role `role` implies; returns the inline bytes
// after the branch (0, 4 or 8).
uint32_t AnalyseSclFunc(AnalysisState* state, uint32_t role);
// _kernel_init and friends: the kernel initialisation data at R0 and its language blocks.
void AnalyseSclKernelInit(AnalysisState* state, bool module);
// _clib_initialise: the entry points the code after the call passes in R0.
void AnalyseSclCLibInit(uint32_t call);
