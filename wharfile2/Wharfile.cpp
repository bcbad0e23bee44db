// The host filing system component: its configuration (mount keys, extensions file,
// host printers) and the lifecycle of the state it shares with its 64 channel commands.
//
// Checks and limits: the handle table and the mount table each guard themselves (worker
// threads locate files and select devices too), and a reader-writer lock guards the
// extension map; persistent mounts are saved densely from mount0, so they load back as
// written; extension types must be three hexadecimal digits; "extensions.txt" is
// written to a temporary file and renamed over the old one, so a failed rewrite leaves
// it whole; each mount folder is opened once and every access stays beneath it.
#include "wharfile2/Wharfile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/Module.h"
#include "wharfile2/HostPrinter.h"
#include "wharfile2/WharfileCommand.h"

namespace {

// Fills the state shared with the channel commands from the configuration keys, the extensions
// file and the host's printer list, and writes mounts and extensions back. Initialise empties the
// mount table before loading, so a second run does not add to the first one's mounts. The commands
// work on the shared state, so both Finalise and the destructor delete them before it goes. The
// Options page owner is held apart from this, in statics common to all instances.
bool SameName(const std::string& a, const std::string& b)
{
    // The form of equal with both ends given also compares lengths, so "TXT" matches "txt" but not
    // "txt2". Bytes outside A to Z are compared as they are.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return fold(x) == fold(y);
    });
}

// The Options page owner: allowed once the plug-in's user interface is set up; at most
// one lives at a time (user-interface thread).
std::atomic<Wharfile::PageOwnerFactory> s_page_owner_factory{nullptr};
std::atomic<Component*> s_page_owner{nullptr};

} // namespace

Wharfile::Wharfile()
{
    // SaveMounts compares each device's options with this record and writes only those that
    // differ.
    m_default.name = "_default_";
}

// C++ destroys members before the base class, so leaving the commands to the base destructor would
// delete them after m_shared had gone.
Wharfile::~Wharfile()
{
    // The commands go first: they hand their records back to the pool.
    DeleteCommands();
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
    return new WharfileCommand(this, m_shared);
}

int Wharfile::Initialise()
{
    if (HostCommandPodule::Initialise() == 0)
        return 0;
    ConsolePrintf("Wharfile host filing system 2.4\n");
    m_shared.handles.SetTraceFlags(TraceFlags());
    MakePageOwner();
    const char* const* folders = GetSearchPath();
    // Kept as the place where WriteExtensionsFile creates the file when none has been found; empty
    // if there is no search path.
    m_first_search_folder = folders != nullptr && folders[0] != nullptr ? folders[0] : "";
    m_shared.devices.Clear(false);
    LoadMounts(false);
    // Must follow LoadMounts, so that the mounts from the keys are in the table when it is called.
    m_shared.devices.RememberConfiguredRoots();
    ReadExtensionsFile();
    AddPrinterDevices();
    m_shared.handles.Forget();
    return 1;
}

void Wharfile::AllowPageOwner(PageOwnerFactory factory)
{
    s_page_owner_factory = factory;
}

void Wharfile::PageOwnerGone(Component* owner)
{
    // Clears the slot only if it still holds this owner, so a late call for an old owner does not
    // remove a newer one. A copy is passed because a failed exchange overwrites its expected
    // value.
    Component* expected = owner;
    s_page_owner.compare_exchange_strong(expected, nullptr);
}

Component* Wharfile::PageOwner()
{
    return s_page_owner;
}

void Wharfile::MakePageOwner()
{
    // Read once into a local, so the pointer tested is the pointer called.
    const PageOwnerFactory factory = s_page_owner_factory;
    if (factory == nullptr || s_page_owner != nullptr)
        return;
    Component* owner = factory();
    if (owner == nullptr)
        return;
    // Recorded before it is listed. Only PageOwnerGone empties the slot, so an owner has to report
    // its end there, including when it is deleted just below.
    s_page_owner = owner;
    if (owner->AddSubComponent() == 0)
        delete owner;  // no machine to list it on
}

int Wharfile::Reset()
{
    m_shared.started = false;
    return HostCommandPodule::Reset();
}

int Wharfile::QueryQuit()
{
    return m_shared.started ? 0 : 1;
}

int Wharfile::Finalise()
{
    DeleteCommands();
    m_shared.handles.FreeAll();
    m_shared.devices.Clear(true);
    {
        // Takes the lock exclusively, in a block of its own so that it is released before the base
        // class's Finalise runs.
        std::unique_lock lock(m_shared.extensions.Lock());
        m_shared.extensions.Map().ClearExtensions();
    }
    m_shared.started = false;
    // Makes the next ReadExtensionsFile search the folders again.
    m_extensions_path.clear();
    return HostCommandPodule::Finalise();
}

std::unique_ptr<DeviceRecord> Wharfile::ParseMount(uint32_t flags, const std::string& name, const std::string& path,
                                                   const std::string& options)
{
    return MountTable::ParseMount(flags, name, path, options, GetSearchPath());
}

