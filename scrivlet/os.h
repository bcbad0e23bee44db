// Host versions of the RISC OS library calls the analyser is written against: the shared
// error block, OS_CLI and the SWI name conversions.
//
// Each call comes in an X form, which returns an error block pointer (null on success) and
// fills its results through pointers, and a plain form that returns its main result. The
// error block is static and overwritten by the next failure: callers copy what they keep.
#pragma once

#include <cstdint>

struct os_error {
  uint32_t errnum;
  char errmess[252];
};

// The one error block every failing call fills.
extern os_error oserr;

// Fills the error block with a number and a formatted message and returns it.
os_error* MakeError(uint32_t errnum, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// SWI names in ascending number order; rows with equal numbers are alternative names (the
// first one is used to name a number). Ends with a row whose name is null.
struct SwiName {
  const char* name;
  uint32_t number;
};
constexpr int swi__MAX = 356;
extern const SwiName swi_names[swi__MAX + 1];

// OS_CLI: commands are ignored on the host.
os_error* xos_cli(const char* command);
void os_cli(const char* command);

// Writes the name of a SWI number (with "X" for bit 17, "User" when unknown; at most 32
// characters) into the buffer; *used_out = size - text length.
os_error* xos_swi_number_to_string(uint32_t number, char* buffer, int size, int* used_out);
int os_swi_number_to_string(uint32_t number, char* buffer, int size);

// The number of a SWI name (a leading "X" sets bit 17); "Unknown SWI" (0x1E6) and -1 when
// the name is not known.
os_error* xos_swi_number_from_string(const char* name, int* number_out);
int os_swi_number_from_string(const char* name);
