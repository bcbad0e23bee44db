// What each expansion card of the host services plug-in needs at Connect, and what it
// only uses when it is there, as one table (the chip tests' ConnectNeeds.h runs the
// checks). Each card has slot 1 in its settings, so it connects without the slots'
// manager too.
#include <gtest/gtest.h>

#include <fstream>

#include "../chips/ConnectNeeds.h"
#include "chips/IocRecords.h"
#include "wharfile2/HostServicePodule.h"
#include "wharfile2/Wharfile.h"

namespace {

using connect_needs::PeerMachine;
using connect_needs::Row;

// "PoduleManager": takes every card into the slot its number names.
class TestSlots : public Component {
public:
    TestSlots()
    {
        record.head = {sizeof record, "PoduleManager", this};
        record.Register = [](PoduleManagerRecord*, PoduleRecord*) -> uint32_t { return 1; };
        record.Unregister = [](PoduleManagerRecord*, PoduleRecord*) -> uint32_t { return 1; };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    PoduleManagerRecord record{};
};

const Row ROWS[] = {
    {"HostServicePodule",
     [](PeerMachine& m) {
         m.settings.SetInt("HostServicePodule", "podule", 1, 0);
         m.Add(new TestSlots);
         return m.Add(new HostServicePodule);
     },
     {"IRQInterrupt", "FIQInterrupt", "PhysicalBus"},
     {"PoduleManager"}},
    {"Wharfile",
     [](PeerMachine& m) {
         std::ofstream(m.folder.Prefix() + "wharfilerom.dat", std::ios::binary) << "ROM!";
         m.settings.SetInt("Wharfile", "podule", 1, 0);
         m.Add(new TestSlots);
         return m.Add(new Wharfile);
     },
     {"Scheduler", "IRQInterrupt", "FIQInterrupt", "PhysicalBus"},
     {"PoduleManager"}},
};

TEST(WharfileConnectNeeds, EveryRecordTheTableNamesIsNeededAndNothingElse)
{
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.class_name);
        connect_needs::Check(row);
    }
}

} // namespace