// Stops at the first missing key, but a malformed value is only skipped. For example, "Work
// '/srv/my files' readonly,bootopt=2" gives the name "Work", the path "/srv/my files" and the
// options " readonly,bootopt=2", with their leading blank.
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
        // Keys that SaveMounts has emptied end up here; skipping them instead of stopping keeps
        // any later mounts.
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
        // Quotes let a path contain blanks. The path ends at the next single quote, as there is no
        // escape, and an entry without a closing quote is dropped.
        if (text[at] == '\'') {
            const size_t close = text.find('\'', at + 1);
            if (close == std::string::npos)
                continue;
            path = text.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const size_t end = text.find_first_of(" \t", at);
            // With no blank after the path, npos is passed as the count and takes the rest of the
            // text.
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
        m_shared.devices.AddMount(std::move(device));
}

void Wharfile::SaveMounts()
{
    m_shared.devices.WithMounts([this](const DeviceList& list) { SaveMounts(list); });
}

// The number advances only for persistent devices, which keeps the keys dense. A read-only device
// "Work" with boot option 2, both differing from the defaults, is written as "Work '/srv/work'
// bootopt=2,readonly".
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
    // Carries on from the first unused number to blank keys left by a longer list. With five old
    // keys and three devices now, mount3 and mount4 are emptied and the missing mount5 ends the
    // loop.
    for (;; ++n) {
        char key[32];
        snprintf(key, sizeof key, "mount%d", n);
        const char* value = GetString(key, nullptr);
        if (value == nullptr || value[0] == '\0')
            break;
        SetString(key, "");
    }
}

void Wharfile::AddPrinterDevices()
{
    for (const std::string& printer : host_printer::ListPrinters())
        m_shared.devices.AddPrinter(printer);
}

// Once a file has been found, later calls read that same one without searching. When it returns
// false the map is left as it was, because clearing comes after the file has opened.
bool Wharfile::ReadExtensionsFile()
{
    if (m_extensions_path.empty()) {
        const char* const* folders = GetSearchPath();
        for (size_t i = 0; folders != nullptr && folders[i] != nullptr; ++i) {
            // Folder and file name are joined with nothing between them, so each search folder
            // must end with its separator.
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
    // Held exclusively for the whole parse, so a reader that takes the lock does not see a
    // half-filled map.
    std::unique_lock lock(m_shared.extensions.Lock());
    ExtensionMap& map = m_shared.extensions.Map();
    map.ClearExtensions();
    char line[1024];
    while (fgets(line, sizeof line, file) != nullptr) {
        std::string text = line;
        const size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#')
            continue;
        const size_t end = text.find_first_of(" \t:\r\n", start);
        const std::string type_text = text.substr(start, end == std::string::npos ? end : end - start);
        // The length test also drops the heading line that WriteExtensionsFile puts in, since
        // "Type" has four letters, and empty lines, whose newline leaves an empty word.
        if (type_text.size() != 3 || !std::all_of(type_text.begin(), type_text.end(), [](char c) {
                return isxdigit(static_cast<unsigned char>(c)) != 0;
            }))
            continue;
        const uint32_t type = static_cast<uint32_t>(strtoul(type_text.c_str(), nullptr, 16));
        // For "fff : txt,text" the type is 0xfff and the tokens are "txt" and "text". The first
        // becomes the primary extension, so their order in the file matters.
        const std::vector<std::string> extensions =
            MountTable::Tokens(end == std::string::npos ? "" : text.substr(end), " \t,;/:\r\n");
        for (size_t i = 0; i < extensions.size(); ++i) {
            if (i == 0)
                map.AddPrimary(type, extensions[i]);
            else
                map.AddExtension(type, extensions[i]);
        }
    }
    fclose(file);
    return true;
}

bool Wharfile::WriteExtensionsFile()
{
    const std::string path =
        m_extensions_path.empty() ? m_first_search_folder + EXTENSIONS_FILE : m_extensions_path;
    // Being in the same folder keeps the rename within one file system, where it replaces the old
    // file in a single step.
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
        std::shared_lock lock(m_shared.extensions.Lock());
        const ExtensionMap& map = m_shared.extensions.Map();
        // Walks every three-digit type, so the lines come out in numerical order. A type without a
        // primary extension gets no line.
        for (uint32_t type = 0; type < 0x1000 && ok; ++type) {
            const std::string& primary = map.Primary(type);
            if (primary.empty())
                continue;
            std::string line;
            char head[16];
            snprintf(head, sizeof head, "%03x : ", type);
            line = head + primary;
            // The primary is already at the head of the line, where reading makes it primary
            // again; the name test keeps it from being listed twice.
            map.Map().ForEach([&](const std::string& extension, uint32_t t) {
                if (t == type && !SameName(extension, primary))
                    line += "," + extension;
            });
            ok = fprintf(file, "%s\n", line.c_str()) >= 0;
        }
    }
    // The calls stand before "&& ok" so that they run even after a failed write; the other way
    // round, the file would stay open.
    ok = fflush(file) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // Remembered only after the rename, so a failed write does not change which file is read next.
    m_extensions_path = path;
    return true;
}
