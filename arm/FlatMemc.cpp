/*
 * Answers page lookups with the virtual page itself, cut to the bus width. Connect must run first,
 * because the mask is 0 until then and every page would map to page 0.
 */
#include "arm/FlatMemc.h"

#include "framework/PhysicalBus.h"

ComponentClass& FlatMemc::Class()
{
    static ComponentClass c(&MakeComponent<FlatMemc>, "FlatMemc");
    return c;
}

ComponentClassRecord* FlatMemc::GetClass()
{
    return Class().Record();
}

FlatMemc::FlatMemc() : m_page_mask(0) {}

int FlatMemc::Connect()
{
    PhysicalBusMasterRecord* bus = nullptr;
    if (FindPeers({Required(bus, "PhysicalBusMaster")}) == 0)
        return 0;
    const uint32_t width = bus->GetWidth(bus);
    // A shift by 32 would be undefined, so widths above 31 take the full mask. Width 26 gives
    // 0x3FFFFFF >> 12 = 0x3FFF.
    m_page_mask = (width > 31 ? 0xFFFFFFFFu : (1u << width) - 1) >> 12;
    return 1;
}

int32_t FlatMemc::Translate(uint32_t v, uint32_t, uint32_t, uint32_t)
{
    // The mask has at most 20 bits, so the result can never be the refusal value -1.
    return static_cast<int32_t>(v & m_page_mask);
}

int32_t FlatMemc::Probe(uint32_t v, uint32_t, uint32_t, uint32_t)
{
    return static_cast<int32_t>(v & m_page_mask);
}
