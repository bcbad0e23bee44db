// Arm3Coprocessor: coprocessor 15 of the ARM3, the cache controller. It holds the control
// register (cache enable and two more bits), the cacheable, updateable and disruptive
// area registers and answers the identity read; no cache contents are modelled. Only
// CRn (bits 19-16) is decoded; CDP, LDC and STC stay refused.
#pragma once

#include <cstdint>

#include "framework/ArmCoproc.h"

class Arm3Coprocessor : public ArmCoproc {
public:
    static constexpr uint32_t IDENTITY = 0x41560300;

    Arm3Coprocessor();
    ~Arm3Coprocessor() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    // A machine reset turns the cache off; every other register keeps its value.
    int Reset() override;
    // Every register number is accepted (1).
    uint32_t Mcr(uint32_t instruction, uint32_t value) override;
    uint32_t Mrc(uint32_t instruction, uint32_t* out) override;

    // Read directly by the translating ARM3, which runs translated code only while the
    // cache is on.
    uint32_t cache_enable = 0;   // register 2 bit 0
    uint32_t control_bit1 = 0;   // register 2 bit 1, in place (0 or 2)
    uint32_t control_bit2 = 0;   // register 2 bit 2, in place (0 or 4)
    uint32_t cacheable = 0;      // register 3
    uint32_t updateable = 0;     // register 4
    uint32_t disruptive = 0;     // register 5
};

// The factory registered as "Arm3Coprocessor".
Component* CreateArm3Coprocessor();
