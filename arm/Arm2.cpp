// The ARM2 processor: one 26-bit interpreter core over a 26-bit software TLB.
#include "arm/Arm2.h"

#include "arm/Arm2Core.h"
#include "arm/ArmCache.h"
#include "arm/ProcessorParts.h"

// Builds an ARM2 from a software TLB and one interpreter core. The base class initialises first,
// then the core and the shared transfer_cache are pointed at the TLB; PostReset sets the power-on
// state and Run delegates to the core.
Arm2::Arm2() = default;

ComponentClass& Arm2::Class()
{
    static ComponentClass c(&CreateArm2, "Arm2");
    return c;
}

ComponentClassRecord* Arm2::GetClass()
{
    return Class().Record();
}

Component* CreateArm2()
{
    return MakeComponent<Arm2>();
}

int Arm2::Initialise()
{
    ArmProcessor::Initialise();
    cache = AddChild(MakeCache());
    core = AddChild(new Arm2Core, "core");
    transfer_cache = cache;
    CurrentArmState = state;
    core->cache = cache;
    return 1;
}

ArmCache* Arm2::MakeCache()
{
    return new ArmCache(26);
}

int Arm2::Finalise()
{
    RemoveChild(cache);
    RemoveChild(core);
    // It points at the TLB just removed, so it must not outlive it.
    transfer_cache = nullptr;
    return 1;
}

int Arm2::PostReset()
{
    processor_parts::EnterPowerOnState(*state);
    return 1;
}

void Arm2::Run()
{
    core->Run();
    state->SetSignal(ArmSignal::STOP_REQUEST, 0);
}
