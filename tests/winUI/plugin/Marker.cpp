// A plug-in that leaves a mark in the working folder when the loader binds it, so a
// test can tell whether start-up got as far as loading plug-ins.
#include <cstdio>

#include "framework/Module.h"

CORVANE_EXPORT void InitMFCDll()
{
    if (std::FILE* mark = std::fopen("marker-loaded", "w"))
        std::fclose(mark);
    ConsolePrintf("Marker plug-in bound as module %u\n", ThisModule().module_index);
}
