// StrongArmCoprocessor: coprocessor 15 of the StrongARM (SA-110), the system-control
// coprocessor. MCR and MRC reach the Memc2 MMU's registers (control, translation table
// base, domains, fault status and address) and the TLB and cache operations; the control
// register is also kept by the owning processor. CDP, LDC and STC are refused, so they
// raise the undefined-instruction exception.
#pragma once

#include <cstdint>

#include "framework/ArmCoproc.h"

class ArmProcessor;
class Memc2;

class StrongArmCoprocessor final : public ArmCoproc {
public:
    static constexpr uint32_t ID = 0x4401A104;  // the SA-110's identification register

    StrongArmCoprocessor(ArmProcessor* processor, Memc2* memc, uint8_t number = 15);
    ~StrongArmCoprocessor() override;

    // Every CRn is accepted (1). Writes: 1 control (Memc2, then the processor), 2 TTB,
    // 3 domains, 5 FSR, 6 FAR, 7 cache flush, 8 TLB flush (opcode 2 = 0 all, 1 one
    // page); the others are ignored.
    uint32_t Mcr(uint32_t instruction, uint32_t value) override;
    // Every CRn is accepted (1); out is written for CRn 0, 1, 2, 3, 5 and 6 only.
    uint32_t Mrc(uint32_t instruction, uint32_t* out) override;

private:
    ArmProcessor* m_processor;
    Memc2* m_memc;
};
