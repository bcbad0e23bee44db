// Wharfile (class "Wharfile"): the host filing system, a host command card whose 64
// channels run WharfileCommands. It owns what the commands share: the mounts (host
// folders under RISC OS device names, from the "mount%d" keys) and printer devices, the
// extension map and its file "extensions.txt", the 256 handle slots, the pool of
// OpenFileRecords with the open list, and the started flag.
//
// Keys: "mount0", "mount1", ...: name, blanks, a host path in single quotes or as one
// word, then optionally a blank and one option word (bootopt=n, readonly/writeable,
// hidden/visible, showext/hideext, notypes/types, defaulttype=xxx,
// background/nobackground; separated by ":", "," or "="). A readonly mount refuses
// every change with the protected-disc error and the host folder is never changed
// through it. Plus the card's keys.
//
// Lifecycle (after the card's): Initialise prints the banner, makes the Options page
// owner when the plug-in's user interface is allowed and none lives, loads the mounts (each
// mount folder opened once), reads the extension file and lists the printers; Reset
// clears the started flag; QueryQuit answers 0 while the guest has the filing system
// started; Finalise closes every handle slot and forgets devices and extensions.
//
// Threads: device lists on the emulation thread; pool, open list, slots and records
// under PoolLock(); the extension map under MapLock() (shared for reading).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "wharfile2/HostCommandPodule.h"
#include "wharfile2/HostNames.h"

// A directory read whole when the search starts, sorted without regard to case.
struct DirectorySearch {
    DeviceRecord* device = nullptr;
    std::string folder;  // relative to the mount
    std::vector<HostEntry> entries;
    size_t next = 0;
};

struct HandleSlot {
    enum Kind : uint32_t { FILE = 0, SEARCH = 1, PRINTER = 2 };
    uint32_t index = 0;
    bool in_use = false;
    OpenFileRecord* record = nullptr;
    Kind kind = FILE;
    int fd = -1;                              // open host file (FILE) or spool file (PRINTER)
    bool writer = false;                      // opened for reading and writing (FILE)
    std::unique_ptr<DirectorySearch> search;  // directory search (SEARCH)
    std::string spool_path;                   // the spool file, deleted when the slot closes (PRINTER)
    std::string printer;                      // the host printer's name (PRINTER)
};

class Wharfile : public HostCommandPodule {
public:
    static constexpr uint32_t HANDLE_SLOTS = 256;
    static constexpr const char* EXTENSIONS_FILE = "extensions.txt";
    // ParseMount flags.
    static constexpr uint32_t MOUNT_PERSISTENT = 1;
    static constexpr uint32_t MOUNT_MUST_EXIST = 2;

    Wharfile();
    ~Wharfile() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Reset() override;
    int QueryQuit() override;
    int Finalise() override;
    HostCommand* CreateCommand() override;

    // The Options page owner (the plug-in's user interface). Once allowed, the first
    // Initialise that finds none living makes one and lists it on the machine; it goes
    // with the machine, and the next machine's Initialise makes another.
    using PageOwnerFactory = Component* (*)();
    static void AllowPageOwner(PageOwnerFactory factory);
    static void PageOwnerGone(Component* owner);
    static Component* PageOwner();

