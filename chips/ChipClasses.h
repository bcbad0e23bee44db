// The component classes of the I/O and video chips.
#pragma once

// Makes their class records, in the order in which the emulator registers them. Call
// once, before the component manager is constructed.
void MakeChipClasses();
