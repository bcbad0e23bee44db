// Component: the base of every emulated chip, processor, memory and host service, and
// ComponentClass, the static record that registers a class name with its factory.
//
// Lifecycle contract. The manager drives a listed component with ComponentMessage
// broadcasts; each hook returns 1 for success and 0 for failure, and a component
// overrides only the hooks it needs (the defaults answer 1 and do nothing).
//
//   construction  By a factory (through ComponentClass::Create) or directly by a parent.
//                 Reads no settings, publishes nothing, allocates nothing big.
//   Initialise    Reads its settings (GetInt/GetString), allocates its state, then
//                 publishes its records (PublishInterface) and constructs and lists its
//                 sub-components (AddChild on each). Decide whether it can
//                 work before publishing or listing anything: answering 0 gets it
//                 removed and destroyed with no Finalise (the framework withdraws what
//                 it published). May run again after Finalise: the machine can be
//                 restarted without being rebuilt.
//   Connect       Looks up peers with FindPeers({Required(...), Optional(...)}) and keeps
//                 them as typed record pointers, before claiming anything from them. A
//                 required peer missing answers 0 (the machine logs "Failed" and keeps
//                 the component) with everything Connect claimed given back; an
//                 optional one missing is a branch. Any other failure leaves through
//                 FailConnect, which gives back the same way.
//   Reset         Machine reset: sets warm state; may assume Connect succeeded.
//   PostReset     Second reset phase, after every component (global ones too) had Reset.
//   Start, Stop   Emulation is about to run / has stopped.
//   QueryQuit     1: the program may close without asking the user; 0: ask first.
//   Message(a,b)  A posted message (PostMessageToSelf), delivered on the emulation thread.
//   Disconnect    Drops what Connect found and gives back what it claimed. Must cope
//                 with a Connect that stopped part way and with running twice: a failed
//                 Connect runs it at once, and the machine runs it again later.
//   Finalise      Undoes Initialise: RemoveChild on each child, free what Initialise
//                 made. The machine empties its interface list afterwards.
//   Destroy       Deletes the component; the destructor frees any remaining buffers.
//
// Threads: messages arrive on the user-interface thread while emulation rests, Message
// on the emulation thread; component state takes no lock. PostMessageToSelf is the only
// operation that may be called from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "framework/InterfaceRecord.h"

// Message numbers of Dispatch and the record's Message function. The arguments a and b
// carry data only with Message; other messages are sent with 0 and 0.
namespace ComponentMessage {
enum : uint32_t {
    Initialise = 0,
    Finalise = 1,
    Connect = 2,
    Disconnect = 3,
    Start = 4,
    Stop = 5,
    Reset = 6,
    PostReset = 7,
    Destroy = 8,
    QueryQuit = 9,
    Message = 10,
};
}

// One record a component looks up at Connect (made by Required or Optional): where
// to keep it, its name and occurrence, and whether Connect can do without it.
struct PeerLookup {
    void* slot;                                        // an R* member
    bool (*keep)(void* slot, InterfaceRecord* found);  // RecordCast into the slot; false for null
    const char* name;
    uint32_t n;
    bool required;
};

// A record Connect cannot do without: missing, it fails Connect (see FindPeers).
template <typename R>
PeerLookup Required(R*& slot, const char* name, uint32_t n = 0)
{
    auto keep = [](void* s, InterfaceRecord* found) { return (*static_cast<R**>(s) = RecordCast<R>(found)) != nullptr; };
    return {&slot, keep, name, n, true};
}

// A record Connect can do without: missing, the slot is null and nothing is written.
template <typename R>
PeerLookup Optional(R*& slot, const char* name, uint32_t n = 0)
{
    PeerLookup lookup = Required(slot, name, n);
    lookup.required = false;
    return lookup;
}

class Component {
public:
    Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Every registered class returns its own ComponentClass record; null otherwise.
    virtual ComponentClassRecord* GetClass();
    virtual ~Component();
    // 0-7 and 9 call the hook of that name and return its result; 8 deletes the
    // component; 10 calls Message(a, b); every other number does nothing. Destroy,
    // Message and unknown numbers return 0.
    virtual int Dispatch(uint32_t message, uint32_t a, uint32_t b);
    virtual int Initialise();
    virtual int Connect();
    virtual int Disconnect();
    virtual int Finalise();
    virtual int Start();
    virtual int Stop();
    virtual int Reset();
    virtual int PostReset();
    virtual int QueryQuit();
    virtual void Message(uint32_t a, uint32_t b);

    // The "Component" record, handed to the manager.
    ComponentRecord* Record() { return &m_record; }

