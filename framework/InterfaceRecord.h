// Interface records: the plain structures through which components, the manager and
// modules built apart reach each other. Every record starts with the same head (size,
// name, owner) and continues with function pointers that take the record first. A
// record is a member of its owner (or a block the owner allocates) and lives exactly as
// long as the owner; lists that hold records own none of them.
//
// Records embed the head as their first member, so a pointer to any record converts to
// and from InterfaceRecord* (AsInterface, RecordCast). Layouts are the contract between
// modules: never reorder fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct InterfaceRecord {
    uint32_t size;     // sizeof the whole record
    const char* name;  // published name, compared exactly; "" when never published
    void* owner;       // the object that serves the record
};

// The head of a typed record.
template <typename R>
InterfaceRecord* AsInterface(R* record)
{
    static_assert(std::is_standard_layout_v<R>, "records are plain structures");
    static_assert(offsetof(R, head) == 0, "the head comes first");
    return reinterpret_cast<InterfaceRecord*>(record);
}

// The typed record behind a head found by name; null when the head is null or too
// short to be an R (a record from a module built against an older layout).
template <typename R>
R* RecordCast(InterfaceRecord* head)
{
    static_assert(std::is_standard_layout_v<R>, "records are plain structures");
    static_assert(offsetof(R, head) == 0, "the head comes first");
    if (head == nullptr || head->size < sizeof(R))
        return nullptr;
    return reinterpret_cast<R*>(head);
}

class ConfigStore;
struct ComponentRecord;
struct ComponentClassRecord;

// What the manager attaches to a listed component: where its settings live.
struct InstanceRecord {
    uint32_t global;          // 1 on the global list, else 0
    uint32_t instance_index;  // occurrence of the class's section in the model file
    ConfigStore* settings;    // model store, application store (global), or null
};

// "Component": every component's own record, handed to the manager directly.
struct ComponentRecord {
    InterfaceRecord head;                   // name "Component", owner the component
    ComponentClassRecord* component_class;  // null for a component built directly
    InstanceRecord* instance;               // set while the component is listed
    int32_t (*Message)(ComponentRecord* record, uint32_t message, uint32_t a, uint32_t b);
};

// "ComponentClass": registers a class name with its factory.
struct ComponentClassRecord {
    InterfaceRecord head;  // name "ComponentClass", owner the ComponentClass object
    const char* class_name;
    ComponentRecord* (*Create)(ComponentClassRecord* record);
    uint32_t reserved;  // always 0
};

// "ComponentManager": the manager's operations that every module calls.
struct ComponentManagerRecord {
    InterfaceRecord head;
    uint32_t (*RegisterClass)(ComponentManagerRecord* record, ComponentClassRecord* class_record);
    int32_t (*RegisterInterface)(ComponentManagerRecord* record, InterfaceRecord* interface, uint32_t global);
    InterfaceRecord* (*FindInterface)(ComponentManagerRecord* record, const char* name, uint32_t n);
    ComponentRecord* (*FindComponent)(ComponentManagerRecord* record, const char* class_name, uint32_t n);
    uint32_t (*AddComponent)(ComponentManagerRecord* record, ComponentRecord* component, uint32_t ignored);
    uint32_t (*RemoveComponent)(ComponentManagerRecord* record, ComponentRecord* component);
    uint32_t (*AddGlobalComponent)(ComponentManagerRecord* record, ComponentRecord* component);
    uint32_t (*RemoveGlobalComponent)(ComponentManagerRecord* record, ComponentRecord* component);
    void (*SetString)(ComponentManagerRecord* record, ComponentRecord* component, const char* key, const char* value);
    const char* (*GetString)(ComponentManagerRecord* record, ComponentRecord* component, const char* key,
                             const char* default_value);
    void (*SetInt)(ComponentManagerRecord* record, ComponentRecord* component, const char* key, int32_t value);
    int32_t (*GetInt)(ComponentManagerRecord* record, ComponentRecord* component, const char* key,
                      int32_t default_value);
    const char* const* (*GetSearchPath)(ComponentManagerRecord* record, uint32_t module_index);
    uint32_t (*Broadcast)(ComponentManagerRecord* record, uint32_t message, uint32_t a, uint32_t b);
    // 1 when the message was queued for delivery, 0 when it could not be (no queue yet).
    uint32_t (*PostMessage)(ComponentManagerRecord* record, ComponentRecord* target, uint32_t a, uint32_t b);
    ComponentClassRecord* (*FindClass)(ComponentManagerRecord* record, const char* class_name);
    // As FindInterface, but a failed search writes nothing: for records a caller can do
    // without. Added after the first sixteen operations; a module checks head.size
    // before calling it.
    InterfaceRecord* (*FindInterfaceQuietly)(ComponentManagerRecord* record, const char* name, uint32_t n);
};

// "Console": the logger. Unlike every other record its functions take no record; they
// reach the one console of the process.
struct ConsoleRecord {
    InterfaceRecord head;
    void (*Printf)(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void (*Write)(const char* text);
    void (*PrintInt)(int32_t value);
    void (*PutChar)(char c);
};
