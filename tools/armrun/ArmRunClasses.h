// The component classes that armrun builds machines from.
#pragma once

// Makes their class records, in the order in which the emulator registers its classes.
// Call once, before the component manager is constructed.
void MakeArmRunClasses();
