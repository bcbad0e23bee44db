// Arm2Core: the interpreter core of the ARM2 (26-bit modes; SWP, MRS and MSR encodings do nothing).
#pragma once

#include "arm/ArmInterpreter.h"

extern template class ArmInterpreter<ArmCoreKind::Arm2>;

class Arm2Core final : public ArmInterpreter<ArmCoreKind::Arm2> {
public:
    Arm2Core();
    ~Arm2Core() override;
};

