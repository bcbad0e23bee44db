// ComponentManager: the one manager of the process. It keeps the class list, the global
// component and interface lists and the current Machine; creates components by class
// name; attaches to each listed component the InstanceRecord that says where its
// settings live; answers lookups by name; routes settings; tells modules where to look
// for files; broadcasts; and posts messages to the emulation thread. Modules reach it
// only through its "ComponentManager" record; the emulator's own code may also use the
// methods below.
//
// The emulator's manager derives from this class and supplies ScanPlugins (the plug-in
// loader) and the application queries "AppName" and "AppVersion".
//
// Threads: everything but PostMessage runs on the user-interface thread while emulation
// rests, or on the emulation thread; PostMessage may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "framework/InterfaceRecord.h"
#include "framework/PointerList.h"

class ConfigStore;
class Machine;

class ComponentManager {
public:
    // Fills the record, makes it this module's manager and binds this module as
    // module 0, which registers the classes made so far.
    ComponentManager();
    ComponentManager(const ComponentManager&) = delete;
    ComponentManager& operator=(const ComponentManager&) = delete;
    // Unbinds this module if it is bound to this manager and frees the InstanceRecords
    // of the global components (their instance fields are cleared).
    virtual ~ComponentManager();

    // Loads the plug-ins; every manager class supplies it.
    virtual void ScanPlugins() = 0;
    // Model folder ("" with no machine), "", application folder, "", null. The table is
    // overwritten by the next call.
    virtual const char* const* GetSearchPath(uint32_t module_index);
    // Application queries (a null component in GetInt/GetString). The base answers
    // "ModelName" (the current model's name, "None" with no machine) and else the default.
    virtual int32_t GetAppInt(const char* key, int32_t default_value);
    virtual const char* GetAppString(const char* key, const char* default_value);
    // Hands (target, a, b) to the message queue installed with SetMessageQueue; 0 when
    // none is installed yet.
    virtual uint32_t PostMessage(ComponentRecord* target, uint32_t a, uint32_t b);

    ComponentManagerRecord* Record() { return &m_record; }
    // The manager behind a record made by this module's ComponentManager; null for any
    // other record (a fake, or another module's).
    static ComponentManager* FromRecord(ComponentManagerRecord* record);

    // The emulator's own operations.
    // A new component of that class (on no list), or null when no class has the name.
    ComponentRecord* CreateComponent(const char* class_name);
    void SetAppFolder(const char* folder);
    const char* AppFolder() const { return m_has_app_folder ? m_app_folder.c_str() : nullptr; }
    // The store that AddGlobalComponent attaches from now on.
    void SetAppSettings(ConfigStore* store) { m_app_settings = store; }
    // The front end sets the machine after building it and clears it before deleting it.
    void SetCurrentMachine(Machine* machine) { m_machine = machine; }
    Machine* CurrentMachine() const { return m_machine; }

    // The receiver of posted messages: the system clock installs its queue here. The
    // function must be callable from any thread and answer 1 when it queued the message.
    // `drop` takes every message still waiting for a target off the queue.
    using MessageQueueFunction = uint32_t (*)(ComponentRecord* target, uint32_t a, uint32_t b);
    using MessageDropFunction = void (*)(ComponentRecord* target);
    static void SetMessageQueue(MessageQueueFunction queue, MessageDropFunction drop = nullptr);
    // Forgets the messages queued for a component that is about to be destroyed, so that
    // none is delivered to it afterwards. Nothing happens without a queue.
    static void DropMessagesFor(ComponentRecord* target);

    // The record's operations, also offered as methods.
    uint32_t RegisterClass(ComponentClassRecord* class_record);
    int32_t RegisterInterface(InterfaceRecord* record, uint32_t global);
    InterfaceRecord* FindInterface(const char* name, uint32_t n);
    InterfaceRecord* FindInterfaceQuietly(const char* name, uint32_t n);
    ComponentRecord* FindComponent(const char* class_name, uint32_t n);
    uint32_t AddComponent(ComponentRecord* component);
    uint32_t RemoveComponent(ComponentRecord* component);
    uint32_t AddGlobalComponent(ComponentRecord* component);
    uint32_t RemoveGlobalComponent(ComponentRecord* component);
    void SetString(ComponentRecord* component, const char* key, const char* value);
    const char* GetString(ComponentRecord* component, const char* key, const char* default_value);
    void SetInt(ComponentRecord* component, const char* key, int32_t value);
    int32_t GetInt(ComponentRecord* component, const char* key, int32_t default_value);
    uint32_t Broadcast(uint32_t message, uint32_t a, uint32_t b);
    ComponentClassRecord* FindClass(const char* class_name);

    // Takes a record off the global interface list and the current machine's list (every
    // occurrence); for records whose owner goes away while still published.
    void WithdrawInterface(InterfaceRecord* record);

    PointerList<ComponentClassRecord>& Classes() { return m_classes; }
    PointerList<ComponentRecord>& GlobalComponents() { return m_global_components; }
    PointerList<InterfaceRecord>& GlobalInterfaces() { return m_global_interfaces; }

    // Attach a new InstanceRecord to a component (freeing one it already had) and free
    // it again, clearing the instance field. Used by the manager and the Machine.
    static void AttachInstance(ComponentRecord* component, uint32_t global, uint32_t instance_index,
                               ConfigStore* settings);
    static void DetachInstance(ComponentRecord* component);

private:
    // Where a listed component's settings live, or null when it has none.
    ConfigStore* SettingsOf(ComponentRecord* component) const;

    ComponentManagerRecord m_record;
    std::string m_app_folder;
    bool m_has_app_folder = false;
    Machine* m_machine = nullptr;
    PointerList<ComponentClassRecord> m_classes;
    PointerList<ComponentRecord> m_global_components;
    PointerList<InterfaceRecord> m_global_interfaces;
    ConfigStore* m_app_settings = nullptr;

protected:
    // The table GetSearchPath fills and returns; a derived manager may change entries.
    const char* m_search_path[5] = {};
};
