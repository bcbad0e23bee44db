// The chips' registration list: one line per class, in the emulator's order ("Ioc1",
// "Iomd", "Iomd7500", "IocI2CBus", "KartKeyboard", "PS2Keyboard", "IDChip",
// "ClockChip", "CmosRam", "Vidc1", "Vidc20", "SoundRenderer"). A chip adds its line
// here when it lands.
#include "chips/ChipClasses.h"

#include "chips/Ioc1.h"
#include "chips/KartKeyboard.h"
#include "framework/Component.h"

void MakeChipClasses()
{
    MakeClassRecords({
        &Ioc1::Class,
        &KartKeyboard::Class,
    });
}
