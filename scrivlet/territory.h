// Host versions of the Territory calls: date formatting and collation.
#pragma once

#include <cstdint>

#include "scrivlet/os.h"

// Formats a 5-byte RISC OS time (centiseconds since 1900-01-01, little-endian) with a RISC OS
// date format in local time; *end = buffer + text length. An unrepresentable time gives the
// text "<invalid time>".
os_error* xterritory_convert_date_and_time(int territory, const uint8_t* time, char* buffer,
                                           int size, const char* format, char** end);
char* territory_convert_date_and_time(int territory, const uint8_t* time, char* buffer, int size,
                                      const char* format);

// Compares two texts: flags bit 0 ignores case, otherwise the host locale's collation.
os_error* xterritory_collate(int territory, const char* s1, const char* s2, uint32_t flags,
                             int* result);
int territory_collate(int territory, const char* s1, const char* s2, uint32_t flags);
