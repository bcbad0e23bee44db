// StrongArmCore26: the StrongARM's interpreter core for the 26-bit modes (0-3). R15 holds
// the PC alone; the combined PC and PSR word is built where an instruction reads R15 as a
// whole. Every exception enters a 32-bit mode, so the core hands over to StrongArmCore32.
#pragma once

#include "arm/ArmInterpreter.h"

extern template class ArmInterpreter<ArmCoreKind::StrongArm26>;

class StrongArmCore26 final : public ArmInterpreter<ArmCoreKind::StrongArm26> {
public:
    StrongArmCore26();
    ~StrongArmCore26() override;
};
