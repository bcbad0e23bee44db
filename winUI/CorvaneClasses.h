// The program's registration unit: every component class the emulator itself offers.
#pragma once

#include <vector>

// Makes the class records in registration order; call once, before the component
// manager exists.
void MakeCorvaneClasses();
// The names of the classes MakeCorvaneClasses makes, in the same order.
const std::vector<const char*>& CorvaneClassNames();