    // Devices (emulation thread).
    std::unique_ptr<DeviceRecord> ParseMount(uint32_t flags, const std::string& name, const std::string& path,
                                             const std::string& options);
    using DeviceList = std::vector<std::unique_ptr<DeviceRecord>>;
    // The "mount%d" keys appended to a list (folders not opened), or mounted.
    void LoadMounts(DeviceList& list, bool must_exist);
    void LoadMounts(bool must_exist);
    // The persistent devices of a list written to the "mount%d" keys, or the mounts'.
    void SaveMounts(const DeviceList& list);
    void SaveMounts();
    DeviceRecord* MountByName(const std::string& name);
    DeviceRecord* PrinterByName(const std::string& name);
    DeviceRecord* NthMountInUse(uint32_t n);
    DeviceRecord* NthPrinter(uint32_t n);
    // Appends a mount (its folder opened), in use.
    DeviceRecord* AddMount(std::unique_ptr<DeviceRecord> device);
    // Marks the mount not in use; not persistent: it leaves the list but stays valid.
    void RemoveMount(DeviceRecord* device, bool clear_persistent);
    // True when the host folder lies inside (or is) the folder of a mount from the
    // model's keys; `read_only` (when given) tells whether every such mount is marked
    // read-only, so that a mount made there must be read-only too.
    bool InsideConfiguredMount(const std::string& host_path, bool* read_only = nullptr);
    // A printer device for a host printer: its RISC OS name is the printer's name cut to
    // 127 characters with every character but letters, digits and "\" made "_".
    DeviceRecord* AddPrinterDevice(const std::string& printer_name);
    // A printer device for each printer the host's print scheduler lists.
    void AddPrinterDevices();
    static std::string PrinterDeviceName(const std::string& printer_name);
    // The non-empty runs of the text between separators (mount options, extension lists).
    static std::vector<std::string> Tokens(const std::string& text, const char* separators);
    const std::vector<std::unique_ptr<DeviceRecord>>& Mounts() const { return m_mounts; }

    // Extension map.
    bool ReadExtensionsFile();
    bool WriteExtensionsFile();
    ExtensionMap& Extensions() { return m_map; }
    std::shared_mutex& MapLock() { return m_map_lock; }

    // Record pool, open list and handle slots; callers hold PoolLock().
    std::recursive_mutex& PoolLock() { return m_pool_lock; }
    OpenFileRecord* AllocateRecord();
    void FreeRecord(OpenFileRecord* record);
    void AddReference(OpenFileRecord* record) { ++record->references; }
    // One reference less; at 0 the record goes back to the pool.
    void DropReference(OpenFileRecord* record);
    // 0 when all 255 are in use.
    uint32_t AllocateHandleSlot(OpenFileRecord* record, HandleSlot::Kind kind);
    void FreeHandleSlot(uint32_t slot);
    // The slot of an in-use handle of that kind, else null (numbers of 256 and more
    // address slot 0, which is never in use).
    HandleSlot* Slot(uint32_t handle, HandleSlot::Kind kind);
    HandleSlot* AnySlot(uint32_t handle);
    void AddOpen(OpenFileRecord* record);
    void ReleaseOpen(OpenFileRecord* record);
    OpenFileRecord* FindOpen(const DeviceRecord* device, const std::string& folder, const std::string& leaf);
    void CloseRecord(OpenFileRecord* record);

    void SetStarted(bool started) { m_started = started; }
    bool Started() const { return m_started; }
    // Prints one trace line ("%s" of at most 2048 bytes).
    void TracePrint(const char* text);

private:
    void CloseSlot(HandleSlot& slot);
    void MakePageOwner();

    std::vector<std::unique_ptr<DeviceRecord>> m_mounts;
    std::vector<std::unique_ptr<DeviceRecord>> m_printers;
    // Mounts taken off the list while records may still point at them.
    std::vector<std::unique_ptr<DeviceRecord>> m_retired;
    // Host folders of the mounts from the model's keys ("adddevice" stays inside them).
    struct ConfiguredRoot {
        std::string path;
        bool read_only;
    };
    std::vector<ConfiguredRoot> m_configured_roots;
    DeviceRecord m_default;  // "_default_"
    ExtensionMap m_map;
    std::shared_mutex m_map_lock;
    std::string m_extensions_path;
    std::string m_first_search_folder;

    std::recursive_mutex m_pool_lock;
    std::vector<std::unique_ptr<OpenFileRecord>> m_records;  // every record made
    std::vector<OpenFileRecord*> m_free;
    std::vector<OpenFileRecord*> m_open;
    uint32_t m_next_id;
    HandleSlot m_slots[HANDLE_SLOTS];
    bool m_started;
};
