// The Arm3Core instantiation of the interpreter engine.
#include "arm/Arm3Core.h"

#include "arm/ArmInterpreter.inl"
#include "arm/ArmDataProcessing.inl"
#include "arm/ArmTransfers.inl"

// Compiles the ARM3 variant of the interpreter template here, as the header's extern declaration
// expects, and gives the core its component class and factory.
template class ArmInterpreter<ArmCoreKind::Arm3>;

Arm3Core::Arm3Core() = default;

Arm3Core::~Arm3Core() = default;

ComponentClass& Arm3Core::Class()
{
    static ComponentClass c(&CreateArm3Core, "Arm3Core");
    return c;
}

ComponentClassRecord* Arm3Core::GetClass()
{
    return Class().Record();
}

Component* CreateArm3Core()
{
    return MakeComponent<Arm3Core>();
}
