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
// The shared state (handle table, mount table, extension map, started flag) lives in a
// WharfileShared that the component owns and hands to each command; each part has its
// own lock (wharfile2/WharfileShared.h).
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "wharfile2/HostCommandPodule.h"
#include "wharfile2/HostNames.h"
#include "wharfile2/WharfileShared.h"

class Wharfile : public HostCommandPodule {
public:
    static constexpr const char* EXTENSIONS_FILE = "extensions.txt";
    // ParseMount flags.
    static constexpr uint32_t MOUNT_PERSISTENT = MountTable::MOUNT_PERSISTENT;
    static constexpr uint32_t MOUNT_MUST_EXIST = MountTable::MOUNT_MUST_EXIST;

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

    // Mount keys (emulation thread, or the Options page).
    std::unique_ptr<DeviceRecord> ParseMount(uint32_t flags, const std::string& name, const std::string& path,
                                             const std::string& options);
    using DeviceList = MountTable::DeviceList;
    // The "mount%d" keys appended to a list (folders not opened), or mounted.
    void LoadMounts(DeviceList& list, bool must_exist);
    void LoadMounts(bool must_exist);
    // The persistent devices of a list written to the "mount%d" keys, or the mounts'.
    void SaveMounts(const DeviceList& list);
    void SaveMounts();
    // A printer device for each printer the host's print scheduler lists.
    void AddPrinterDevices();
    // The non-empty runs of the text between separators (mount options, extension lists).
    static std::vector<std::string> Tokens(const std::string& text, const char* separators)
    {
        return MountTable::Tokens(text, separators);
    }

    // Extension map.
    bool ReadExtensionsFile();
    bool WriteExtensionsFile();
    ExtensionMap& Extensions() { return m_shared.extensions.Map(); }
    std::shared_mutex& MapLock() { return m_shared.extensions.Lock(); }

    MountTable& Devices() { return m_shared.devices; }
    HandleTable& Handles() { return m_shared.handles; }

private:
    void MakePageOwner();

    WharfileShared m_shared;
    DeviceRecord m_default;  // "_default_"
    std::string m_extensions_path;
    std::string m_first_search_folder;
};
