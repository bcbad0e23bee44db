// Instruction text: ARM, coprocessor and FPA mnemonics in ObjAsm syntax, each element
// enclosed in its tag pair and every escaped character taken from the character table.
//
// Every routine returns text in a static buffer of its own that grows as needed and stays
// valid until the next call of the same routine.
#pragma once

#include <cstdint>
#include <string>

// Option bits of the mnemonic text, set by the listing drivers.
enum MnemonicOptions : uint32_t {
  mnem_RotatedImmediates = 1,  // rotated immediates as their eight-bit value and rotation
  mnem_NoADR = 2,              // ADD/SUB from PC stay as they are
  mnem_AssemblerFPA = 4,       // FIX without its precision letter
  mnem_ARMv5 = 8,              // condition field 15 forms (PLD, BLX, LDC2, MCR2, CDP2)
};
extern uint32_t mnemonic_opts;

// The instruction field of one word at an image address. A word that is no instruction
// becomes a "DCD" directive.
const char* Mnemonic(uint32_t word, uint32_t address);

// The family routines append the text of one class to `out` and return 1, or return 0
// (leaving `out` as it may be) when the word is no instruction of that class.
int MnemDP(std::string& out, uint32_t word, uint32_t address);
int MnemMUL(std::string& out, uint32_t word, uint32_t address);
int MnemSDT(std::string& out, uint32_t word, uint32_t address);
int MnemSDT2(std::string& out, uint32_t word, uint32_t address);
int MnemBDT(std::string& out, uint32_t word, uint32_t address);
int MnemBRA(std::string& out, uint32_t word, uint32_t address);
int MnemSWI(std::string& out, uint32_t word, uint32_t address);
int MnemCDT(std::string& out, uint32_t word, uint32_t address);
int MnemCRT(std::string& out, uint32_t word, uint32_t address);
int MnemCDP(std::string& out, uint32_t word, uint32_t address);

// The register form of operand 2 (Rm with its shift).
const char* Shift(uint32_t word);
// Operand 2 of a data-processing word, register or immediate.
const char* Operand2(uint32_t word);
// "#" and the signed transfer offset: decimal below 10, else "&" and three (ImmVal) or two
// (ImmVal2) hexadecimal digits.
const char* ImmVal(int up, uint32_t value);
const char* ImmVal2(int up, uint32_t value);
// The condition suffix: nothing for AL (Conditions) or a two-column field (Conditions2).
const char* Conditions(uint32_t cond);
const char* Conditions2(uint32_t cond);
// A modifier when the flag is set, else one space.
const char* Modifier(int flag, const char* text);
// Two modifier letters as one modifier padded to two columns.
const char* Modifier2(const char* text1, const char* text2);
// The plain address formatter: "&" and eight hexadecimal digits.
const char* MakeAddress(uint32_t address);
// address + 8 plus (up) or minus the offset, modulo 2^32.
uint32_t PCrel(uint32_t address, uint32_t offset, int up);
