// Names, types and times of host files. The character tables swap the characters each
// side keeps for itself (RISC OS: "." separates, "/" marks an extension; the host: the
// other way round) and the ones RISC OS reserves. A type rides in the name as a comma
// suffix or a mapped extension; the time stamp rides in the file's write time.
//
// Checks and limits: a suffix needs at least one hexadecimal digit (so
// "Report," is no type 0); a malformed suffix keeps Exists (the file is there); types
// are masked to 12 bits wherever they index a table; a path is refused rather than
// truncated when a leaf or the whole path is too long; every component is checked after
// translation, so no path reaches outside its mount by "..", "." or an empty name; a path
// whose leaf holds a character RISC OS reserves is marked, so that no name is made that
// the catalogue would leave out or show otherwise.
#include "wharfile2/HostNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

DeviceRecord::~DeviceRecord()
{
    CloseRoot();
}

bool DeviceRecord::OpenRoot()
{
    CloseRoot();
    root_fd = open(host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return root_fd >= 0;
}

void DeviceRecord::CloseRoot()
{
    if (root_fd >= 0)
        close(root_fd);
    root_fd = -1;
}

namespace {

uint8_t FoldLatin1(uint8_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<uint8_t>(c + 32);
    return c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldLatin1(static_cast<uint8_t>(a[i])) != FoldLatin1(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

// UTF-8 to Latin-1; none for anything else.
std::optional<std::string> ToLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && (static_cast<uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) {
            out.push_back(static_cast<char>((c & 0x1F) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F)));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

void AppendUtf8(std::string& out, uint8_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsControl(uint8_t c)
{
    return c < 0x20 || c == 0x7F;
}

// Characters RISC OS keeps for paths and wildcards: a host name holding one after
// translation cannot be named by the guest.
bool ReservedInRiscOs(uint8_t c)
{
    switch (c) {
    case '.': case ':': case '*': case '#': case '$': case '&': case '@': case '^': case '%': case '\\':
    case '|': case '"':
        return true;
    default:
        return IsControl(c);
    }
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t HexValue(char c)
{
    return c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

// Reads a hexadecimal number as strtoul(, 16) would from text[at]: blanks, a sign, an
// optional 0x; at least one digit. Moves `at` past it; none without a digit.
std::optional<uint32_t> ReadHex(std::string_view text, size_t& at)
{
    size_t i = at;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] | 0x20) == 'x' && IsHexDigit(text[i + 2]))
        i += 2;
    if (i >= text.size() || !IsHexDigit(text[i]))
        return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size() && IsHexDigit(text[i]); ++i)
        value = value > 0xFFFFFFFFull ? value : value * 16 + HexValue(text[i]);
    uint32_t result = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    if (negative)
        result = 0u - result;
    at = i;
    return result;
}

} // namespace

FileTypeMap::~FileTypeMap()
{
    Clear();
}

uint32_t FileTypeMap::Hash(std::string_view extension)
{
    uint32_t sum = 0;
    for (char c : extension)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(FoldLatin1(static_cast<uint8_t>(c)))));
    return sum % BUCKETS;
}

void FileTypeMap::Add(std::string_view extension, uint32_t type)
{
    auto entry = std::make_unique<Entry>();
    entry->extension = std::string(extension);
    entry->type = type;
    auto& head = m_buckets[Hash(extension)];
    entry->next = std::move(head);
    head = std::move(entry);
}

uint32_t FileTypeMap::Lookup(std::string_view extension) const
{
    for (const Entry* e = m_buckets[Hash(extension)].get(); e != nullptr; e = e->next.get())
        if (SameIgnoringCase(e->extension, extension))
            return e->type;
    return m_default;
}

bool FileTypeMap::Remove(std::string_view extension)
{
    for (std::unique_ptr<Entry>* link = &m_buckets[Hash(extension)]; *link != nullptr; link = &(*link)->next) {
        if (SameIgnoringCase((*link)->extension, extension)) {
            std::unique_ptr<Entry> gone = std::move(*link);
            *link = std::move(gone->next);
            return true;
        }
    }
    return false;
}

