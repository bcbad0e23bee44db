// Host file access confined to a mount. The guest chooses every name, so no name may
// reach outside the mount folder: resolution starts at the mount's descriptor and the
// kernel refuses to leave it (RESOLVE_BENEATH), symlinks that lead out are invisible,
// and a rename or a time change names one component inside a folder already opened
// that way.
#include "wharfile2/HostTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace host_tree {

namespace {

HostEntry EntryFromStat(const std::string& name, const struct stat& st)
{
    HostEntry entry;
    entry.name = name;
    entry.is_directory = S_ISDIR(st.st_mode);
    // Read-only means that owner, group and others all lack write permission: 0444 is read-only,
    // 0644 is not.
    entry.read_only = (st.st_mode & 0222) == 0;
    entry.write_time = riscos_time::HostTimeFromTimespec(st.st_mtim);
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);  // a folder has no length
    return entry;
}

// The first entry the predicate accepts with the exact spelling, else ignoring case.
template <typename Exact, typename Folded>
const HostEntry* FirstMatch(const std::vector<HostEntry>& entries, Exact exact, Folded folded)
{
    // Two full passes, so that an exact spelling late in the list beats a case variant before it:
    // asked for "readme", a list of "README", "readme" gives the second.
    for (const HostEntry& e : entries)
        if (exact(e))
            return &e;
    for (const HostEntry& e : entries)
        if (folded(e))
            return &e;
    return nullptr;
}

} // namespace

std::string Join(const std::string& folder, const std::string& name)
{
    // An empty folder is the mount folder itself; joining it with "/" would make an absolute path,
    // which OpenBeneath refuses.
    return folder.empty() ? name : folder + "/" + name;
}

FileId IdOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

std::optional<FileId> IdentityBeneath(int root_fd, const std::string& relative)
{
    // O_PATH is enough for fstat and needs no read permission on the file itself.
    const int fd = OpenBeneath(root_fd, relative, O_PATH);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0;
    close(fd);
    return ok ? std::optional<FileId>(IdOf(st)) : std::nullopt;
}

