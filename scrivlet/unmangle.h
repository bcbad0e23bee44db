// C++ name unmangling for the names the listings show.
#pragma once

// The readable form of a mangled C++ name (GNU v3 or cfront), or the name unchanged, rendered
// through the current character table: the result is text of the output format, to be
// written as it is, never escaped again. At most 1023 bytes; valid until the next call.
const char* Unmangle(const char* name);
