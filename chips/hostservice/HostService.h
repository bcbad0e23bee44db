// HostService: the base of a host service (the host clock, for one). A service
// publishes nothing itself: at Connect it registers its "HostService" record with the
// "HostPodule" interface of a provider, which reads and writes the service through that
// record with an offset and an argument. Without a provider Connect fails and the
// manager drops the component.
//
// HostServiceRecord and HostPoduleRecord are plain records, shared by the services and
// the provider whichever plug-in holds them.
#pragma once

#include <cstdint>

#include "framework/Component.h"

// "HostService": one service as a provider sees it.
struct HostServiceRecord {
    InterfaceRecord head;   // name "HostService", owner the service
    char service_name[36];  // at most 35 characters and a zero
    uint32_t (*Read)(HostServiceRecord* record, uint32_t offset, uint32_t argument);
    void (*Write)(HostServiceRecord* record, uint32_t offset, uint32_t value, uint32_t argument);
    uint32_t (*Read2)(HostServiceRecord* record, uint32_t offset, uint32_t argument);
    void (*Write2)(HostServiceRecord* record, uint32_t offset, uint32_t value, uint32_t argument);
    uint32_t (*Query)(HostServiceRecord* record, uint32_t offset, uint32_t argument);
};

// "HostPodule": the provider. Register answers 1 when the service was taken.
struct HostPoduleRecord {
    InterfaceRecord head;
    uint32_t (*Register)(HostPoduleRecord* record, HostServiceRecord* service);
    uint32_t (*Unregister)(HostPoduleRecord* record, HostServiceRecord* service);
};

class HostService : public Component {
public:
    // The name is cut to 35 characters.
    explicit HostService(const char* service_name);
    ~HostService() override;

    // Registers with "HostPodule" (required).
    int Connect() override;
    // Unregisters when connected.
    int Disconnect() override;

    virtual uint32_t Read(uint32_t offset, uint32_t argument);  // 0xFFFFFFFF
    virtual void Write(uint32_t offset, uint32_t value, uint32_t argument);
    virtual uint32_t Read2(uint32_t offset, uint32_t argument);  // 0xFFFFFFFF
    virtual void Write2(uint32_t offset, uint32_t value, uint32_t argument);
    virtual uint32_t Query(uint32_t offset, uint32_t argument);  // 0

private:
    HostServiceRecord m_service;
    HostPoduleRecord* m_provider;
};
