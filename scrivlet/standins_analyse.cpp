// Stand-ins for the listing modules' functions that the analysis calls. They are weak: the
// listing modules' own definitions take their place once linked.
#include <cstdint>

// Stand-in: no embedded function names are read.
__attribute__((weak)) const char* GetSymbol(uint32_t, int) { return nullptr; }

// Stand-in: no symbol tables are read.
__attribute__((weak)) const char* FindSymbol(uint32_t, uint32_t, int) { return nullptr; }
