// What each component of the disc plug-in needs at Connect, as one table (the chip
// tests' ConnectNeeds.h runs the checks).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../chips/ConnectNeeds.h"
#include "chips/ArchimedesLatches.h"
#include "chips/InterruptLine.h"
#include "periplex/Floppy1772.h"
#include "periplex/FloppyController.h"
#include "periplex/IdeDisc.h"
#include "periplex/ImageFloppyDrive.h"
#include "periplex/IsaIoChip.h"

namespace {

using connect_needs::PeerMachine;
using connect_needs::Row;

// A row holds a class name, a function that adds the component with the peers it wants and returns
// the one to check, and the record names it needs at Connect. The name is null for the IDE
// channel.
const Row ROWS[] = {
    {"1772Floppy",
     [](PeerMachine& m) {
         m.Add(new ArchimedesLatches);
         return m.Add(new Floppy1772);
     },
     {"FIQInterrupt", "IRQInterrupt", "IocControl", "ArchimedesLatches"}},
    {"FloppyController", [](PeerMachine& m) { return m.Add(new FloppyController); }, {"IRQInterrupt", "FIQInterrupt"}},
    {nullptr, [](PeerMachine& m) { return m.Add(new IdeChannel(IrqLine::IDE)); }, {"IRQInterrupt"}},
    {"ImageFloppyDrive",
     [](PeerMachine& m) {
         m.Add(new FloppyController);
         return m.Add(new ImageFloppyDrive);
     },
     {"Scheduler", "FloppyController"}},
    {"IdeDisc",
     [](PeerMachine& m) {
         // A disc of one megabyte in the machine's folder.
         const std::string image = m.folder.Prefix() + "disc.hdf";
         // The temporary stream closes at the end of this statement, so all 1048576 bytes are
         // written before the disc is created. The Size setting below gives the same number.
         std::ofstream(image, std::ios::binary) << std::string(1 << 20, '\0');
         m.settings.SetString("IdeDisc", "Filename", image.c_str(), 0);
         m.settings.SetInt("IdeDisc", "Size", 1 << 20, 0);
         m.Add(new IdeChannel(IrqLine::IDE));
         return m.Add(new IdeDisc);
     },
     {"IdeController"}},
};

TEST(PeriplexConnectNeeds, EveryRecordTheTableNamesIsNeededAndNothingElse)
{
    for (const Row& row : ROWS) {
        // The trace needs text of its own where the class name is null, or a failure would not say
        // which row it came from.
        SCOPED_TRACE(row.class_name != nullptr ? row.class_name : "the IDE channel");
        connect_needs::Check(row);
    }
}

} // namespace
