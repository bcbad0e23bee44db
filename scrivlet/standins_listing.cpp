// Stand-ins for the decoder and tracer entry points the listings call, until those modules
// are written. They are weak definitions, so the real ones replace them at link time.
#include "scrivlet/standins_listing.h"

#include <cstring>

// Stand-in: every word decodes as a valid instruction with nothing more known about it.
__attribute__((weak)) void Decode(uint32_t address, DecodedInstr* d) {
  std::memset(d, 0, sizeof *d);
  d->valid = 1;
  d->cond = GetAddr(address) >> 28;
}

// Stand-in: only words marked as dynamic branches count.
__attribute__((weak)) bool IsBranch(uint32_t address) {
  const MemUse* m = UseOf(address);
  return m != nullptr && m->is_code && m->dynamic_branch;
}
