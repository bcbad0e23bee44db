/*
 * Pins down how watch entries are named, found, formatted and cleared. Most tests register an
 * atomic they own under a NamedComponent, then reach the entry through At, by order of
 * registration, or through FindEntry, by full name. An entry refers to the atomic and holds no
 * copy of its value, so a test can change the atomic and call FormatValue again. Registries are
 * locals and start empty; the pointer behind WatchRegistry::Instance outlives a test, so the test
 * that sets it puts the old value back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "framework/WatchRegistry.h"

namespace {

// A component that claims a class record of the given name, as a factory-made one would.
class NamedComponent : public Component {
public:
    explicit NamedComponent(const char* class_name)
    {
        m_class.head = {sizeof m_class, "ComponentClass", nullptr};
        m_class.class_name = class_name;
        m_class.Create = nullptr;
        m_class.reserved = 0;
        // A null name leaves the component without this class record, which is how a test gets an
        // owner whose entries are prefixed "Unnamed".
        if (class_name != nullptr)
            m_record.component_class = &m_class;
    }

private:
    // The component's record points here, so this has to live as long as the component and cannot
    // be a local of the constructor.
    ComponentClassRecord m_class;
};

} // namespace

TEST(WatchRegistry, FullNameIsClassColonShortName)
{
    WatchRegistry registry;
    NamedComponent cache("ArmCache");
    NamedComponent loose(nullptr);
    std::atomic<int32_t> pte{0};
    std::atomic<uint32_t> count{0};
    registry.AddInt(&cache, "PTE", &pte, 0);
    registry.AddUnsigned(&loose, "count", &count, 0);
    registry.AddUnsigned(nullptr, "orphan", &count, 0);

    // A lookup matches the whole full name, so a short name alone, another case or a trailing
    // blank finds nothing. A null owner is named like one without a class, and an empty or null
    // name gives a null result.
    struct Row {
        const char* name;
        int index;  // -1: not found
    } rows[] = {
        {"ArmCache:PTE", 0}, {"PTE", -1}, {"armcache:PTE", -1}, {"ArmCache:pte", -1}, {"ArmCache:PTE ", -1},
        {"Unnamed:count", 1}, {"Unnamed:orphan", 2}, {"", -1}, {nullptr, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name != nullptr ? row.name : "(null)");
        WatchEntry* found = registry.FindEntry(row.name);
        EXPECT_EQ(found, row.index < 0 ? nullptr : registry.At(row.index));
    }
    EXPECT_EQ(registry.At(0)->Owner(), &cache);
    EXPECT_STREQ(registry.At(0)->ShortName(), "PTE");
}

TEST(WatchRegistry, NameIsFixedAtRegistrationAndDuplicatesFindTheFirst)
{
    WatchRegistry registry;
    NamedComponent owner("Vidc20");
    std::string short_name = "vidcbatch";
    // Different values show which of the two equal names a lookup reached: "1" can come only from
    // the first.
    std::atomic<int32_t> first{1}, second{2};
    registry.AddInt(&owner, short_name.c_str(), &first, 0);
    registry.AddInt(&owner, short_name.c_str(), &second, 0);
    short_name = "changed!!";  // the entry keeps its own copy
    // Taking the class away after registration shows that the prefix was fixed when the entry was
    // added; a name composed on demand would lose "Vidc20" here.
    owner.Record()->component_class = nullptr;

    ASSERT_EQ(registry.Count(), 2);
    EXPECT_STREQ(registry.At(1)->FullName(), "Vidc20:vidcbatch");
    EXPECT_STREQ(registry.At(1)->ShortName(), "vidcbatch");
    EXPECT_EQ(registry.FindEntry("Vidc20:vidcbatch"), registry.At(0));
    EXPECT_STREQ(registry.FindEntry("Vidc20:vidcbatch")->FormatValue(), "1");
}

TEST(WatchRegistry, LongFullNameIsCutAt127Characters)
{
    WatchRegistry registry;
    NamedComponent owner("SystemClock");
    const std::string long_name(200, 'x');
    std::atomic<uint32_t> value{0};
    registry.AddUnsigned(&owner, long_name.c_str(), &value, 0);
    const std::string full = registry.At(0)->FullName();
    // "SystemClock:" takes 12 characters, which leaves room for 115 of the 200 x's. The cut name
    // still finds its entry, and the short name is kept whole.
    EXPECT_EQ(full.size(), 127u);
    EXPECT_EQ(full, ("SystemClock:" + long_name).substr(0, 127));
    EXPECT_EQ(registry.FindEntry(full.c_str()), registry.At(0));
    EXPECT_STREQ(registry.At(0)->ShortName(), long_name.c_str());
}

TEST(WatchRegistry, FormatsSignedUnsignedAndHex)
{
    // The same bits go through both kinds of entry. Decimal depends on the kind, so 0x80000000
    // reads -2147483648 signed and 2147483648 unsigned, while hex shows the raw bits in lower
    // case, without sign or leading zeros.
    struct Row {
        bool is_signed;
        uint32_t bits;
        uint32_t flags;
        const char* text;
    } rows[] = {
        {true, 0xFFFFFFFFu, 0, "-1"},
        {true, 0xFFFFFFFFu, WatchFlags::Hex, "0xffffffff"},
        {true, 0x80000000u, 0, "-2147483648"},
        {true, 0x7FFFFFFFu, 0, "2147483647"},
        {true, 0, 0, "0"},
        {true, 0, WatchFlags::Hex, "0x0"},
        {true, 26, WatchFlags::Hex, "0x1a"},
        {false, 0xFFFFFFFFu, 0, "4294967295"},
        {false, 0xFFFFFFFFu, WatchFlags::Hex, "0xffffffff"},
        {false, 0x80000000u, 0, "2147483648"},
        {false, 250, WatchFlags::Hex, "0xfa"},
        {false, 0, 0, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.is_signed ? "signed " : "unsigned ") + row.text);
        WatchRegistry registry;
        NamedComponent owner("Test");
        std::atomic<int32_t> s{static_cast<int32_t>(row.bits)};
        std::atomic<uint32_t> u{row.bits};
        if (row.is_signed)
            registry.AddInt(&owner, "v", &s, row.flags);
        else
            registry.AddUnsigned(&owner, "v", &u, row.flags);
        EXPECT_STREQ(registry.At(0)->FormatValue(), row.text);
        EXPECT_STREQ(registry.At(0)->FormatValue(), row.text);  // reading changes nothing
        EXPECT_EQ(row.is_signed ? static_cast<uint32_t>(s.load()) : u.load(), row.bits);
        EXPECT_EQ(registry.At(0)->Flags(), row.flags);
    }
}

TEST(WatchRegistry, ValueIsReadAtTheMomentOfAsking)
{
    WatchRegistry registry;
    NamedComponent owner("Test");
    std::atomic<uint32_t> value{5};
    registry.AddUnsigned(&owner, "v", &value, 0);
    WatchEntry* entry = registry.At(0);
    const char* text = entry->FormatValue();
    // Compare this before asking again: the next FormatValue on the entry overwrites the buffer
    // that text points to.
    EXPECT_STREQ(text, "5");
    value = 77;
    EXPECT_STREQ(entry->FormatValue(), "77");
    EXPECT_EQ(entry->FormatValue(), text);  // one buffer per entry, overwritten
}

TEST(WatchRegistry, ResetOnReadReadsOnceThenZeroUntilCountedAgain)
{
    // Run with and without Hex, since the reset must not depend on the format.
    for (uint32_t flags : {uint32_t{WatchFlags::ResetOnRead}, uint32_t{WatchFlags::ResetOnRead | WatchFlags::Hex}}) {
        SCOPED_TRACE(flags);
        WatchRegistry registry;
        NamedComponent owner("DynCache");
        std::atomic<uint32_t> u{12};
        std::atomic<int32_t> s{-3};
        registry.AddUnsigned(&owner, "u", &u, flags);
        registry.AddInt(&owner, "s", &s, flags);
        const bool hex = (flags & WatchFlags::Hex) != 0;
        EXPECT_STREQ(registry.At(0)->FormatValue(), hex ? "0xc" : "12");
        EXPECT_EQ(u.load(), 0u);
        EXPECT_STREQ(registry.At(0)->FormatValue(), hex ? "0x0" : "0");
        // Counting resumes from the zero left by the read, so this gives 4; without the reset it
        // would give 16.
        u += 4;
        EXPECT_STREQ(registry.At(0)->FormatValue(), hex ? "0x4" : "4");
        // Negative values reset too. In hex, -3 appears as its 32-bit two's complement,
        // 0xfffffffd.
        EXPECT_STREQ(registry.At(1)->FormatValue(), hex ? "0xfffffffd" : "-3");
        EXPECT_EQ(s.load(), 0);
        EXPECT_STREQ(registry.At(1)->FormatValue(), hex ? "0x0" : "0");
    }
}

// The status window reads on its own thread while the emulation thread counts: every
// count is seen exactly once, by a read or in what is left at the end.
TEST(WatchRegistry, ResetOnReadFromAnotherThreadLosesNoCount)
{
    WatchRegistry registry;
    NamedComponent owner("Test");
    std::atomic<uint32_t> counter{0};
    registry.AddUnsigned(&owner, "n", &counter, WatchFlags::ResetOnRead);
    constexpr uint32_t COUNTS = 200000;
    std::atomic<bool> done{false};
    std::thread emulation([&] {
        // Relaxed order is enough because just the total matters, and the join below makes all the
        // additions visible to the last read.
        for (uint32_t i = 0; i < COUNTS; ++i)
            counter.fetch_add(1, std::memory_order_relaxed);
        done = true;
    });
    uint64_t seen = 0;
    // Each read must take the value and zero it in one atomic step; an addition falling between a
    // separate load and store would be lost and the sum come out short. If the counting ends
    // before the loop starts, the read after the join collects all 200000.
    while (!done)
        seen += std::stoul(registry.At(0)->FormatValue());
    // Joining first means no addition can follow the final read.
    emulation.join();
    seen += std::stoul(registry.At(0)->FormatValue());
    EXPECT_EQ(seen, COUNTS);
}

TEST(WatchRegistry, FinaliseEmptiesTheRegistry)
{
    WatchRegistry registry;
    NamedComponent owner("SystemClock");
    std::atomic<uint32_t> str{500};
    registry.AddUnsigned(&owner, "str", &str, WatchFlags::Hex);
    // Two entries watch the same atomic, so the registry has more than one entry to drop.
    registry.AddUnsigned(&owner, "overrun", &str, WatchFlags::Hex);
    ASSERT_NE(registry.FindEntry("SystemClock:str"), nullptr);

    // Through the component's own record, as the machine's broadcast sends it.
    ComponentRecord* record = registry.Record();
    EXPECT_EQ(record->Message(record, ComponentMessage::Finalise, 0, 0), 1);
    EXPECT_EQ(registry.Count(), 0);
    EXPECT_EQ(registry.FindEntry("SystemClock:str"), nullptr);
    EXPECT_EQ(registry.FindEntry("SystemClock:overrun"), nullptr);
    EXPECT_EQ(registry.Finalise(), 1);  // again, on an empty list

    // A machine built again registers afresh.
    registry.AddUnsigned(&owner, "str", &str, WatchFlags::Hex);
    ASSERT_NE(registry.FindEntry("SystemClock:str"), nullptr);
    // 500 is 0x1f4. The name registered before Finalise can be used again and finds the new entry.
    EXPECT_STREQ(registry.FindEntry("SystemClock:str")->FormatValue(), "0x1f4");
}

TEST(WatchRegistry, IsAComponentWithoutClassAndDefaultHooks)
{
    WatchRegistry registry;
    EXPECT_EQ(registry.GetClass(), nullptr);
    for (uint32_t message : {ComponentMessage::Initialise, ComponentMessage::Connect, ComponentMessage::Start,
                             ComponentMessage::Stop, ComponentMessage::Reset, ComponentMessage::QueryQuit})
        EXPECT_EQ(registry.Dispatch(message, 0, 0), 1) << message;
    // Nothing is registered under this name; the test asks just that both calls return.
    registry.SelectWatch("x:y");
    registry.DeselectWatch("x:y");
}

TEST(WatchRegistry, InstanceIsClearedWhenTheRegistryGoesAway)
{
    // Kept so that tests running later in the same process find the instance they had before.
    WatchRegistry* saved = WatchRegistry::Instance();
    {
        WatchRegistry registry;
        WatchRegistry::SetInstance(&registry);
        EXPECT_EQ(WatchRegistry::Instance(), &registry);
        WatchRegistry other;
        {
            // Destroyed at the closing brace, before the check below, so a destructor that cleared
            // the instance without comparing it with itself would be caught there.
            WatchRegistry unrelated;
        }
        EXPECT_EQ(WatchRegistry::Instance(), &registry);  // another registry's end changes nothing
    }
    // Leaving the block destroyed the registry that was the instance, so the pointer must not be
    // left dangling.
    EXPECT_EQ(WatchRegistry::Instance(), nullptr);
    WatchRegistry::SetInstance(saved);
}
