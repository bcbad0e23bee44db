// StrongArmCore32: the StrongARM's interpreter core for the 32-bit modes (16-31).
#pragma once

#include "arm/ArmInterpreter.h"

extern template class ArmInterpreter<ArmCoreKind::StrongArm32>;

class StrongArmCore32 final : public ArmInterpreter<ArmCoreKind::StrongArm32> {
public:
    StrongArmCore32();
    ~StrongArmCore32() override;
};
