// The StrongArmCore26 instantiation of the interpreter engine, with the StrongARM's own
// transfer and extension-space handlers.
#include "arm/StrongArmCore26.h"

#include "arm/ArmInterpreter.inl"
#include "arm/ArmDataProcessing.inl"
#include "arm/StrongArmInterpreter.inl"

template class ArmInterpreter<ArmCoreKind::StrongArm26>;

StrongArmCore26::StrongArmCore26() = default;

StrongArmCore26::~StrongArmCore26() = default;
