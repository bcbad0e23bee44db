// OS_Find calls on the host: a table of 256 RISC OS file handles over host streams.
#include "scrivlet/osfind.h"

#include "scrivlet/osfile.h"

namespace {

// `used` is kept apart from `stream` because a slot whose host open failed is taken yet holds a
// null stream.
struct Slot {
  bool used;
  FILE* stream;
};
Slot s_files[maxfiles];

os_error* Open(const char* name, const char* mode, int* handle_out) {
  int handle = new_osfw();
  if (handle < 0) {
    if (handle_out != nullptr) *handle_out = -1;
    return MakeError(0xC0, "Too many open files");
  }
  // Load word 0 is not a typed one, so no type suffix is added. A failed fopen gives no error
  // here: it shows as a null osfw2FILE, and the handle must still be closed to free its slot.
  s_files[handle] = {true, std::fopen(uname(name, 0), mode)};
  if (handle_out != nullptr) *handle_out = handle;
  return nullptr;
}

}  // namespace

// Nothing is reserved here: until the caller marks the slot used, a second call returns the same
// number.
int new_osfw() {
  for (int handle = maxfiles - 1; handle >= 0; --handle)
    if (!s_files[handle].used) return handle;
  return -1;
}

void free_osfw(int handle) {
  if (handle >= 0 && handle < maxfiles) s_files[handle] = {false, nullptr};
}

int FILE2osfw(FILE* stream) {
  int handle = new_osfw();
  if (handle >= 0) s_files[handle] = {true, stream};
  return handle;
}

FILE* osfw2FILE(int handle) {
  if (handle < 0 || handle >= maxfiles) return nullptr;
  return s_files[handle].stream;
}

os_error* xosfind_openinw(int, const char* name, const char*, int* handle_out) {
  return Open(name, "rb", handle_out);
}

os_error* xosfind_openupw(int, const char* name, const char*, int* handle_out) {
  return Open(name, "r+b", handle_out);
}

os_error* xosfind_openoutw(int, const char* name, const char*, int* handle_out) {
  return Open(name, "w+b", handle_out);
}

int osfind_openinw(int flags, const char* name) {
  int handle = -1;
  xosfind_openinw(flags, name, nullptr, &handle);
  return handle;
}

int osfind_openupw(int flags, const char* name) {
  int handle = -1;
  xosfind_openupw(flags, name, nullptr, &handle);
  return handle;
}

int osfind_openoutw(int flags, const char* name) {
  int handle = -1;
  xosfind_openoutw(flags, name, nullptr, &handle);
  return handle;
}

os_error* xosfind_closew(int handle) {
  osfind_closew(handle);
  return nullptr;
}

int osfind_closew(int handle) {
  // The stream is fetched before the slot is cleared, which would lose it. Handle -1 gives a null
  // stream and is ignored by free_osfw, so the result is 0.
  FILE* stream = osfw2FILE(handle);
  int result = stream != nullptr ? std::fclose(stream) : 0;
  free_osfw(handle);
  return result;
}
