// The ARM MMU. With the MMU off every virtual page is its own physical page (within the
// bus width). With it on, the level 1 descriptor of the megabyte gives a fault, a
// section, or a coarse table whose level 2 descriptor gives a large (64 KB) or small
// (4 KB) page; the domain's access value decides between a domain fault, the
// descriptor's access permissions (client) and full access (manager); the permission
// check then applies AP with the S and R bits. Fine tables and tiny pages are taken as
// translation faults.
//
// Checks and limits: the level 1 descriptor's physical page is kept
// within the bus width like every other physical address, so a TTB beyond the bus
// never reaches outside the bus's page table.
#include "arm/Memc2.h"

ComponentClass& Memc2::Class()
{
    static ComponentClass c(&MakeComponent<Memc2>, "Memc2");
    return c;
}

ComponentClassRecord* Memc2::GetClass()
{
    return Class().Record();
}

Memc2::Memc2()
    : m_far_page(0),
      m_far_offset(0),
      m_fsr_domain(0),
      m_fsr_status(0),
      m_r(0),
      m_s(0),
      m_ttb(0),
      m_ttb_page(0),
      m_dacr(0),
      m_bus(nullptr),
      m_cache(nullptr)
{
}

int Memc2::Connect()
{
    if (FindPeers({Required(m_bus, "PhysicalBusMaster"), Required(m_cache, "ArmCache")}) == 0)
        return 0;
    const uint32_t width = m_bus->GetWidth(m_bus);
    const uint32_t mask = width > 31 ? 0xFFFFFFFFu : (1u << width) - 1;
    g_memory_path->MemcPhysicalAddressMask = mask;
    g_memory_path->MemcPhysicalPageMask = mask >> 12;
    // The access values are process-wide: take over this MMU's own, not those another
    // machine's MMU left behind.
    DecodeDomains();
    return 1;
}

int Memc2::Disconnect()
{
    m_bus = nullptr;
    m_cache = nullptr;
    return 1;
}

int Memc2::Reset()
{
    g_memory_path->MemcEnable = 0;
    g_memory_path->MemcControl = 0;
    m_ttb = RESET_TTB;
    m_ttb_page = RESET_TTB >> 12;
    return 1;
}

int32_t Memc2::Fault(uint32_t v, uint32_t offset, uint32_t domain, uint32_t status)
{
    m_far_page = v;
    m_far_offset = offset;
    m_fsr_domain = domain;
    m_fsr_status = status;
    return NO_TRANSLATION;
}

uint32_t Memc2::ReadDescriptor(uint32_t page, uint32_t offset)
{
    uint32_t word = 0;
    m_bus->ReadWord(m_bus, page & g_memory_path->MemcPhysicalPageMask, offset, &word);
    return word & g_memory_path->MemcPhysicalAddressMask;
}

int32_t Memc2::Translate(uint32_t v, uint32_t offset, uint32_t privileged, uint32_t write)
{
    const MemoryPathGlobals& g = *g_memory_path;
    if (g.MemcEnable == 0 || m_bus == nullptr)
        return static_cast<int32_t>(v & g.MemcPhysicalPageMask);

    const uint32_t first = ReadDescriptor(m_ttb_page | (v >> 18), ((v >> 8) & 0x3FF) * 4);
    const uint32_t domain = (first >> 5) & 0xF;
    const uint32_t access = g.MemcDomainAccess[domain];
    uint32_t physical;
    uint32_t ap;
    bool section;
    switch (first & 3) {
    case 0:
        return Fault(v, offset, access, FAULT_TRANSLATION_SECTION);
    case 3:
        return Fault(v, offset, domain, FAULT_TRANSLATION_SECTION);
    case 2:
        section = true;
        if (access == 0 || access == 2)
            return Fault(v, offset, domain, FAULT_DOMAIN_SECTION);
        ap = access == 1 ? (first >> 10) & 3 : 3;
        physical = ((first >> 12) & 0xFFF00) | (v & 0xFF);
        break;
    default: {
        section = false;
        const uint32_t second = ReadDescriptor(first >> 12, (first & 0xC00) | ((v & 0xFF) * 4));
        if (access == 0 || access == 2)
            return Fault(v, offset, domain, FAULT_DOMAIN_PAGE);
        uint32_t subpage;
        switch (second & 3) {
        case 1:  // large page
            physical = ((second >> 12) & 0xFFFF0) | (v & 0xF);
            subpage = (v >> 2) & 3;
            break;
        case 2:  // small page
            physical = second >> 12;
            subpage = (offset >> 10) & 3;
            break;
        default:
            return Fault(v, offset, domain, FAULT_TRANSLATION_PAGE);
        }
        ap = access == 1 ? (second >> (4 + 2 * subpage)) & 3 : 3;
        break;
    }
    }
    physical &= g.MemcPhysicalPageMask;

    bool allowed;
    if (privileged == 1) {
        allowed = ap != 0 || ((m_s != 0 || m_r != 0) && write == 0);
    } else {
        switch (ap) {
        case 3:
            allowed = true;
            break;
        case 2:
            allowed = write == 0;
            break;
        case 1:
            allowed = false;
            break;
        default:
            allowed = m_s == 0 && m_r != 0 && write == 0;
            break;
        }
    }
    if (!allowed)
        return Fault(v, offset, domain, section ? FAULT_PERMISSION_SECTION : FAULT_PERMISSION_PAGE);
    return static_cast<int32_t>(physical);
}

int32_t Memc2::Probe(uint32_t v, uint32_t offset, uint32_t privileged, uint32_t write)
{
    const uint32_t far_page = m_far_page, far_offset = m_far_offset;
    const uint32_t fsr_domain = m_fsr_domain, fsr_status = m_fsr_status;
    const int32_t answer = Translate(v, offset, privileged, write);
    m_far_page = far_page;
    m_far_offset = far_offset;
    m_fsr_domain = fsr_domain;
    m_fsr_status = fsr_status;
    return answer;
}

void Memc2::SetControl(uint32_t value)
{
    MemoryPathGlobals& g = *g_memory_path;
    if (((value ^ g.MemcControl) & 1) != 0) {
        g.MemcEnable = value & 1;
        FlushTLB();
    }
    g.MemcControl = value;
    m_r = value & 0x200;
    m_s = value & 0x100;
}

uint32_t Memc2::GetControl() const
{
    return g_memory_path->MemcControl;
}

void Memc2::SetTTB(uint32_t value)
{
    m_ttb = value;
    m_ttb_page = value >> 12;
    FlushTLB();
}

void Memc2::SetDomains(uint32_t value)
{
    if (value == m_dacr)
        return;
    m_dacr = value;
    FlushTLB();
    DecodeDomains();
}

void Memc2::DecodeDomains()
{
    for (uint32_t i = 0; i < 16; ++i)
        g_memory_path->MemcDomainAccess[i] = static_cast<uint8_t>((m_dacr >> (2 * i)) & 3);
}

void Memc2::SetFSR(uint32_t value)
{
    m_fsr_status = value & 0xF;
    m_fsr_domain = (value >> 4) & 0xF;
}

void Memc2::SetFAR(uint32_t value)
{
    m_far_offset = value & 0xFFC;
    m_far_page = value >> 12;
}

void Memc2::FlushTLB()
{
    if (m_cache != nullptr)
        m_cache->FlushAll(m_cache);
}

void Memc2::FlushTLBEntry(uint32_t address)
{
    if (m_cache != nullptr)
        m_cache->InvalidatePage(m_cache, address >> 12);
}
