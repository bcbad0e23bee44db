// Arm3Core: the interpreter core of the ARM3 (26-bit modes; adds SWP and SWPB).
#pragma once

#include "arm/ArmInterpreter.h"

extern template class ArmInterpreter<ArmCoreKind::Arm3>;

class Arm3Core final : public ArmInterpreter<ArmCoreKind::Arm3> {
public:
    Arm3Core();
    ~Arm3Core() override;
    // Registered as "Arm3Core".
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
};

// The factory registered as "Arm3Core". A core made this way has no cache until a
// processor gives it one.
Component* CreateArm3Core();
