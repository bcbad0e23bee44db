// File header annotators and the symbols of object files and executables.
#pragma once

#include <cstdint>

// The name of the global function defined at the address, from the table the kind selects
// (code_AOFFunction, code_StaticFunction or code_DynamicFunction), raw or unmangled and
// rendered for the output format; null when there is none. The text is valid until the
// next call.
const char* FindSymbol(uint32_t address, uint32_t kind, int unmangle);

// The unmangled name, rendered for the output format, of the symbol the relocation of the
// word at the address refers to; null when there is none.
const char* FindReloc(uint32_t address);

// Writes the -ls listing.
void ListSymbols();

// Header annotators: each is given the first word's address (and the construct where one
// routine serves several) and returns the bytes it listed.
int EmbleAifHeader(uint32_t address);
int EmbleModuleHeader(uint32_t address);
int EmbleUtilityHeader(uint32_t address);
int EmbleChunkFileHeader(uint32_t address);
int EmbleObjHeadChunk(uint32_t address);
int EmbleObjAreaReloc(uint32_t address);
int EmbleObjSymt(uint32_t address);
int EmbleLibDiryChunk(uint32_t address, uint32_t construct);
int EmbleLibTime(uint32_t address, uint32_t construct);
int EmbleModuleCommandTable(uint32_t address);
int EmbleModuleServiceTable(uint32_t address);
int EmbleModuleSwiTable(uint32_t address);
int EmbleElfHeader(uint32_t address);
int EmbleElfProgramHeader(uint32_t address);
int EmbleElfSectionHeader(uint32_t address);
int EmbleElfSymbolTable(uint32_t address, uint32_t construct);
int EmbleElfRelocationTable(uint32_t address, uint32_t construct);
int EmbleElfDynamic(uint32_t address);
int EmbleArHeader(uint32_t address);
int EmbleArSymtab(uint32_t address);
