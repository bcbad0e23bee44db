// C++ name unmangling.
#include "scrivlet/unmangle.h"

#include <string>

// Stand-in until the unmangler is written: every name is shown as it stands.
const char* Unmangle(const char* name) {
  static std::string unmangled;
  unmangled = name != nullptr ? name : "";
  return unmangled.c_str();
}
