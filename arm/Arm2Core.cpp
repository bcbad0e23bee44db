// The Arm2Core instantiation of the interpreter engine.
#include "arm/Arm2Core.h"

#include "arm/ArmInterpreter.inl"
#include "arm/ArmDataProcessing.inl"
#include "arm/ArmTransfers.inl"

template class ArmInterpreter<ArmCoreKind::Arm2>;

Arm2Core::Arm2Core() = default;

Arm2Core::~Arm2Core() = default;

