// The host filing system component: devices, extension map, handle slots and record
// pool shared by the 64 channel commands.
//
// Checks and limits: one lock guards the pool, the open list, the handle
// slots, the records and the device lists (worker threads select devices and locate
// files too), and a reader-writer lock the extension map; mounts taken off the list stay
// alive for the records that still point at them; persistent mounts are saved densely
// from mount0, so they load back as written; extension types must be three hexadecimal
// digits; "extensions.txt" is written to a temporary file and renamed over the old one,
// so a failed rewrite leaves it whole; each mount folder is opened once and every access
// stays beneath it.
#include "wharfile2/Wharfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "framework/Module.h"
#include "wharfile2/HostPrinter.h"
#include "wharfile2/HostTree.h"
#include "wharfile2/WharfileCommand.h"

namespace {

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
    for (size_t i = 0; i < text.size() && out.size() <= 1024; ++i) {
        if (text[i] != '$') {
            out.push_back(text[i]);
            continue;
        }
        size_t start = i + 1, end;
        const bool braced = start < text.size() && text[start] == '{';
        if (braced) {
            end = text.find('}', start + 1);
            if (end == std::string::npos) {
                out.push_back('$');
                continue;
            }
            ++start;
        } else {
            end = start;
            while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
        }
        if (end == start) {
            out.push_back('$');
            continue;
        }
        const char* value = getenv(text.substr(start, end - start).c_str());
        out += value != nullptr ? value : "";
        i = braced ? end : end - 1;
    }
    if (out.size() > 1024)
        out.resize(1024);
    return out;
}

// The Options page owner: allowed once the plug-in's user interface is set up; at most
// one lives at a time (user-interface thread).
std::atomic<Wharfile::PageOwnerFactory> s_page_owner_factory{nullptr};
std::atomic<Component*> s_page_owner{nullptr};

// The real path of an open descriptor.
std::string RealPathOf(int fd)
{
    char link[64], target[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, PATH_MAX);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

} // namespace

