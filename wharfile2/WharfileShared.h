// What the host filing system component shares with its 64 channel commands. The
// component owns one WharfileShared and hands each command a reference to it; commands
// reach the shared state only through it, never through the component.
//
// Locks: the handle table and the mount table each have their own; the extension map
// has a reader-writer lock. A caller may take the handle table's lock and then another,
// never the other way round.
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "wharfile2/HandleTable.h"
#include "wharfile2/HostNames.h"
#include "wharfile2/MountTable.h"

// The extension map under its lock: commands read it on the worker threads (host names
// to types and back); the extensions file and the Options page change it.
class ExtensionTable {
public:
    std::shared_mutex& Lock() { return m_lock; }
    // The map itself, for a caller that holds Lock().
    ExtensionMap& Map() { return m_map; }

    // Runs `read` on the map under the shared lock and returns what it returns.
    template <typename Read>
    auto Reading(Read read)
    {
        std::shared_lock lock(m_lock);
        return read(static_cast<const ExtensionMap&>(m_map));
    }

private:
    std::shared_mutex m_lock;
    ExtensionMap m_map;
};

struct WharfileShared {
    HandleTable handles;
    MountTable devices;
    ExtensionTable extensions;
    // The guest's filing system is started ("startup" without "shutdown" since).
    std::atomic<bool> started{false};
};
