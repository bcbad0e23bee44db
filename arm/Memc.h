// "Memc": how the software TLB asks the machine's memory controller for the physical
// page of a virtual page and whether the access is allowed. Memc is the component base
// that publishes the record; Memc2 (the ARM MMU) and FlatMemc derive from it.
#pragma once

#include <cstdint>

#include "framework/Component.h"

struct MemcRecord {
    InterfaceRecord head;
    // Physical page, or -1 when the access is refused; a refusal is recorded (fault
    // status and address). privileged: 1 = privileged, anything else user; write:
    // nonzero = write, 0 = read or fetch.
    int32_t (*Translate)(MemcRecord* record, uint32_t virtual_page, uint32_t offset, uint32_t privileged,
                         uint32_t write);
    // The same answer; records nothing.
    int32_t (*Probe)(MemcRecord* record, uint32_t virtual_page, uint32_t offset, uint32_t privileged,
                     uint32_t write);
};

class Memc : public Component {
public:
    Memc();
    // Publishes "Memc". Returns 1.
    int Initialise() override;

    virtual int32_t Translate(uint32_t virtual_page, uint32_t offset, uint32_t privileged, uint32_t write) = 0;
    virtual int32_t Probe(uint32_t virtual_page, uint32_t offset, uint32_t privileged, uint32_t write) = 0;

    MemcRecord* MemcInterface() { return &m_memc_record; }

private:
    MemcRecord m_memc_record;
};
