/*
 * Checks two things the interpreter cores inherit: finding the system clock record when the
 * machine starts, and switching the current page tables between the user and privileged sets. The
 * first test starts a MemoryMachine without and then with a SystemClock and looks at the core's
 * clock pointer. The second borrows a started machine's cache for a bare core and reads the
 * outcome through g_memory_path.
 */
#include <gtest/gtest.h>

#include "MemoryMachine.h"
#include "arm/ArmCore.h"
#include "arm/FlatMemc.h"
#include "framework/SystemClock.h"

namespace {

class TestCore : public ArmCore {};

TEST(ClockedComponent, ConnectFindsTheSystemClockOrFails)
{
    {
        MemoryMachine m;
        auto* core = m.Add(new TestCore);
        m.Start();
        EXPECT_EQ(core->clock, nullptr);
        EXPECT_NE(m.console.All().find("Failed"), std::string::npos);
    }
    {
        MemoryMachine m;
        auto* clock = m.Add(new SystemClock);
        auto* core = m.Add(new TestCore);
        m.Start();
        ASSERT_NE(core->clock, nullptr);
        EXPECT_EQ(core->clock->head.owner, clock);
        EXPECT_EQ(core->GetClass(), nullptr);
        m.StopTo(test_machine::Step::Initialised);
        EXPECT_NE(core->clock, nullptr) << "the record stays after Disconnect";
    }
}

TEST(ArmCore, MapSelectionSwitchesTheCurrentSetOnly)
{
    MemoryMachine m;
    m.Add(new Ram(0, 0x10000));
    m.Add(new FlatMemc);
    auto* cache = m.Add(new ArmCache(32));
    m.Start();
    // This core is not added to the machine; the cache pointer is set by hand.
    TestCore core;
    core.cache = cache;
    const MemoryPathGlobals& g = *g_memory_path;
    uint32_t word = 0;
    // Resolves page 1 up front, so the last check can show that its entry outlived both switches.
    ASSERT_EQ(cache->ReadWordSlow(1, 0, &word), 1u);

    core.SelectUserMap();
    EXPECT_EQ(g.PrivilegedTables, 0u);
    EXPECT_EQ(g.ReadPageTable, g.UserReadPageTable);
    EXPECT_EQ(g.WritePageTable, g.UserWritePageTable);
    EXPECT_EQ(g.ReadTranslationCache, g.UserReadTranslationCache);
    EXPECT_EQ(g.WriteTranslationCache, g.UserWriteTranslationCache);
    core.SelectPrivilegedMap();
    EXPECT_EQ(g.PrivilegedTables, 1u);
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);
    EXPECT_EQ(g.WriteTranslationCache, g.PrivilegedWriteTranslationCache);
    EXPECT_GT(ReadPageTable()[1], PAGE_HOST_LIMIT) << "nothing flushed";
}

} // namespace
