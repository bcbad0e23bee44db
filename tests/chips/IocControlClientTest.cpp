// Control-line clients on an Ioc1: the mask from the settings, reads ANDed with every
// client's answer, writes reaching each client, and a client leaving at Disconnect.
#include <gtest/gtest.h>

#include "IocMachine.h"
#include "chips/Ioc1.h"
#include "chips/IocControlClient.h"

namespace {

class TestClient : public IocControlClient {
public:
    // With pulls set, the client answers reads with its inverse mask and so holds its masked bits
    // low. Otherwise the base class answers.
    explicit TestClient(uint8_t mask, bool pulls = true) : IocControlClient(mask), m_pulls(pulls) {}
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<TestClient>, "TestClient");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    void ControlWritten(uint8_t value) override { written.push_back(value); }
    uint8_t ControlRead() override { return m_pulls ? InverseMask() : IocControlClient::ControlRead(); }

    std::vector<int> written;

private:
    bool m_pulls;
    // MakeComponent builds the class without arguments, so it needs this constructor, and the
    // friend line lets it reach it.
    TestClient() : IocControlClient(0), m_pulls(true) {}
    friend Component* MakeComponent<TestClient>();
};

// Goes through the bus, so the Ioc1's own address decoding is tested too. The bus takes the 4 KB
// page number and the offset within it.
uint8_t ReadControl(IocMachine& m)
{
    auto* bus = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    return bus->RawReadByte(bus, Ioc1::BASE >> 12, Ioc1::CONTROL);
}

void WriteControl(IocMachine& m, uint8_t value)
{
    auto* bus = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    bus->RawWriteByte(bus, Ioc1::BASE >> 12, Ioc1::CONTROL, value);
}

} // namespace

TEST(IocControlClient, MaskComesFromTheSettings)
{
    struct Row {
        int32_t setting;  // -1: absent
        uint8_t mask, inverse;
    };
    // The constructor's mask of 3 stands when no setting exists, and a setting replaces it. The
    // inverse is the complement in eight bits: 0x40 gives 0xBF.
    for (const Row& row : {Row{-1, 3, 0xFC}, Row{0x40, 0x40, 0xBF}}) {
        SCOPED_TRACE(row.setting);
        IocMachine m;
        if (row.setting >= 0)
            m.settings.SetInt("TestClient", "IocControlMask", row.setting, 0);
        m.Add(new Ioc1);
        TestClient* client = m.Add(new TestClient(3));
        m.Start();
        EXPECT_EQ(client->Mask(), row.mask);
        EXPECT_EQ(client->InverseMask(), row.inverse);
    }
}

TEST(IocControlClient, ReadsAreTheRegisterAndEveryClientsAnswer)
{
    IocMachine m;
    m.Add(new Ioc1);
    TestClient* plain = m.Add(new TestClient(0x80, false));  // overrides neither answer
    m.Start();
    WriteControl(m, 0xA5);
    // The base class's answer pulls nothing, so the register comes back unchanged.
    EXPECT_EQ(ReadControl(m), 0xA5);
    EXPECT_EQ(plain->written, std::vector<int>{0xA5});

    IocMachine two;
    two.Add(new Ioc1);
    TestClient* a = two.Add(new TestClient(0x01));
    TestClient* b = two.Add(new TestClient(0x02));
    two.Start();
    WriteControl(two, 0xFF);
    // 0xFF ANDed with the answers 0xFE and 0xFD leaves 0xFC.
    EXPECT_EQ(ReadControl(two), 0xFC);
    EXPECT_EQ(a->written, std::vector<int>{0xFF});
    EXPECT_EQ(b->written, std::vector<int>{0xFF});

    // Disconnected, a client neither hears writes nor pulls its bit.
    EXPECT_EQ(a->Disconnect(), 1);
    WriteControl(two, 0xF7);
    // Only the second client still answers: 0xF7 & 0xFD is 0xF5, with bit 0 high again.
    EXPECT_EQ(ReadControl(two), 0xF5);
    EXPECT_EQ(a->written.size(), 1u);
    EXPECT_EQ(b->written, (std::vector<int>{0xFF, 0xF7}));
}

