#include "framework/Machine.h"

#include <cstring>

#include "framework/Component.h"
#include "framework/ComponentManager.h"

Machine::Machine(const char* model_name) : m_model_name(model_name != nullptr ? model_name : "") {}

Machine::~Machine()
{
    while (m_components.Count() > 0) {
        ComponentRecord* component = *m_components.At(0);
        m_components.Remove(component);
        ComponentManager::DetachInstance(component);
        component->Message(component, ComponentMessage::Destroy, 0, 0);
    }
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

uint32_t Machine::RemoveComponent(ComponentRecord* component)
{
    if (m_components.Remove(component) == 0)
        return 0;
    ComponentManager::DetachInstance(component);
    return 1;
}