std::vector<std::string> Wharfile::Tokens(const std::string& text, const char* separators)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (strchr(separators, c) != nullptr) {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

Wharfile::Wharfile() : m_next_id(1), m_started(false)
{
    m_default.name = "_default_";
    for (uint32_t i = 0; i < HANDLE_SLOTS; ++i)
        m_slots[i].index = i;
}

Wharfile::~Wharfile()
{
    // The commands go first: they hand their records back to the pool.
    DeleteCommands();
    for (HandleSlot& slot : m_slots)
        CloseSlot(slot);
}

ComponentClass& Wharfile::Class()
{
    static ComponentClass c(&MakeComponent<Wharfile>, "Wharfile");
    return c;
}

ComponentClassRecord* Wharfile::GetClass()
{
    return Class().Record();
}

HostCommand* Wharfile::CreateCommand()
{
    return new WharfileCommand(this);
}

void Wharfile::TracePrint(const char* text)
{
    ConsolePrintf("%s", text);
}

int Wharfile::Initialise()
{
    if (HostCommandPodule::Initialise() == 0)
        return 0;
    ConsolePrintf("Wharfile host filing system 2.4\n");
    MakePageOwner();
    const char* const* folders = GetSearchPath();
    m_first_search_folder = folders != nullptr && folders[0] != nullptr ? folders[0] : "";
    {
        std::lock_guard lock(m_pool_lock);
        for (auto& device : m_mounts)
            m_retired.push_back(std::move(device));
        m_mounts.clear();
        m_printers.clear();
    }
    LoadMounts(false);
    m_configured_roots.clear();
    for (const auto& device : m_mounts)
        if (device->root_fd >= 0)
            m_configured_roots.push_back({RealPathOf(device->root_fd), device->read_only != 0});
    ReadExtensionsFile();
    AddPrinterDevices();
    std::lock_guard lock(m_pool_lock);
    for (HandleSlot& slot : m_slots) {
        CloseSlot(slot);
        slot.in_use = false;
        slot.record = nullptr;
    }
    return 1;
}

void Wharfile::AllowPageOwner(PageOwnerFactory factory)
{
    s_page_owner_factory = factory;
}

void Wharfile::PageOwnerGone(Component* owner)
{
    Component* expected = owner;
    s_page_owner.compare_exchange_strong(expected, nullptr);
}

Component* Wharfile::PageOwner()
{
    return s_page_owner;
}

void Wharfile::MakePageOwner()
{
    const PageOwnerFactory factory = s_page_owner_factory;
    if (factory == nullptr || s_page_owner != nullptr)
        return;
    Component* owner = factory();
    if (owner == nullptr)
        return;
    s_page_owner = owner;
    if (owner->AddSubComponent() == 0)
        delete owner;  // no machine to list it on
}

int Wharfile::Reset()
{
    m_started = false;
    return HostCommandPodule::Reset();
}

int Wharfile::QueryQuit()
{
    return m_started ? 0 : 1;
}

int Wharfile::Finalise()
{
    DeleteCommands();
    {
        std::lock_guard lock(m_pool_lock);
        for (uint32_t i = 1; i < HANDLE_SLOTS; ++i)
            if (m_slots[i].in_use) {
                CloseSlot(m_slots[i]);
                FreeHandleSlot(i);
            }
        for (auto& device : m_mounts) {
            device->CloseRoot();
            m_retired.push_back(std::move(device));
        }
        m_mounts.clear();
        m_printers.clear();
    }
    {
        std::unique_lock lock(m_map_lock);
        m_map.ClearExtensions();
    }
    m_started = false;
    m_extensions_path.clear();
    return HostCommandPodule::Finalise();
}

std::unique_ptr<DeviceRecord> Wharfile::ParseMount(uint32_t flags, const std::string& name, const std::string& path,
                                                   const std::string& options)
{
    const std::string expanded = ExpandEnvironment(path);
    std::string found;
    const char* const* folders = GetSearchPath();
    for (size_t i = 0; folders != nullptr && folders[i] != nullptr && found.empty(); ++i) {
        const std::string candidate = std::string(folders[i]) + expanded;
        struct stat st {};
        if (!candidate.empty() && stat(candidate.c_str(), &st) == 0)
            found = candidate;
    }
    if (found.empty()) {
        if ((flags & MOUNT_MUST_EXIST) != 0)
            return nullptr;
        found = expanded;
    }
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    auto device = std::make_unique<DeviceRecord>();
    device->name = name;
    device->host_path = found;
    device->persistent = flags & MOUNT_PERSISTENT;

    const std::vector<std::string> words = Tokens(options, " ");
    const std::vector<std::string> tokens = words.empty() ? std::vector<std::string>{} : Tokens(words[0], ":,=\t\r\n");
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

void Wharfile::LoadMounts(DeviceList& list, bool must_exist)
{
    for (int n = 0;; ++n) {
        char key[32];
        snprintf(key, sizeof key, "mount%d", n);
        const char* value = GetString(key, nullptr);
        if (value == nullptr)
            break;
        std::string text = value;
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        text = text.substr(first);
        const size_t name_end = text.find_first_of(" \t");
        if (name_end == std::string::npos)
            continue;
        const std::string name = text.substr(0, name_end);
        size_t at = text.find_first_not_of(" \t", name_end);
        if (at == std::string::npos)
            continue;
        std::string path;
        if (text[at] == '\'') {
            const size_t close = text.find('\'', at + 1);
            if (close == std::string::npos)
                continue;
            path = text.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const size_t end = text.find_first_of(" \t", at);
            path = text.substr(at, end == std::string::npos ? end : end - at);
            at = end == std::string::npos ? text.size() : end;
        }
        if (path.empty())
            continue;
        const std::string options = at < text.size() ? text.substr(at) : "";
        auto device = ParseMount(MOUNT_PERSISTENT | (must_exist ? MOUNT_MUST_EXIST : 0), name, path, options);
        if (device != nullptr)
            list.push_back(std::move(device));
    }
}

void Wharfile::LoadMounts(bool must_exist)
{
    DeviceList list;
    LoadMounts(list, must_exist);
    for (auto& device : list)
        AddMount(std::move(device));
}

void Wharfile::SaveMounts()
{
    SaveMounts(m_mounts);
}

void Wharfile::SaveMounts(const DeviceList& list)
{
    int n = 0;
    for (const auto& device : list) {
        if (device->persistent == 0)
            continue;
        std::string value = device->name + " '" + device->host_path + "'";
        std::vector<std::string> options;
        char text[32];
        if (device->boot_option != m_default.boot_option) {
            snprintf(text, sizeof text, "bootopt=%d", device->boot_option);
            options.push_back(text);
        }
        if (device->read_only != m_default.read_only)
            options.push_back(device->read_only ? "readonly" : "writeable");
        if (device->hidden != m_default.hidden)
            options.push_back(device->hidden ? "hidden" : "visible");
        if (device->showext != m_default.showext)
            options.push_back(device->showext ? "showext" : "hideext");
        if (device->notypes != m_default.notypes)
            options.push_back(device->notypes ? "notypes" : "types");
        if (device->background != m_default.background)
            options.push_back(device->background ? "background" : "nobackground");
        if (device->default_type != m_default.default_type) {
            snprintf(text, sizeof text, "defaulttype=%03x", device->default_type);
            options.push_back(text);
        }
        for (size_t i = 0; i < options.size(); ++i)
            value += (i == 0 ? " " : ",") + options[i];
        char key[32];
        snprintf(key, sizeof key, "mount%d", n++);
        SetString(key, value.c_str());
    }
    for (;; ++n) {
        char key[32];
        snprintf(key, sizeof key, "mount%d", n);
        const char* value = GetString(key, nullptr);
        if (value == nullptr || value[0] == '\0')
            break;
        SetString(key, "");
    }
}

DeviceRecord* Wharfile::AddMount(std::unique_ptr<DeviceRecord> device)
{
    device->OpenRoot();
    device->in_use = 1;
    std::lock_guard lock(m_pool_lock);
    m_mounts.push_back(std::move(device));
    return m_mounts.back().get();
}

void Wharfile::RemoveMount(DeviceRecord* device, bool clear_persistent)
{
    std::lock_guard lock(m_pool_lock);
    device->in_use = 0;
    if (clear_persistent)
        device->persistent = 0;
    if (device->persistent != 0)
        return;
    for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it)
        if (it->get() == device) {
            m_retired.push_back(std::move(*it));
            m_mounts.erase(it);
            return;
        }
}

std::string Wharfile::PrinterDeviceName(const std::string& printer_name)
{
    std::string name = printer_name.substr(0, 127);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '\\')
            c = '_';
    return name;
}

