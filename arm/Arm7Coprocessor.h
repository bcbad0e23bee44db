// Arm7Coprocessor: coprocessor 15 of the ARM7, a front for the MMU (Memc2) and for the
// processor's own configuration. Register 1 goes to the MMU's control register and then
// to the processor's SetControl (32-bit program and data, late aborts); registers 2, 3,
// 5, 6 and 7 are the MMU's translation base, domains, fault status and address, and TLB
// and cache flushes. It holds no register of its own and is not a registered class: the
// Arm7 makes it. Only CRn (bits 19-16) is decoded; CDP, LDC and STC stay refused.
#pragma once

#include <cstdint>

#include "framework/ArmCoproc.h"

class ArmProcessor;
class Memc2;

class Arm7Coprocessor : public ArmCoproc {
public:
    static constexpr uint32_t IDENTITY = 0x41007100;

    Arm7Coprocessor(ArmProcessor* processor, Memc2* memc, uint8_t number);
    ~Arm7Coprocessor() override;

    // Every register number is accepted (1).
    uint32_t Mcr(uint32_t instruction, uint32_t value) override;
    uint32_t Mrc(uint32_t instruction, uint32_t* out) override;

    ArmProcessor* processor;
    Memc2* memc;
};
