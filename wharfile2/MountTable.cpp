// The host filing system's devices: mounts and printers, and how a name selects one.
//
// Checks and limits: a mount taken off a list is retired rather than freed, so no open
// file or command is left pointing at freed memory; a device number is read only when
// the whole name is at most 9 decimal digits; an expanded mount path is cut at 1024
// characters; a configured folder covers another path only at a "/" boundary.
#include "wharfile2/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Folds only the bytes A to Z, so the result does not depend on the locale and bytes above 127
// pass through unchanged. The text comes in by value, so the caller's string stays as it was.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

bool SameName(const std::string& a, const std::string& b)
{
    return Lower(a) == Lower(b);
}

// $NAME and ${NAME} from the environment; nothing else is interpreted.
std::string ExpandEnvironment(const std::string& text)
{
    std::string out;
    // The length is tested only between steps, so one long variable value can still carry the
    // result past 1024; the resize after the loop makes the cut exact.
    for (size_t i = 0; i < text.size() && out.size() <= 1024; ++i) {
        if (text[i] != '$') {
            out.push_back(text[i]);
            continue;
        }
        size_t start = i + 1, end;
        const bool braced = start < text.size() && text[start] == '{';
        if (braced) {
            end = text.find('}', start + 1);
            // An unclosed "${" is kept as plain text: the "$" goes out here and the "{" and what
            // follows are copied by later passes.
            if (end == std::string::npos) {
                out.push_back('$');
                continue;
            }
            ++start;
        } else {
            // Without braces the name ends at the first character that is not a letter, digit or
            // "_", so "$DIR-old" reads DIR and keeps "-old".
            end = start;
            while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
        }
        // An empty name, as in "$/" or "${}", leaves the "$" standing, and the characters after it
        // are copied as they are.
        if (end == start) {
            out.push_back('$');
            continue;
        }
        // An unset variable expands to nothing. The value is appended without being scanned again,
        // so a "$" inside it stays literal.
        const char* value = getenv(text.substr(start, end - start).c_str());
        out += value != nullptr ? value : "";
        // Leaves the index on the last character used up (the "}" or the end of the name), because
        // the loop's own increment then steps past it.
        i = braced ? end : end - 1;
    }
    if (out.size() > 1024)
        out.resize(1024);
    return out;
}

} // namespace

std::vector<std::string> MountTable::Tokens(const std::string& text, const char* separators)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        // strchr also matches the terminating null of the separator list, so a null character
        // inside the text splits it too.
        if (strchr(separators, c) != nullptr) {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last run has no separator after it to push it, so it is added here.
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

std::unique_ptr<DeviceRecord> MountTable::ParseMount(uint32_t flags, const std::string& name, const std::string& path,
                                                     const std::string& options, const char* const* search_path)
{
    const std::string expanded = ExpandEnvironment(path);
    std::string found;
    for (size_t i = 0; search_path != nullptr && search_path[i] != nullptr && found.empty(); ++i) {
        // The two parts are joined with no "/" between them, so a search folder has to bring its
        // own; an empty entry tries the expanded path by itself. The first candidate that exists
        // ends the search.
        const std::string candidate = std::string(search_path[i]) + expanded;
        struct stat st {};
        if (!candidate.empty() && stat(candidate.c_str(), &st) == 0)
            found = candidate;
    }
    if (found.empty()) {
        if ((flags & MOUNT_MUST_EXIST) != 0)
            return nullptr;
        found = expanded;
    }
    // Trailing slashes go, so "/srv/disc//" becomes "/srv/disc", while "/" itself is kept by the
    // size test.
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    auto device = std::make_unique<DeviceRecord>();
    device->name = name;
    device->host_path = found;
    device->persistent = flags & MOUNT_PERSISTENT;

    const std::vector<std::string> words = Tokens(options, " ");
    // Only the first space-separated word of the options counts: "readonly hidden" sets read-only
    // alone, while "readonly,hidden" sets both.
    const std::vector<std::string> tokens = words.empty() ? std::vector<std::string>{} : Tokens(words[0], ":,=\t\r\n");
    // Options apply from left to right, so the later of two opposites wins, and unknown words are
    // skipped. An option with a value takes the next token through ++i and is ignored when it
    // comes last. The type is read as hex and cut to 12 bits: "defaulttype=1FFD" gives FFD.
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string t = Lower(tokens[i]);
        const bool has_next = i + 1 < tokens.size();
        if (t == "bootopt" && has_next)
            device->boot_option = static_cast<int32_t>(strtol(tokens[++i].c_str(), nullptr, 10));
        else if (t == "defaulttype" && has_next)
            device->default_type = static_cast<uint32_t>(strtoul(tokens[++i].c_str(), nullptr, 16)) & 0xFFF;
        else if (t == "readonly" || t == "writeable")
            device->read_only = t == "readonly";
        else if (t == "hidden" || t == "visible")
            device->hidden = t == "hidden";
        else if (t == "showext" || t == "hideext")
            device->showext = t == "showext";
        else if (t == "notypes" || t == "types")
            device->notypes = t == "notypes";
        else if (t == "background" || t == "nobackground")
            device->background = t == "background";
    }
    return device;
}

std::string MountTable::PrinterDeviceName(const std::string& printer_name)
{
    // Cutting and replacing can give two printers the same device name: "Desk-1" and "Desk 1" both
    // become "Desk_1", and a lookup then finds the one added first.
    std::string name = printer_name.substr(0, 127);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '\\')
            c = '_';
    return name;
}

