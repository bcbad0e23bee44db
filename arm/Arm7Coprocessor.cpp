// The ARM7's system-control coprocessor: its registers live in the MMU and in the
// processor, which both reset them; this class only routes the MCR and MRC instructions.
#include "arm/Arm7Coprocessor.h"

#include "arm/ArmProcessor.h"
#include "arm/Memc2.h"

Arm7Coprocessor::Arm7Coprocessor(ArmProcessor* owner, Memc2* mmu, uint8_t number)
    : ArmCoproc(number), processor(owner), memc(mmu)
{
}

Arm7Coprocessor::~Arm7Coprocessor() = default;

uint32_t Arm7Coprocessor::Mcr(uint32_t instruction, uint32_t value)
{
    switch ((instruction >> 16) & 15) {
    case 1:
        // One write configures the MMU (enable, S and R) and the processor (bits 4-6).
        memc->SetControl(value);
        processor->SetControl(value);
        break;
    case 2:
        memc->SetTTB(value);
        break;
    case 3:
        memc->SetDomains(value);
        break;
    case 5:
        memc->FlushTLB();
        break;
    case 6:
        memc->FlushTLBEntry(value);
        break;
    case 7:
        memc->FlushCache();
        break;
    default:
        break;
    }
    return 1;
}

uint32_t Arm7Coprocessor::Mrc(uint32_t instruction, uint32_t* out)
{
    switch ((instruction >> 16) & 15) {
    case 0:
        *out = IDENTITY;
        break;
    case 5:
        *out = memc->GetFSR();
        break;
    case 6:
        *out = memc->GetFAR();
        break;
    default:
        break;
    }
    return 1;
}
