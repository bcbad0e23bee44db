// The IOMD DMA channel against real RAM on the bus: the A/B buffer protocol, the pump's
// page-bounded pieces, the consumption accounting, overrun, stop and control values, and
// a register sequence that would make the descriptor ring overrun.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "VideoSoundMachine.h"
#include "chips/IomdDmaChannel.h"

namespace {

// The interrupt line the fixture gives the channel; the tests watch this line on the interrupt
// double.
constexpr uint32_t LINE = IrqLine::SOUND_DMA0;
constexpr uint32_t PAGE = ChipMachine::RAM_BASE + 0x5000;  // the guest buffer page

// A client that keeps every piece it is handed (as guest addresses and bytes) and
// answers the bytes it holds: everything it was given minus what the test consumed.
class TestClient {
public:
    // One transfer call. The bytes are a copy taken at the time of the call, so later changes to
    // guest memory don't alter them.
    struct Piece {
        uint32_t address, length, flags;
        std::vector<uint8_t> bytes;
        bool read;  // device to memory
    };

    // The record's owner field points back at this object, which is how the static callbacks find
    // it. A copied client would still report to the original.
    explicit TestClient(ChipMachine& m) : m_machine(m)
    {
        record = {{sizeof record, "", this}, &Read, &Write, &Enable, &Flush};
    }

    // Unsigned, so consumed must never pass given, or the figure wraps to a huge one.
    uint32_t Held() const { return given - consumed; }

    DmaClient record;
    std::vector<Piece> pieces;
    std::vector<uint32_t> enables;
    int flushes = 0;
    // Running totals over the client's whole life: clearing pieces between cases leaves both
    // counts alone, so Held still includes earlier buffers.
    uint32_t given = 0;
    uint32_t consumed = 0;
    int depth = 0;
    int deepest = 0;
    std::function<void()> during;  // runs inside each transfer call

private:
    // Shared body of both directions. It records the piece, adds it to the total, lets the test's
    // hook run and answers the bytes now held, which the channel takes as the client's current
    // figure.
    static uint32_t Transfer(DmaClient* r, uint8_t* host, uint32_t length, uint32_t flags, bool read)
    {
        auto* self = static_cast<TestClient*>(r->head.owner);
        // The channel hands over a host pointer; its offset into the RAM gives the guest address
        // back, so offset 0x5100 becomes PAGE + 0x100. This holds only for pointers into this
        // machine's RAM.
        const uint32_t address =
            ChipMachine::RAM_BASE + static_cast<uint32_t>(host - self->m_machine.ram->Memory());
        // Copied before the fill below, so a device-to-memory piece also shows what the guest had
        // there.
        self->pieces.push_back({address, length, flags, std::vector<uint8_t>(host, host + length), read});
        if (read)
            std::fill(host, host + length, 0xEE);
        // Added before the hook runs, so the hook already sees this piece in Held().
        self->given += length;
        // Raised before the hook and lowered after it: a transfer started from inside the hook
        // would make deepest 2.
        self->deepest = std::max(self->deepest, ++self->depth);
        if (self->during)
            self->during();
        --self->depth;
        return self->Held();
    }
    static uint32_t Read(DmaClient* r, uint8_t* host, uint32_t length, uint32_t flags)
    {
        return Transfer(r, host, length, flags, true);
    }
    static uint32_t Write(DmaClient* r, uint8_t* host, uint32_t length, uint32_t flags)
    {
        return Transfer(r, host, length, flags, false);
    }
    static void Enable(DmaClient* r, uint32_t on) { static_cast<TestClient*>(r->head.owner)->enables.push_back(on); }
    static void Flush(DmaClient* r) { ++static_cast<TestClient*>(r->head.owner)->flushes; }

