// Listing lines: padding of the instruction field, the markup-aware helpers every listing
// routine writes through, and the address links.
#pragma once

#include <cstdint>
#include <string>

#include "scrivlet/data.h"

// Pads the instruction text (which must have room for 39 more characters) to its column
// (29 in the disassembly form, 39 in the assembler form) and writes the line through
// AssLine or DissLine as info.asm_form says. `text` and `comment` may be null.
void EmbleLine(uint32_t address, char* text, const char* comment);

// The number of columns a text takes in the output: its length in text format, otherwise
// the characters outside tags and entities (an entity counts one).
int VisibleLength(const char* text);

// Formats a tag text that takes arguments ("%s" takes s1 then s2, "%X" with an optional
// zero-padded width takes the number, "%%" is a percent sign). A "%s" with no argument left
// and anything else in the text are copied as they stand, so a tag text from a formatting
// file cannot misuse the arguments.
std::string FormatTag(const char* format, const char* s1, const char* s2 = nullptr,
                      uint32_t number = 0);

// A text from the input (a file name) as it may stand in the document head: each byte
// through the character table; in the markup formats without the character texts' own
// markup, and in XML and HTML with the double quote as "&quot;" so it may stand in an
// attribute.
std::string DocumentText(const char* text);

// The comment level of a word: 8 (unidentified) unless its record marks it as code or
// data, then twice its surmised level.
int CommentLevel(const MemUse* m);

// Link text for an address (set as Mnem_MakeAddress by the driver). Returns a static
// buffer valid until the next call.
const char* AddressLink(uint32_t address);

// ---------------------------------------------------------------------------------------
// Reading the image for the listings: every read is checked against the image bounds and
// reads 0 outside it.

uint8_t ListByte(uint32_t address);
uint32_t ListHalf(uint32_t address);   // little-endian, any alignment
uint32_t ListWord(uint32_t address);   // little-endian, any alignment, no relocation
// The zero-terminated text at an image address, stopping at the image end and after at
// most `max` bytes.
std::string ListText(uint32_t address, uint32_t max = 1024);
// A text from the input as it stands in the document: each byte through the character
// table.
std::string Escaped(const std::string& text);
// printf of one number (the format is always a constant of the listing code).
std::string HexText(const char* format, uint32_t value);
// A directive: its tags, the name and spaces to a field of eight.
std::string Directive(const char* name);
// A number in its tags.
std::string NumberText(const std::string& text);

// ---------------------------------------------------------------------------------------
// Code lines and address links.

// The final address of the ADR chain being listed (read by AddressLinkOffset).
extern uint32_t ALO_addr;

// Writes the line of a word not marked as data: its instruction and the comment that
// reports what the analysis found. `prefix` starts the comment (null for none). Returns 4.
int EmbleCode(uint32_t address, const MemUse* m, const char* prefix);

// Link text for ALO_addr with the signed distance to the address (assembler form).
const char* AddressLinkOffset(uint32_t address);

// The value comment of an immediate or offset; appends to `out` and returns the length
// appended (0 when none applies).
int CommentValue(std::string& out, int32_t value, int immediate);
// The phrase for a function that preserves or alters the caller's flags, with "," after it
// when `more` is set; appends to `out` and returns the length appended.
int CommentFlags(std::string& out, const MemUse* m, int more);

// ---------------------------------------------------------------------------------------
// Data lines, strings and pointer comments. Each returns the bytes it listed.

int EmbleData(uint32_t address, const MemUse* m);
int EmbleAddr2(uint32_t address, uint32_t base, int pointer, const char* comment);
int EmbleAddr(uint32_t address, int pointer, const char* comment);
int EmbleRelative(uint32_t address, uint32_t base, const char* comment);
int EmbleSize(uint32_t address, uint32_t base, const char* comment);
int EmbleHalf(uint32_t address, const char* comment);
int EmbleBytes(uint32_t address, const char* comment);
// `count` bytes from the address on one "DCB" line.
int AssBytes(uint32_t address, uint32_t count, const char* comment);
// A string in the current listing form; the fixed form lists a field of `length` bytes.
int EmbleString(uint32_t address, const char* comment);
int EmbleStringFixed(uint32_t address, uint32_t length, const char* comment);

// The bytes of a string's first word that lie before the string (a word whose byte mask
// starts above byte 0), appended to `text` as numbers each followed by ","; returns how many.
uint32_t LeadingBytes(std::string& text, uint32_t address, const MemUse* m);

// Appends one quoted string from the image to `out`, consuming at most `max` bytes; returns
// the bytes consumed (the terminator included) and sets `terminated` when a terminator
// ended it. The string goes on while the next byte is marked as part of it, or, with
// `whole` set (a text field of fixed length), whatever the marks say.
uint32_t MakeString(std::string& out, uint32_t address, uint32_t max, bool* terminated = nullptr,
                    bool whole = false);

// Appends the pointer comment for `target` as seen from the word at `address`; `code` is
// set for a reference from an instruction.
void PtrComment(std::string& comment, uint32_t address, uint32_t target, int code);

// The eight bytes at the address as a double, least significant byte first.
double MakeDouble(uint32_t address);

// Writes a line whose instruction field is `text` (copied, so any text may be passed).
void EmbleText(uint32_t address, const std::string& text, const char* comment);

// Lists one word as ordinary code or data, whatever structure it belongs to.
int EmblePlain(uint32_t address);

// The embedded function name whose marker word is at the address: raw (null when there is
// none) or unmangled and rendered for the output format (empty when there is none). The
// text is valid until the next call.
const char* GetSymbol(uint32_t address, int unmangle);
