// The StrongArmCore32 instantiation of the interpreter engine, with the StrongARM's own
// transfer and extension-space handlers.
#include "arm/StrongArmCore32.h"

#include "arm/ArmInterpreter.inl"
#include "arm/ArmDataProcessing.inl"
#include "arm/StrongArmInterpreter.inl"

template class ArmInterpreter<ArmCoreKind::StrongArm32>;

StrongArmCore32::StrongArmCore32() = default;

StrongArmCore32::~StrongArmCore32() = default;
