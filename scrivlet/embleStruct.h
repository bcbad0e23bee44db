// The listing walker and the structure annotators.
#pragma once

#include <cstdint>

// Walks the image from its base to its limit once, in the current listing form, handing
// each position to the annotator of the structure that starts there or to the code and
// data line writers.
void Emble();

// Structure annotators: each is given the first word's address (and the construct where
// one routine serves several) and returns the bytes it listed.
int EmbleExtention(uint32_t address);
int EmbleResourceFS(uint32_t address);
int EmbleWimpWindow(uint32_t address, uint32_t construct);
int EmbleWimpIcon(uint32_t address);
// The 12-byte data field of an icon, by its flags; each label is the prefix and a suffix.
void EmbleWimpIconData(uint32_t address, uint32_t flags, const char* prefix);
int EmbleWimpMenu(uint32_t address);
int EmbleWimpMessage(uint32_t address);
int EmbleToolboxEvent(uint32_t address);
int EmbleToolboxIDBlock(uint32_t address);
int EmbleToolboxGadget(uint32_t address);
int EmbleToolboxShortCut(uint32_t address);
int EmbleSpriteArea(uint32_t address);
int EmbleModeDescriptor(uint32_t address);
int EmbleMessageTransMenu(uint32_t address);
int EmbleColourPickerBlock(uint32_t address);
int EmbleColourModelBlock(uint32_t address);
int EmbleJumpTable(uint32_t address);
int EmbleDebugData(uint32_t address);
int EmbleDebugSymt(uint32_t address);
// Parts of the debug item listings: a file information item (returns the bytes listed), a
// pointer to another item, a type word and a file entry offset (one line each).
int EmbleDebugFileInfo(uint32_t address);
void EmbleDebugPtr(uint32_t address, const char* prefix);
void EmbleDebugDataType(uint32_t address, const char* prefix);
void EmbleDebugFileOffset(uint32_t address);
int EmbleSclStub(uint32_t address);
int EmbleSclLang(uint32_t address);
