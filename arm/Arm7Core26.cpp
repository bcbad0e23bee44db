// The Arm7Core26 instantiation of the interpreter engine.
#include "arm/Arm7Core26.h"

#include "arm/ArmInterpreter.inl"
#include "arm/ArmDataProcessing.inl"
#include "arm/ArmTransfers.inl"

template class ArmInterpreter<ArmCoreKind::Arm7_26>;

Arm7Core26::Arm7Core26() = default;

Arm7Core26::~Arm7Core26() = default;

