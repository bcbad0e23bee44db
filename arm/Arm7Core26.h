// Arm7Core26: the interpreter core of the ARM7 while the mode number is below 4 (adds MRS and MSR; exceptions enter 32-bit modes when PROG32 is set).
#pragma once

#include "arm/ArmInterpreter.h"

extern template class ArmInterpreter<ArmCoreKind::Arm7_26>;

class Arm7Core26 final : public ArmInterpreter<ArmCoreKind::Arm7_26> {
public:
    Arm7Core26();
    ~Arm7Core26() override;
};