    ChipMachine& m_machine;
};

// Builds a machine with the interrupt double and one channel, and starts it. The client is not
// claimed here: each test does that itself, so that tests can also look at the channel without a
// holder.
class DmaTest : public testing::Test {
protected:
    DmaTest()
    {
        irq = m.Add(new TestInterrupts);
        channel = m.Add(new IomdDmaChannel("SoundDma0", LINE));
        m.Start();
        record = m.Find<DmaChannelRecord>("SoundDma0");
        // Recognisable guest data in and around the buffer page.
        for (uint32_t i = 0; i < 3 * 4096; ++i)
            *m.Host(PAGE - 4096 + i) = static_cast<uint8_t>(i * 7 + (i >> 8));
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    void Claim() { ASSERT_EQ(record->Claim(record, &client.record), 1u); }
    // The request stays set until it is dropped, so buffers loaded later can move without another
    // Pull.
    void Pull() { record->SetRequest(record, 1); }
    // The client plays `bytes` of what it holds and says so.
    void Consume(uint32_t bytes)
    {
        // Counted first, so that the figure passed on is the new one. The channel drains the
        // difference from the last figure it had: from 0x100 down to 0x40 means 0xC0 bytes were
        // played.
        client.consumed += bytes;
        record->Acknowledge(record, client.Held());
    }
    std::vector<uint8_t> Guest(uint32_t address, uint32_t length)
    {
        return std::vector<uint8_t>(m.Host(address), m.Host(address) + length);
    }
    void Trace() { channel->SetTrace(1); }

    // Declared before client, whose initialiser takes it.
    ChipMachine m;
    TestInterrupts* irq = nullptr;
    IomdDmaChannel* channel = nullptr;
    DmaChannelRecord* record = nullptr;
    TestClient client{m};
};

// Status 6 is the idle state: neither buffer is loaded and the line is up, asking the guest for
// data.
TEST_F(DmaTest, ResetLeavesTheChannelDisabledWithBothBuffersEmptyAndItsInterruptRaised)
{
    EXPECT_EQ(irq->claims, std::vector<uint32_t>{LINE});
    EXPECT_EQ(channel->Status(), 6u);
    EXPECT_EQ(channel->Control(), 0u);
    EXPECT_EQ(channel->Enabled(), 0u);
    EXPECT_TRUE(irq->Raised(LINE));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->head.name, "SoundDma0");
}

TEST_F(DmaTest, PulledSoundBufferDrainsOnlyWhatTheClientConsumed)
{
    // Increment 16, CurrentA 0x100, EndA 0x1F0: a buffer of 0x100 bytes.
    Claim();
    // Bit 0x80 clears the channel, 0x20 enables it and the low bits are the increment. The buffer
    // length is End - Current + increment, here 0x1F0 - 0x100 + 0x10 = 0x100.
    channel->WriteControl(0x80 | 0x20 | 16);
    // Current has to be set before End, because the End write is what loads the buffer and takes
    // the status from 6 to 2.
    channel->SetCurrentA(PAGE + 0x100);
    channel->WriteEndA(PAGE + 0x1F0);
    EXPECT_EQ(channel->Status(), 2u);
    EXPECT_TRUE(client.pieces.empty()) << "nothing moves before the client asks";

    Pull();
    ASSERT_EQ(client.pieces.size(), 1u);
    EXPECT_EQ(client.pieces[0].address, PAGE + 0x100);
    EXPECT_EQ(client.pieces[0].length, 0x100u);
    EXPECT_EQ(client.pieces[0].bytes, Guest(PAGE + 0x100, 0x100));
    EXPECT_EQ(channel->CurrentA(), PAGE + 0x100) << "held, not consumed";

    Consume(0xC0);  // the client's figure drops from 0x100 to 0x40
    EXPECT_EQ(channel->CurrentA(), PAGE + 0x1C0);
    // Moved() is what the client still holds by its last figure, not a total of bytes transferred.
    EXPECT_EQ(channel->Moved(), 0x40u);
    EXPECT_EQ(channel->Status(), 2u);
}

// The transfer's return value counts like an Acknowledge: 0x100 bytes are given, the hook plays
// 0xC0, the call answers 0x40, and CurrentA advances by 0xC0 although Acknowledge is never called.
TEST_F(DmaTest, ClientFigureFromThePullItselfIsDrained)
{
    Claim();
    channel->WriteControl(0x80 | 0x20 | 16);
    channel->SetCurrentA(PAGE + 0x100);
    channel->WriteEndA(PAGE + 0x1F0);
    client.during = [&] { client.consumed = 0xC0; };
    Pull();
    EXPECT_EQ(channel->CurrentA(), PAGE + 0x1C0);
}

// End lies below Current, so the length is taken modulo the page: 0x070 - 0xF80 + 0x10 gives
// 0x100, split into 0x80 up to the page end and 0x80 from the page start.
TEST_F(DmaTest, BufferWrappingInsideItsPageIsMovedAsTwoPieces)
{
    Claim();
    channel->WriteControl(0x80 | 0x20 | 16);
    channel->SetCurrentA(PAGE + 0xF80);
    channel->WriteEndA(PAGE + 0x070);
    EXPECT_EQ(channel->QueuedDescriptors(), 2u);
    Pull();
    ASSERT_EQ(client.pieces.size(), 2u);
    EXPECT_EQ(client.pieces[0].address, PAGE + 0xF80);
    EXPECT_EQ(client.pieces[0].length, 0x80u);
    EXPECT_EQ(client.pieces[1].address, PAGE);
    EXPECT_EQ(client.pieces[1].length, 0x80u);
    EXPECT_EQ(client.pieces[0].bytes, Guest(PAGE + 0xF80, 0x80));
    EXPECT_EQ(client.pieces[1].bytes, Guest(PAGE, 0x80));

    // Consuming across the page end walks CurrentA round to the start of its page.
    Consume(0x90);
    // 0x80 of the 0x90 bytes reach the page end; the other 0x10 count from the start of the page.
    EXPECT_EQ(channel->CurrentA(), PAGE + 0x010);
}

// QueueBuffer is called directly, without the registers, so lengths can exceed a page. A
// descriptor leaves the ring once its bytes are handed over, even though the client has consumed
// nothing.
TEST_F(DmaTest, PiecesNeverCrossAPageAndPagesWithoutMemoryAreDropped)
{
    Claim();
    channel->WriteControl(0x80 | 0x20 | 4);
    const uint32_t empty_space = 0x1000000;  // nothing on the bus there
    struct Row {
        uint32_t address, length;
        std::vector<std::pair<uint32_t, uint32_t>> pieces;
    };
    // Pieces are cut at page ends: 0x300 bytes from 0xF00 give 0x100, then 0x200 in the next page.
    // The row without memory hands over nothing but must still empty the ring, or it would block
    // what is queued behind it.
    const Row rows[] = {
        {PAGE + 0xF00, 0x300, {{PAGE + 0xF00, 0x100}, {PAGE + 0x1000, 0x200}}},
        {PAGE, 0x2000, {{PAGE, 0x1000}, {PAGE + 0x1000, 0x1000}}},
        {PAGE + 0xFFF, 2, {{PAGE + 0xFFF, 1}, {PAGE + 0x1000, 1}}},
        {empty_space + 0x10, 0x20, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        // Cleared before queueing, because the request from the previous row is still set.
        client.pieces.clear();
        channel->QueueBuffer(row.address, row.length, 0);
        Pull();
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const auto& p : client.pieces)
            got.emplace_back(p.address, p.length);
        EXPECT_EQ(got, row.pieces);
        EXPECT_EQ(channel->QueuedDescriptors(), 0u);
    }
}

TEST_F(DmaTest, DoubleBufferedStreamWalksTheStatusesAndInterruptsAtEachBufferEnd)
{
    Claim();
    channel->WriteControl(0x80 | 0x20 | 16);
    struct Step {
        const char* what;
        std::function<void()> act;
        uint32_t status;
        bool raised;
    };
    // A page of its own, so that a piece's address tells which buffer it came from.
    const uint32_t page_b = PAGE + 0x1000;
    // Each step continues from the state the one before left, so their order matters. The line is
    // up whenever the status contains 2, meaning a buffer can be loaded, and down at 0 and 1. Each
    // buffer is 0x100 bytes (0xF0 plus the increment). There is one Pull only: the reloaded
    // buffers move on the request still standing.
    const Step steps[] = {
        {"load A", [&] { channel->SetCurrentA(PAGE); channel->WriteEndA(PAGE + 0xF0); }, 2, true},
        {"load B", [&] { channel->SetCurrentB(page_b); channel->WriteEndB(page_b + 0xF0); }, 0, false},
        {"pull both", [&] { Pull(); }, 0, false},
        {"play A", [&] { Consume(0x100); }, 3, true},
        {"reload A", [&] { channel->SetCurrentA(PAGE); channel->WriteEndA(PAGE + 0xF0); }, 1, false},
        {"play B", [&] { Consume(0x100); }, 2, true},
        {"reload B", [&] { channel->SetCurrentB(page_b); channel->WriteEndB(page_b + 0xF0); }, 0, false},
        {"play A", [&] { Consume(0x100); }, 3, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(channel->Status(), step.status);
        EXPECT_EQ(irq->Raised(LINE), step.raised);
    }
    // A, B, A, B in order, each as the guest wrote it.
    ASSERT_EQ(client.pieces.size(), 4u);
    EXPECT_EQ(client.pieces[0].address, PAGE);
    EXPECT_EQ(client.pieces[1].address, page_b);
    EXPECT_EQ(client.pieces[2].address, PAGE);
    EXPECT_EQ(client.pieces[3].address, page_b);
    // Current stops at End itself, PAGE + 0xF0, and not one increment further on.
    EXPECT_EQ(channel->CurrentA(), PAGE + 0xF0) << "a used-up buffer's Current is its End";
}

// With only one buffer loaded, playing it to the end takes the status from 2 to 6 for A, and from
// 3 to 7 for B.
TEST_F(DmaTest, UsingUpABufferWithTheOtherNotLoadedIsAnOverrun)
{
    Trace();
    Claim();
    channel->WriteControl(0x80 | 0x20 | 16);
    channel->SetCurrentA(PAGE);
    channel->WriteEndA(PAGE + 0x70);
    // Loading A alone had left the line up; lowering it here shows that the overrun raises it
    // again.
    irq->status = 0;
    Pull();
    Consume(0x80);
    EXPECT_EQ(channel->Status(), 6u);
    EXPECT_TRUE(irq->Raised(LINE));
    EXPECT_NE(m.console.All().find("D20 A OVERRUN 0\n"), std::string::npos) << m.console.All();

    // B running out with A not loaded: status 7.
    channel->SetCurrentA(PAGE);
    channel->WriteEndA(PAGE + 0x70);            // 6 -> 2
    channel->SetCurrentB(PAGE + 0x100);
    channel->WriteEndB(PAGE + 0x170);           // 2 -> 0
    Pull();
    // The client holds both buffers, 0x100 bytes, so one Acknowledge has to drain across A's end
    // into B and go through both status changes.
    Consume(client.Held());                     // A used up: 0 -> 3, then B used up: overrun
    EXPECT_EQ(channel->Status(), 7u);
    EXPECT_NE(m.console.All().find("D20 B OVERRUN 0\n"), std::string::npos) << m.console.All();
    // The load is traced with Current, End and the status before the write, hence 6 and not 2.
    EXPECT_NE(m.console.All().find("D20 A 2005000 2005070 6\n"), std::string::npos) << m.console.All();
}

// A buffer whose End carries the stop bit is moved and played as usual, but its descriptor then
// stays at the head of the ring and blocks what is queued behind it.
TEST_F(DmaTest, StopBitHoldsTheRingAtItsBufferUntilTheNextClear)
{
    Claim();
    channel->WriteControl(0x80 | 0x20 | 16);
    channel->SetCurrentA(PAGE);
    channel->WriteEndA(IomdDmaChannel::END_STOP | (PAGE + 0x70));
    channel->SetCurrentB(PAGE + 0x100);
    channel->WriteEndB(PAGE + 0x170);  // not queued: A stops the channel
    EXPECT_EQ(channel->Status(), 0u);
    Pull();
    ASSERT_EQ(client.pieces.size(), 1u);
    // The stop reaches the client as nonzero flags on the piece.
    EXPECT_NE(client.pieces[0].flags, 0u);
    Consume(0x80);
    // B's registers were written, yet its buffer never entered the ring, so the end of A counts as
    // running dry: 7, not 3.
    EXPECT_EQ(channel->Status(), 7u);
    EXPECT_TRUE(irq->Raised(LINE));

    // B loaded again: queued behind A's descriptor, but nothing moves.
    channel->WriteEndB(PAGE + 0x170);
    // The End write is accepted and the status goes from 7 to 3, but the request below moves
    // nothing.
    EXPECT_EQ(channel->Status(), 3u);
    Pull();
    EXPECT_EQ(client.pieces.size(), 1u);

    // A clear releases the ring.
    channel->WriteControl(0x80 | 0x20 | 16);
    channel->SetCurrentA(PAGE + 0x200);
    channel->WriteEndA(PAGE + 0x270);
    Pull();
    ASSERT_EQ(client.pieces.size(), 2u);
    EXPECT_EQ(client.pieces[1].address, PAGE + 0x200);
}

// Loading must not write over the descriptor the ring is held at. One stopped entry and B's two
// leave a single free place, so the second half of A is refused.
TEST_F(DmaTest, FullRingRefusesABufferInsteadOfOverwritingTheOneBeingMoved)
{
    // A stopping buffer, wrapped into two descriptors, holds the ring at its second one;
    // the guest then loads B and A again, wrapped too: five descriptors for a ring of
    // four entries.
    Trace();
    Claim();
    channel->WriteControl(0x80 | 0x20 | 16);
    channel->SetCurrentA(PAGE + 0xF80);
    channel->WriteEndA(IomdDmaChannel::END_STOP | (PAGE + 0x070));
    channel->WriteEndB(PAGE + 0x170);  // 2 -> 0, not queued
    Pull();
    // Both pieces are played. The first descriptor has left the ring; the second carries the stop
    // and stays.
    Consume(client.Held());
    ASSERT_EQ(channel->Status(), 7u);
    ASSERT_EQ(channel->QueuedDescriptors(), 1u);  // the stopped descriptor

    channel->SetCurrentB(PAGE + 0xF80);
    channel->WriteEndB(PAGE + 0x070);  // 7 -> 3: two descriptors
    channel->SetCurrentA(PAGE + 0xF80);
    channel->WriteEndA(PAGE + 0x070);  // 3 -> 1: only one fits
    EXPECT_EQ(channel->QueuedDescriptors(), 4u);
    EXPECT_NE(channel->CurrentDescriptor()->flags, 0u) << "the stopped descriptor is intact";
    // Length 0 with the stop flag still set: its bytes are gone and it remains only to hold the
    // ring.
    EXPECT_EQ(channel->CurrentDescriptor()->length, 0u);
    EXPECT_NE(m.console.All().find("D20 ring full\n"), std::string::npos) << m.console.All();
    Pull();
    // The two pieces are those of the stopping buffer; nothing loaded since has moved.
    EXPECT_EQ(client.pieces.size(), 2u) << "still held at the stop";

    // Clearing empties the ring and the channel streams again.
    channel->WriteControl(0x80 | 0x20 | 16);
    EXPECT_EQ(channel->QueuedDescriptors(), 0u);
    channel->SetCurrentA(PAGE);
    channel->WriteEndA(PAGE + 0xF0);
    Pull();
    ASSERT_EQ(client.pieces.size(), 3u);
    EXPECT_EQ(client.pieces[2].address, PAGE);
    EXPECT_EQ(client.pieces[2].length, 0x100u);
}

// Each row brings the channel to a known state with a clear, loads A, then checks a single control
// write: what is stored, what the client is told and whether the status survives.
TEST_F(DmaTest, ControlValues)
{
    struct Row {
        uint32_t before;  // control written first (with a clear)
        uint32_t value;
        uint32_t control, enabled, direction;
        int flushes;
        std::vector<uint32_t> enables;  // EnableChanged calls of the write
    };
    // A clear always flushes the client, but the client hears of enabling only when it changes,
    // and gets the bit itself, 0x20, not 1. Direction is taken over at a clear only: 0x7F stores
    // bit 0x40 but leaves the direction at 0, while 0xE4 sets it.
    const Row rows[] = {
        {0x20 | 16, 0xA0, 0x20, 1, 0, 1, {}},           // clear while enabled: stays enabled
        {0x20 | 16, 0x80, 0x00, 0, 0, 1, {0}},          // clear and disable
        {0x00, 0x20 | 8, 0x28, 1, 0, 0, {0x20}},        // enable only: status kept
        {0x20, 0xC0 | 0x20 | 4, 0x64, 1, 0x40, 1, {}},  // clear into device-to-memory
        {0x20 | 16, 0x7F, 0x7F, 1, 0, 0, {}},           // bit 7 never stored
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        channel->WriteControl(0x80 | row.before);
        channel->SetCurrentA(PAGE);
        channel->WriteEndA(PAGE + 0x70);
        // Status 2 with A queued (when enabled), or 6.
        const uint32_t status_before = channel->Status();
        // Zeroed after the set-up, because the client still holds the channel from the previous
        // row and is called for the set-up's writes too.
        client.flushes = 0;
        client.enables.clear();
        Claim();
        // Lowered so that a raised line below can only come from the write under test.
        irq->status = 0;
        channel->WriteControl(row.value);
        EXPECT_EQ(channel->Control(), row.control);
        EXPECT_EQ(channel->Enabled() != 0, row.enabled != 0);
        EXPECT_EQ(channel->Direction(), row.direction);
        // A clear always ends at 6; other writes keep the status, whether 2 with A loaded or 6
        // when the channel was disabled.
        EXPECT_EQ(channel->Status(), (row.value & 0x80) != 0 ? 6u : status_before);
        EXPECT_EQ(client.flushes, row.flushes);
        EXPECT_EQ(client.enables, row.enables);
        if ((row.value & 0x80) != 0) {
            EXPECT_TRUE(irq->Raised(LINE));
            EXPECT_EQ(channel->QueuedDescriptors(), 0u);
        }
    }
}

// Bit 0x40 at the clear turns the direction round, so the channel calls the client's Read, which
// fills the piece with 0xEE. The length is 0x70 - 0x40 + 0x10 = 0x40.
TEST_F(DmaTest, DeviceToMemoryFillsGuestMemory)
{
    Claim();
    channel->WriteControl(0x80 | 0x40 | 0x20 | 16);
    channel->SetCurrentA(PAGE + 0x40);
    channel->WriteEndA(PAGE + 0x70);
    Pull();
    ASSERT_EQ(client.pieces.size(), 1u);
    EXPECT_TRUE(client.pieces[0].read);
    EXPECT_EQ(Guest(PAGE + 0x40, 0x40), std::vector<uint8_t>(0x40, 0xEE));
    // The first byte past the buffer keeps the fixture's pattern, which is 0x90 here and so can't
    // be mistaken for the fill.
    EXPECT_NE(*m.Host(PAGE + 0x80), 0xEE);
}

// The channel has one holder at a time. A release by another client is refused and leaves the
// request standing; the holder's release drops the request as well, so the next client starts
// without one.
TEST_F(DmaTest, ClaimReleaseAndSecondClient)
{
    TestClient other(m);
    EXPECT_EQ(record->Claim(record, &client.record), 1u);
    EXPECT_EQ(record->Claim(record, &client.record), 1u) << "the holder may claim again";
    EXPECT_EQ(record->Claim(record, &other.record), 0u);
    EXPECT_EQ(channel->Client(), &client.record);
    record->SetRequest(record, 1);
    EXPECT_EQ(record->Release(record, &other.record), 0u);
    EXPECT_EQ(channel->Request(), 1u);
    EXPECT_EQ(record->Release(record, &client.record), 1u);
    EXPECT_EQ(channel->Request(), 0u);
    EXPECT_EQ(channel->Client(), nullptr);
    EXPECT_EQ(record->Claim(record, &other.record), 1u);
}

// A client may call back into the channel during a transfer. The call is taken note of, but the
// pump already running does the moving, so transfers never nest and both pieces still arrive.
TEST_F(DmaTest, RequestFromInsideTheCallbackDoesNotReenterThePump)
{
    Claim();
    channel->WriteControl(0x80 | 0x20 | 16);
    channel->SetCurrentA(PAGE + 0xF80);
    channel->WriteEndA(PAGE + 0x070);  // two pieces
    client.during = [&] {
        record->SetRequest(record, 1);
        record->Acknowledge(record, client.Held());
    };
    Pull();
    EXPECT_EQ(client.deepest, 1);
    EXPECT_EQ(client.pieces.size(), 2u);

    // A client that drops its request inside the callback stops the pump after the piece.
    record->SetRequest(record, 0);
    channel->WriteControl(0x80 | 0x20 | 16);
    client.pieces.clear();
    channel->SetCurrentA(PAGE + 0xF80);
    channel->WriteEndA(PAGE + 0x070);
    client.during = [&] { record->SetRequest(record, 0); };
    Pull();
    // The request is looked at again between pieces, so the second half of the wrapped buffer
    // stays behind.
    EXPECT_EQ(client.pieces.size(), 1u);
}

// Draining must stop when a buffer has no room for the bytes. With increment 0 and Current moved
// to End the room is 0, so the loop could otherwise go round without progress; the buffer also
// isn't counted as used up, and the status stays 2.
TEST_F(DmaTest, DrainOnABufferWithNothingLeftEnds)
{
    // Increment 0 and Current at End: nothing can be placed.
    Claim();
    channel->WriteControl(0x80 | 0x20 | 0);
    channel->SetCurrentA(PAGE + 0x100);
    channel->WriteEndA(PAGE + 0x1F0);
    Pull();
    channel->SetCurrentA(PAGE + 0x1F0);
    Consume(client.Held());
    EXPECT_EQ(channel->Status(), 2u);
    EXPECT_EQ(channel->CurrentA(), PAGE + 0x1F0);
}

// Without the enable bit the End write doesn't load the buffer, and a descriptor queued directly
// doesn't move either, although the request is set.
TEST_F(DmaTest, NothingMovesWhileDisabledOrUnrequested)
{
    Claim();
    channel->WriteControl(0x80 | 16);  // disabled
    channel->SetCurrentA(PAGE);
    channel->WriteEndA(PAGE + 0x70);
    EXPECT_EQ(channel->Status(), 6u) << "an End write while disabled only stores the value";
    EXPECT_EQ(channel->EndA(), PAGE + 0x70);
    Pull();
    EXPECT_TRUE(client.pieces.empty());
    channel->QueueBuffer(PAGE, 0x10, 0);
    EXPECT_TRUE(client.pieces.empty());
}

// A is loaded but not pulled, so it waits in the ring when the reset comes.
TEST_F(DmaTest, ResetDropsQueuedBuffers)
{
    Claim();
    channel->WriteControl(0x80 | 0x20 | 16);
    channel->SetCurrentA(PAGE);
    channel->WriteEndA(PAGE + 0x70);
    ASSERT_EQ(channel->QueuedDescriptors(), 1u);
    m.machine->Reset();
    EXPECT_EQ(channel->QueuedDescriptors(), 0u);
    EXPECT_EQ(channel->Status(), 6u);
    // Written without the clear bit, so that an empty ring can only be the reset's doing. The
    // client isn't claimed again: its claim outlives the reset.
    channel->WriteControl(0x20 | 16);
    channel->SetCurrentA(PAGE + 0x400);
    channel->WriteEndA(PAGE + 0x470);
    Pull();
    ASSERT_EQ(client.pieces.size(), 1u);
    EXPECT_EQ(client.pieces[0].address, PAGE + 0x400) << "nothing from before the reset";
}

} // namespace
