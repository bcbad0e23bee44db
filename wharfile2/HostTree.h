// HostTree: every host file access of the host filing system, confined to a mount.
// Each mount folder is opened once (DeviceRecord::root_fd) and every later access goes
// through that descriptor: by openat2 with RESOLVE_BENEATH (no "..", no absolute or
// magic symlink, no symlink that leads out), or, where the kernel has no openat2, by a
// walk that opens one component at a time with O_NOFOLLOW. Renames and time changes
// act on one name inside an already opened folder. Moves never replace a file. Only
// FolderWithin looks above a mount, and only at the identities of the folders there.
//
// RISC OS names are case-insensitive: a component is matched exactly, else the first
// case-insensitive match in sorted order among the names RISC OS can express.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "wharfile2/HostNames.h"

namespace host_tree {

// A name inside a relative folder ("" is the mount folder): "folder/name" or "name".
std::string Join(const std::string& folder, const std::string& name);

// A host object's identity (device and inode): every name, mount and link that leads to
// one object gives the same.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};
FileId IdOf(const struct stat& st);
// Where a folder stands: its identity and the mount it was reached through (0 where the
// kernel does not tell). A folder bound at a second place has one identity but a parent
// at each place; only its place fixes the walk up from it.
struct FolderPlace {
    FileId id;
    uint64_t mount = 0;
    auto operator<=>(const FolderPlace&) const = default;
};
// The place of an open folder; none when it cannot be read.
std::optional<FolderPlace> PlaceOf(int fd);
// The identity of what `relative` leads to beneath the root (links inside followed);
// none when nothing answers.
std::optional<FileId> IdentityBeneath(int root_fd, const std::string& relative);
// Tells of folders, one at a time, whether each is the folder `ancestor` or lies beneath
// it, however it was reached (the ancestor may hold the folder's mount). Walks up by
// "..", reading places only, and stops at the ancestor (met at any place), at `stop`
// (the place of the root of the mount the ancestor lies beneath: a walk that reaches it
// there has passed every folder that could be the ancestor), at the host's root, or at
// a place an earlier walk passed without meeting the ancestor; so each place is read
// once however many folders are asked about. Places, not identities, are kept: the same
// folder bound elsewhere has another way up.
class FolderWithin {
public:
    FolderWithin(const FileId& ancestor, const std::optional<FolderPlace>& stop) : m_ancestor(ancestor), m_stop(stop)
    {
    }
    bool operator()(int folder_fd);

private:
    FileId m_ancestor;
    std::optional<FolderPlace> m_stop;
    std::set<FolderPlace> m_outside;  // places walked that do not lie beneath it
};

// Opens `relative` ("" = the root itself) beneath the root; -1 with errno on failure.
int OpenBeneath(int root_fd, const std::string& relative, int flags, mode_t mode = 0);
// The fallback of OpenBeneath where the kernel has no openat2: one component at a time,
// never following a symlink (so no symlink is followed at all).
int WalkBeneath(int root_fd, const std::string& relative, int flags, mode_t mode = 0);

// The folder's entries sorted by name: no ".", "..", names RISC OS cannot express, or
// symlinks that do not resolve inside the mount (a symlink inside is described by its
// target). None when the folder cannot be opened.
std::optional<std::vector<HostEntry>> ListFolder(const DeviceRecord& device, const std::string& folder);

// The host spelling of a relative folder, component by component; none when a
// component has no match.
std::optional<std::string> ResolveFolder(const DeviceRecord& device, const std::string& folder);

// Finds the host file of a translated path (a ",suffix" form first, then the name
// itself, then, without showext, a mapped ".ext" form) and fills the record: device,
// folder and leaf always, the rest from the host entry; without a match the record
// describes a file still to be made (flags 0, the new-file suffix; when no host folder
// answers to the path's folder, the record keeps the translated folder, where nothing
// may be made). The mount folder itself matches only the mount folder. True when found.
bool FindHostFile(const HostPath& path, const ExtensionMap& map, OpenFileRecord* record);

// Writes the record's load and exec back into the host name and the file's times
// (nothing while a handle is open on it, and never for the mount folder, a printer or a
// read-only mount). With `file`, only when the record's name still leads to that host
// file: the last close of a handle types the file that was open and no other.
// False when the file's folder cannot be opened or its name leads elsewhere.
bool ApplyTypeAndStamp(OpenFileRecord* record, const ExtensionMap& map, const FileId* file = nullptr);

// Renames one name to another inside the folder without replacing an existing file
// (RENAME_NOREPLACE, else link and unlink). Names holding "/" are refused.
bool MoveNoReplace(int folder_fd, const std::string& from, const std::string& to);

} // namespace host_tree