DeviceRecord* Wharfile::AddPrinterDevice(const std::string& printer_name)
{
    auto device = std::make_unique<DeviceRecord>();
    device->name = PrinterDeviceName(printer_name);
    device->host_path = printer_name;
    device->printer = 1;
    device->background = 1;
    std::lock_guard lock(m_pool_lock);
    m_printers.push_back(std::move(device));
    return m_printers.back().get();
}

void Wharfile::AddPrinterDevices()
{
    for (const std::string& printer : host_printer::ListPrinters())
        AddPrinterDevice(printer);
}

bool Wharfile::InsideConfiguredMount(const std::string& real_path, bool* read_only)
{
    bool inside = false, writable = false;
    for (const ConfiguredRoot& root : m_configured_roots)
        if (!root.path.empty() && (real_path == root.path || real_path.rfind(root.path + "/", 0) == 0)) {
            inside = true;
            writable = writable || !root.read_only;
        }
    if (read_only != nullptr)
        *read_only = inside && !writable;
    return inside;
}

DeviceRecord* Wharfile::MountByName(const std::string& name)
{
    std::lock_guard lock(m_pool_lock);
    for (const auto& device : m_mounts)
        if (device->in_use != 0 && SameName(device->name, name))
            return device.get();
    return nullptr;
}

DeviceRecord* Wharfile::PrinterByName(const std::string& name)
{
    std::lock_guard lock(m_pool_lock);
    for (const auto& device : m_printers)
        if (SameName(device->name, name))
            return device.get();
    return nullptr;
}

