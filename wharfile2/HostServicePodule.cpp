/*
 * Bridges a record of plain function pointers to a C++ podule: the constructor fills m_record with
 * lambdas that recover the object from the record's head, Initialise publishes the record, and
 * whoever holds it adds services to m_services. Each access to the IOC space is then divided into
 * an index in that list and an offset handed to the service found there. The list holds bare
 * pointers that are called through on every access, so a service must stay alive until it is
 * unregistered.
 */
#include "wharfile2/HostServicePodule.h"

#include <algorithm>

namespace {

HostServicePodule* Self(HostPoduleRecord* record)
{
    return static_cast<HostServicePodule*>(record->head.owner);
}

} // namespace

HostServicePodule::HostServicePodule() : Podule(1), m_record{}
{
    m_record.head = {sizeof m_record, "HostPodule", this};
    m_record.Register = [](HostPoduleRecord* r, HostServiceRecord* s) { return Self(r)->Register(s); };
    m_record.Unregister = [](HostPoduleRecord* r, HostServiceRecord* s) { return Self(r)->Unregister(s); };
}

HostServicePodule::~HostServicePodule() = default;

ComponentClass& HostServicePodule::Class()
{
    static ComponentClass c(&MakeComponent<HostServicePodule>, "HostServicePodule");
    return c;
}

ComponentClassRecord* HostServicePodule::GetClass()
{
    return Class().Record();
}

int HostServicePodule::Initialise()
{
    if (Podule::Initialise() == 0)
        return 0;
    m_services.clear();
    PublishInterface(&m_record);
    return 1;
}

uint32_t HostServicePodule::Register(HostServiceRecord* service)
{
    if (service == nullptr || m_services.size() >= MAX_SERVICES ||
        std::find(m_services.begin(), m_services.end(), service) != m_services.end())
        return 0;
    m_services.push_back(service);
    return 1;
}

uint32_t HostServicePodule::Unregister(HostServiceRecord* service)
{
    const auto it = std::find(m_services.begin(), m_services.end(), service);
    if (it == m_services.end())
        return 0;
    // Erasing closes the gap, so each later service moves down one stride: with three registered,
    // removing the first moves the second from 0x100 to 0.
    m_services.erase(it);
    return 1;
}

void HostServicePodule::IocWrite(uint32_t offset, uint32_t value, uint32_t)
{
    const uint32_t s = offset / SERVICE_STRIDE;
    if (s < m_services.size())
        m_services[s]->Write(m_services[s], offset % SERVICE_STRIDE, value, 0);
}

uint32_t HostServicePodule::IocRead(uint32_t offset, uint32_t)
{
    const uint32_t s = offset / SERVICE_STRIDE;
    if (s < m_services.size())
        return m_services[s]->Read(m_services[s], offset % SERVICE_STRIDE, 0);
    return 0xFFFFFFFF;
}
