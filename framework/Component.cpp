// The component library's core: the component base, class registration and the module
// exports. Each module (the emulator, every plug-in) links its own copy, so the state
// below exists once per module; the module reaches the emulator's manager only through
// the manager record it was bound with.
#include "framework/Component.h"

#include <cstddef>

#include "framework/Module.h"

namespace {

// constinit gives the state its value before any constructor runs, so a ComponentClass built
// during static initialisation in another file can already link itself into the pending list.
constinit ModuleState s_module{nullptr, 0, nullptr, nullptr};

// The plain function other modules call through the record. Dispatch is virtual, so a subclass may
// intercept messages before they reach the hooks.
int32_t RecordMessage(ComponentRecord* record, uint32_t message, uint32_t a, uint32_t b)
{
    return static_cast<Component*>(record->head.owner)->Dispatch(message, a, b);
}

ComponentManagerRecord* Manager()
{
    return s_module.manager;
}

} // namespace

ModuleState& ThisModule()
{
    return s_module;
}

uint32_t ModuleVersion()
{
    return 0x103;
}

// Binds the module to a manager. The manager is stored first, so a class record made from then on
// registers itself directly instead of waiting. The pending list is walked but not emptied, so
// binding again offers the same classes to the new manager. A null manager unbinds: the forwarding
// operations go back to their answers for no machine.
uint32_t InitialiseModule(ComponentManagerRecord* manager, uint32_t module_index)
{
    s_module.manager = manager;
    s_module.module_index = module_index;
    if (manager == nullptr)
        return 1;
    // New records are put at the head of the list, so classes made as A, B, C are registered as C,
    // B, A.
    for (ComponentClass* c = s_module.pending; c != nullptr; c = c->NextPending())
        manager->RegisterClass(manager, c->Record());
    s_module.console = RecordCast<ConsoleRecord>(manager->FindInterface(manager, "Console", 0));
    return 1;
}

// ---- Component ----

Component::Component()
{
    m_record.head.size = sizeof m_record;
    m_record.head.name = "Component";
    m_record.head.owner = this;
    // GetClass cannot be asked here: during the base constructor a virtual call reaches
    // Component's own version, which answers null. MakeComponent, Create or the parent's listing
    // fills the field once the object is complete.
    m_record.component_class = nullptr;
    m_record.instance = nullptr;
    m_record.Message = &RecordMessage;
}

ComponentClassRecord* Component::GetClass()
{
    return nullptr;
}

Component::~Component() = default;

int Component::Dispatch(uint32_t message, uint32_t a, uint32_t b)
{
    switch (message) {
    case ComponentMessage::Initialise: return Initialise();
    case ComponentMessage::Finalise: return Finalise();
    case ComponentMessage::Connect: return Connect();
    case ComponentMessage::Disconnect: return Disconnect();
    case ComponentMessage::Start: return Start();
    case ComponentMessage::Stop: return Stop();
    case ComponentMessage::Reset: return Reset();
    case ComponentMessage::PostReset: return PostReset();
    // The object is gone after the delete, so a constant is returned and no member is touched.
    // Only a component made with new may receive this message.
    case ComponentMessage::Destroy: delete this; return 0;
    case ComponentMessage::QueryQuit: return QueryQuit();
    case ComponentMessage::Message: Message(a, b); return 0;
    default: return 0;
    }
}

int Component::Initialise() { return 1; }
int Component::Connect() { return 1; }
int Component::Disconnect() { return 1; }
int Component::Finalise() { return 1; }
int Component::Start() { return 1; }
int Component::Stop() { return 1; }
int Component::Reset() { return 1; }
int Component::PostReset() { return 1; }
int Component::QueryQuit() { return 1; }
void Component::Message(uint32_t, uint32_t) {}

int32_t Component::PublishInterface(InterfaceRecord* record)
{
    return RegisterInterface(record, 0);
}

int32_t Component::RegisterInterface(InterfaceRecord* record, uint32_t global)
{
    ComponentManagerRecord* m = Manager();
    // The failure answer is -1 because 0 is a valid occurrence number, that of the first record of
    // a name.
    return m != nullptr ? m->RegisterInterface(m, record, global) : -1;
}

InterfaceRecord* Component::FindInterface(const char* name, uint32_t n)
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->FindInterface(m, name, n) : nullptr;
}

InterfaceRecord* Component::FindInterfaceQuietly(const char* name, uint32_t n)
{
    ComponentManagerRecord* m = Manager();
    if (m == nullptr)
        return nullptr;
    // A manager from before the quiet search has only the one that writes.
    if (m->head.size < offsetof(ComponentManagerRecord, FindInterfaceQuietly) + sizeof m->FindInterfaceQuietly)
        return m->FindInterface(m, name, n);
    return m->FindInterfaceQuietly(m, name, n);
}

const char* Component::Name()
{
    // The class stored in the record comes first; GetClass covers a component that has not been
    // given one yet. The text returned for a part belongs to m_part_name and lasts only until the
    // part is renamed or destroyed.
    ComponentClassRecord* kind = m_record.component_class != nullptr ? m_record.component_class : GetClass();
    if (kind != nullptr && kind->class_name != nullptr)
        return kind->class_name;
    return m_part_name.empty() ? "Component" : m_part_name.c_str();
}

