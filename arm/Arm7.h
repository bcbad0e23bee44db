// Arm7: the ARM7 processor component with its MMU. Initialise builds the Memc2, the
// coprocessor 15 front (Arm7Coprocessor), a 32-bit software TLB and two cores:
// Arm7Core26 runs while the mode number is below 4, Arm7Core32 in the 32-bit modes, and
// a mode change across the two hands over at a batch end. Every reset starts it in the
// 26-bit configuration (SVC26, interrupts masked, 26-bit program and data, early aborts)
// until software writes the control register through coprocessor 15.
#pragma once

#include "arm/ArmProcessor.h"

class Arm7Core26;
class Arm7Core32;
class Arm7Coprocessor;
class Memc2;

class Arm7 : public ArmProcessor {
public:
    Arm7();

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Finalise() override;
    int PostReset() override;
    // Returns at once, clearing it, when a stop was already requested; otherwise runs
    // the core of the current width until a stop request.
    void Run() override;
    // Bit 4 32-bit program space (PROG32), bit 5 32-bit data (no address exceptions),
    // bit 6 late aborts; the whole value is kept for GetControl.
    void SetControl(uint32_t value) override;
    uint32_t GetControl() override;

    Arm7Coprocessor* coproc = nullptr;
    ArmCache* cache = nullptr;
    Memc2* memc = nullptr;
    Arm7Core26* core26 = nullptr;
    Arm7Core32* core32 = nullptr;
    uint32_t control = 0;

protected:
    // The software TLB that every Initialise builds (Finalise deletes it): a 32-bit
    // ArmCache; a deriving class may build another kind (a code cache).
    virtual ArmCache* MakeCache();
};

// The factory registered as "Arm7".
Component* CreateArm7();
