// The emulator's manager and its plug-in loader. Every plug-in gets one console line,
// opened by the scan and completed by LoadModule with "ok" or the reason it was not
// bound; a module that is not bound takes no index, so bound modules are numbered
// 1, 2, ... without gaps and module k's folder is entry k of the folder list.
#include "framework/WinComponentManager.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/Module.h"
#include "platform/Library.h"

namespace {

// Must equal the major version a module reports; the minor version is only printed.
constexpr uint32_t MODULE_MAJOR_VERSION = 1;

// Plain function behind the record's LoadModule pointer. It gets the object back from the owner
// field that the constructor sets to this.
int32_t OpLoadModule(WinComponentManagerRecord* record, const char* library_path)
{
    return static_cast<WinComponentManager*>(record->head.owner)->LoadModule(library_path);
}

using ModuleVersionFunction = uint32_t (*)();
using InitialiseModuleFunction = uint32_t (*)(ComponentManagerRecord* manager, uint32_t module_index);
using InitMFCDllFunction = void (*)();

// The cast is unchecked: F must match the export's real signature, and callers must test the
// result for null before calling it.
template <typename F>
F FindExport(platform::Library* library, const char* name)
{
    return reinterpret_cast<F>(platform::FindSymbol(library, name));
}

} // namespace

WinComponentManager::WinComponentManager()
{
    m_loader_record.head.size = sizeof m_loader_record;
    m_loader_record.head.name = "WinComponentManager";
    m_loader_record.head.owner = this;
    m_loader_record.LoadModule = &OpLoadModule;
    RegisterInterface(AsInterface(&m_loader_record), 1);
}

void WinComponentManager::CountEmulator()
{
    // Index 0 stands for the emulator itself, so the first plug-in gets 1. Repeated calls change
    // nothing, which lets both ScanPlugins and LoadModule make sure of it.
    if (m_module_count == 0)
        m_module_count = 1;
}

void WinComponentManager::ScanPlugins()
{
    namespace fs = std::filesystem;
    const char* app_folder = AppFolder();
    // The parts are joined without a separator, so the application folder must end in '/'.
    const std::string plugins = std::string(app_folder != nullptr ? app_folder : "") + "Plugins/";
    CountEmulator();

    std::error_code error;
    fs::directory_iterator entry(plugins, error);
    // A Plugins folder that is absent or unreadable just means no plug-ins; nothing is printed.
    if (error)
        return;
    // The standard leaves directory order unspecified, so a plug-in's index depends on the host's
    // listing and is not a stable identity.
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error)
            break;
        const std::string name = entry->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        const std::string folder = plugins + name + "/";
        std::error_code status_error;
        if (!fs::is_directory(folder, status_error))
            continue;
        ConsolePrintf("Loading Plugin '%s': ", name.c_str());
        // The library must carry its folder's name: folder Foo is expected to hold
        // Plugins/Foo/Foo.so.
        const std::string library = folder + name + ".so";
        if (!fs::exists(library, status_error)) {
            ConsolePrintf("failed to find code module\n");
            continue;
        }
        // The result is ignored, so one plug-in that fails does not stop the scan.
        LoadModule(library.c_str());
    }
}

int32_t WinComponentManager::LoadModule(const char* library_path)
{
    CountEmulator();
    std::string path = library_path != nullptr ? library_path : "";
    // A bare name would make the host search its library folders; it means this folder.
    if (path.find('/') == std::string::npos)
        path = "./" + path;

    // Tests the argument, not the path, since a null argument has become "./" by now.
    platform::Library* library = library_path != nullptr ? platform::LoadLibrary(path.c_str()) : nullptr;
    if (library == nullptr) {
        ConsolePrintf("failed to load code module\n");
        return 0;
    }
    auto module_version = FindExport<ModuleVersionFunction>(library, "ModuleVersion");
    if (module_version == nullptr) {
        ConsolePrintf("version 0.0 too old\n");
        return 0;
    }
    const uint32_t version = module_version();
    // Major is bits 8-15 and minor bits 0-7: 0x0105 is 1.5 and passes, 0x0200 is 2.0 and is turned
    // away as newer.
    const int major = static_cast<int>((version >> 8) & 0xFF);
    const int minor = static_cast<int>(version & 0xFF);
    if (major < static_cast<int>(MODULE_MAJOR_VERSION)) {
        ConsolePrintf("version %d.%d too old\n", major, minor);
        return 0;
    }
    if (major > static_cast<int>(MODULE_MAJOR_VERSION)) {
        ConsolePrintf("version %d.%d newer than application\n", major, minor);
        return 0;
    }
    auto initialise = FindExport<InitialiseModuleFunction>(library, "InitialiseModule");
    if (initialise == nullptr) {
        ConsolePrintf("failed to initialise code module\n");
        return 0;
    }
    // The module is offered the next index, which is used up only on success: if a module offered
    // 1 refuses, the next one is offered 1 again. ModuleFolder returns null for this index until
    // the folder is stored below.
    if (initialise(Record(), m_module_count) == 0) {
        ConsolePrintf("module refused to initialise\n");
        return 0;
    }
    ConsolePrintf("ok\n");
    ++m_module_count;
    // The count and the folder list must grow together, as ModuleFolder looks up module k at
    // position k - 1. The path always has a '/' thanks to the "./" prefix, so "./x.so" gives "./".
    m_plugin_folders.push_back(path.substr(0, path.rfind('/') + 1));

    // Optional export, called once the module is counted and its folder can be looked up.
    if (auto init_mfc = FindExport<InitMFCDllFunction>(library, "InitMFCDll"))
        init_mfc();
    return 1;
}

const char* WinComponentManager::ModuleFolder(uint32_t module_index) const
{
    if (module_index == 0)
        return AppFolder() != nullptr ? AppFolder() : "";
    // Index 0 has returned above, so the subtraction cannot wrap. The text belongs to the list,
    // and a later LoadModule may move it, so callers should not keep the pointer.
    if (module_index - 1 < m_plugin_folders.size())
        return m_plugin_folders[module_index - 1].c_str();
    return nullptr;
}

const char* const* WinComponentManager::GetSearchPath(uint32_t module_index)
{
    ComponentManager::GetSearchPath(module_index);
    const char* folder = ModuleFolder(module_index);
    // Replaces entry 1 after the base call, so the order matters. The array is a member shared by
    // all callers: a call for another module overwrites this entry.
    m_search_path[1] = folder != nullptr ? folder : "";
    return m_search_path;
}

int32_t WinComponentManager::GetAppInt(const char* key, int32_t default_value)
{
    // Answered before the base class is asked, so a value stored there under this key has no
    // effect; a null key goes on to the base.
    if (key != nullptr && std::strcmp(key, "AppVersion") == 0)
        return 0x320100;
    return ComponentManager::GetAppInt(key, default_value);
}

const char* WinComponentManager::GetAppString(const char* key, const char* default_value)
{
    if (key != nullptr && std::strcmp(key, "AppName") == 0)
        return "Corvane";
    return ComponentManager::GetAppString(key, default_value);
}
