/*
 * Joins a table of plain function pointers to virtual methods. The constructor fills the record
 * with lambdas that recover the object from head.owner and call its virtual method, so a subclass
 * changes what the provider sees just by overriding. Connect hands the record's address to the
 * provider and Disconnect withdraws the same address.
 */
#include "chips/hostservice/HostService.h"

#include <cstring>

namespace {

HostService* Self(HostServiceRecord* record)
{
    return static_cast<HostService*>(record->head.owner);
}

} // namespace

HostService::HostService(const char* service_name) : m_service{}, m_provider(nullptr)
{
    m_service.head = {sizeof m_service, "HostService", this};
    // The record starts zeroed and at most 35 of its 36 name bytes are written, so the last stays
    // zero: a 40-character name keeps its first 35 and still ends.
    if (service_name != nullptr)
        strncpy(m_service.service_name, service_name, sizeof m_service.service_name - 1);
    m_service.Read = [](HostServiceRecord* r, uint32_t o, uint32_t a) { return Self(r)->Read(o, a); };
    m_service.Write = [](HostServiceRecord* r, uint32_t o, uint32_t v, uint32_t a) { Self(r)->Write(o, v, a); };
    m_service.Read2 = [](HostServiceRecord* r, uint32_t o, uint32_t a) { return Self(r)->Read2(o, a); };
    m_service.Write2 = [](HostServiceRecord* r, uint32_t o, uint32_t v, uint32_t a) { Self(r)->Write2(o, v, a); };
    m_service.Query = [](HostServiceRecord* r, uint32_t o, uint32_t a) { return Self(r)->Query(o, a); };
}

HostService::~HostService() = default;

int HostService::Connect()
{
    if (FindPeers({Required(m_provider, "HostPodule")}) == 0)
        return 0;
    m_provider->Register(m_provider, &m_service);
    return 1;
}

int HostService::Disconnect()
{
    // Null after a failed Connect or an earlier Disconnect, so nothing is withdrawn twice.
    if (m_provider != nullptr)
        m_provider->Unregister(m_provider, &m_service);
    m_provider = nullptr;
    return 1;
}

uint32_t HostService::Read(uint32_t, uint32_t) { return 0xFFFFFFFF; }
void HostService::Write(uint32_t, uint32_t, uint32_t) {}
uint32_t HostService::Read2(uint32_t, uint32_t) { return 0xFFFFFFFF; }
void HostService::Write2(uint32_t, uint32_t, uint32_t) {}
uint32_t HostService::Query(uint32_t, uint32_t) { return 0; }