DeviceRecord* Wharfile::NthMountInUse(uint32_t n)
{
    std::lock_guard lock(m_pool_lock);
    for (const auto& device : m_mounts)
        if (device->in_use != 0 && n-- == 0)
            return device.get();
    return nullptr;
}

DeviceRecord* Wharfile::NthPrinter(uint32_t n)
{
    std::lock_guard lock(m_pool_lock);
    return n < m_printers.size() ? m_printers[n].get() : nullptr;
}

bool Wharfile::ReadExtensionsFile()
{
    if (m_extensions_path.empty()) {
        const char* const* folders = GetSearchPath();
        for (size_t i = 0; folders != nullptr && folders[i] != nullptr; ++i) {
            const std::string candidate = std::string(folders[i]) + EXTENSIONS_FILE;
            if (FILE* f = fopen(candidate.c_str(), "r")) {
                fclose(f);
                m_extensions_path = candidate;
                break;
            }
        }
        if (m_extensions_path.empty())
            return false;
    }
    FILE* file = fopen(m_extensions_path.c_str(), "r");
    if (file == nullptr) {
        m_extensions_path.clear();
        return false;
    }
    std::unique_lock lock(m_map_lock);
    m_map.ClearExtensions();
    char line[1024];
    while (fgets(line, sizeof line, file) != nullptr) {
        std::string text = line;
        const size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#')
            continue;
        const size_t end = text.find_first_of(" \t:\r\n", start);
        const std::string type_text = text.substr(start, end == std::string::npos ? end : end - start);
        if (type_text.size() != 3 || !std::all_of(type_text.begin(), type_text.end(), [](char c) {
                return isxdigit(static_cast<unsigned char>(c)) != 0;
            }))
            continue;
        const uint32_t type = static_cast<uint32_t>(strtoul(type_text.c_str(), nullptr, 16));
        const std::vector<std::string> extensions =
            Tokens(end == std::string::npos ? "" : text.substr(end), " \t,;/:\r\n");
        for (size_t i = 0; i < extensions.size(); ++i) {
            if (i == 0)
                m_map.AddPrimary(type, extensions[i]);
            else
                m_map.AddExtension(type, extensions[i]);
        }
    }
    fclose(file);
    return true;
}

bool Wharfile::WriteExtensionsFile()
{
    const std::string path =
        m_extensions_path.empty() ? m_first_search_folder + EXTENSIONS_FILE : m_extensions_path;
    const std::string temporary = path + ".new";
    FILE* file = fopen(temporary.c_str(), "w");
    if (file == nullptr)
        return false;
    bool ok = fputs("# Mappings from RISC OS extensions to Windows extensions\n"
                    "# The first Windows extension is the default when creating\n"
                    "# new files from RISC OS\n"
                    "\nType  Extensions\n\n",
                    file) >= 0;
    {
        std::shared_lock lock(m_map_lock);
        for (uint32_t type = 0; type < 0x1000 && ok; ++type) {
            const std::string& primary = m_map.Primary(type);
            if (primary.empty())
                continue;
            std::string line;
            char head[16];
            snprintf(head, sizeof head, "%03x : ", type);
            line = head + primary;
            m_map.Map().ForEach([&](const std::string& extension, uint32_t t) {
                if (t == type && !SameName(extension, primary))
                    line += "," + extension;
            });
            ok = fprintf(file, "%s\n", line.c_str()) >= 0;
        }
    }
    ok = fflush(file) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    m_extensions_path = path;
    return true;
}

OpenFileRecord* Wharfile::AllocateRecord()
{
    std::lock_guard lock(m_pool_lock);
    OpenFileRecord* record;
    if (!m_free.empty()) {
        record = m_free.back();
        m_free.pop_back();
        const uint32_t id = record->id;
        *record = OpenFileRecord{};
        record->id = id;
    } else {
        m_records.push_back(std::make_unique<OpenFileRecord>());
        record = m_records.back().get();
        record->id = m_next_id++;
    }
    record->owner = this;
    if (TraceFlags() != 0) {
        char text[64];
        snprintf(text, sizeof text, "\n   allocating handle:%d", record->id);
        TracePrint(text);
    }
    return record;
}

