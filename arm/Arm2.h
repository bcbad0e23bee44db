// Arm2: the ARM2 processor component, 26-bit only. It builds its software TLB (26-bit
// address space) and its Arm2Core as sub-components while it initialises, deletes them
// when it finalises, and after every reset starts in SVC26 with interrupts masked at
// address 0. The memory controller comes from the model (FlatMemc or a chip model).
#pragma once

#include "arm/ArmProcessor.h"

class Arm2Core;

class Arm2 : public ArmProcessor {
public:
    Arm2();

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Finalise() override;
    int PostReset() override;
    // Runs the core until a stop request; at least one batch runs even when the stop was
    // requested before the call. The request is cleared on return.
    void Run() override;

    ArmCache* cache = nullptr;

protected:
    // The software TLB that every Initialise builds (Finalise deletes it): a 26-bit
    // ArmCache; a deriving class may build another kind (a code cache).
    virtual ArmCache* MakeCache();

    Arm2Core* core = nullptr;
};

// The factory registered as "Arm2".
Component* CreateArm2();
