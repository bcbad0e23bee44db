// FlatMemc: the least memory controller of the 26-bit models (ARM2, ARM3), which create
// no MMU of their own. It publishes "Memc" with every virtual page its own physical page
// within the bus width, and never refuses. Nothing more: no page mapping, no video,
// sound or cursor DMA addresses.
#pragma once

#include <cstdint>

#include "arm/Memc.h"

struct PhysicalBusMasterRecord;

class FlatMemc : public Memc {
public:
    FlatMemc();

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    // Needs "PhysicalBusMaster" for the width.
    int Connect() override;

    int32_t Translate(uint32_t virtual_page, uint32_t offset, uint32_t privileged, uint32_t write) override;
    int32_t Probe(uint32_t virtual_page, uint32_t offset, uint32_t privileged, uint32_t write) override;

private:
    uint32_t m_page_mask;
};
