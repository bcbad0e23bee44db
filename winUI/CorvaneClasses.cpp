// The emulator's own classes, in registration order (processors, their coprocessor and
// core, the TLB, the memory controllers, the bus, the clock, memory).
#include "winUI/CorvaneClasses.h"

#include "arm/Arm2.h"
#include "arm/Arm3.h"
#include "arm/Arm3Coprocessor.h"
#include "arm/Arm3Core.h"
#include "arm/Arm7.h"
#include "arm/ArmCache.h"
#include "arm/FlatMemc.h"
#include "arm/Memc2.h"
#include "arm/StrongArm.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/Rom.h"
#include "framework/SystemClock.h"
#include "winUI/DirectDrawRenderer.h"
#include "winUI/DirectSound.h"
#include "winUI/DirectXInput.h"

void MakeCorvaneClasses()
{
    MakeClassRecords({
        &Arm2::Class,
        &Arm3::Class,
        &Arm7::Class,
        &Arm3Coprocessor::Class,
        &Arm3Core::Class,
        &ArmCache::Class,
        &Memc2::Class,
        &FlatMemc::Class,
        &PhysicalBus::Class,
        &StrongArm::Class,
        &SystemClock::Class,
        &Ram::Class,
        &Rom::Class,
        &DirectDrawRenderer::Class,
        &DirectSound::Class,
        &DirectXInput::Class,
    });
}
