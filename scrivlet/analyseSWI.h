// SWI analysis: what the registers at a SWI point at.
//
// The marks every SWI analyser uses: a register's value (known at the SWI) and its value as
// an address (known and inside the image); strings, texts, blocks, routines and error blocks
// at such addresses; and the flags a SWI returns. A mark whose register is not known, or is
// not an address in the image, is skipped. Lengths from registers are worked out in 64 bits
// and every block is clipped to the image.
#pragma once

#include <cstdint>

struct AnalysisState;

// Analyses the SWI in `state`; returns the bytes of inline data that follow it. Forgets the
// tracked registers, keeping the flags the SWI is known to return.
uint32_t AnalyseSWI(AnalysisState* state);

// The analysers of the module chunks (SWI number without the X bit).
void AnalyseSWI_Socket(AnalysisState* state, uint32_t number);
void AnalyseSWI_Podule(AnalysisState* state, uint32_t number);
void AnalyseSWI_JPEG(AnalysisState* state, uint32_t number);
void AnalyseSWI_ResourceFS(AnalysisState* state, uint32_t number);
void AnalyseSWI_FilerAction(AnalysisState* state, uint32_t number);
void AnalyseSWI_Misc(AnalysisState* state, uint32_t number);
void AnalyseSWI_DMAManager(AnalysisState* state, uint32_t number);
void AnalyseSWI_Territory(AnalysisState* state, uint32_t number);
void AnalyseSWI_Buffer(AnalysisState* state, uint32_t number);
void AnalyseSWI_DeviceFS(AnalysisState* state, uint32_t number);
void AnalyseSWI_Sound(AnalysisState* state, uint32_t number);
void AnalyseSWI_PDriver(AnalysisState* state, uint32_t number);
void AnalyseSWI_MessageTrans(AnalysisState* state, uint32_t number);
void AnalyseSWI_ColourTrans(AnalysisState* state, uint32_t number);
void AnalyseSWI_Font(AnalysisState* state, uint32_t number);
void AnalyseSWI_FileCore(AnalysisState* state, uint32_t number);

// ---------------------------------------------------------------------------------------
// Marks

// Block flags: an array, read by the SWI, written by the SWI; and the construct's first word.
constexpr uint32_t SWI_A = 1, SWI_R = 2, SWI_W = 4;
constexpr uint32_t SWI_FIRST = 0x100;

// Flags a SWI returns (PSR bits).
constexpr uint32_t SWI_FLAG_V = 0x10000000, SWI_FLAG_C = 0x20000000, SWI_FLAG_Z = 0x40000000;

// The register's value when known at the SWI.
bool SwiValue(const AnalysisState* state, uint32_t reg, uint32_t* value);
// The register's value when known and an address in the image, else 0.
uint32_t SwiAddr(const AnalysisState* state, uint32_t reg);
// True when the address lies in the image.
bool SwiInImage(uint64_t address);
// The image word at an address, 0 outside the image.
uint32_t SwiWord(uint64_t address);

// string(Rn), text(Rn), and the same at an address.
void SwiString(const AnalysisState* state, uint32_t reg);
void SwiText(const AnalysisState* state, uint32_t reg);
void StringAt(uint64_t address, bool read = true);
void TextAt(uint64_t address);
// block(address, length, datatype, construct | SWI_FIRST, flags).
void BlockAt(uint64_t address, uint64_t length, uint32_t datatype, uint32_t construct = 0,
             uint32_t flags = 0);
// block(Rn, length, ...).
void SwiBlock(const AnalysisState* state, uint32_t reg, uint64_t length, uint32_t datatype,
              uint32_t construct = 0, uint32_t flags = 0);
// block(Rn, Rm, ...): the length is Rm's value.
void SwiBlockReg(const AnalysisState* state, uint32_t reg, uint32_t length_reg,
                 uint32_t datatype, uint32_t construct = 0, uint32_t flags = 0);
// code(Rn, role) and code at an address.
void SwiCode(const AnalysisState* state, uint32_t reg, uint32_t role);
void CodeAt(uint64_t address, uint32_t role);
// error(Rn).
void SwiError(const AnalysisState* state, uint32_t reg);
// Records flags the SWI returns.
void SwiFlags(AnalysisState* state, uint32_t flags);
// The SWI word's `ends` bit: set when the SWI is unconditional (and not the X form when
// `x_form` is given as true), cleared otherwise; `exits` likewise when asked.
void SwiEnds(AnalysisState* state, bool x_form, bool exits);

// A mode descriptor at an address.
void AnalyseModeDescriptor(uint32_t address);
// A mode descriptor at the register's address when it is above 256.
void SwiModeDescriptor(const AnalysisState* state, uint32_t reg);
// A Wimp message list (or a Toolbox event list): the nonzero words from an address up to
// the first zero word.
void WordListAt(uint64_t address, uint32_t construct);
