// armrun's registration list: one line per class, in the emulator's registration order
// (processors, their coprocessor and core, the TLB, the memory controllers, the bus, the
// clock, the RAM, the I/O controller). A class that a later module adds needs only its
// line here.
#include "tools/armrun/ArmRunClasses.h"

#include "arm/Arm2.h"
#include "arm/Arm3.h"
#include "arm/Arm3Coprocessor.h"
#include "arm/Arm3Core.h"
#include "arm/Arm7.h"
#include "arm/ArmCache.h"
#include "arm/FlatMemc.h"
#include "arm/Memc2.h"
#include "arm/StrongArm.h"
#include "chips/Ioc1.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/SystemClock.h"
#include "translator/DynCache.h"
#include "translator/JitProcessors.h"

void MakeArmRunClasses()
{
    MakeClassRecords({
        &Arm2::Class,
        &Arm3::Class,
        &Arm7::Class,
        &Arm3Coprocessor::Class,
        &Arm3Core::Class,
        &ArmCache::Class,
        &DynCache::Class,
        &Memc2::Class,
        &FlatMemc::Class,
        &PhysicalBus::Class,
        &StrongArm::Class,
        &SystemClock::Class,
        &Ram::Class,
        &Ioc1::Class,
        &JITArm2::Class,
        &JITArm3::Class,
        &JITArm7::Class,
        &JITStrongArm::Class,
    });
}