    // Operations forwarded to the module's manager. Before the module is bound they
    // answer as with no machine (-1, 0, null, the default) and do nothing.
    // The occurrence number of the record among the current machine's records of its
    // name; -1 with no machine.
    int32_t PublishInterface(InterfaceRecord* record);
    // As PublishInterface with global 0; 1 for a global record (kept across machines).
    int32_t RegisterInterface(InterfaceRecord* record, uint32_t global);
    template <typename R>
    int32_t PublishInterface(R* record) { return PublishInterface(AsInterface(record)); }
    template <typename R>
    int32_t RegisterInterface(R* record, uint32_t global) { return RegisterInterface(AsInterface(record), global); }
    // The n-th record of that name (from 0), or null. The manager writes "Failed to find
    // interface <name>" when a machine exists and nothing matches; FindInterfaceQuietly
    // writes nothing, for a record the caller can do without.
    static InterfaceRecord* FindInterface(const char* name, uint32_t n);
    static InterfaceRecord* FindInterfaceQuietly(const char* name, uint32_t n);
    // The same as typed records (null too when the record is too short to be an R), for
    // lookups outside Connect; Connect uses FindPeers.
    template <typename R>
    static R* FindRecord(const char* name, uint32_t n = 0)
    {
        return RecordCast<R>(FindInterface(name, n));
    }
    template <typename R>
    static R* FindRecordQuietly(const char* name, uint32_t n = 0)
    {
        return RecordCast<R>(FindInterfaceQuietly(name, n));
    }
    // The n-th component of that class, or null. A part that a component built and
    // listed for itself (AddChild) is never found, though listed under its class.
    static ComponentRecord* FindComponent(const char* class_name, uint32_t n);
    // Lists this component (a child that its parent constructed) on the current
    // machine; 0 with no machine. RemoveSubComponent takes it off again.
    uint32_t AddSubComponent();
    uint32_t RemoveSubComponent();
    // Lists this host component on the global list, outside any machine.
    uint32_t AddGlobal();
    uint32_t RemoveGlobal();
    // Settings in the section of this component's class and instance.
    void SetString(const char* key, const char* value);
    const char* GetString(const char* key, const char* default_value);
    void SetInt(const char* key, int32_t value);
    int32_t GetInt(const char* key, int32_t default_value);
    // Folders to put in front of a file name, in order, ending with null.
    static const char* const* GetSearchPath();
    static const char* GetAppName();
    static int32_t GetAppVersion();
    // Sends the message to every listed component; 0 with no machine.
    static uint32_t Broadcast(uint32_t message, uint32_t a, uint32_t b);
    // Queues Message(a, b) for this component on the emulation thread; any thread.
    // 1 when queued, 0 when no queue exists yet.
    uint32_t PostMessageToSelf(uint32_t a, uint32_t b);
    static ComponentClassRecord* FindClass(const char* class_name);

    // The name the component's messages give it: the class name it was registered under;
    // for a part without a class of its own, the name its parent listed it under
    // (ListChild); else "Component".
    const char* Name();

    // Connect's lookups. Finds every listed record in order and keeps each in its slot
    // (null when absent or too short to be the type). When a required one is missing,
    // writes "<class> cannot connect: no <name> record" for each such record, empties
    // every listed slot and answers FailConnect(); otherwise answers 1.
    int FindPeers(std::initializer_list<PeerLookup> peers);
    // Connect's failure exit: Disconnect gives back what Connect (and the bases' Connect
    // before it) claimed so far; answers 0.
    int FailConnect();

    // Lists a child this component built on the current machine, under the child's
    // class when it has one, and returns it. The class names the child's watches and
    // messages only: FindComponent passes the child by and its settings reads give the
    // defaults.
    template <typename T>
    static T* AddChild(T* child)
    {
        child->Record()->component_class = child->GetClass();
        child->AddSubComponent();
        return child;
    }
    // The same for a child that may have no class of its own: such a child is named after
    // this component and `part` ("Iomd DMAChannel0"), so that its messages say which
    // part of which component it is. ListChild answers AddSubComponent's result.
    uint32_t ListChild(Component* child, const char* part);
    template <typename T>
    T* AddChild(T* child, const char* part)
    {
        ListChild(child, part);
        return child;
    }
    // Takes a child off the machine's list and deletes it; null afterwards (nothing
    // when already null). A listed child that no current machine can take back is left
    // to the machine, which destroys every component it lists.
    template <typename T>
    static void RemoveChild(T*& child)
    {
        if (child == nullptr)
            return;
        const bool listed = child->Record()->instance != nullptr;
        if (!listed || child->RemoveSubComponent() != 0)
            delete child;
        child = nullptr;
    }

protected:
    ComponentRecord m_record;

private:
    std::string m_part_name;  // given by the parent's ListChild; empty otherwise
};

using ComponentFactory = Component* (*)();

// One per registered class, in static storage for the whole process. Made before the
// module is bound it waits on the module's pending list; made after, it registers with
// the manager at once. The first registration of a name wins (FindClass).
class ComponentClass {
public:
    ComponentClass(ComponentFactory factory, const char* class_name);
    ComponentClass(const ComponentClass&) = delete;
    ComponentClass& operator=(const ComponentClass&) = delete;
    ~ComponentClass();  // leaves the pending list

    ComponentClassRecord* Record() { return &m_record; }
    const char* ClassName() const { return m_record.class_name; }
    ComponentClass* NextPending() const { return m_next; }

private:
    static ComponentRecord* Create(ComponentClassRecord* record);

    ComponentClassRecord m_record;
    ComponentFactory m_factory;
    ComponentClass* m_next;
};

// The factory of a class T: constructs one T and sets its class field from GetClass.
template <typename T>
Component* MakeComponent()
{
    T* component = new T;
    component->Record()->component_class = component->GetClass();
    return component;
}

// Registration is explicit: each class keeps its record in an accessor beside it,
//     ComponentClass& Ram::Class() { static ComponentClass c(&MakeComponent<Ram>, "Ram"); return c; }
//     ComponentClassRecord* Ram::GetClass() { return Class().Record(); }
// and one registration unit per module makes the records in the order the module
// registers them, independent of static initialisation across files:
//     MakeClassRecords({&IDChip::Class, &ClockChip::Class, ...});
using ClassAccessor = ComponentClass& (*)();
void MakeClassRecords(std::initializer_list<ClassAccessor> classes);