void FileTypeMap::Clear()
{
    for (auto& head : m_buckets) {
        // Unlink one by one so that a long chain does not recurse.
        while (head != nullptr)
            head = std::move(head->next);
    }
}

void FileTypeMap::ForEach(const std::function<void(const std::string&, uint32_t)>& visit) const
{
    for (const auto& head : m_buckets)
        for (const Entry* e = head.get(); e != nullptr; e = e->next.get())
            visit(e->extension, e->type);
}

void ExtensionMap::AddPrimary(uint32_t type, std::string_view extension)
{
    m_map.Add(extension, type & 0xFFF);
    m_primary[type & 0xFFF] = std::string(extension);
}

void ExtensionMap::AddExtension(uint32_t type, std::string_view extension)
{
    m_map.Add(extension, type & 0xFFF);
}

void ExtensionMap::RemoveExtension(uint32_t type, std::string_view extension)
{
    m_map.Remove(extension);
    std::string& primary = m_primary[type & 0xFFF];
    if (!primary.empty() && SameIgnoringCase(primary, extension))
        primary.clear();
}

void ExtensionMap::ClearExtensions()
{
    m_map.Clear();
    for (std::string& p : m_primary)
        p.clear();
}

namespace host_names {

uint8_t GuestCharToHost(uint8_t c)
{
    switch (c) {
    case '/': return '.';
    case '?': return '#';
    case '<': return '$';
    case '>': return '^';
    case 0xA0: return ' ';
    default: return c;
    }
}

uint8_t HostCharToGuest(uint8_t c)
{
    switch (c) {
    case '.': return '/';
    case '#': return '?';
    case '$': return '<';
    case '^': return '>';
    case ' ': return 0xA0;
    default: return c;
    }
}

std::string TypeSuffix(uint32_t type)
{
    char text[8];
    snprintf(text, sizeof text, ",%03x", type & 0xFFF);
    return text;
}

std::string AddressSuffix(uint32_t load, uint32_t exec)
{
    char text[24];
    snprintf(text, sizeof text, ",%x-%x", load, exec);
    return text;
}

std::string GuestLeafToHost(std::string_view leaf)
{
    std::string out;
    out.reserve(leaf.size() + 8);
    for (size_t i = 0; i < leaf.size(); ++i) {
        const auto c = static_cast<uint8_t>(leaf[i]);
        // The host cannot keep a leading or trailing space: such a hard space stays.
        const bool edge = i == 0 || i + 1 == leaf.size();
        AppendUtf8(out, c == 0xA0 && edge ? c : GuestCharToHost(c));
    }
    return out;
}

std::optional<std::string> HostNameToGuest(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    std::optional<std::string> latin1 = ToLatin1(name);
    if (!latin1)
        return std::nullopt;
    for (char& c : *latin1) {
        c = static_cast<char>(HostCharToGuest(static_cast<uint8_t>(c)));
        if (ReservedInRiscOs(static_cast<uint8_t>(c)))
            return std::nullopt;
    }
    return latin1;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    const std::optional<std::string> la = ToLatin1(a), lb = ToLatin1(b);
    return la && lb && SameIgnoringCase(*la, *lb);
}

std::optional<HostPath> GuestPathToHost(std::string_view path, const DeviceSelector& select, bool* too_long)
{
    bool long_name = false;
    if (too_long == nullptr)
        too_long = &long_name;
    *too_long = false;
    for (char c : path)
        if (IsControl(static_cast<uint8_t>(c)))
            return std::nullopt;
    if (path.size() < 3 || path[0] != ':')
        return std::nullopt;
    const size_t dot = path.find('.', 1);
    if (dot == std::string_view::npos || dot == 1 || dot + 1 >= path.size() || path[dot + 1] != '$')
        return std::nullopt;
    std::string_view rest = path.substr(dot + 2);
    if (!rest.empty() && rest[0] != '.')
        return std::nullopt;  // "$" must end the path or be followed by "."
    HostPath out;
    out.device = select ? select(std::string(path.substr(1, dot - 1))) : nullptr;
    if (out.device == nullptr)
        return std::nullopt;
    if (rest.empty())
        return out;

    // Components between separators ("." and, after the root, "$").
    rest.remove_prefix(1);
    std::vector<std::string> components;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '.' && rest[i] != '$')
            continue;
        const std::string_view guest = rest.substr(start, i - start);
        // Only the leaf is a name that may be made; the folders above it are found.
        out.reserved = false;
        for (char c : guest)
            out.reserved = out.reserved || ReservedInRiscOs(static_cast<uint8_t>(c));
        const std::string host = GuestLeafToHost(guest);
        if (host.empty() || host == "." || host == "..")
            return std::nullopt;
        if (host.size() > MAX_LEAF) {
            *too_long = true;
            return std::nullopt;
        }
        components.push_back(host);
        start = i + 1;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        if (i + 1 < components.size())
            out.folder += (i == 0 ? "" : "/") + components[i];
        out.relative += (i == 0 ? "" : "/") + components[i];
    }
    out.leaf = components.back();
    if (out.device->host_path.size() + 1 + out.relative.size() > MAX_PATH) {
        *too_long = true;
        return std::nullopt;
    }
    return out;
}

