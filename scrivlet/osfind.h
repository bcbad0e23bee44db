// Host versions of the OS_Find calls: RISC OS file handles 0-255 over host streams.
#pragma once

#include <cstdio>

#include "scrivlet/os.h"

constexpr int maxfiles = 256;

// Opens for reading ("rb"), update ("r+b") or output ("w+b"). A handle is taken whether or
// not the host open succeeded (its slot then holds a null stream); when every handle is in
// use the handle is -1 and the error is "Too many open files" (0xC0).
os_error* xosfind_openinw(int flags, const char* name, const char* path, int* handle_out);
os_error* xosfind_openupw(int flags, const char* name, const char* path, int* handle_out);
os_error* xosfind_openoutw(int flags, const char* name, const char* path, int* handle_out);
int osfind_openinw(int flags, const char* name);
int osfind_openupw(int flags, const char* name);
int osfind_openoutw(int flags, const char* name);

// Closes the handle's stream (a null stream closes nothing) and frees the slot.
os_error* xosfind_closew(int handle);
int osfind_closew(int handle);

// The highest-numbered free handle (searching down from 255) without taking it; -1 when
// none is free.
int new_osfw();
// Frees a slot without closing its stream.
void free_osfw(int handle);
// Takes a new handle for a host stream; -1 when none is free.
int FILE2osfw(FILE* stream);
// The stream of a handle; null for a free slot or a handle out of range.
FILE* osfw2FILE(int handle);
