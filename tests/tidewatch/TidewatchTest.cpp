// The host clock service in whole machines: Tidewatch (from tidewatch.so) registered
// with the least "HostPodule" provider, the card "HostServicePodule" (from
// wharfile2.so), both loaded by the real loader and read through the card's IOC space
// as a guest would. The host clock is a "WallClock" record of the test, named by the
// "wallclock" key, that counts its readings. The plug-in's own link line is checked too.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../chips/CardMachine.h"
#include "chips/hostservice/RiscOsTime.h"

namespace {

// Host time (100 ns since 1601) of 2000-01-01 00:00:00 UTC.
constexpr uint64_t Y2000 = riscos_time::EPOCH_1970 + 946684800ull * 10000000;

class FakeWallClock : public Component {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<FakeWallClock>, "FakeWallClock");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    FakeWallClock()
    {
        record.head = {sizeof record, "TestWallClock", this};
        record.Now = [](WallClockRecord* r) {
            auto* self = static_cast<FakeWallClock*>(r->head.owner);
            ++self->readings;
            return self->now;
        };
        s_last = this;
    }
    int Initialise() override
    {
        PublishInterface(&record);
        return 1;
    }
    WallClockRecord record{};
    uint64_t now = Y2000;
    uint32_t readings = 0;
    static FakeWallClock* s_last;
};
FakeWallClock* FakeWallClock::s_last = nullptr;

const bool s_classes_made = (MakeArmRunClasses(), MakeChipClasses(), MakeClassRecords({&FakeWallClock::Class}), true);

constexpr uint32_t SLOT = 1;
// Slot 1's synchronous IOC space, where the card's services answer.
constexpr uint32_t SERVICE0 = 0x03244000;

class TidewatchTest : public CardMachineTest {
protected:
    void SetUp() override
    {
        CardMachineTest::SetUp();
        Load(WHARFILE2_PLUGIN);
        Load(TIDEWATCH_PLUGIN);
    }
    void BuildClock(bool with_provider = true, bool with_fake = true)
    {
        std::string cards;
        if (with_provider)
            cards += "[HostServicePodule]\npodule = 1\n\n";
        if (with_fake)
            cards += "[FakeWallClock]\n\n[Tidewatch]\nwallclock = \"TestWallClock\"\n";
        else
            cards += "[Tidewatch]\n";
        WriteModel(cards);
        Build();
        fake = with_fake ? FakeWallClock::s_last : nullptr;
    }
    FakeWallClock* fake = nullptr;
};

TEST_F(TidewatchTest, ReadsTheHostClockAsRiscOsTime)
{
    BuildClock();
    EXPECT_NE(console.All().find("Tidewatch host clock 0.1\n"), std::string::npos) << console.All();
    EXPECT_EQ(console.All().find("Failed\n"), std::string::npos) << console.All();
    EXPECT_EQ(Read(SERVICE0 + 0), 0x7947C800u);
    EXPECT_EQ(Read(SERVICE0 + 4), 0x49u);
    for (uint32_t offset : {1u, 2u, 3u, 8u, 0xFCu}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(Read(SERVICE0 + offset), 0u);
    }
    // No second service: all ones.
    EXPECT_EQ(Read(SERVICE0 + 0x100), 0xFFFFFFFFu);
    // The IOC speed mirrors reach the same service.
    EXPECT_EQ(Read(SERVICE0 + 3 * 0x80000 + 4), 0x49u);
}

TEST_F(TidewatchTest, TheHostClockIsReadAtMostOncePerEmulatedCentisecond)
{
    BuildClock();
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->readings, 0u);  // nothing reads it until the guest does
    const uint32_t first = Read(SERVICE0);
    EXPECT_EQ(fake->readings, 1u);
    fake->now += 12345 * 100000ull;  // 123.45 s later on the host
    EXPECT_EQ(Read(SERVICE0), first);
    EXPECT_EQ(Read(SERVICE0 + 4), 0x49u);
    Pass(19000);
    EXPECT_EQ(Read(SERVICE0), first);
    EXPECT_EQ(fake->readings, 1u);
    Pass(2000);  // past one centisecond since the reading
    EXPECT_EQ(Read(SERVICE0), first + 12345);
    EXPECT_EQ(fake->readings, 2u);
    // Offset 4 belongs to the last reading of offset 0.
    fake->now += (1ull << 32) * 100000;  // 2^32 centiseconds: bit 32 changes
    Pass(21000);
    EXPECT_EQ(Read(SERVICE0 + 4), 0x49u);
    EXPECT_EQ(fake->readings, 2u);
    Read(SERVICE0);
    EXPECT_NE(Read(SERVICE0 + 4), 0x49u);
    EXPECT_EQ(fake->readings, 3u);
}

TEST_F(TidewatchTest, TheRealClockIsUtcNow)
{
    BuildClock(true, false);
    const uint32_t low = Read(SERVICE0);  // offset 0 first: it takes the reading
    const uint64_t time = uint64_t{Read(SERVICE0 + 4)} << 32 | low;
    const auto since_1970 = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const uint64_t expected = (static_cast<uint64_t>(since_1970.count()) + 2208988800ull) * 100;
    // Within a minute of what the test's own clock says.
    EXPECT_LT(time > expected ? time - expected : expected - time, 6000u);
}

TEST_F(TidewatchTest, WithoutAProviderConnectFails)
{
    BuildClock(false);
    const std::string log = console.All();
    EXPECT_NE(log.find("Failed to find interface HostPodule"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed\n"), std::string::npos) << log;
    EXPECT_EQ(fake->readings, 0u);
}

// What a command prints, line by line.
std::vector<std::string> OutputLines(const std::string& command)
{
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        line += buffer;
        if (line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(line);
    pclose(pipe);
    return lines;
}

// The host clock links the host services' base and the component library alone: its
// link line holds nothing of the host filing system, neither its printing (CUPS) nor its
// pages (Qt), and the plug-in needs no such library when it is loaded.
TEST(TidewatchPlugin, LinksNeitherTheHostFilingSystemNorCupsNorQt)
{
    const std::vector<std::string> needed = OutputLines("readelf -d '" + std::string(TIDEWATCH_PLUGIN) + "'");
    std::string dynamic;
    for (const std::string& line : needed)
        if (line.find("(NEEDED)") != std::string::npos)
            dynamic += line.substr(line.find('[')) + " ";
    EXPECT_NE(dynamic.find("[libc.so.6]"), std::string::npos) << dynamic;  // the section was read
    EXPECT_EQ(dynamic.find("libcups"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libQt"), std::string::npos) << dynamic;

    if (std::string(CMAKE_GENERATOR) != "Ninja")
        GTEST_SKIP() << "the link line is read from Ninja's build file";
    const std::vector<std::string> commands =
        OutputLines("'" + std::string(NINJA) + "' -C '" + CORVANE_BUILD_DIR + "' -t commands tidewatch");
    ASSERT_FALSE(commands.empty());
    const std::string& link = commands.back();
    EXPECT_NE(link.find("tidewatch.so"), std::string::npos) << link;
    EXPECT_NE(link.find("libcorvane_hostservice.a"), std::string::npos) << link;
    for (const char* absent : {"wharfile2", "cups", "Qt6"})
        EXPECT_EQ(link.find(absent), std::string::npos) << absent << " in " << link;
}

} // namespace
