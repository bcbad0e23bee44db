// HostServicePodule (class "HostServicePodule"): the least provider of "HostPodule". An
// expansion card with only an IOC space; the services that register with it are
// numbered in registration order, and service s answers IOC space offset 0x100 x s + o
// (o below 0x100) by its Read(o, 0) and Write(o, value, 0). Offsets of no service read
// all ones and ignore writes. At most 64 services fit the 16 KB space.
#pragma once

#include <cstdint>
#include <vector>

#include "chips/hostservice/HostService.h"
#include "wharfile2/Podule.h"

class HostServicePodule : public Podule {
public:
    static constexpr uint32_t SERVICE_STRIDE = 0x100;
    static constexpr uint32_t MAX_SERVICES = 0x4000 / SERVICE_STRIDE;

    HostServicePodule();
    ~HostServicePodule() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    // Publishes "HostPodule".
    int Initialise() override;

    void IocWrite(uint32_t offset, uint32_t value, uint32_t width) override;
    uint32_t IocRead(uint32_t offset, uint32_t width) override;

    uint32_t Register(HostServiceRecord* service);
    uint32_t Unregister(HostServiceRecord* service);

private:
    HostPoduleRecord m_record;
    std::vector<HostServiceRecord*> m_services;
};
