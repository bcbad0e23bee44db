// The latch registry: chains of listeners per latch, newest first.
#include "chips/ArchimedesLatches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Logs "<name>=<value>" and passes the call on when asked to.
struct Listener {
    Listener(const char* name, std::vector<std::string>* log, bool pass_on) : name(name), log(log), pass_on(pass_on)
    {
        record = {{sizeof record, "Latch18", this}, &Changed, 0, nullptr};
    }
    static void Changed(LatchListenerRecord* r, uint32_t a, uint32_t value, uint32_t b)
    {
        auto* self = static_cast<Listener*>(r->head.owner);
        self->log->push_back(self->name + "=" + std::to_string(value));
        if (self->pass_on && r->next != nullptr)
            r->next->Changed(r->next, a, value, b);
    }
    std::string name;
    std::vector<std::string>* log;
    bool pass_on;
    LatchListenerRecord record;
};

}  // namespace

TEST(ArchimedesLatches, WritesReachTheNewestListenerOfTheirLatch)
{
    ArchimedesLatches latches;
    ArchimedesLatchesRecord* r = latches.LatchesRecord();
    std::vector<std::string> log;
    Listener first("first", &log, false), second("second", &log, true), third("third", &log, true), a("a", &log, false);
    EXPECT_EQ(r->Register(r, &first.record, 0x18), 1u);
    EXPECT_EQ(r->Register(r, &second.record, 0x18), 1u);
    EXPECT_EQ(r->Register(r, &third.record, 0x18), 1u);
    EXPECT_EQ(r->Register(r, &a.record, 0x40), 1u);
    // Twice at one latch would link a listener to itself; beyond the page is no latch.
    EXPECT_EQ(r->Register(r, &second.record, 0x18), 0u);
    EXPECT_EQ(r->Register(r, &a.record, 0x1000), 0u);
    EXPECT_EQ(r->Register(r, nullptr, 0x18), 0u);

    latches.WriteByte(0, 0x18, 0x1234);
    latches.WriteWord(0, 0x40, 0x00560000);
    EXPECT_EQ(log, (std::vector<std::string>{"third=52", "second=52", "first=52", "a=86"}));

    // Unlinking from the middle keeps the chain; a listener not there is refused.
    log.clear();
    EXPECT_EQ(r->Unregister(r, &second.record, 0x18), 1u);
    EXPECT_EQ(r->Unregister(r, &second.record, 0x18), 0u);
    EXPECT_EQ(r->Unregister(r, &a.record, 0x18), 0u);
    EXPECT_EQ(r->Unregister(r, &a.record, 0x20), 0u);
    latches.WriteByte(0, 0x18, 7);
    EXPECT_EQ(r->Unregister(r, &third.record, 0x18), 1u);
    latches.WriteByte(0, 0x18, 8);
    // Other offsets are no latch.
    latches.WriteByte(0, 0x1C, 9);
    EXPECT_EQ(log, (std::vector<std::string>{"third=7", "first=7", "first=8"}));
}
