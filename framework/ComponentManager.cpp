// The component manager. Every lookup is a linear scan with an exact text comparison;
// lookups happen while machines are built and components connect, never per guest
// instruction.
#include "framework/ComponentManager.h"

#include <atomic>
#include <cstring>

#include "framework/Component.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/Module.h"

namespace {

// These two pointers are shared by the whole process rather than held per manager, because
// SetMessageQueue and DropMessagesFor are static. They are atomic because PostMessage may run on
// any thread while a queue is being installed.
std::atomic<ComponentManager::MessageQueueFunction> s_message_queue{nullptr};
std::atomic<ComponentManager::MessageDropFunction> s_message_drop{nullptr};

// A null on either side is no match, not even against another null, so a lookup with a null name
// finds nothing and strcmp never receives a null pointer.
bool SameName(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Works only on a record whose head.owner was set by the ComponentManager constructor, and does
// not check for null. FromRecord tests a record of unknown origin before it calls this.
ComponentManager* Self(ComponentManagerRecord* record)
{
    return static_cast<ComponentManager*>(record->head.owner);
}

// The record is a table of plain function pointers, so each operation needs a free function that
// recovers the manager from the first argument and forwards to the method of the same name.
uint32_t OpRegisterClass(ComponentManagerRecord* r, ComponentClassRecord* c)
{
    return Self(r)->RegisterClass(c);
}

int32_t OpRegisterInterface(ComponentManagerRecord* r, InterfaceRecord* i, uint32_t global)
{
    return Self(r)->RegisterInterface(i, global);
}

InterfaceRecord* OpFindInterface(ComponentManagerRecord* r, const char* name, uint32_t n)
{
    return Self(r)->FindInterface(name, n);
}

ComponentRecord* OpFindComponent(ComponentManagerRecord* r, const char* class_name, uint32_t n)
{
    return Self(r)->FindComponent(class_name, n);
}

// The third argument only fills out the record's signature; the manager's method has no use for
// it.
uint32_t OpAddComponent(ComponentManagerRecord* r, ComponentRecord* c, uint32_t)
{
    return Self(r)->AddComponent(c);
}

uint32_t OpRemoveComponent(ComponentManagerRecord* r, ComponentRecord* c)
{
    return Self(r)->RemoveComponent(c);
}

uint32_t OpAddGlobalComponent(ComponentManagerRecord* r, ComponentRecord* c)
{
    return Self(r)->AddGlobalComponent(c);
}

uint32_t OpRemoveGlobalComponent(ComponentManagerRecord* r, ComponentRecord* c)
{
    return Self(r)->RemoveGlobalComponent(c);
}

void OpSetString(ComponentManagerRecord* r, ComponentRecord* c, const char* key, const char* value)
{
    Self(r)->SetString(c, key, value);
}

const char* OpGetString(ComponentManagerRecord* r, ComponentRecord* c, const char* key, const char* default_value)
{
    return Self(r)->GetString(c, key, default_value);
}

void OpSetInt(ComponentManagerRecord* r, ComponentRecord* c, const char* key, int32_t value)
{
    Self(r)->SetInt(c, key, value);
}

int32_t OpGetInt(ComponentManagerRecord* r, ComponentRecord* c, const char* key, int32_t default_value)
{
    return Self(r)->GetInt(c, key, default_value);
}

// GetSearchPath is virtual, so a caller going through the record still reaches the override of a
// derived manager. The same holds for PostMessage.
const char* const* OpGetSearchPath(ComponentManagerRecord* r, uint32_t module_index)
{
    return Self(r)->GetSearchPath(module_index);
}

uint32_t OpBroadcast(ComponentManagerRecord* r, uint32_t message, uint32_t a, uint32_t b)
{
    return Self(r)->Broadcast(message, a, b);
}

uint32_t OpPostMessage(ComponentManagerRecord* r, ComponentRecord* target, uint32_t a, uint32_t b)
{
    return Self(r)->PostMessage(target, a, b);
}

ComponentClassRecord* OpFindClass(ComponentManagerRecord* r, const char* class_name)
{
    return Self(r)->FindClass(class_name);
}

InterfaceRecord* OpFindInterfaceQuietly(ComponentManagerRecord* r, const char* name, uint32_t n)
{
    return Self(r)->FindInterfaceQuietly(name, n);
}

} // namespace

// The lists are already constructed when the body runs, so they can take the classes that binding
// the module registers. The record has to be complete before InitialiseModule receives it. Virtual
// calls made from here would still reach this class's versions, not those of the derived manager.
ComponentManager::ComponentManager()
{
    m_record.head.size = sizeof m_record;
    m_record.head.name = "ComponentManager";
    m_record.head.owner = this;
    m_record.RegisterClass = &OpRegisterClass;
    m_record.RegisterInterface = &OpRegisterInterface;
    m_record.FindInterface = &OpFindInterface;
    m_record.FindComponent = &OpFindComponent;
    m_record.AddComponent = &OpAddComponent;
    m_record.RemoveComponent = &OpRemoveComponent;
    m_record.AddGlobalComponent = &OpAddGlobalComponent;
    m_record.RemoveGlobalComponent = &OpRemoveGlobalComponent;
    m_record.SetString = &OpSetString;
    m_record.GetString = &OpGetString;
    m_record.SetInt = &OpSetInt;
    m_record.GetInt = &OpGetInt;
    m_record.GetSearchPath = &OpGetSearchPath;
    m_record.Broadcast = &OpBroadcast;
    m_record.PostMessage = &OpPostMessage;
    m_record.FindClass = &OpFindClass;
    m_record.FindInterfaceQuietly = &OpFindInterfaceQuietly;
    ThisModule().manager = &m_record;
    InitialiseModule(&m_record, 0);
}

ComponentManager::~ComponentManager()
{
    ModuleState& module = ThisModule();
    // Another manager may have bound itself to the module since; its binding is then left alone.
    if (module.manager == &m_record) {
        module.manager = nullptr;
        module.module_index = 0;
    }
    // DetachInstance leaves the list unchanged, so counting by index is sound. Only the
    // InstanceRecords are freed, not the components.
    for (int i = 0; i < m_global_components.Count(); ++i)
        DetachInstance(*m_global_components.At(i));
}

ComponentManager* ComponentManager::FromRecord(ComponentManagerRecord* record)
{
    // The size test comes before the read of RegisterClass, so a shorter record is not read past
    // its end. The address of this file's own OpRegisterClass serves as the mark of origin, since
    // a record filled elsewhere points to a different function.
    if (record == nullptr || record->head.size < sizeof(ComponentManagerRecord) ||
        record->RegisterClass != &OpRegisterClass)
        return nullptr;
    return Self(record);
}

void ComponentManager::SetMessageQueue(MessageQueueFunction queue, MessageDropFunction drop)
{
    // Leaving out the second argument stores null, which turns DropMessagesFor into a no-op. A
    // null queue makes PostMessage answer 0 again.
    s_message_queue.store(queue);
    s_message_drop.store(drop);
}

void ComponentManager::DropMessagesFor(ComponentRecord* target)
{
    if (MessageDropFunction drop = s_message_drop.load())
        drop(target);
}

void ComponentManager::AttachInstance(ComponentRecord* component, uint32_t global, uint32_t instance_index,
                                      ConfigStore* settings)
{
    // The instance field must be null or hold a record allocated with new, since it is deleted
    // here. Null is fine for a component that was never attached.
    delete component->instance;
    component->instance = new InstanceRecord{global, instance_index, settings};
}

void ComponentManager::DetachInstance(ComponentRecord* component)
{
    delete component->instance;
    // With the field cleared, SettingsOf answers null instead of reading freed memory, and a
    // second detach does nothing.
    component->instance = nullptr;
}

const char* const* ComponentManager::GetSearchPath(uint32_t)
{
    // The table is refilled on each call, so a change of machine or folder shows up. Entry 2
    // points into m_app_folder and may dangle after the next SetAppFolder; the final null ends the
    // table for callers that walk it.
    m_search_path[0] = m_machine != nullptr ? m_machine->ModelFolder() : "";
    m_search_path[1] = "";
    m_search_path[2] = m_has_app_folder ? m_app_folder.c_str() : "";
    m_search_path[3] = "";
    m_search_path[4] = nullptr;
    return m_search_path;
}

int32_t ComponentManager::GetAppInt(const char*, int32_t default_value)
{
    return default_value;
}

const char* ComponentManager::GetAppString(const char* key, const char* default_value)
{
    if (SameName(key, "ModelName"))
        return m_machine != nullptr ? m_machine->ModelName() : "None";
    return default_value;
}

uint32_t ComponentManager::PostMessage(ComponentRecord* target, uint32_t a, uint32_t b)
{
    // The pointer is loaded once, so the test and the call use the same function even if another
    // thread installs a new one in between. A null target gives 0, just as a missing queue does.
    MessageQueueFunction queue = s_message_queue.load();
    return queue != nullptr && target != nullptr ? queue(target, a, b) : 0;
}

ComponentRecord* ComponentManager::CreateComponent(const char* class_name)
{
    ComponentClassRecord* found = FindClass(class_name);
    // Create receives the class record it was reached through. The manager does not list the
    // result here, so the caller has to add it before it can have settings through this manager.
    return found != nullptr ? found->Create(found) : nullptr;
}

void ComponentManager::SetAppFolder(const char* folder)
{
    m_app_folder = folder != nullptr ? folder : "";
    // The flag keeps "no folder" apart from a folder with an empty name, which the string alone
    // could not do; AppFolder answers null for the first.
    m_has_app_folder = folder != nullptr;
}

uint32_t ComponentManager::RegisterClass(ComponentClassRecord* class_record)
{
    // Names are not compared with those already registered; FindClass answers the first match in
    // list order.
    m_classes.Add(class_record);
    return 1;
}

int32_t ComponentManager::RegisterInterface(InterfaceRecord* record, uint32_t global)
{
    // A global record goes on the manager's own list and needs no machine. Any other record
    // belongs to the current machine, and without one the answer is -1.
    if (global != 0) {
        m_global_interfaces.Add(record);
        return 1;
    }
    if (m_machine == nullptr)
        return -1;
    return m_machine->RegisterInterface(record);
}

InterfaceRecord* ComponentManager::FindInterfaceQuietly(const char* name, uint32_t n)
{
    // The machine's list is passed ahead of the global one. With no machine a null takes its
    // place, and the global interfaces can still be searched.
    return FindInterfaceIn({m_machine != nullptr ? &m_machine->Interfaces() : nullptr, &m_global_interfaces}, name, n);
}

InterfaceRecord* ComponentManager::FindInterface(const char* name, uint32_t n)
{
    InterfaceRecord* found = FindInterfaceQuietly(name, n);
    // A miss is reported only while a machine is set. Callers that expect a miss use
    // FindInterfaceQuietly.
    if (found == nullptr && m_machine != nullptr)
        ConsolePrintf("Failed to find interface %s\n", name != nullptr ? name : "");
    return found;
}

ComponentRecord* ComponentManager::FindComponent(const char* class_name, uint32_t n)
{
    // Unlike the interface lookup, this finds nothing without a machine, not even a global
    // component.
    if (m_machine == nullptr)
        return nullptr;
    return FindComponentIn({&m_machine->Components(), &m_global_components}, class_name, n, m_machine);
}

uint32_t ComponentManager::AddComponent(ComponentRecord* component)
{
    if (m_machine == nullptr)
        return 0;
    m_machine->AddSubComponent(component);
    return 1;
}

uint32_t ComponentManager::RemoveComponent(ComponentRecord* component)
{
    if (m_machine == nullptr)
        return 0;
    // The answer 1 says only that there was a machine to ask, not that the component was on its
    // list.
    m_machine->RemoveComponent(component);
    return 1;
}

uint32_t ComponentManager::AddGlobalComponent(ComponentRecord* component)
{
    m_global_components.Add(component);
    // The record keeps the store set at this moment, so a later SetAppSettings does not change it.
    // Instance index 0 means that two global components of one class share the same settings
    // section.
    AttachInstance(component, 1, 0, m_app_settings);
    return 1;
}

uint32_t ComponentManager::RemoveGlobalComponent(ComponentRecord* component)
{
    // Only a component that really was on the global list is detached. One that belongs to a
    // machine keeps its InstanceRecord, though the answer is 1 either way.
    if (m_global_components.Remove(component) != 0)
        DetachInstance(component);
    return 1;
}

ConfigStore* ComponentManager::SettingsOf(ComponentRecord* component) const
{
    // Without a machine even global components have no settings. The class is tested too because
    // callers read class_name straight after a non-null answer. The component itself must not be
    // null.
    if (m_machine == nullptr || component->component_class == nullptr || component->instance == nullptr)
        return nullptr;
    return component->instance->settings;
}

void ComponentManager::SetString(ComponentRecord* component, const char* key, const char* value)
{
    if (component == nullptr)
        return;
    // Class name and instance index together select the section: index 1 of a class goes with the
    // second section of that name.
    if (ConfigStore* store = SettingsOf(component))
        store->SetString(component->component_class->class_name, component->instance->instance_index, key, value, 0);
}

const char* ComponentManager::GetString(ComponentRecord* component, const char* key, const char* default_value)
{
    // A null component means a question to the application itself, answered by the virtual
    // GetAppString. The setters ignore a null component, so these values can only be read this
    // way.
    if (component == nullptr)
        return GetAppString(key, default_value);
    ConfigStore* store = SettingsOf(component);
    if (store == nullptr)
        return default_value;
    return store->GetString(component->component_class->class_name, component->instance->instance_index, key,
                            default_value);
}

void ComponentManager::SetInt(ComponentRecord* component, const char* key, int32_t value)
{
    if (component == nullptr)
        return;
    // Flags of 0 replace those the key had. A value loaded as 64Mb and set again here is therefore
    // saved as plain 67108864.
    if (ConfigStore* store = SettingsOf(component))
        store->SetInt(component->component_class->class_name, component->instance->instance_index, key, value, 0);
}

int32_t ComponentManager::GetInt(ComponentRecord* component, const char* key, int32_t default_value)
{
    if (component == nullptr)
        return GetAppInt(key, default_value);
    ConfigStore* store = SettingsOf(component);
    if (store == nullptr)
        return default_value;
    return store->GetInt(component->component_class->class_name, component->instance->instance_index, key,
                         default_value);
}

uint32_t ComponentManager::Broadcast(uint32_t message, uint32_t a, uint32_t b)
{
    // With no machine the message reaches no one, global components included.
    if (m_machine == nullptr)
        return 0;
    // Lengths are re-read at every step: components listed during the pass are reached too.
    BroadcastTo({&m_machine->Components(), &m_global_components}, message, a, b);
    return 1;
}

ComponentClassRecord* ComponentManager::FindClass(const char* class_name)
{
    // At yields the address of the list slot, hence the second dereference to reach the class
    // record.
    for (int i = 0; i < m_classes.Count(); ++i)
        if (SameName((*m_classes.At(i))->class_name, class_name))
            return *m_classes.At(i);
    return nullptr;
}

void ComponentManager::WithdrawInterface(InterfaceRecord* record)
{
    // Remove is repeated until it reports nothing left, because a record may have been registered
    // more than once. A leftover pointer would be handed out by later lookups after its owner is
    // gone.
    while (m_global_interfaces.Remove(record) != 0) {
    }
    if (m_machine != nullptr)
        while (m_machine->Interfaces().Remove(record) != 0) {
        }
}
