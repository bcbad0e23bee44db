// The ARM7 processor: two interpreter cores of one design, chosen by the width of the
// current mode, over a 32-bit software TLB and the ARM MMU.
#include "arm/Arm7.h"

#include "arm/Arm7Coprocessor.h"
#include "arm/Arm7Core26.h"
#include "arm/Arm7Core32.h"
#include "arm/ArmCache.h"
#include "arm/Memc2.h"
#include "arm/ProcessorParts.h"

// Builds an ARM7 whose two cores share one ArmState and one TLB. Run picks a core from the mode on
// each pass, so a mode change made by one core takes effect when its Run returns. Coprocessor
// writes arrive at SetControl, which turns control bits into the state fields.
Arm7::Arm7() = default;

ComponentClass& Arm7::Class()
{
    static ComponentClass c(&CreateArm7, "Arm7");
    return c;
}

ComponentClassRecord* Arm7::GetClass()
{
    return Class().Record();
}

Component* CreateArm7()
{
    return MakeComponent<Arm7>();
}

int Arm7::Initialise()
{
    // The Memc2 must exist before the coprocessor, which is handed its pointer.
    memc = new Memc2;
    coproc = new Arm7Coprocessor(this, memc, 15);
    cache = MakeCache();
    core26 = new Arm7Core26;
    core32 = new Arm7Core32;
    core26->cache = cache;
    core32->cache = cache;
    CurrentArmState = state;
    transfer_cache = cache;
    AddChild(memc);
    AddChild(coproc, "coprocessor");
    AddChild(cache);
    AddChild(core26, "26-bit core");
    AddChild(core32, "32-bit core");
    return ArmProcessor::Initialise();
}

ArmCache* Arm7::MakeCache()
{
    return new ArmCache(32);
}

int Arm7::Finalise()
{
    RemoveChild(memc);
    RemoveChild(coproc);
    RemoveChild(cache);
    RemoveChild(core26);
    RemoveChild(core32);
    transfer_cache = nullptr;
    return 1;
}

int Arm7::PostReset()
{
    ArmState& s = *state;
    processor_parts::EnterPowerOnState(s);
    s.PROG32 = 0;
    s.late_abort = 0;
    control = 0;
    // MSR reaches only the flags, I, F and the mode, never bit 5.
    for (uint32_t& mask : s.msr_masks)
        mask &= 0xF00000DF;
    return 1;
}

void Arm7::Run()
{
    ArmState& s = *state;
    if (s.Signal(ArmSignal::STOP_REQUEST) != 0) {
        s.SetSignal(ArmSignal::STOP_REQUEST, 0);
        return;
    }
    do {
        // Cleared before each pass, so a LEAVE raised in the last one does not carry over to the
        // core chosen next.
        s.signals[ArmSignal::LEAVE] = 0;
        if (s.mode < 4)
            core26->Run();
        else
            core32->Run();
    } while (s.Signal(ArmSignal::STOP_REQUEST) == 0);
    s.SetSignal(ArmSignal::STOP_REQUEST, 0);
}

void Arm7::SetControl(uint32_t value)
{
    ArmState& s = *state;
    control = value;
    // The mask holds the six address bits above a 26-bit space. A value of 0x30 gives mask 0,
    // PROG32 1 and late_abort 0; a value of 0 gives mask 0xFC000000 and clears both flags.
    s.address_mask = (value & 0x20) != 0 ? 0 : 0xFC000000;
    s.PROG32 = (value >> 4) & 1;
    s.late_abort = (value >> 6) & 1;
}

uint32_t Arm7::GetControl()
{
    return control;
}
