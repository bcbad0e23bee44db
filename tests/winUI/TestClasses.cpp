// The classes the front-end tests build machines from.
#include "TestSupport.h"

#include "FakeHost.h"
#include "TestComponents.h"

#include "arm/Arm2.h"
#include "arm/Arm7.h"
#include "arm/ArmCache.h"
#include "arm/FlatMemc.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/SystemClock.h"

// Hands over the Class functions by address, not class objects. Recorder::Class, for one, makes
// its static object on the first call, so no order of static initialisation across files matters
// here.
void MakeTestClasses()
{
    MakeClassRecords({
        &Arm2::Class,
        &Arm7::Class,
        &ArmCache::Class,
        &FlatMemc::Class,
        &PhysicalBus::Class,
        &SystemClock::Class,
        &Ram::Class,
        &Recorder::Class,
        &FakeRenderer::Class,
        &FakeSound::Class,
        &FakeInput::Class,
    });
}
