// OS_File calls on the host, and RISC OS name translation.
//
// Host files carry their RISC OS file type as a ",xxx" name suffix; everything else about
// a file is what the host file system says.
#include "scrivlet/osfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string s_path;

// The "$" that starts a RISC OS name, or null when the name is a host path.
const char* RiscOsRoot(const char* name) {
  for (const char* p = std::strchr(name, '$'); p != nullptr; p = std::strchr(p + 1, '$')) {
    bool starts_element = p == name || p[-1] == '.' || p[-1] == ':';
    bool ends_element = p[1] == 0 || p[1] == '.';
    if (starts_element && ends_element) return p;
  }
  return nullptr;
}

bool IsTypedLoad(uint32_t load) { return (load & 0xFFF00000u) == 0xFFF00000u; }

// The comma that starts a name's type suffix, or null. Only the last path element counts,
// so a comma in a folder name does not type the file.
const char* SuffixComma(const char* name) {
  const char* leaf = std::strrchr(name, '/');
  return std::strrchr(leaf != nullptr ? leaf + 1 : name, ',');
}

bool HasSuffix(const char* name) { return SuffixComma(name) != nullptr; }

// The file type of a name's ",xxx" suffix, or -1 without one.
int SuffixType(const char* name) {
  const char* comma = SuffixComma(name);
  unsigned type = 0;
  if (comma == nullptr || std::sscanf(comma, ",%x", &type) != 1) return -1;
  return static_cast<int>(type);
}

}  // namespace

const char* uname(const char* name, uint32_t load) {
  // A name without a RISC OS root is a host path: it is returned as it stands, and a
  // typed load word does not add a suffix to it.
  const char* root = RiscOsRoot(name);
  if (root == nullptr) {
    s_path = name;
    return s_path.c_str();
  } else {
    s_path.clear();
    for (const char* p = root; *p != 0; ++p) {
      switch (*p) {
        case '$': break;
        case '.': s_path += '/'; break;
        case '/': s_path += '.'; break;
        case '^': s_path += ".."; break;
        default: s_path += *p; break;
      }
    }
  }
  if (IsTypedLoad(load)) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ",%03X", (load >> 8) & 0xFFF);
    s_path += suffix;
  }
  return s_path.c_str();
}

namespace {
// The host's reason for the last failed load_stamped (0 when it gave none), for the plain
// form's message.
int s_load_error = 0;
}  // namespace

os_error* xosfile_load_stamped(const char* name, void* buffer, uint32_t buffer_size,
                               int* obj_type, uint32_t*, uint32_t*, int* length) {
  if (obj_type != nullptr) *obj_type = osfile_NOT_FOUND;
  s_load_error = 0;
  std::FILE* f = std::fopen(uname(name, 0), "rb");
  if (f == nullptr) {
    s_load_error = errno;
    return MakeError(1, "Unable to open file");
  }
  struct stat st {};
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= buffer_size;
  if (!ok && S_ISDIR(st.st_mode)) s_load_error = EISDIR;
  size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
  if (ok) {
    errno = 0;
    ok = std::fread(buffer, 1, size, f) == size;
    if (!ok && std::ferror(f)) s_load_error = errno;
  }
  std::fclose(f);
  if (!ok) return MakeError(2, "Unable to read file");
  if (obj_type != nullptr) *obj_type = osfile_IS_FILE;
  if (length != nullptr) *length = static_cast<int>(size);
  return nullptr;
}

int osfile_load_stamped(const char* name, void* buffer, uint32_t buffer_size, uint32_t* load,
                        uint32_t* exec, int* length) {
  int obj_type = osfile_NOT_FOUND;
  os_error* e = xosfile_load_stamped(name, buffer, buffer_size, &obj_type, load, exec, length);
  if (e != nullptr) {
    // The error's text, then the file and the host's reason.
    if (s_load_error != 0)
      std::fprintf(stderr, "%s '%s' (%s)\r\n", e->errmess, name, std::strerror(s_load_error));
    else
      std::fprintf(stderr, "%s '%s'\r\n", e->errmess, name);
  }
  return obj_type;
}

os_error* xosfile_read_stamped(const char* name, int* obj_type, uint32_t* load, uint32_t* exec,
                               uint32_t* length, uint32_t*, int* file_type) {
  struct stat st {};
  if (stat(uname(name, 0), &st) != 0) {
    if (obj_type != nullptr) *obj_type = osfile_NOT_FOUND;
    return nullptr;
  }
  if (obj_type != nullptr)
    *obj_type = S_ISREG(st.st_mode) ? osfile_IS_FILE
                : S_ISDIR(st.st_mode) ? osfile_IS_DIR
                                      : osfile_IS_OTHER;
  if (length != nullptr)
    *length = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  if (file_type != nullptr) *file_type = -1;
  if (HasSuffix(name)) {
    int type = SuffixType(name);
    if (file_type != nullptr) *file_type = type;
    uint32_t stamp = (type == 0xFF8 || type == 0xFD3) ? 0x8000u : 0u;
    if (load != nullptr) *load = stamp;
    if (exec != nullptr) *exec = stamp;
  }
  return nullptr;
}

int osfile_read_stamped(const char* name, uint32_t* load, uint32_t* exec, uint32_t* length,
                        uint32_t* attr, int* file_type) {
  int obj_type = osfile_NOT_FOUND;
  xosfile_read_stamped(name, &obj_type, load, exec, length, attr, file_type);
  return obj_type;
}

os_error* xosfile_save(const char* name, uint32_t load, uint32_t, const void* start,
                       const void* end) {
  std::FILE* f = std::fopen(uname(name, load), "wb");
  if (f == nullptr) return MakeError(0x10001, "Unable to save file");
  const char* from = static_cast<const char*>(start);
  size_t size = end > start ? static_cast<size_t>(static_cast<const char*>(end) - from) : 0;
  size_t written = size > 0 ? std::fwrite(from, 1, size, f) : 0;
  std::fclose(f);
  if (written != size) return MakeError(0x10001, "Unable to save file");
  return nullptr;
}

void osfile_save(const char* name, uint32_t load, uint32_t exec, const void* start,
                 const void* end) {
  xosfile_save(name, load, exec, start, end);
}

os_error* xosfile_create(const char* name, uint32_t, uint32_t, int size) {
  std::FILE* f = std::fopen(uname(name, 0), "wb");
  if (f == nullptr) return MakeError(0x10001, "Unable to create file");
  bool ok = true;
  if (size > 0) ok = std::fseek(f, size - 1, SEEK_SET) == 0 && std::fputc(0, f) != EOF;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) return MakeError(0x10001, "Unable to create file");
  return nullptr;
}

os_error* osfile_create(const char* name, uint32_t load, uint32_t exec, int size) {
  return xosfile_create(name, load, exec, size);
}

os_error* xosfile_create_dir(const char* name) {
  const char* path = uname(name, 0);
  if (mkdir(path, 0777) == 0) return nullptr;
  int error = errno;
  struct stat st {};
  if (error == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return MakeError(0x10001, "Mkdir error %d", error);
}

void osfile_create_dir(const char* name) { xosfile_create_dir(name); }

os_error* xosfile_set_type(const char*, int) { return nullptr; }

os_error* osfile_set_type(const char*, int) { return nullptr; }
