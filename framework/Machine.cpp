// The built model and its lifecycle broadcasts. The global half of every pass comes from
// the manager this module is bound to; with no manager the global list counts as empty.
//
// A component destroyed for failing Initialise, or with the machine, may still have
// records on the interface lists and messages posted to it; both are withdrawn before it
// goes, so no lookup can return a record whose owner is gone and no message reaches it.
// A child that a refused parent frees as the machine destroys it is withdrawn afterwards,
// by the addresses the machine kept of it and of what it published.
#include "framework/Machine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/Component.h"
#include "framework/ComponentManager.h"
#include "framework/ConfigStore.h"
#include "framework/Module.h"

namespace {

bool SameName(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

ComponentManager* Manager()
{
    return ComponentManager::FromRecord(ThisModule().manager);
}

// The manager's global components; null (an empty list) with no manager.
PointerList<ComponentRecord>* GlobalComponents()
{
    ComponentManager* manager = Manager();
    return manager != nullptr ? &manager->GlobalComponents() : nullptr;
}

int32_t Send(ComponentRecord* component, uint32_t message)
{
    return component->Message(component, message, 0, 0);
}

// Every record appended to the list since position `from`.
void CollectSince(PointerList<InterfaceRecord>& list, int from, std::vector<InterfaceRecord*>& out)
{
    for (int i = from; i < list.Count(); ++i)
        out.push_back(*list.At(i));
}

bool Contains(PointerList<ComponentRecord>& list, ComponentRecord* component)
{
    for (int i = 0; i < list.Count(); ++i)
        if (*list.At(i) == component)
            return true;
    return false;
}

void RemoveAll(PointerList<InterfaceRecord>& list, InterfaceRecord* record)
{
    while (list.Remove(record) != 0) {
    }
}

void RemoveOwnedBy(PointerList<InterfaceRecord>& list, void* owner)
{
    for (int i = list.Count() - 1; i >= 0; --i)
        if (i < list.Count() && (*list.At(i))->owner == owner)
            list.Remove(*list.At(i));
}

// Collects the sections of a model store in file order.
class SectionLister : public ConfigVisitor {
public:
    struct Section {
        std::string name;
        uint32_t occurrence;
    };
    void VisitString(const char*, const char*, uint32_t) override {}
    void VisitInt(const char*, uint32_t, uint32_t) override {}
    void VisitSection(const char* name, uint32_t occurrence) override { sections.push_back({name, occurrence}); }

    std::vector<Section> sections;
};

} // namespace

Machine::Machine(const char* model_name) : m_model_name(model_name != nullptr ? model_name : "") {}

Machine::~Machine()
{
    while (m_components.Count() > 0) {
        ComponentRecord* component = *m_components.At(0);
        m_components.Remove(component);
        ComponentManager::DetachInstance(component);
        WithdrawOwnedBy(component->head.owner);
        ComponentManager::DropMessagesFor(component);
        Send(component, ComponentMessage::Destroy);
    }
    // Refused children whose parents never took them back (the parents, destroyed above
    // while the children were still listed, left them to the machine).
    while (!m_refused_children.empty()) {
        ComponentRecord* component = m_refused_children.front();
        m_refused_children.erase(m_refused_children.begin());
        ComponentManager::DetachInstance(component);
        Send(component, ComponentMessage::Destroy);
    }
}

void Machine::Forward(uint32_t message)
{
    BroadcastTo({&m_components, GlobalComponents()}, message, 0, 0);
}

void Machine::Reverse(uint32_t message)
{
    for (PointerList<ComponentRecord>* list : {&m_components, GlobalComponents()}) {
        if (list == nullptr)
            continue;
        for (int i = list->Count() - 1; i >= 0; --i)
            if (i < list->Count())  // a component may have left the list behind it
                Send(*list->At(i), message);
    }
}

int Machine::Initialise()
{
    // One entry per component sent Initialise in this pass: its object and the records it
    // published then (kept for when it is gone), whether it refused, whether a parent had
    // listed it when its turn came, and whether it is listed before the refused are
    // destroyed.
    struct Initialised {
        ComponentRecord* component;
        void* owner;
        std::vector<InterfaceRecord*> published;
        bool refused;
        bool parent_listed;
        bool listed = false;
    };
    std::vector<Initialised> initialised;
    ComponentManager* manager = Manager();

    auto pass = [&](PointerList<ComponentRecord>& list) {
        for (int i = 0; i < list.Count(); ++i) {
            ComponentRecord* component = *list.At(i);
            Initialised entry{component, component->head.owner, {}, false, IsSubComponent(component)};
            int machine_before = m_interfaces.Count();
            int global_before = manager != nullptr ? manager->GlobalInterfaces().Count() : 0;
            entry.refused = Send(component, ComponentMessage::Initialise) == 0;
            CollectSince(m_interfaces, machine_before, entry.published);
            if (manager != nullptr)
                CollectSince(manager->GlobalInterfaces(), global_before, entry.published);
            initialised.push_back(std::move(entry));
        }
    };
    m_refused.clear();
    pass(m_components);
    for (const Initialised& entry : initialised) {
        if (!entry.refused)
            continue;
        const ComponentClassRecord* kind = entry.component->component_class;
        m_refused.emplace_back(kind != nullptr && kind->class_name != nullptr ? kind->class_name : "?");
    }
    if (manager != nullptr)
        pass(manager->GlobalComponents());

    // Whether the machine still lists the component, or keeps it, refused, for its parent.
    auto listed = [&](ComponentRecord* component) {
        return Contains(m_components, component) ||
               (manager != nullptr && Contains(manager->GlobalComponents(), component)) ||
               std::find(m_refused_children.begin(), m_refused_children.end(), component) != m_refused_children.end();
    };
    // Every refused component is withdrawn while all of them still exist: destroying one
    // can free another (a refusing parent takes back the child it listed).
    for (Initialised& entry : initialised) {
        entry.listed = listed(entry.component);
        if (!entry.refused)
            continue;
        for (InterfaceRecord* record : entry.published)
            Withdraw(record);
        WithdrawOwnedBy(entry.owner);
        ComponentManager::DropMessagesFor(entry.component);
    }
    for (Initialised& entry : initialised) {
        if (!entry.refused)
            continue;
        // Taken back by a parent destroyed before it in this loop: its parent's to free.
        if (entry.listed && !listed(entry.component))
            continue;
        // Taken off the machine in its own Initialise: a parent that listed it still holds
        // it; one that no parent listed is the machine's to destroy.
        if (!entry.listed && entry.parent_listed)
            continue;
        if (IsSubComponent(entry.component) && m_components.Remove(entry.component) != 0) {
            // Its parent holds it and gives it back with RemoveSubComponent: destroying it
            // here would leave the parent a freed object to take back and delete again.
            m_refused_children.push_back(entry.component);
            continue;
        }
        if (RemoveComponent(entry.component) == 0 && manager != nullptr)
            manager->RemoveGlobalComponent(entry.component);
        Send(entry.component, ComponentMessage::Destroy);
    }
    // The components that accepted but that a destroyed parent took back (and freed) go
    // with their records and messages. They are withdrawn by the values kept above, never
    // through their objects: first every record each published, by address, so that no
    // record in a freed object is read; then what remains that names one as its owner.
    std::vector<const Initialised*> taken_back;
    for (const Initialised& entry : initialised)
        if (!entry.refused && entry.listed && !listed(entry.component))
            taken_back.push_back(&entry);
    for (const Initialised* entry : taken_back)
        for (InterfaceRecord* record : entry->published)
            Withdraw(record);
    for (const Initialised* entry : taken_back) {
        WithdrawOwnedBy(entry->owner);
        ComponentManager::DropMessagesFor(entry->component);
    }
    return 1;
}

int Machine::Connect()
{
    for (int i = 0; i < m_components.Count(); ++i)
        if (Send(*m_components.At(i), ComponentMessage::Connect) == 0)
            ConsolePrintf("Failed\n");
    // Global components' answers are not reported.
    if (PointerList<ComponentRecord>* global = GlobalComponents())
        for (int i = 0; i < global->Count(); ++i)
            Send(*global->At(i), ComponentMessage::Connect);
    return 1;
}

int Machine::Start()
{
    Forward(ComponentMessage::Start);
    return 1;
}

int Machine::Reset()
{
    Forward(ComponentMessage::Reset);
    Forward(ComponentMessage::PostReset);
    return 1;
}

int Machine::Stop()
{
    Reverse(ComponentMessage::Stop);
    return 1;
}

int Machine::Disconnect()
{
    Reverse(ComponentMessage::Disconnect);
    return 1;
}

int Machine::Finalise()
{
    Reverse(ComponentMessage::Finalise);
    m_interfaces.Clear();
    return 1;
}

int Machine::QueryQuit()
{
    int result = 1;
    for (PointerList<ComponentRecord>* list : {&m_components, GlobalComponents()})
        for (int i = 0; list != nullptr && i < list->Count(); ++i)
            result &= Send(*list->At(i), ComponentMessage::QueryQuit);
    return result;
}

int Machine::Broadcast(uint32_t message, uint32_t a, uint32_t b)
{
    BroadcastTo({&m_components, GlobalComponents()}, message, a, b);
    return 1;
}

void Machine::SaveSettings()
{
    for (int i = 0; i < m_components.Count(); ++i) {
        InstanceRecord* instance = (*m_components.At(i))->instance;
        if (instance != nullptr && instance->settings != nullptr)
            instance->settings->Save();
    }
}

InterfaceRecord* Machine::FindInterface(const char* name, uint32_t n)
{
    ComponentManager* manager = Manager();
    return FindInterfaceIn({&m_interfaces, manager != nullptr ? &manager->GlobalInterfaces() : nullptr}, name, n);
}

ComponentRecord* Machine::FindComponent(const char* class_name, uint32_t n)
{
    return FindComponentIn({&m_components, GlobalComponents()}, class_name, n, this);
}

int32_t Machine::RegisterInterface(InterfaceRecord* record)
{
    int32_t count = 0;
    for (int i = 0; i < m_interfaces.Count(); ++i)
        if (std::strcmp((*m_interfaces.At(i))->name, record->name) == 0)
            ++count;
    m_interfaces.Add(record);
    return count;
}

void Machine::AddComponent(ComponentRecord* component, uint32_t instance_index, ConfigStore* settings)
{
    m_components.Add(component);
    ComponentManager::AttachInstance(component, 0, instance_index, settings);
}

void Machine::AddSubComponent(ComponentRecord* component)
{
    // A child listed again while it waits, refused, for its parent: listed once only.
    std::erase(m_refused_children, component);
    AddComponent(component);
    m_sub_components.push_back(component);
}

uint32_t Machine::RemoveComponent(ComponentRecord* component)
{
    if (m_components.Remove(component) == 0 && std::erase(m_refused_children, component) == 0)
        return 0;
    if (auto sub = std::find(m_sub_components.begin(), m_sub_components.end(), component); sub != m_sub_components.end())
        m_sub_components.erase(sub);
    ComponentManager::DetachInstance(component);
    return 1;
}

bool Machine::IsSubComponent(ComponentRecord* component) const
{
    return std::find(m_sub_components.begin(), m_sub_components.end(), component) != m_sub_components.end();
}

void Machine::Withdraw(InterfaceRecord* record)
{
    RemoveAll(m_interfaces, record);
    if (ComponentManager* manager = Manager())
        RemoveAll(manager->GlobalInterfaces(), record);
}

void Machine::WithdrawOwnedBy(void* owner)
{
    RemoveOwnedBy(m_interfaces, owner);
    if (ComponentManager* manager = Manager())
        RemoveOwnedBy(manager->GlobalInterfaces(), owner);
}

InterfaceRecord* FindInterfaceIn(InterfaceLists lists, const char* name, uint32_t n)
{
    uint32_t seen = 0;
    for (PointerList<InterfaceRecord>* list : lists) {
        for (int i = 0; list != nullptr && i < list->Count(); ++i) {
            InterfaceRecord* record = *list->At(i);
            if (SameName(record->name, name) && seen++ == n)
                return record;
        }
    }
    return nullptr;
}

ComponentRecord* FindComponentIn(ComponentLists lists, const char* class_name, uint32_t n, const Machine* machine)
{
    uint32_t seen = 0;
    for (PointerList<ComponentRecord>* list : lists) {
        for (int i = 0; list != nullptr && i < list->Count(); ++i) {
            ComponentRecord* component = *list->At(i);
            if (component->component_class != nullptr && (machine == nullptr || !machine->IsSubComponent(component)) &&
                SameName(component->component_class->class_name, class_name) && seen++ == n)
                return component;
        }
    }
    return nullptr;
}

void BroadcastTo(ComponentLists lists, uint32_t message, uint32_t a, uint32_t b)
{
    for (PointerList<ComponentRecord>* list : lists)
        for (int i = 0; list != nullptr && i < list->Count(); ++i)
            (*list->At(i))->Message(*list->At(i), message, a, b);
}

Machine* BuildMachine(ConfigStore* store, const char* model_name)
{
    Machine* machine = new Machine(model_name);
    if (store == nullptr)
        return machine;
    SectionLister lister;
    store->Enumerate(lister);
    ComponentManagerRecord* manager = ThisModule().manager;
    for (const SectionLister::Section& section : lister.sections) {
        ConsolePrintf("creating component %s: ", section.name.c_str());
        ComponentClassRecord* found =
            manager != nullptr ? manager->FindClass(manager, section.name.c_str()) : nullptr;
        ComponentRecord* component = found != nullptr ? found->Create(found) : nullptr;
        if (component == nullptr) {
            ConsolePrintf("not found\n");
            machine->AddNotFound(section.name);
            continue;
        }
        machine->AddComponent(component, section.occurrence, store);
        ConsolePrintf("ok\n");
    }
    return machine;
}
