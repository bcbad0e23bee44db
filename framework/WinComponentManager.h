// WinComponentManager: the emulator's component manager. It adds to ComponentManager
// the plug-in loader, the module folders behind the search path and the application's
// name and version. Posted messages go to the system clock's queue through the base.
//
// Plug-ins are shared libraries Plugins/<Name>/<Name>.so under the application folder.
// Each links its own copy of the component library and exports ModuleVersion (major
// version in bits 8-15, which must be 1), InitialiseModule (manager record, module index;
// 0 refuses) and optionally InitMFCDll. Bound plug-ins get the indexes 1, 2, ... in load
// order without gaps; libraries are never unloaded.
//
// Threads: construction, ScanPlugins and LoadModule run on the user-interface thread at
// start-up; PostMessage may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "framework/ComponentManager.h"

class WinComponentManager;

// "WinComponentManager": published as a global interface record.
struct WinComponentManagerRecord {
    InterfaceRecord head;
    // Loads and binds one plug-in library; 1 on success, 0 on failure.
    int32_t (*LoadModule)(WinComponentManagerRecord* record, const char* library_path);
};

class WinComponentManager : public ComponentManager {
public:
    // Binds the emulator as module 0 (the base) and publishes the record globally.
    WinComponentManager();

    // Loads every plug-in folder under "<application folder>Plugins/", in the order the
    // host lists them, with one console line each. An unreadable folder loads nothing.
    void ScanPlugins() override;
    // Model folder, the folder of that module (the application folder for module 0),
    // application folder, "", null.
    const char* const* GetSearchPath(uint32_t module_index) override;
    // "AppVersion": 0x320100; else the default.
    int32_t GetAppInt(const char* key, int32_t default_value) override;
    // "AppName": "Corvane"; else the base ("ModelName").
    const char* GetAppString(const char* key, const char* default_value) override;

    // Loads and binds one library, completing the console line that ScanPlugins opened:
    // "ok\n" when bound, else the reason. 1 when bound, 0 otherwise.
    int32_t LoadModule(const char* library_path);

    WinComponentManagerRecord* LoaderRecord() { return &m_loader_record; }
    // Modules bound so far, the emulator included once the scan has begun; the index
    // the next plug-in gets.
    uint32_t ModuleCount() const { return m_module_count; }
    // The folder of a bound module (with its trailing separator); null for an index
    // that names no module.
    const char* ModuleFolder(uint32_t module_index) const;

private:
    // Counts the emulator as module 0, once.
    void CountEmulator();

    WinComponentManagerRecord m_loader_record;
    uint32_t m_module_count = 0;
    // Folders of plug-ins 1, 2, ...; a deque keeps earlier texts in place as it grows.
    std::deque<std::string> m_plugin_folders;
};
