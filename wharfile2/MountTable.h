// MountTable: the devices RISC OS sees through the host filing system, shared by the
// component and its channel commands: the mounts (host folders under a device name) and
// the printer devices (one per host printer), with the lookups by which a command
// selects a device.
//
// A mount taken off the list stays alive (retired) until the table goes, because open
// files and commands may still point at it. The folders of the mounts the model's keys
// made are remembered, so that a mount the guest adds can be kept inside them.
//
// Threads: every call takes the table's own lock; a device's fields other than in use
// and persistent do not change once it is on the table, so a holder may read them
// without it. The table calls nothing outside itself under its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wharfile2/HostNames.h"

class MountTable {
public:
    using DeviceList = std::vector<std::unique_ptr<DeviceRecord>>;

    // ParseMount flags.
    static constexpr uint32_t MOUNT_PERSISTENT = 1;
    static constexpr uint32_t MOUNT_MUST_EXIST = 2;

    // A mount from its name, host path (environment variables expanded, then looked for
    // in each folder of the search path in turn; with MOUNT_MUST_EXIST none when no such
    // folder exists, else the path as given) and option word. Its folder is not opened.
    static std::unique_ptr<DeviceRecord> ParseMount(uint32_t flags, const std::string& name, const std::string& path,
                                                    const std::string& options, const char* const* search_path);
    // The non-empty runs of the text between separators (mount options, extension lists).
    static std::vector<std::string> Tokens(const std::string& text, const char* separators);
    // A host printer's device name: cut to 127 characters, every character but letters,
    // digits and "\" made "_".
    static std::string PrinterDeviceName(const std::string& printer_name);
    // The real path of an open folder ("" when it cannot be read).
    static std::string RealPathOf(int fd);

    // The mount in use with that name (ASCII case ignored), else null.
    DeviceRecord* MountByName(const std::string& name);
    DeviceRecord* PrinterByName(const std::string& name);
    // Counting only the mounts in use.
    DeviceRecord* NthMountInUse(uint32_t n);
    DeviceRecord* NthPrinter(uint32_t n);
    // The device a name selects: `current` when it is in use and has that name (case
    // ignored); else the mount of that name, then the printer of that name; else, for a
    // decimal number n of at most 9 digits, the n-th mount in use. Null when none.
    DeviceRecord* Select(DeviceRecord* current, const std::string& name);

    // Appends a mount in use, its folder opened unless it is open already.
    DeviceRecord* AddMount(std::unique_ptr<DeviceRecord> device);
    // Marks the mount not in use (and, asked to, not persistent); a mount that is not
    // persistent leaves the list but stays valid.
    void RemoveMount(DeviceRecord* device, bool clear_persistent);
    // Appends a printer device for the host printer.
    DeviceRecord* AddPrinter(const std::string& printer_name);
    // Every mount and printer leaves the lists (mount folders closed when asked); the
    // records stay valid for the records and commands that still point at them.
    void Clear(bool close_roots);
    // Runs `visit` on the mount list under the lock.
    template <typename Visit>
    void WithMounts(Visit visit)
    {
        std::lock_guard lock(m_lock);
        visit(static_cast<const DeviceList&>(m_mounts));
    }
    // The mounts on the list now, in order (in use or not).
    std::vector<DeviceRecord*> Mounts();

    // The folders of the mounts on the list now become the configured ones.
    void RememberConfiguredRoots();
    // True when the real host path lies inside (or is) a configured mount folder;
    // `read_only` (when given) tells whether every such mount is read-only.
    bool InsideConfiguredMount(const std::string& real_path, bool* read_only = nullptr);

private:
    struct ConfiguredRoot {
        std::string path;
        bool read_only;
    };

    // The lookups, under the lock.
    DeviceRecord* FindMount(const std::string& name) const;
    DeviceRecord* FindPrinter(const std::string& name) const;
    DeviceRecord* FindNthMountInUse(uint32_t n) const;

    std::mutex m_lock;
    DeviceList m_mounts;
    DeviceList m_printers;
    DeviceList m_retired;  // off the lists while records may still point at them
    std::vector<ConfiguredRoot> m_configured_roots;
};
