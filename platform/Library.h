// Loading shared libraries (plug-ins) and finding their exports.
#pragma once

#include <string>

namespace platform {

// An opaque handle to a loaded library. Libraries are loaded with every symbol
// resolved at once and kept private to the library (RTLD_NOW | RTLD_LOCAL); they are
// never unloaded, so their code and static objects live until the process ends.
struct Library;

// Loads the library at the path; null on failure, with the host's reason in *error
// when error is given.
Library* LoadLibrary(const char* path, std::string* error = nullptr);

// The address of the export of that name, or null when the library has none.
void* FindSymbol(Library* library, const char* name);

} // namespace platform
