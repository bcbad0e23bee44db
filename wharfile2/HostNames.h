// Host file names, types and times for the host filing system: how a RISC OS file's
// type and time stamp live in a host name (a ",xxx" type suffix, a ",load-exec"
// address suffix, or a mapped ".ext" extension) and in the host file's times, how names
// translate in both directions, and how a host directory entry becomes the RISC OS view
// of a file (OpenFileRecord).
//
// RISC OS names are Latin-1 bytes; host names are UTF-8. A host name that RISC OS
// cannot express (not UTF-8, a character beyond Latin-1, a control character, or a
// character RISC OS keeps for paths and wildcards) is left out of every listing and
// match, never renamed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chips/hostservice/RiscOsTime.h"

// One mount or printer of the host filing system.
struct DeviceRecord {
    std::string name;       // the RISC OS device name
    std::string host_path;  // host folder (mounts, no trailing "/") or printer name
    uint32_t persistent = 0;
    uint32_t in_use = 1;
    int32_t boot_option = 0;
    uint32_t read_only = 0;  // every change refused (protected disc)
    uint32_t hidden = 0;
    uint32_t showext = 0;
    uint32_t notypes = 0;
    uint32_t nobuffer = 0;
    uint32_t block_size = 512;
    uint32_t default_type = 0xFFF;
    uint32_t printer = 0;
    uint32_t background = 1;
    // The mount folder, opened once; every access to the mount resolves beneath it.
    int root_fd = -1;

    DeviceRecord() = default;
    ~DeviceRecord();
    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;
    // Opens host_path as the mount's root; false (with errno) when it is not a folder.
    bool OpenRoot();
    void CloseRoot();
};

// 55 buckets of extension -> type; the newest entry of an extension wins.
class FileTypeMap {
public:
    static constexpr uint32_t BUCKETS = 55;

    explicit FileTypeMap(uint32_t default_type = riscos_time::NO_TYPE) : m_default(default_type) {}
    ~FileTypeMap();
    FileTypeMap(const FileTypeMap&) = delete;
    FileTypeMap& operator=(const FileTypeMap&) = delete;

    // Sum of the lower-case characters as signed 8-bit values, in 32 bits, modulo 55.
    static uint32_t Hash(std::string_view extension);
    void Add(std::string_view extension, uint32_t type);
    // The type of the first entry of the extension (case ignored), or the default.
    uint32_t Lookup(std::string_view extension) const;
    // Deletes the first entry of the extension (case ignored); false when none.
    bool Remove(std::string_view extension);
    void Clear();
    // Buckets 0-54 in order, each chain from the front.
    void ForEach(const std::function<void(const std::string& extension, uint32_t type)>& visit) const;

private:
    struct Entry {
        std::string extension;
        uint32_t type;
        std::unique_ptr<Entry> next;
    };
    std::array<std::unique_ptr<Entry>, BUCKETS> m_buckets;
    uint32_t m_default;
};

// The extension map and the primary extension of each of the 4096 types. Types are
// masked to 12 bits.
class ExtensionMap {
public:
    void AddPrimary(uint32_t type, std::string_view extension);
    void AddExtension(uint32_t type, std::string_view extension);
    void RemoveExtension(uint32_t type, std::string_view extension);
    void ClearExtensions();
    uint32_t Lookup(std::string_view extension) const { return m_map.Lookup(extension); }
    // The type's primary extension, "" when none.
    const std::string& Primary(uint32_t type) const { return m_primary[type & 0xFFF]; }
    const FileTypeMap& Map() const { return m_map; }

private:
    FileTypeMap m_map;
    std::array<std::string, 4096> m_primary;
};

namespace FileFlag {
enum : uint32_t {
    LoadValid = 0x01,
    ExecValid = 0x02,
    TypeKnown = 0x04,
    HasSuffix = 0x08,
    Stamped = 0x10,
    Exists = 0x20,
    IsPrinter = 0x40,
    IsDirectory = 0x80,
    ReadOnly = 0x100,
};
}

