// The StrongARM's coprocessor 15. Opcode 1 and CRm are not decoded; CRn selects the
// register and, for the cache and TLB operations, opcode 2 the operation. Reading the
// control register answers the MMU's control word ORed with the processor's copy, which
// has bits 4-6 set (they read as one on this processor) and survives a reset.
#include "arm/StrongArmCoprocessor.h"

#include "arm/ArmProcessor.h"
#include "arm/Memc2.h"

StrongArmCoprocessor::StrongArmCoprocessor(ArmProcessor* processor, Memc2* memc, uint8_t number)
    : ArmCoproc(number), m_processor(processor), m_memc(memc)
{
}

StrongArmCoprocessor::~StrongArmCoprocessor() = default;

uint32_t StrongArmCoprocessor::Mcr(uint32_t instruction, uint32_t value)
{
    const uint32_t opcode2 = (instruction >> 5) & 7;
    switch ((instruction >> 16) & 15) {
    case 1:
        m_memc->SetControl(value);  // first: a change of bit 0 switches the MMU
        m_processor->SetControl(value);
        break;
    case 2:
        m_memc->SetTTB(value);
        break;
    case 3:
        m_memc->SetDomains(value);
        break;
    case 5:
        m_memc->SetFSR(value);
        break;
    case 6:
        m_memc->SetFAR(value);
        break;
    case 7:
        if (opcode2 == 0)
            m_memc->FlushCache();
        break;
    case 8:
        if (opcode2 == 0)
            m_memc->FlushTLB();
        else if (opcode2 == 1)
            m_memc->FlushTLBEntry(value);
        break;
    default:
        break;
    }
    return 1;
}

uint32_t StrongArmCoprocessor::Mrc(uint32_t instruction, uint32_t* out)
{
    switch ((instruction >> 16) & 15) {
    case 0:
        *out = ID;
        break;
    case 1:
        *out = m_memc->GetControl() | m_processor->GetControl();
        break;
    case 2:
        *out = m_memc->GetTTB();
        break;
    case 3:
        *out = m_memc->GetDomains();
        break;
    case 5:
        *out = m_memc->GetFSR();
        break;
    case 6:
        *out = m_memc->GetFAR();
        break;
    default:
        break;  // accepted without a value
    }
    return 1;
}
