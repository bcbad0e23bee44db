// Window manager, Toolbox, ColourPicker and Filter SWIs.
#pragma once

#include <cstdint>

struct AnalysisState;

// Mark the blocks and routines the registers at the SWI point at (number without the X bit).
void AnalyseSWI_Wimp(AnalysisState* state, uint32_t number);
void AnalyseSWI_Toolbox(AnalysisState* state, uint32_t number);
void AnalyseSWI_ColourPicker(AnalysisState* state, uint32_t number);
void AnalyseSWI_Filter(AnalysisState* state, uint32_t number);

// The 12-byte icon data of an icon with the given flags.
void AnalyseWimpIconData(uint32_t address, uint32_t flags);
// A menu with its items.
void AnalyseWimpMenu(uint32_t address);
// A colour picker block and the colour model block in it.
void AnalyseColourPickerBlock(uint32_t address, bool read, bool written);
void AnalyseColourModelBlock(uint32_t address, bool read, bool written);
// A Toolbox gadget header.
void AnalyseGadget(uint32_t address);
