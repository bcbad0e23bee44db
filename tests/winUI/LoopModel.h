// A model whose guest loops without a backward branch, for the run-control tests: the
// Demo model of the run folder (JITStrongArm on the Risc PC chips) with a ROM made by
// romconv from programs/undefloop.s of the translator tests, which turns the caches on
// (and with them translation) and then runs an undefined instruction at 0x100 whose
// vector branches forward to it again, for ever.
#pragma once

#include <cstdlib>
#include <string>

#include "TestSupport.h"

constexpr const char* LOOP_MODEL = "Loop";

// Adds Models/Loop to a copy of the run folder; false when the ROM could not be made.
inline bool AddLoopModel(const TempFolder& folder)
{
    std::string model = folder.Read("Models/Demo/model.cfg");
    const std::string rom_line = "filename = \"demo.rom\"";
    const size_t at = model.find(rom_line);
    if (at == std::string::npos)
        return false;
    model.replace(at, rom_line.size(), "filename = \"loop.rom\"");
    folder.Write("Models/Loop/model.cfg", model);
    const std::string command = std::string(ROMCONV) + " '" + CORVANE_TEST_BIN + "/arm/undefloop.bin' '" +
                                folder.Prefix() + "Models/Loop/loop.rom' > /dev/null";
    return std::system(command.c_str()) == 0;
}