uint32_t Component::ListChild(Component* child, const char* part)
{
    // The class and name are set before the child is listed, so the manager receives a record that
    // is already filled in. The prefix is this component's own Name(), so names nest: a part
    // "Fifo" listed by "Iomd DMAChannel0" becomes "Iomd DMAChannel0 Fifo", and a null part gives
    // "Iomd DMAChannel0 part".
    child->m_record.component_class = child->GetClass();
    if (child->m_record.component_class == nullptr)
        child->m_part_name = std::string(Name()) + " " + (part != nullptr ? part : "part");
    return child->AddSubComponent();
}

int Component::FindPeers(std::initializer_list<PeerLookup> peers)
{
    bool missing = false;
    for (const PeerLookup& peer : peers) {
        InterfaceRecord* found = peer.required ? FindInterface(peer.name, peer.n) : FindInterfaceQuietly(peer.name, peer.n);
        // keep runs before the required test, so the slot is written for optional records too and
        // never holds a pointer from an earlier Connect. The loop goes on after a miss so that one
        // attempt reports every missing record.
        if (!peer.keep(peer.slot, found) && peer.required) {
            ConsolePrintf("%s cannot connect: no %s record\n", Name(), peer.name);
            missing = true;
        }
    }
    if (!missing)
        return 1;
    // The slots must be emptied before FailConnect, because the Disconnect it calls takes a
    // non-null slot as something to give back. With HostService, a provider left in its slot would
    // be asked to unregister a service it was never given.
    for (const PeerLookup& peer : peers)
        peer.keep(peer.slot, nullptr);
    return FailConnect();
}

int Component::FailConnect()
{
    // The call is virtual, so the most derived Disconnect runs, and it must accept slots that are
    // still null.
    Disconnect();
    return 0;
}

ComponentRecord* Component::FindComponent(const char* class_name, uint32_t n)
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->FindComponent(m, class_name, n) : nullptr;
}

uint32_t Component::AddSubComponent()
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->AddComponent(m, &m_record, 0) : 0;
}

uint32_t Component::RemoveSubComponent()
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->RemoveComponent(m, &m_record) : 0;
}

uint32_t Component::AddGlobal()
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->AddGlobalComponent(m, &m_record) : 0;
}

uint32_t Component::RemoveGlobal()
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->RemoveGlobalComponent(m, &m_record) : 0;
}

void Component::SetString(const char* key, const char* value)
{
    if (ComponentManagerRecord* m = Manager())
        m->SetString(m, &m_record, key, value);
}

const char* Component::GetString(const char* key, const char* default_value)
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->GetString(m, &m_record, key, default_value) : default_value;
}

void Component::SetInt(const char* key, int32_t value)
{
    if (ComponentManagerRecord* m = Manager())
        m->SetInt(m, &m_record, key, value);
}

int32_t Component::GetInt(const char* key, int32_t default_value)
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->GetInt(m, &m_record, key, default_value) : default_value;
}

const char* const* Component::GetSearchPath()
{
    // With no manager the caller still gets a list holding just the ending null, so a loop over
    // the folders needs no separate check.
    static const char* const s_nothing[] = {nullptr};
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->GetSearchPath(m, s_module.module_index) : s_nothing;
}

const char* Component::GetAppName()
{
    ComponentManagerRecord* m = Manager();
    // Null stands in place of a component record, as the value belongs to the application and not
    // to one component.
    return m != nullptr ? m->GetString(m, nullptr, "AppName", "Unknown") : "Unknown";
}

int32_t Component::GetAppVersion()
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->GetInt(m, nullptr, "AppVersion", 0) : 0;
}

uint32_t Component::Broadcast(uint32_t message, uint32_t a, uint32_t b)
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->Broadcast(m, message, a, b) : 0;
}

uint32_t Component::PostMessageToSelf(uint32_t a, uint32_t b)
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->PostMessage(m, &m_record, a, b) : 0;
}

ComponentClassRecord* Component::FindClass(const char* class_name)
{
    ComponentManagerRecord* m = Manager();
    return m != nullptr ? m->FindClass(m, class_name) : nullptr;
}

// ---- ComponentClass ----

ComponentClass::ComponentClass(ComponentFactory factory, const char* class_name)
    : m_factory(factory), m_next(nullptr)
{
    m_record.head.size = sizeof m_record;
    m_record.head.name = "ComponentClass";
    m_record.head.owner = this;
    m_record.class_name = class_name;
    m_record.Create = &ComponentClass::Create;
    m_record.reserved = 0;
    // With a manager bound the record registers at once and m_next stays null; otherwise it
    // becomes the new head of the pending list.
    if (ComponentManagerRecord* m = Manager()) {
        m->RegisterClass(m, &m_record);
    } else {
        m_next = s_module.pending;
        s_module.pending = this;
    }
}

// The walk holds the address of each link rather than of each record, so the head and a middle
// entry are unlinked by the same assignment. A record that never waited is not found, and the list
// stays as it was.
ComponentClass::~ComponentClass()
{
    // Records live for the process; one that goes away anyway must not stay linked.
    for (ComponentClass** link = &s_module.pending; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

ComponentRecord* ComponentClass::Create(ComponentClassRecord* record)
{
    auto* self = static_cast<ComponentClass*>(record->head.owner);
    Component* component = self->m_factory();
    if (component == nullptr)
        return nullptr;
    // Set here whatever the factory did, so a component made through a class record carries that
    // record even if its GetClass answers null.
    component->Record()->component_class = record;
    return component->Record();
}

// Each accessor builds its static record on the first call, so the order of the list is the order
// of construction, and naming a class twice adds nothing.
void MakeClassRecords(std::initializer_list<ClassAccessor> classes)
{
    for (ClassAccessor make : classes)
        make();
}