namespace {

// The place that `path` from `base` leads to, a folder; none when it is none or cannot be
// read. The mount is 0 where the kernel does not give the mount's id (before Linux 5.8).
std::optional<FolderPlace> FolderPlaceAt(int base, const char* path, int flags)
{
    struct statx sx {};
    constexpr unsigned NEEDED = STATX_TYPE | STATX_INO;
    if (statx(base, path, flags, NEEDED | STATX_MNT_ID, &sx) != 0 || (sx.stx_mask & NEEDED) != NEEDED ||
        !S_ISDIR(sx.stx_mode))
        return std::nullopt;
    const uint64_t mount = (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0;
    // The device number is rebuilt with makedev so that it compares equal to the st_dev that IdOf
    // takes from a stat.
    return FolderPlace{{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino}, mount};
}

} // namespace

std::optional<FolderPlace> PlaceOf(int fd)
{
    return FolderPlaceAt(fd, "", AT_EMPTY_PATH);
}

// Climbs from the folder towards the host's root, looking for m_ancestor. The starting folder is
// tested too, so a folder counts as within itself. A walk that cannot read its way up also returns
// false, but leaves m_outside as it was.
bool FolderWithin::operator()(int folder_fd)
{
    // No folder lies deeper than a path of 4095 bytes allows.
    constexpr int MAX_DEPTH = 2048;
    // Each folder up is read by one call, as "..", "../.." and so on from a base folder;
    // the base moves up every this many folders, so that the path stays short.
    constexpr int BASE_STEP = 64;
    int base = openat(folder_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool within = false;
    // Whether the walk got past every folder that could be the ancestor; one that could
    // not read its way up teaches later walks nothing.
    bool settled = false;
    std::vector<FolderPlace> walked;
    std::string up = ".";  // the folder being read, from the base
    int above_base = 0;
    for (int depth = 0; base >= 0 && depth < MAX_DEPTH; ++depth) {
        const std::optional<FolderPlace> place = FolderPlaceAt(base, up.c_str(), 0);
        if (!place)
            break;
        // Only device and inode are compared here, so the ancestor is recognised whichever mount
        // it is reached through; the stop and the remembered folders must match in mount as well.
        if (place->id == m_ancestor) {
            within = true;
            break;
        }
        // The host's root is its own parent.
        if (place == m_stop || m_outside.count(*place) != 0 || (!walked.empty() && walked.back() == *place)) {
            settled = true;
            break;
        }
        walked.push_back(*place);
        // After 64 steps the folder just read becomes the new base. Resetting above_base makes the
        // next path "..", the new base's parent, so no folder is read twice. If the open fails,
        // base is negative, the loop ends and nothing is left to close.
        if (above_base == BASE_STEP) {
            const int next = openat(base, up.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            close(base);
            base = next;
            up = ".";
            above_base = 0;
        }
        up = above_base == 0 ? std::string("..") : up + "/..";
        ++above_base;
    }
    if (base >= 0)
        close(base);
    // Each folder walked lies below a point known to have no ancestor above it, so a later walk
    // can stop at the first of them it meets.
    if (settled)
        m_outside.insert(walked.begin(), walked.end());
    return within;
}

// Stands in for openat2 by opening one component at a time: for "a/b/c", a and b are opened as
// O_PATH folders and c with the caller's flags. O_NOFOLLOW at each step means that no symlink is
// followed, even one that stays inside the mount, so ListFolder leaves linked entries out when
// this path is used.
int WalkBeneath(int root_fd, const std::string& relative, int flags, mode_t mode)
{
    if (relative.empty())
        return openat(root_fd, ".", flags | O_CLOEXEC, mode);
    int fd = openat(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (fd >= 0) {
        const size_t slash = relative.find('/', start);
        const std::string component = relative.substr(start, slash == std::string::npos ? slash : slash - start);
        // ".." would climb out of the mount, and an empty component comes from a leading, doubled
        // or trailing "/"; all are refused before any open sees them.
        if (component.empty() || component == "." || component == "..") {
            close(fd);
            errno = EACCES;
            return -1;
        }
        const bool last = slash == std::string::npos;
        const int next = last ? openat(fd, component.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                              : openat(fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may overwrite errno, and the caller needs the value openat left.
        const int saved = errno;
        close(fd);
        errno = saved;
        if (last)
            return next;
        fd = next;
        start = slash + 1;
    }
    return -1;
}

int OpenBeneath(int root_fd, const std::string& relative, int flags, mode_t mode)
{
    if (root_fd < 0) {
        errno = EBADF;
        return -1;
    }
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // Unlike openat, openat2 refuses a non-zero mode when the flags create nothing, so an open
    // such as O_RDONLY or O_PATH passes 0.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    const long fd = syscall(SYS_openat2, root_fd, path, &how, sizeof how);
    // ENOSYS comes from a kernel without openat2, and EPERM can come from a sandbox that filters
    // system calls; both go on to the walk. Other errors, such as EXDEV for a path leading out of
    // the mount, are the final answer.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return static_cast<int>(fd);
#endif
    return WalkBeneath(root_fd, relative, flags, mode);
}

std::optional<std::vector<HostEntry>> ListFolder(const DeviceRecord& device, const std::string& folder)
{
    const int fd = OpenBeneath(device.root_fd, folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return std::nullopt;
    // On success the stream owns fd and closedir closes it; only when fdopendir fails must fd be
    // closed here.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return std::nullopt;
    }
    std::vector<HostEntry> entries;
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == ".." || !host_names::HostNameToGuest(name))
            continue;
        struct stat st {};
        // The link itself is examined first; following it here would describe a target that may
        // lie outside the mount.
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // Described by its target, and only when that lies inside the mount.
            const int target = OpenBeneath(device.root_fd, Join(folder, name), O_PATH);
            if (target < 0)
                continue;
            const bool ok = fstat(target, &st) == 0;
            close(target);
            if (!ok)
                continue;
        }
        // Pipes, sockets and device nodes are left out, as is a link still unresolved after the
        // walk.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        entries.push_back(EntryFromStat(name, st));
    }
    closedir(dir);
    // readdir gives no fixed order; sorting by bytes makes FirstMatch pick the same entry each
    // time when several names differ only in case.
    std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
    return entries;
}

// Finds the host's spelling of a folder path one level at a time, listing each level already
// resolved: "Docs/work" may become "docs" and then "docs/Work". An empty path returns "" without a
// listing; a level with no matching folder ends the search with none.
std::optional<std::string> ResolveFolder(const DeviceRecord& device, const std::string& folder)
{
    std::string resolved;
    size_t start = 0;
    while (start < folder.size()) {
        const size_t slash = folder.find('/', start);
        const std::string component = folder.substr(start, slash == std::string::npos ? slash : slash - start);
        const std::optional<std::vector<HostEntry>> entries = ListFolder(device, resolved);
        if (!entries)
            return std::nullopt;
        const HostEntry* match = FirstMatch(
            *entries, [&](const HostEntry& e) { return e.is_directory && e.name == component; },
            [&](const HostEntry& e) { return e.is_directory && host_names::SameNameIgnoringCase(e.name, component); });
        if (match == nullptr)
            return std::nullopt;
        resolved = Join(resolved, match->name);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return resolved;
}

// Looks for the leaf in order of precedence: with a "," suffix, then bare, then with a mapped
// extension. "Notes" thus finds "Notes,fff" before "Notes", and that before "Notes.txt". When
// nothing matches, the record is still filled with the folder, leaf and suffix a new file would
// take.
bool FindHostFile(const HostPath& path, const ExtensionMap& map, OpenFileRecord* record)
{
    DeviceRecord& device = *path.device;
    record->device = path.device;
    record->suffix.clear();
    if (path.relative.empty()) {
        // The mount folder itself, never a name beside it in its parent.
        struct stat st {};
        record->folder.clear();
        if (device.root_fd < 0 || fstat(device.root_fd, &st) != 0) {
            record->leaf.clear();
            record->flags = 0;
            return false;
        }
        host_names::HostEntryToGuest(EntryFromStat("", st), device, map, record);
        return true;
    }

    const std::optional<std::string> folder = ResolveFolder(device, path.folder);
    std::optional<std::vector<HostEntry>> entries;
    if (folder)
        entries = ListFolder(device, *folder);
    // A folder that was not found keeps the path as asked for, so the record still says where the
    // file was expected.
    record->folder = folder.value_or(path.folder);
    const std::string& leaf = path.leaf;
    const HostEntry* match = nullptr;
    if (entries) {
        const auto prefix = [&](const HostEntry& e, char mark, bool fold) {
            // The name must be longer than the leaf and have the mark directly after it, so
            // "Notes2,fff" does not answer to "Notes". The size test also keeps the index within
            // the name.
            if (e.name.size() <= leaf.size() || e.name[leaf.size()] != mark)
                return false;
            const std::string_view head(e.name.data(), leaf.size());
            return fold ? host_names::SameNameIgnoringCase(head, leaf) : head == leaf;
        };
        match = FirstMatch(
            *entries, [&](const HostEntry& e) { return prefix(e, ',', false); },
            [&](const HostEntry& e) { return prefix(e, ',', true); });
        if (match == nullptr)
            match = FirstMatch(
                *entries, [&](const HostEntry& e) { return e.name == leaf; },
                [&](const HostEntry& e) { return host_names::SameNameIgnoringCase(e.name, leaf); });
        // With showext set the extension is part of the name RISC OS sees, so a leaf without it
        // must not match.
        if (match == nullptr && device.showext == 0) {
            const auto mapped = [&](const HostEntry& e) {
                // This runs only after prefix has found a ".", so rfind cannot fail here.
                const size_t dot = e.name.rfind('.');
                return map.Lookup(std::string_view(e.name).substr(dot + 1)) != riscos_time::NO_TYPE;
            };
            match = FirstMatch(
                *entries, [&](const HostEntry& e) { return prefix(e, '.', false) && mapped(e); },
                [&](const HostEntry& e) { return prefix(e, '.', true) && mapped(e); });
        }
    }
    if (match != nullptr) {
        host_names::HostEntryToGuest(*match, device, map, record);
        return true;
    }
    record->flags = 0;
    record->leaf = leaf;
    record->riscos_name.clear();
    record->suffix = host_names::NewFileSuffix(leaf, device, map);
    return false;
}

bool MoveNoReplace(int folder_fd, const std::string& from, const std::string& to)
{
    // Both names must be single components; a "/" could lead the rename out of the opened folder.
    if (from.empty() || to.empty() || from.find('/') != std::string::npos || to.find('/') != std::string::npos)
        return false;
    if (renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the flag or the call is not supported. Others, such as EEXIST
    // when the new name is taken, are real refusals and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: a link fails when the new name exists.
    if (linkat(folder_fd, from.c_str(), folder_fd, to.c_str(), 0) != 0)
        return false;
    unlinkat(folder_fd, from.c_str(), 0);
    return true;
}

// Carries the record's load and exec addresses over to the host file, first as a name suffix and
// then, for a typed file, as its times. The result does not tell whether the rename was made: a
// refused one shows only in record->suffix staying as it was.
bool ApplyTypeAndStamp(OpenFileRecord* record, const ExtensionMap& map, const FileId* file)
{
    DeviceRecord* device = record->device;
    if (record->open_count > 0 || device == nullptr || device->root_fd < 0 || device->read_only != 0 ||
        record->leaf.empty() || (record->flags & FileFlag::IsPrinter) != 0)
        return false;
    const bool typed = riscos_time::IsTypedLoad(record->load);
    std::string new_suffix;
    if (typed) {
        record->type = riscos_time::TypeOfLoad(record->load);
        record->flags |= FileFlag::TypeKnown;
        if (device->showext == 0) {
            const std::string& primary = map.Primary(record->type);
            // With "txt" as the primary extension of type 0xFFF the suffix is ".txt"; with no
            // primary it is ",fff".
            new_suffix = primary.empty() ? host_names::TypeSuffix(record->type) : "." + primary;
        } else {
            const size_t dot = record->leaf.rfind('.');
            // A visible extension that already maps to the type needs no suffix: "a.txt" stays as
            // it is if txt maps to the type, while a leaf without a dot gets the ",xxx" form.
            const bool shown = dot != std::string::npos &&
                               map.Lookup(std::string_view(record->leaf).substr(dot + 1)) == record->type;
            new_suffix = shown ? "" : host_names::TypeSuffix(record->type);
        }
    } else {
        // Untyped addresses hold no time stamp, so they are kept in the name alone and the times
        // below are not touched.
        new_suffix = host_names::AddressSuffix(record->load, record->exec);
        record->flags &= ~FileFlag::TypeKnown;
    }

    // The name may have come to mean another file since the caller identified it. A name that no
    // longer opens gives none, which also differs from the expected id.
    if (file != nullptr && IdentityBeneath(device->root_fd, Join(record->folder, record->HostName())) != *file)
        return false;
    const int folder = OpenBeneath(device->root_fd, record->folder, O_PATH | O_DIRECTORY);
    if (folder < 0)
        return false;
    if (device->notypes == 0 && (record->flags & FileFlag::IsDirectory) == 0 && new_suffix != record->suffix) {
        const std::string old_name = record->leaf + record->suffix;
        if (MoveNoReplace(folder, old_name, record->leaf + new_suffix)) {
            // The suffix changes only once the rename has succeeded, so the record keeps naming
            // the file that exists.
            record->suffix = new_suffix;
        } else if (typed) {
            // If "a.txt" is already taken, the type can still be kept as "a,fff".
            const std::string type_suffix = host_names::TypeSuffix(record->type);
            if (type_suffix != record->suffix && MoveNoReplace(folder, old_name, record->leaf + type_suffix))
                record->suffix = type_suffix;
        }
    }
    if (typed) {
        const timespec t = riscos_time::TimespecFromHostTime(
            riscos_time::ToHostTime(riscos_time::TimeOfLoad(record->load, record->exec)));
        const timespec times[2] = {t, t};
        // The suffix is read again because the rename may have changed it. For a symlink the
        // link's own times are set, so its target is not touched.
        utimensat(folder, (record->leaf + record->suffix).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    close(folder);
    return true;
}

} // namespace host_tree
