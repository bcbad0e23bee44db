// The emulator's registration unit: every class the program builds machines from, in
// registration order (framework, processors and their parts, memory controllers, the
// code cache, chips, then the front end's host components). Made once, before the
// component manager exists, so the program binds them as module 0.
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
#include "chips/ArchimedesLatches.h"
#include "chips/ClockChip.h"
#include "chips/CmosRam.h"
#include "chips/IDChip.h"
#include "chips/IocI2CBus.h"
#include "chips/Ioc1.h"
#include "chips/Iomd.h"
#include "chips/Iomd7500.h"
#include "chips/KartKeyboard.h"
#include "chips/PS2Keyboard.h"
#include "chips/SoundRenderer.h"
#include "chips/Vidc1.h"
#include "chips/Vidc20.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/Rom.h"
#include "framework/SystemClock.h"
#include "translator/DynCache.h"
#include "translator/JitProcessors.h"
#include "winUI/DirectDrawRenderer.h"
#include "winUI/DirectSound.h"
#include "winUI/DirectXInput.h"

// The list is kept by hand next to the one in MakeCorvaneClasses and nothing compares the two, so
// a class added, removed or moved in one must be changed at the same place in the other. Both now
// hold 34 entries, from PhysicalBus to DirectXInput.
const std::vector<const char*>& CorvaneClassNames()
{
    // Built at the first call and kept until the process ends, so callers may hold the reference.
    // The entries are string literals, whose pointers stay good just as long.
    static const std::vector<const char*> names = {
        "PhysicalBus", "Ram",        "Rom",        "SystemClock",     "Arm2",          "Arm3",
        "Arm7",        "Arm3Core",   "Arm3Coprocessor", "ArmCache",   "Memc2",         "FlatMemc",
        "StrongArm",   "DynCache",   "JITArm2",    "JITArm3",         "JITArm7",       "JITStrongArm",
        "Ioc1",        "Iomd",       "Iomd7500",   "IocI2CBus",       "KartKeyboard",  "PS2Keyboard",
        "IDChip",      "ClockChip",  "CmosRam",    "Vidc1",           "Vidc20",        "SoundRenderer",
        "ArchimedesLatches", "DirectDrawRenderer", "DirectSound", "DirectXInput",
    };
    return names;
}

// The position in this list is the registration order, so a new class goes where that order wants
// it and not simply at the end.
void MakeCorvaneClasses()
{
    // The addresses of the Class functions are passed, not the class objects. Each object is a
    // static inside its function, as in DirectDrawRenderer::Class, so the list does not depend on
    // the order in which source files set up their globals.
    MakeClassRecords({
        &PhysicalBus::Class,
        &Ram::Class,
        &Rom::Class,
        &SystemClock::Class,
        &Arm2::Class,
        &Arm3::Class,
        &Arm7::Class,
        &Arm3Core::Class,
        &Arm3Coprocessor::Class,
        &ArmCache::Class,
        &Memc2::Class,
        &FlatMemc::Class,
        &StrongArm::Class,
        &DynCache::Class,
        &JITArm2::Class,
        &JITArm3::Class,
        &JITArm7::Class,
        &JITStrongArm::Class,
        &Ioc1::Class,
        &Iomd::Class,
        &Iomd7500::Class,
        &IocI2CBus::Class,
        &KartKeyboard::Class,
        &PS2Keyboard::Class,
        &IDChip::Class,
        &ClockChip::Class,
        &CmosRam::Class,
        &Vidc1::Class,
        &Vidc20::Class,
        &SoundRenderer::Class,
        &ArchimedesLatches::Class,
        &DirectDrawRenderer::Class,
        &DirectSound::Class,
        &DirectXInput::Class,
    });
}
