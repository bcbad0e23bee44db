// Machine: one built model, holding the components made from the model's sections and
// the interface records they publish, with the model's name and folder. The machine owns
// its components (destroyed with it, front first) but neither the records (their
// components do) nor the model's settings store.
#pragma once

#include <cstdint>
#include <string>

#include "framework/InterfaceRecord.h"
#include "framework/PointerList.h"

class Machine {
public:
    explicit Machine(const char* model_name);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    // Takes each component off the list, front first, frees its InstanceRecord and sends
    // it Destroy.
    virtual ~Machine();

    const char* ModelName() const { return m_model_name.c_str(); }
    // The model's folder with its trailing separator; "" until set.
    const char* ModelFolder() const { return m_model_folder.c_str(); }
    void SetModelFolder(const char* folder) { m_model_folder = folder != nullptr ? folder : ""; }

    // Appends the record; returns how many records of the same name were listed before
    // it (its occurrence number).
    int32_t RegisterInterface(InterfaceRecord* record);
    // Appends the component with a new InstanceRecord {0, instance_index, settings}.
    void AddComponent(ComponentRecord* component, uint32_t instance_index = 0, ConfigStore* settings = nullptr);
    // Takes the first occurrence of the component off the list, freeing its
    // InstanceRecord; 1 when it was listed, else 0 (the list is unchanged).
    uint32_t RemoveComponent(ComponentRecord* component);

    PointerList<InterfaceRecord>& Interfaces() { return m_interfaces; }
    PointerList<ComponentRecord>& Components() { return m_components; }

private:
    PointerList<InterfaceRecord> m_interfaces;
    PointerList<ComponentRecord> m_components;
    std::string m_model_name;
    std::string m_model_folder;
};
