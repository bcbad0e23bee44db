// Memc2: the ARM MMU of the 32-bit processors (ARM7, StrongARM): a two-level walk of
// page tables in guest memory with sections, coarse tables, large and small pages,
// sixteen domains and the S and R bits of the control register, and a fault status and
// fault address register. The coprocessor 15 models reach its registers through the
// register operations below.
//
// The control word, MMU enable and domain access values are process-wide (in the low
// arena beside the TLB's pointers): one MMU is active at a time. Every register write
// that can change a translation (control bit 0, the TTB, a changed DACR) flushes the
// software TLB through the "ArmCache" record.
#pragma once

#include <cstdint>

#include "arm/ArmCache.h"
#include "arm/Memc.h"

class Memc2 : public Memc {
public:
    // Fault status codes.
    static constexpr uint32_t FAULT_TRANSLATION_SECTION = 5;
    static constexpr uint32_t FAULT_TRANSLATION_PAGE = 7;
    static constexpr uint32_t FAULT_DOMAIN_SECTION = 9;
    static constexpr uint32_t FAULT_DOMAIN_PAGE = 11;
    static constexpr uint32_t FAULT_PERMISSION_SECTION = 13;
    static constexpr uint32_t FAULT_PERMISSION_PAGE = 15;
    static constexpr uint32_t RESET_TTB = 0x10000000;

    Memc2();

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    // Needs "PhysicalBusMaster" and "ArmCache"; takes the physical masks from the bus
    // width.
    int Connect() override;
    int Disconnect() override;
    // MMU off, control 0, TTB 0x10000000; DACR, FSR, FAR, S and R stay.
    int Reset() override;

    int32_t Translate(uint32_t virtual_page, uint32_t offset, uint32_t privileged, uint32_t write) override;
    int32_t Probe(uint32_t virtual_page, uint32_t offset, uint32_t privileged, uint32_t write) override;

    // Register operations.
    void SetControl(uint32_t value);
    uint32_t GetControl() const;
    void SetTTB(uint32_t value);
    uint32_t GetTTB() const { return m_ttb; }
    void SetDomains(uint32_t value);
    uint32_t GetDomains() const { return m_dacr; }
    void SetFSR(uint32_t value);
    uint32_t GetFSR() const { return (m_fsr_domain << 4) | m_fsr_status; }
    void SetFAR(uint32_t value);
    uint32_t GetFAR() const { return (m_far_page << 12) | m_far_offset; }
    void FlushTLB();
    void FlushTLBEntry(uint32_t address);
    void FlushCache() {}

private:
    // The sixteen process-wide access values from DACR.
    void DecodeDomains();
    int32_t Fault(uint32_t virtual_page, uint32_t offset, uint32_t domain, uint32_t status);
    uint32_t ReadDescriptor(uint32_t page, uint32_t offset);

    uint32_t m_far_page;
    uint32_t m_far_offset;
    uint32_t m_fsr_domain;
    uint32_t m_fsr_status;
    uint32_t m_r;
    uint32_t m_s;
    uint32_t m_ttb;
    uint32_t m_ttb_page;
    uint32_t m_dacr;
    PhysicalBusMasterRecord* m_bus;
    ArmCacheRecord* m_cache;
};
