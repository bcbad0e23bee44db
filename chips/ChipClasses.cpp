// The chips' registration list: one line per class, in the emulator's order ("Ioc1",
// "Iomd", "Iomd7500", "IocI2CBus", "KartKeyboard", "PS2Keyboard", "IDChip",
// "ClockChip", "CmosRam", "Vidc1", "Vidc20", "SoundRenderer", then the Archimedes
// latches, which the machine's disc controller listens to). A chip adds its line here
// when it lands.
#include "chips/ChipClasses.h"

#include "chips/ArchimedesLatches.h"
#include "chips/ClockChip.h"
#include "chips/IDChip.h"
#include "chips/CmosRam.h"
#include "chips/Ioc1.h"
#include "chips/Iomd.h"
#include "chips/Iomd7500.h"
#include "chips/IocI2CBus.h"
#include "chips/KartKeyboard.h"
#include "chips/PS2Keyboard.h"
#include "chips/SoundRenderer.h"
#include "chips/Vidc1.h"
#include "chips/Vidc20.h"
#include "framework/Component.h"

void MakeChipClasses()
{
    MakeClassRecords({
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
    });
}