// The RISC OS view of one host file, directory or printer.
struct OpenFileRecord {
    uint32_t id = 0;
    void* owner = nullptr;
    DeviceRecord* device = nullptr;
    uint32_t load = 0;
    uint32_t exec = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint64_t time = 0;
    uint32_t length = 0;
    // Host folder relative to the device's mount folder ("" is the mount folder itself),
    // with "/" separators and no trailing one; two records name one host file when
    // device, folder and leaf all match.
    std::string folder;
    std::string leaf;    // host leaf name without its suffix ("" for the mount folder)
    std::string suffix;  // ",ffd", ",8000-8000", ".txt" or ""
    std::string riscos_name;
    int32_t references = 0;
    int32_t open_count = 0;
    int32_t writers = 0;  // open handles that may write (share modes)
    // A name still to be made whose leaf holds a character RISC OS reserves: never made.
    bool reserved_name = false;

    // The host name: leaf and suffix.
    std::string HostName() const { return leaf + suffix; }
};

// A host directory entry as HostEntryToGuest takes it.
struct HostEntry {
    std::string name;  // UTF-8
    bool is_directory = false;
    bool read_only = false;
    uint64_t write_time = 0;  // host time (100 ns since 1601)
    uint64_t size = 0;
};

// A translated RISC OS path: the device and the host path beneath its mount folder.
struct HostPath {
    DeviceRecord* device = nullptr;
    std::string relative;  // "" for the mount folder itself, else components joined by "/"
    std::string folder;    // relative up to the last "/" ("" when none)
    std::string leaf;      // after the last "/" ("" for the mount folder)
    // The leaf, the name a create, mkdir or rename would make, holds a character RISC
    // OS reserves (: * # & @ % \ | " ^). The catalogue never shows such a host name as
    // it was given, so it is never made. It is still looked up: "#" and "^" are the host
    // spellings of "?" and ">", so "r#c" finds the host's "r#c" (listed as "r?c"); a
    // host name holding any of the others has no RISC OS spelling and, like every name
    // RISC OS cannot express, is neither listed nor found. The folders above the leaf
    // are only found, never made, and are not checked.
    bool reserved = false;
};

namespace host_names {

constexpr size_t MAX_LEAF = 255;   // bytes of one host name
constexpr size_t MAX_PATH = 4095;  // bytes of the whole host path, mount folder included

// Character translation, one Latin-1 character each way ("." and "$" are separators
// going to the host and are not handled here).
uint8_t GuestCharToHost(uint8_t c);
uint8_t HostCharToGuest(uint8_t c);

// ",xxx" (three lower-case hex digits of type & 0xFFF) and ",load-exec".
std::string TypeSuffix(uint32_t type);
std::string AddressSuffix(uint32_t load, uint32_t exec);

// A RISC OS leaf (Latin-1) as a host name (UTF-8), with the hard-space rule: a hard
// space that begins or ends the name stays a hard space.
std::string GuestLeafToHost(std::string_view leaf);
// A host name as a RISC OS leaf; none when RISC OS cannot express it.
std::optional<std::string> HostNameToGuest(std::string_view name);
// Latin-1 case-insensitive equality of two host (UTF-8) names.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// Translates ":device.$[.rest]". None when the path is not of that form, no device of
// that name is found (`select`), or the host path would be unsafe or too long: a
// component empty, "." or ".." after translation, a control character, a leaf over 255
// bytes or a path over 4095 bytes. `too_long`, when given, tells whether the path was
// refused for its length (a leaf or the whole path), which no host name can answer to.
// A path whose leaf holds a character RISC OS reserves translates, marked `reserved`.
using DeviceSelector = std::function<DeviceRecord*(const std::string& name)>;
std::optional<HostPath> GuestPathToHost(std::string_view path, const DeviceSelector& select,
                                        bool* too_long = nullptr);

// Fills the record from a host directory entry (the device's options apply). The
// record's folder, device and owner are left alone.
void HostEntryToGuest(const HostEntry& entry, const DeviceRecord& device, const ExtensionMap& map,
                      OpenFileRecord* record);

// The suffix a new file of the device's default type gets for this leaf.
std::string NewFileSuffix(std::string_view leaf, const DeviceRecord& device, const ExtensionMap& map);

} // namespace host_names
