// The Arm7Core32 instantiation of the interpreter engine.
#include "arm/Arm7Core32.h"

#include "arm/ArmInterpreter.inl"
#include "arm/ArmDataProcessing.inl"
#include "arm/ArmTransfers.inl"

template class ArmInterpreter<ArmCoreKind::Arm7_32>;

Arm7Core32::Arm7Core32() = default;

Arm7Core32::~Arm7Core32() = default;

