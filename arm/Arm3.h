// Arm3: the ARM3 processor component, 26-bit with SWP and the cache controller as
// coprocessor 15. The coprocessor is made with the processor and lives as long as it
// (its registers survive Finalise and a later Initialise); the software TLB (26-bit) and
// the Arm3Core are built in Initialise and deleted in Finalise. After every reset the
// processor starts in SVC26 with interrupts masked at address 0, with early aborts.
#pragma once

#include "arm/ArmProcessor.h"

class Arm3Core;
class Arm3Coprocessor;

class Arm3 : public ArmProcessor {
public:
    Arm3();
    // Deletes the coprocessor, unless a machine still lists it (torn down without
    // Finalise): then the machine destroys it in its turn.
    ~Arm3() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Finalise() override;
    int PostReset() override;
    // As Arm2::Run.
    void Run() override;

    Arm3Coprocessor* coproc;
    Arm3Core* core = nullptr;
    ArmCache* cache = nullptr;

protected:
    // The software TLB that every Initialise builds (Finalise deletes it): a 26-bit
    // ArmCache; a deriving class may build another kind (a code cache).
    virtual ArmCache* MakeCache();

private:
    bool m_coproc_listed = false;
};

// The factory registered as "Arm3".
Component* CreateArm3();
