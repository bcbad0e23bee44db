/*
 * Connects a record of plain function pointers to virtual methods: each lambda recovers the
 * component from the record's owner and calls the derived class's Translate or Probe.
 */
#include "arm/Memc.h"

Memc::Memc() : m_memc_record{}
{
    m_memc_record.head = {sizeof m_memc_record, "Memc", this};
    m_memc_record.Translate = [](MemcRecord* r, uint32_t v, uint32_t o, uint32_t privileged, uint32_t write) {
        return static_cast<Memc*>(r->head.owner)->Translate(v, o, privileged, write);
    };
    m_memc_record.Probe = [](MemcRecord* r, uint32_t v, uint32_t o, uint32_t privileged, uint32_t write) {
        return static_cast<Memc*>(r->head.owner)->Probe(v, o, privileged, write);
    };
}

int Memc::Initialise()
{
    PublishInterface(&m_memc_record);
    return 1;
}