void HostEntryToGuest(const HostEntry& entry, const DeviceRecord& device, const ExtensionMap& map,
                      OpenFileRecord* record)
{
    std::string name = entry.name;
    uint32_t flags = FileFlag::Exists;
    record->suffix.clear();

    if (device.notypes == 0) {
        if (const size_t comma = name.rfind(','); comma != std::string::npos) {
            size_t at = comma + 1;
            const std::optional<uint32_t> first = ReadHex(name, at);
            std::optional<uint32_t> second;
            bool address = false;
            if (first && at < name.size() && name[at] == '-') {
                ++at;
                second = ReadHex(name, at);
                address = true;
            }
            if (first && (!address || second) && at == name.size()) {
                flags |= FileFlag::HasSuffix;
                if (address) {
                    record->load = *first;
                    record->exec = *second;
                    flags |= FileFlag::LoadValid | FileFlag::ExecValid;
                } else {
                    record->type = *first & 0xFFF;
                    flags |= FileFlag::TypeKnown;
                }
                record->suffix = name.substr(comma);
                name.resize(comma);
            }
        }
    }

    if (flags == FileFlag::Exists) {
        if (const size_t dot = name.rfind('.'); dot != std::string::npos) {
            const uint32_t type = map.Lookup(std::string_view(name).substr(dot + 1));
            if (type != riscos_time::NO_TYPE) {
                record->type = type & 0xFFF;
                flags |= FileFlag::TypeKnown;
                if (device.notypes == 0 && device.showext == 0) {
                    record->suffix = name.substr(dot);
                    name.resize(dot);
                }
            }
        }
    }

    record->leaf = name;
    std::string guest;
    for (char c : ToLatin1(name).value_or(name))
        guest.push_back(static_cast<char>(HostCharToGuest(static_cast<uint8_t>(c))));
    record->riscos_name = guest;

    const bool address_suffix = (flags & FileFlag::HasSuffix) != 0 && (flags & FileFlag::TypeKnown) == 0;
    if (!address_suffix) {
        if ((flags & FileFlag::TypeKnown) == 0)
            record->type = device.default_type & 0xFFF;
        record->time = riscos_time::FromHostTime(entry.write_time);
        record->load = riscos_time::TypedLoad(record->type, record->time);
        record->exec = riscos_time::TypedExec(record->time);
        flags |= FileFlag::LoadValid | FileFlag::ExecValid | FileFlag::Stamped;
    }
    if (entry.is_directory)
        flags |= FileFlag::IsDirectory;
    if (entry.read_only || device.read_only != 0)
        flags |= FileFlag::ReadOnly;
    record->length = static_cast<uint32_t>(entry.size);
    record->flags = flags;
}

std::string NewFileSuffix(std::string_view leaf, const DeviceRecord& device, const ExtensionMap& map)
{
    if (device.notypes != 0)
        return "";
    if (device.showext != 0) {
        const size_t dot = leaf.rfind('.');
        if (dot != std::string_view::npos && map.Lookup(leaf.substr(dot + 1)) != riscos_time::NO_TYPE)
            return "";
    }
    return TypeSuffix(device.default_type);
}

} // namespace host_names
