// Entry points of the analysis and listing stages that are still to be written. Each one
// keeps the run order whole: the analysis marks nothing, and the listings write nothing
// beyond what their caller writes. A module that implements one of these removes it here.
#include <cstdio>

#include "scrivlet/Scrivlet.h"
#include "scrivlet/analyse.h"
#include "scrivlet/assemble.h"
#include "scrivlet/data.h"
#include "scrivlet/dissemble.h"
#include "scrivlet/emble.h"

void Analyse() { ShowInfo("Analysing..."); }

const char* AddressLink(uint32_t address) {
  static char text[32];
  std::snprintf(text, sizeof text, "%s%08X", chars['&'], address);
  return text;
}

void Dissemble() {}

void Assemble() {}

int IsLabel(const MemUse*) { return 0; }

uint32_t MakeLabel(uint32_t address, char* buffer, size_t size, int) {
  if (size > 0) std::snprintf(buffer, size, "|L%08X|", address);
  return address;
}

void ListSymbols() {}

void Statistics() {}
