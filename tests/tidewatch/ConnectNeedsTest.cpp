// What the host clock needs at Connect (the chip tests' ConnectNeeds.h runs the checks):
// the scheduler, and the card that provides "HostPodule".
#include <gtest/gtest.h>

#include "../chips/ConnectNeeds.h"
#include "chips/hostservice/HostService.h"
#include "tidewatch/Tidewatch.h"

namespace {

using connect_needs::PeerMachine;
using connect_needs::Row;

// "HostPodule": takes every service.
class TestProvider : public Component {
public:
    TestProvider()
    {
        record.head = {sizeof record, "HostPodule", this};
        record.Register = [](HostPoduleRecord*, HostServiceRecord*) -> uint32_t { return 1; };
        record.Unregister = [](HostPoduleRecord*, HostServiceRecord*) -> uint32_t { return 1; };
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    HostPoduleRecord record{};
};

const Row ROWS[] = {
    {"Tidewatch",
     [](PeerMachine& m) {
         m.Add(new TestProvider);
         return m.Add(new Tidewatch);
     },
     {"Scheduler", "HostPodule"}},
};

TEST(TidewatchConnectNeeds, EveryRecordTheTableNamesIsNeededAndNothingElse)
{
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.class_name);
        connect_needs::Check(row);
    }
}

} // namespace
