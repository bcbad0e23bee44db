// The program's registration unit: every component class the emulator itself offers.
#pragma once

void MakeCorvaneClasses();
