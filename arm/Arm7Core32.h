// Arm7Core32: the interpreter core of the ARM7 in the 32-bit modes (32-bit program counter and status register throughout).
#pragma once

#include "arm/ArmInterpreter.h"

extern template class ArmInterpreter<ArmCoreKind::Arm7_32>;

class Arm7Core32 final : public ArmInterpreter<ArmCoreKind::Arm7_32> {
public:
    Arm7Core32();
    ~Arm7Core32() override;
};