void Wharfile::FreeRecord(OpenFileRecord* record)
{
    std::lock_guard lock(m_pool_lock);
    if (TraceFlags() != 0) {
        char text[64];
        snprintf(text, sizeof text, "\n   freeing handle:%d", record->id);
        TracePrint(text);
    }
    m_free.push_back(record);
}

void Wharfile::DropReference(OpenFileRecord* record)
{
    std::lock_guard lock(m_pool_lock);
    if (--record->references <= 0) {
        record->references = 0;
        FreeRecord(record);
    }
}

uint32_t Wharfile::AllocateHandleSlot(OpenFileRecord* record, HandleSlot::Kind kind)
{
    std::lock_guard lock(m_pool_lock);
    for (uint32_t i = 1; i < HANDLE_SLOTS; ++i) {
        HandleSlot& slot = m_slots[i];
        if (slot.in_use)
            continue;
        if (TraceFlags() != 0) {
            char text[96];
            snprintf(text, sizeof text, "\n   allocate desc:%d handle:%d ref:%d open:%d", i, record->id,
                     record->references, record->open_count);
            TracePrint(text);
        }
        slot.in_use = true;
        slot.record = record;
        slot.kind = kind;
        AddReference(record);
        return i;
    }
    return 0;
}

void Wharfile::CloseSlot(HandleSlot& slot)
{
    if (slot.fd >= 0)
        close(slot.fd);
    slot.fd = -1;
    slot.search.reset();
    // A spool file never sent goes with its handle.
    if (!slot.spool_path.empty())
        unlink(slot.spool_path.c_str());
    slot.spool_path.clear();
    slot.printer.clear();
}

void Wharfile::FreeHandleSlot(uint32_t index)
{
    std::lock_guard lock(m_pool_lock);
    if (TraceFlags() != 0) {
        char text[32];
        snprintf(text, sizeof text, "\n   free desc:%d", index);
        TracePrint(text);
    }
    if (index >= HANDLE_SLOTS || !m_slots[index].in_use) {
        if (TraceFlags() != 0)
            TracePrint("\n   NOT_FREE");
        return;
    }
    HandleSlot& slot = m_slots[index];
    CloseSlot(slot);
    OpenFileRecord* record = slot.record;
    slot.in_use = false;
    slot.record = nullptr;
    if (record != nullptr)
        DropReference(record);
}

HandleSlot* Wharfile::AnySlot(uint32_t handle)
{
    HandleSlot& slot = m_slots[handle < HANDLE_SLOTS ? handle : 0];
    return slot.in_use ? &slot : nullptr;
}

HandleSlot* Wharfile::Slot(uint32_t handle, HandleSlot::Kind kind)
{
    HandleSlot* slot = AnySlot(handle);
    return slot != nullptr && slot->kind == kind ? slot : nullptr;
}

void Wharfile::AddOpen(OpenFileRecord* record)
{
    std::lock_guard lock(m_pool_lock);
    if (record->open_count++ == 0)
        m_open.push_back(record);
}

void Wharfile::ReleaseOpen(OpenFileRecord* record)
{
    std::lock_guard lock(m_pool_lock);
    if (record->open_count > 0 && --record->open_count == 0)
        m_open.erase(std::remove(m_open.begin(), m_open.end(), record), m_open.end());
}

OpenFileRecord* Wharfile::FindOpen(const DeviceRecord* device, const std::string& folder, const std::string& leaf)
{
    std::lock_guard lock(m_pool_lock);
    for (OpenFileRecord* record : m_open)
        if (record->device == device && SameName(record->folder, folder) && SameName(record->leaf, leaf)) {
            if (TraceFlags() != 0) {
                char text[2048];
                snprintf(text, sizeof text, "  matched open: %s\\%s", folder.c_str(), leaf.c_str());
                TracePrint(text);
            }
            return record;
        }
    return nullptr;
}

void Wharfile::CloseRecord(OpenFileRecord* record)
{
    std::lock_guard lock(m_pool_lock);
    ReleaseOpen(record);
    if (record->open_count == 0) {
        std::shared_lock map_lock(m_map_lock);
        host_tree::ApplyTypeAndStamp(record, m_map);
    }
}
