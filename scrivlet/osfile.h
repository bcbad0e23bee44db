// Host versions of the OS_File calls, and the translation of RISC OS names to host paths.
//
// A file type travels in the host name as a suffix of a comma and three hexadecimal
// digits; a typed file's load word is 0xFFF00000 | type << 8 | time bits 32-39.
#pragma once

#include <cstdint>

#include "scrivlet/os.h"

// Object types.
constexpr int osfile_NOT_FOUND = 0;
constexpr int osfile_IS_FILE = 1;
constexpr int osfile_IS_DIR = 2;
constexpr int osfile_IS_OTHER = 3;  // a host object that is neither (device, pipe, socket)

// Translates a RISC OS name into a host path. A name is a RISC OS name when it holds a "$"
// that starts a path element (at the start, or after "." or ":") and is followed by "." or
// the end: the translation starts there, drops the "$", swaps "." and "/", turns "^" into
// ".." and, for a typed load word, adds ",XXX". Any other name is a host path and is
// returned unchanged. The result is valid until the next call.
const char* uname(const char* name, uint32_t load);

// Loads a whole file into `buffer` (which holds `buffer_size` bytes). Errors: 1 "Unable to
// open file", 2 "Unable to read file" (a short read, an empty file or a file larger than the
// buffer). Load and exec are not filled.
os_error* xosfile_load_stamped(const char* name, void* buffer, uint32_t buffer_size,
                               int* obj_type, uint32_t* load, uint32_t* exec, int* length);
// As the X form; writes the error text, the file name and the host's reason (when it gave
// one) to standard error and returns the object type.
int osfile_load_stamped(const char* name, void* buffer, uint32_t buffer_size, uint32_t* load,
                        uint32_t* exec, int* length);

// Reads an object's type, length and (from a ",xxx" name suffix) file type; load and exec
// are 0x8000 for types 0xFF8 and 0xFD3, 0 for others, untouched without a suffix. Never
// fails; a missing object has type 0. Attributes are not filled.
os_error* xosfile_read_stamped(const char* name, int* obj_type, uint32_t* load, uint32_t* exec,
                               uint32_t* length, uint32_t* attr, int* file_type);
int osfile_read_stamped(const char* name, uint32_t* load, uint32_t* exec, uint32_t* length,
                        uint32_t* attr, int* file_type);

// Saves start..end under the name translated with the load word (a typed load word adds the
// type suffix). Error 0x10001 "Unable to save file".
os_error* xosfile_save(const char* name, uint32_t load, uint32_t exec, const void* start,
                       const void* end);
void osfile_save(const char* name, uint32_t load, uint32_t exec, const void* start,
                 const void* end);

// Creates a zero-filled file of the given size. Error 0x10001 "Unable to create file".
os_error* xosfile_create(const char* name, uint32_t load, uint32_t exec, int size);
os_error* osfile_create(const char* name, uint32_t load, uint32_t exec, int size);

// Makes a directory (an existing one is no error). Error 0x10001 "Mkdir error %d".
os_error* xosfile_create_dir(const char* name);
void osfile_create_dir(const char* name);

// The type lives only in the name suffix: these do nothing.
os_error* xosfile_set_type(const char* name, int file_type);
os_error* osfile_set_type(const char* name, int file_type);
