// The ARM3 processor: the ARM2's design with SWP and the cache-control coprocessor.
#include "arm/Arm3.h"

#include "arm/Arm3Coprocessor.h"
#include "arm/Arm3Core.h"
#include "arm/ArmCache.h"
#include "arm/ProcessorParts.h"

// Builds an ARM3 whose coprocessor exists from construction, while the TLB and core are rebuilt by
// each Initialise. m_coproc_listed records whether the machine holds the coprocessor, and so
// whether the destructor or the machine deletes it.
Arm3::Arm3() : coproc(new Arm3Coprocessor)
{
    coproc->Record()->component_class = coproc->GetClass();
}

Arm3::~Arm3()
{
    if (!m_coproc_listed)
        delete coproc;
}

ComponentClass& Arm3::Class()
{
    static ComponentClass c(&CreateArm3, "Arm3");
    return c;
}

ComponentClassRecord* Arm3::GetClass()
{
    return Class().Record();
}

Component* CreateArm3()
{
    return MakeComponent<Arm3>();
}

int Arm3::Initialise()
{
    ArmProcessor::Initialise();
    // Still set if the last Finalise could not take the coprocessor off the list, in which case it
    // must not be listed twice.
    if (!m_coproc_listed)
        m_coproc_listed = ListChild(coproc, "coprocessor") != 0;
    cache = AddChild(MakeCache());
    core = AddChild(new Arm3Core);
    core->cache = cache;
    CurrentArmState = state;
    transfer_cache = cache;
    return 1;
}

ArmCache* Arm3::MakeCache()
{
    return new ArmCache(26);
}

int Arm3::Finalise()
{
    // A zero result leaves the flag set, and the destructor then leaves the object alone.
    m_coproc_listed = coproc->RemoveSubComponent() == 0;  // kept with its registers
    RemoveChild(cache);
    RemoveChild(core);
    transfer_cache = nullptr;
    return 1;
}

int Arm3::PostReset()
{
    processor_parts::EnterPowerOnState(*state);
    state->late_abort = 0;
    return 1;
}

void Arm3::Run()
{
    core->Run();
    state->SetSignal(ArmSignal::STOP_REQUEST, 0);
}
