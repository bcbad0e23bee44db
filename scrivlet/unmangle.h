// C++ name unmangling for the names the listings show.
#pragma once

// The readable form of a mangled C++ name, or the name unchanged. The result stays valid
// until the next call.
const char* Unmangle(const char* name);
