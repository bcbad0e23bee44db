// What each chip component needs at Connect, and what it only uses when it is there, as
// one table (ConnectNeeds.h runs the checks).
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "ConnectNeeds.h"
#include "arm/Arm2.h"
#include "arm/ArmCache.h"
#include "arm/ArmCore.h"
#include "arm/FlatMemc.h"
#include "arm/Memc2.h"
#include "chips/ClockChip.h"
#include "chips/CmosRam.h"
#include "chips/IDChip.h"
#include "chips/InterruptLine.h"
#include "chips/Ioc1.h"
#include "chips/IocI2CBus.h"
#include "chips/Iomd.h"
#include "chips/Iomd7500.h"
#include "chips/IomdDmaChannel.h"
#include "chips/KartKeyboard.h"
#include "chips/PS2Keyboard.h"
#include "chips/Renderer.h"
#include "chips/Vidc1.h"
#include "chips/Vidc20.h"
#include "chips/VideoMemoryWatcher.h"

namespace {

using connect_needs::PeerMachine;
using connect_needs::Row;

// Adds nothing to ArmCore, so its row checks what the core's own Connect needs. The row gives no
// class name, so Check compares the console line only from "cannot connect" on.
class PlainCore : public ArmCore {};

// Each row gives the console name, the maker, the needed records and the optional ones; a row with
// three fields has no optional records. A name listed here must be published by PeerMachine or by
// something the maker adds, or Check stops at its "has no ... to withdraw" assertion.
const Row ROWS[] = {
    {"KartKeyboard", [](PeerMachine& m) { return m.Add(new KartKeyboard); }, {"IRQInterrupt"},
     {"KeyboardLeds", "Scheduler"}},
    {"PS2Keyboard", [](PeerMachine& m) { return m.Add(new PS2Keyboard); }, {"IRQInterrupt"},
     {"KeyboardLeds", "Scheduler"}},
    {"CmosRam", [](PeerMachine& m) { return m.Add(new CmosRam); }, {}, {"Scheduler"}},
    {"IDChip", [](PeerMachine& m) { return m.Add(new IDChip); }, {"Scheduler", "IocControl"}},
    {"IocI2CBus", [](PeerMachine& m) { return m.Add(new IocI2CBus); }, {"IocControl"}},
    {"Ioc1", [](PeerMachine& m) { return m.Add(new Ioc1); }, {"Processor", "Scheduler"}},
    {"Iomd", [](PeerMachine& m) { return m.Add(new Iomd); }, {"Renderer", "Processor", "Scheduler"}},
    {"Iomd7500", [](PeerMachine& m) { return m.Add(new Iomd7500); }, {"Renderer", "Processor", "Scheduler"}},
    {nullptr, [](PeerMachine& m) { return m.Add(new IomdDmaChannel("DMAChannel0", IrqLine::DMA_CHANNEL0)); },
     {"IRQInterrupt", "PhysicalBusMaster"}},
    {"ClockChip", [](PeerMachine& m) { return m.Add(new ClockChip); }, {"CmosRam", "I2CBus"}},
    {"Vidc1", [](PeerMachine& m) { return m.Add(new Vidc1); }, {"Renderer", "IRQInterrupt", "IocControl", "Scheduler"},
     {"SoundChannel0"}},
    {"Vidc20", [](PeerMachine& m) { return m.Add(new Vidc20); },
     {"Renderer", "IRQInterrupt", "IocControl", "Scheduler"}, {"SoundChannel0"}},
    {nullptr,
     [](PeerMachine& m) {
         // PeerMachine has no video chip, so the maker adds one to supply the "Vidc" record. Only
         // the component returned is the subject whose Connect is called.
         m.Add(new Vidc1);
         return m.Add(new Renderer);
     },
     {"Vidc", "PhysicalBusMaster"}},
    {nullptr, [](PeerMachine& m) { return m.Add(new VideoMemoryWatcher); }, {"PhysicalBus"}, {"PhysicalBusMaster"}},
    {"ArmCache", [](PeerMachine& m) { return m.Add(new ArmCache(26)); }, {"PhysicalBusMaster", "Memc"}},
    {"Memc2",
     [](PeerMachine& m) {
         // Added for the same reason: Memc2 needs an "ArmCache" record and PeerMachine publishes
         // none.
         m.Add(new ArmCache(32));
         return m.Add(new Memc2);
     },
     {"PhysicalBusMaster", "ArmCache"}},
    {"FlatMemc", [](PeerMachine& m) { return m.Add(new FlatMemc); }, {"PhysicalBusMaster"}},
    {"Arm2", [](PeerMachine& m) { return m.Add(new Arm2); }, {"Scheduler"}},
    {nullptr, [](PeerMachine& m) { return m.Add(new PlainCore); }, {"SystemClock"}},
};

// Check builds a fresh PeerMachine for the full case and for each listed record, so a maker runs
// several times: the Vidc1 row, with four needs and one optional record, makes six machines.
TEST(ConnectNeeds, EveryRecordTheTableNamesIsNeededAndNothingElse)
{
    // Counted by index because several rows have no class name; the trace then reads "row 8: no
    // class" for the DMA channel.
    for (size_t i = 0; i < std::size(ROWS); ++i) {
        const Row& row = ROWS[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + (row.class_name != nullptr ? row.class_name : "no class"));
        connect_needs::Check(row);
    }
}

// A part without a class of its own is named in the console after its parent and the
// part it is, so that a line says which channel of which chip could not connect.
TEST(ConnectNeeds, APartWithoutAClassIsNamedAfterItsParentAndThePart)
{
    struct PartRow {
        const char* name;  // as the console names the part
        std::function<Component*(PeerMachine&)> make;  // lists the parent, answers the part
        const char* need;
    };
    // Channel takes an index across all the parent's channels: 2 is DMAChannel2, 5 is SoundDma1.
    // It is called before Initialise, so the parent must be able to hand out the part by then.
    const PartRow rows[] = {
        {"Iomd DMAChannel2", [](PeerMachine& m) { return m.Add(new Iomd)->Channel(2); }, "IRQInterrupt"},
        {"Iomd7500 SoundDma1", [](PeerMachine& m) { return m.Add(new Iomd7500)->Channel(5); }, "IRQInterrupt"},
    };
    for (const PartRow& row : rows) {
        SCOPED_TRACE(row.name);
        PeerMachine m;
        Component* part = row.make(m);
        m.StartTo(test_machine::Step::Initialised);
        // Withdrawn after Initialise, where components publish their records, and before Connect,
        // which looks them up.
        m.Withdraw(row.need);
        m.console.writes.clear();
        EXPECT_EQ(part->Connect(), 0);
        // Compared whole, unlike the search in Check: the lookup's own line comes first, then the
        // part's, and nothing else may be written.
        EXPECT_EQ(m.console.All(), std::string("Failed to find interface ") + row.need + "\n" + row.name +
                                       " cannot connect: no " + row.need + " record\n");
        EXPECT_EQ(part->Disconnect(), 1);
    }
}

} // namespace