std::string MountTable::RealPathOf(int fd)
{
    char link[64], target[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink(link, target, PATH_MAX);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

DeviceRecord* MountTable::FindMount(const std::string& name) const
{
    // A persistent mount that was removed is still on the list with in_use 0, so it has to be
    // passed over here.
    for (const auto& device : m_mounts)
        if (device->in_use != 0 && SameName(device->name, name))
            return device.get();
    return nullptr;
}

DeviceRecord* MountTable::FindPrinter(const std::string& name) const
{
    for (const auto& device : m_printers)
        if (SameName(device->name, name))
            return device.get();
    return nullptr;
}

DeviceRecord* MountTable::FindNthMountInUse(uint32_t n) const
{
    // The count drops only for mounts in use, since && skips the decrement for the others; n = 0
    // gives the first one in use.
    for (const auto& device : m_mounts)
        if (device->in_use != 0 && n-- == 0)
            return device.get();
    return nullptr;
}

DeviceRecord* MountTable::MountByName(const std::string& name)
{
    std::lock_guard lock(m_lock);
    return FindMount(name);
}

DeviceRecord* MountTable::PrinterByName(const std::string& name)
{
    std::lock_guard lock(m_lock);
    return FindPrinter(name);
}

DeviceRecord* MountTable::NthMountInUse(uint32_t n)
{
    std::lock_guard lock(m_lock);
    return FindNthMountInUse(n);
}

DeviceRecord* MountTable::NthPrinter(uint32_t n)
{
    std::lock_guard lock(m_lock);
    return n < m_printers.size() ? m_printers[n].get() : nullptr;
}

DeviceRecord* MountTable::Select(DeviceRecord* current, const std::string& name)
{
    // The mutex is not recursive, so the private Find lookups are used below; calling MountByName
    // or PrinterByName from here would lock it twice.
    std::lock_guard lock(m_lock);
    if (current != nullptr && current->in_use != 0 && host_names::SameNameIgnoringCase(current->name, name))
        return current;
    DeviceRecord* device = FindMount(name);
    if (device == nullptr)
        device = FindPrinter(name);
    // Reached only when no device has the name, so a mount called "2" hides the number 2. Nine
    // digits reach at most 999999999, which fits in 32 bits.
    if (device == nullptr && !name.empty() && name.size() < 10 &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        device = FindNthMountInUse(static_cast<uint32_t>(strtoul(name.c_str(), nullptr, 10)));
    return device;
}

DeviceRecord* MountTable::AddMount(std::unique_ptr<DeviceRecord> device)
{
    // Opens the folder before taking the lock, so other callers do not wait on the host's file
    // system.
    if (device->root_fd < 0)
        device->OpenRoot();
    device->in_use = 1;
    std::lock_guard lock(m_lock);
    m_mounts.push_back(std::move(device));
    return m_mounts.back().get();
}

void MountTable::RemoveMount(DeviceRecord* device, bool clear_persistent)
{
    std::lock_guard lock(m_lock);
    device->in_use = 0;
    if (clear_persistent)
        device->persistent = 0;
    // A persistent mount keeps its place on the list, merely out of use; only the others go on to
    // be retired.
    if (device->persistent != 0)
        return;
    for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it)
        if (it->get() == device) {
            // The record is moved out first, so that erase destroys an empty pointer and the
            // address held elsewhere stays valid. The erase invalidates the iterator, hence the
            // return straight after.
            m_retired.push_back(std::move(*it));
            m_mounts.erase(it);
            return;
        }
}

DeviceRecord* MountTable::AddPrinter(const std::string& printer_name)
{
    auto device = std::make_unique<DeviceRecord>();
    device->name = PrinterDeviceName(printer_name);
    // The host path keeps the printer's full host name, which the shortened and altered device
    // name could not give back.
    device->host_path = printer_name;
    device->printer = 1;
    device->background = 1;
    std::lock_guard lock(m_lock);
    m_printers.push_back(std::move(device));
    return m_printers.back().get();
}

void MountTable::Clear(bool close_roots)
{
    std::lock_guard lock(m_lock);
    for (DeviceList* list : {&m_mounts, &m_printers}) {
        for (auto& device : *list) {
            if (close_roots)
                device->CloseRoot();
            // Retiring leaves empty pointers in the list; the clear below drops them before the
            // lock is released, so no lookup meets one.
            m_retired.push_back(std::move(device));
        }
        list->clear();
    }
}

std::vector<DeviceRecord*> MountTable::Mounts()
{
    std::lock_guard lock(m_lock);
    std::vector<DeviceRecord*> mounts;
    for (const auto& device : m_mounts)
        mounts.push_back(device.get());
    return mounts;
}

void MountTable::RememberConfiguredRoots()
{
    std::lock_guard lock(m_lock);
    m_configured_roots.clear();
    // A mount whose folder is not open has no descriptor to read a real path from, so it is left
    // out.
    for (const auto& device : m_mounts)
        if (device->root_fd >= 0)
            m_configured_roots.push_back({RealPathOf(device->root_fd), device->read_only != 0});
}

bool MountTable::InsideConfiguredMount(const std::string& real_path, bool* read_only)
{
    std::lock_guard lock(m_lock);
    bool inside = false, writable = false;
    // The added "/" keeps "/srv/a" from covering "/srv/ab". One writable mount around the path is
    // enough: with "/srv" read-only and "/srv/work" writable, "/srv/work/x" is writable and
    // "/srv/x" is read-only. Roots whose real path could not be read are skipped.
    for (const ConfiguredRoot& root : m_configured_roots)
        if (!root.path.empty() && (real_path == root.path || real_path.rfind(root.path + "/", 0) == 0)) {
            inside = true;
            writable = writable || !root.read_only;
        }
    // Outside all the configured folders the flag is set to false, so it means something only when
    // the result is true.
    if (read_only != nullptr)
        *read_only = inside && !writable;
    return inside;
}
