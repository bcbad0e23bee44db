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
// zero-padded width takes the number, "%%" is a percent sign). Anything else in the text is
// copied as it stands, so a tag text from a formatting file cannot misuse the arguments.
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
