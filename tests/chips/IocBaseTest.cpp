// The IOC core: interrupt lines and their processor calls, shared lines, claims, the
// scheduler timers, the control register, podule slots and the properties, on the real
// system clock with fake host time and a processor that records its inputs.
#include <functional>

#include <gtest/gtest.h>

#include "IocMachine.h"
#include "chips/IocBase.h"

namespace {

// The core is never registered; the tests give it a class so that it has settings.
class TestIoc : public IocBase {
public:
    TestIoc() : IocBase(0x3200000, 0x1000) {}
    static ComponentClass& Class()
    {
        // The name given here is the section under which the tests write and read "poweronreset",
        // so the two must stay the same.
        static ComponentClass c(&MakeComponent<TestIoc>, "TestIoc");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
};

class IocBaseTest : public testing::Test {
protected:
    IocBaseTest()
    {
        ioc = m.Add(new TestIoc);
    }
    // Started, with the power-on bit cleared and the processor's log empty.
    void Start()
    {
        m.Start();
        // Connect and Reset have run by now, and the power-on request 0x10 may be set. Clearing it
        // re-evaluates the line and calls the processor, so the log has to be emptied after this
        // and not before.
        ioc->ClearIrqBits(0x10);
        m.processor->Take();
    }
    // An unclaimed line owned by the fixture. Its number, mask and source bit start at 0, and
    // Claim fills them in.
    InterruptLine Line() { return InterruptLine{{sizeof(InterruptLine), "", this}, 0, 0, 0}; }
    // Reads and acknowledges in one go: only the bits found set are cleared, so a second call
    // answers 0 until the timer expires again. That lets TicksUntil measure one period after
    // another.
    uint32_t Expired(uint32_t bit)
    {
        const uint32_t set = ioc->IrqStatus() & bit;
        ioc->ClearIrqBits(set);
        return set;
    }

    IocMachine m;
    TestIoc* ioc = nullptr;
};

} // namespace

TEST_F(IocBaseTest, PublishesItsRecordsInOrder)
{
    Start();
    const char* names[] = {"IocStatus", "IRQInterrupt", "FIQInterrupt", "DMAInterrupt", "IocControl",
                           "IocProperties", "PoduleManager"};
    std::vector<const char*> published;
    for (int i = 0; i < m.machine->Interfaces().Count(); ++i) {
        InterfaceRecord* r = *m.machine->Interfaces().At(i);
        // The list also holds the records of the bus, the clock and the processor, so the core's
        // own are picked out by owner.
        if (r->owner == ioc)
            published.push_back(r->name);
    }
    // The loop below indexes seven entries, so a shorter list has to end the test here.
    ASSERT_EQ(published.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_STREQ(published[i], names[i]);
}

// Each step runs one operation and lists the processor calls it must make.
TEST_F(IocBaseTest, ProcessorCallsFollowTheRaisingAndReevaluationRules)
{
    Start();
    InterruptRecord* irq = m.Find<InterruptRecord>("IRQInterrupt");
    InterruptRecord* fiq = m.Find<InterruptRecord>("FIQInterrupt");
    ASSERT_NE(irq, nullptr);
    ASSERT_NE(fiq, nullptr);
    InterruptLine disc = Line(), podule = Line(), data = Line(), high_fiq = Line();
    ASSERT_EQ(irq->Claim(irq, &disc, 12), 1u);
    ASSERT_EQ(irq->Claim(irq, &podule, 13), 1u);
    ASSERT_EQ(fiq->Claim(fiq, &data, 0), 1u);
    ASSERT_EQ(fiq->Claim(fiq, &high_fiq, 9), 1u);
    EXPECT_EQ(m.processor->Take(), "");  // claims make no call

    struct Step {
        const char* what;
        std::function<void()> op;
        const char* calls;
    };
    const Step steps[] = {
        {"assert while masked", [&] { irq->Assert(irq, &disc); }, ""},
        {"mask opens it", [&] { ioc->SetIrqMask(0x3000, 0xFF00); }, "irq 4096"},
        {"second line asserted", [&] { irq->Assert(irq, &podule); }, "irq 1"},
        {"deassert leaves the other", [&] { irq->Deassert(irq, &disc); }, "irq 8192"},
        {"deassert the last", [&] { irq->Deassert(irq, &podule); }, "irq 0"},
        {"set bits while masked", [&] { ioc->SetIrqBits(0x80); }, ""},
        {"clear bits re-evaluates", [&] { ioc->ClearIrqBits(0x80); }, "irq 0"},
        {"mask write re-evaluates", [&] { ioc->SetIrqMask(0, 0xFFFFFFFF); }, "irq 0"},
        {"timer bits set while masked", [&] { ioc->SetIrqBits(0x20); }, ""},
        {"IRQ A mask keeps IRQ B", [&] { ioc->SetIrqMask(0x20, 0xFF); }, "irq 32"},
        {"release keeps an asserted line",
         [&] {
             irq->Assert(irq, &disc);
             irq->Release(irq, &disc);
         },
         "irq 1"},
        {"SetBits makes no call", [&] { ioc->SetBits(0x80, 0); }, ""},
        {"FIQ assert while masked", [&] { fiq->Assert(fiq, &data); }, ""},
        {"FIQ mask opens it", [&] { ioc->SetFiqMask(0x01, 0xFF); }, "fiq 1"},
        {"FIQ set bits while masked", [&] { ioc->SetFiqBits(0x80); }, "fiq 1"},
        {"FIQ line 9 lies outside the byte", [&] { fiq->Assert(fiq, &high_fiq); }, "fiq 1"},
        {"FIQ deassert", [&] { fiq->Deassert(fiq, &data); }, "fiq 0"},
        {"FIQ mask write", [&] { ioc->SetFiqMask(0xFF, 0xFF); }, "fiq 128"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.op();
        EXPECT_EQ(m.processor->Take(), step.calls);
    }
    // 0x1000 is left from the released line and 0x20 from the timer bit. With a mask of 0x20 only
    // the latter counts as a request below.
    EXPECT_EQ(ioc->IrqStatus(), 0x1020u);
    EXPECT_EQ(ioc->FiqStatus(), 0x80u);
    IocStatusRecord* status = m.Find<IocStatusRecord>("IocStatus");
    EXPECT_EQ(status->IrqRequest(status), 0x20u);
    EXPECT_EQ(status->FiqRequest(status), 0x80u);
}

TEST_F(IocBaseTest, ASharedLineStaysHighWhileAnySourceHoldsIt)
{
    Start();
    InterruptRecord* irq = m.Find<InterruptRecord>("IRQInterrupt");
    InterruptLine a = Line(), b = Line();
    irq->Claim(irq, &a, 12);
    irq->Claim(irq, &b, 12);
    // The source bits tell the holders of one line apart. With equal bits, the first source to let
    // go would also drop the other's hold.
    EXPECT_NE(a.source_bit, b.source_bit);
    EXPECT_EQ(a.mask, 0x1000u);
    ioc->SetIrqMask(0x1000, 0xFFFFFFFF);
    m.processor->Take();

    irq->AssertShared(irq, &a);
    irq->AssertShared(irq, &b);
    EXPECT_EQ(m.processor->Take(), "irq 1, irq 1");
    irq->DeassertShared(irq, &a);
    EXPECT_EQ(ioc->IrqStatus() & 0x1000, 0x1000u);
    // The first source lets go while the second still holds, so the call carries the unchanged
    // masked status, 0x1000.
    EXPECT_EQ(m.processor->Take(), "irq 4096");
    irq->DeassertShared(irq, &b);
    EXPECT_EQ(ioc->IrqStatus() & 0x1000, 0u);
    EXPECT_EQ(m.processor->Take(), "irq 0");

    // A plain deassert by either source clears the line at once.
    for (InterruptLine* plain : {&a, &b}) {
        // Both sources hold the line, then one drops it with the plain call. The status bit goes
        // even though the other has not let go.
        irq->AssertShared(irq, &a);
        irq->AssertShared(irq, &b);
        irq->Deassert(irq, plain);
        EXPECT_EQ(ioc->IrqStatus() & 0x1000, 0u);
        // Both holds are given up so that the next round starts with none left over.
        irq->DeassertShared(irq, &a);
        irq->DeassertShared(irq, &b);
    }
}

TEST_F(IocBaseTest, ThirtyTwoClaimsPerSideAndAReleaseFreesOne)
{
    Start();
    InterruptRecord* irq = m.Find<InterruptRecord>("IRQInterrupt");
    InterruptRecord* dma = m.Find<InterruptRecord>("DMAInterrupt");
    InterruptRecord* fiq = m.Find<InterruptRecord>("FIQInterrupt");
    // The first 32 use up every source bit, number 32 is the claim too many, and number 33 goes to
    // the FIQ side.
    std::vector<InterruptLine> lines(34, Line());
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        InterruptRecord* side = i % 2 == 0 ? irq : dma;  // IRQ and DMA records count together
        ASSERT_EQ(side->Claim(side, &lines[i], i), 1u);
        // Bits are handed out from the lowest free one, so on a fresh core claim i gets bit i.
        EXPECT_EQ(lines[i].source_bit, 1u << i);
        bits |= lines[i].source_bit;
    }
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    EXPECT_EQ(irq->Claim(irq, &lines[32], 20), 0u);
    EXPECT_EQ(lines[32].line_number, 20u);  // the line is named even so
    EXPECT_EQ(lines[32].mask, 1u << 20);
    EXPECT_EQ(lines[32].source_bit, 0u);
    EXPECT_EQ(fiq->Claim(fiq, &lines[33], 1), 1u);  // the FIQ side has its own bits

    EXPECT_EQ(dma->Release(dma, &lines[7]), 1u);
    EXPECT_EQ(lines[7].mask, 0u);
    EXPECT_EQ(lines[7].source_bit, 0u);
    EXPECT_EQ(irq->Claim(irq, &lines[32], 20), 1u);
    // Bit 7 is the only free one, so the next claim must get it, even though that claim comes
    // through the IRQ record.
    EXPECT_EQ(lines[32].source_bit, 1u << 7);
}

TEST_F(IocBaseTest, ALineNumberAboveThirtyOneIsRefused)
{
    Start();
    // With every mask bit open, nothing is hidden from the processor if a refused line does raise
    // something.
    ioc->SetIrqMask(0xFFFFFFFF, 0xFFFFFFFF);
    ioc->SetFiqMask(0xFF, 0xFF);
    m.processor->Take();
    for (const char* side : {"IRQInterrupt", "FIQInterrupt"}) {
        for (uint32_t number : {32u, 33u, 255u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(side) + " " + std::to_string(number));
            InterruptRecord* r = m.Find<InterruptRecord>(side);
            InterruptLine line = Line();
            EXPECT_EQ(r->Claim(r, &line, number), 0u);
            EXPECT_EQ(line.mask, 0u);
            EXPECT_EQ(line.source_bit, 0u);
            // A refused line keeps a mask of 0, so asserting it must change no status bit on
            // either side.
            r->Assert(r, &line);
            r->AssertShared(r, &line);
            r->DeassertShared(r, &line);
            EXPECT_EQ(ioc->IrqStatus(), 0u);
            EXPECT_EQ(ioc->FiqStatus(), 0u);
        }
    }
    // The refused claims took no source bit: 32 still fit.
    InterruptRecord* irq = m.Find<InterruptRecord>("IRQInterrupt");
    std::vector<InterruptLine> lines(32, Line());
    for (InterruptLine& line : lines)
        EXPECT_EQ(irq->Claim(irq, &line, 3), 1u);
}

TEST_F(IocBaseTest, TimerReArmsForTheLatchLessItsLateness)
{
    Start();
    ioc->SetTimer0Latch(1000);
    ioc->Timer0Go();
    struct Row {
        uint64_t pass;  // ticks passed before the due expiry runs
        uint32_t next;  // ticks from then to the next expiry
    };
    // With a latch of 1000, passing 1300 runs the expiry 300 late, so 700 are left. Passing 2200
    // from there is 1500 late, more than a whole period, so a full 1000 is loaded and the missed
    // expiry is not made up. Passing 1999 is 999 late and leaves 1.
    const Row rows[] = {{1000, 1000}, {1300, 700}, {2200, 1000}, {1000, 1000}, {1999, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pass);
        m.Pass(row.pass);
        EXPECT_EQ(Expired(0x20), 0x20u);
        EXPECT_EQ(ioc->ReadTimer0Count(), row.next);
    }
    // The last row left one tick. The expiry after it is on time, so the full period follows.
    EXPECT_EQ(m.TicksUntil([&] { return Expired(0x20) != 0; }, 5000), 1u);
    EXPECT_EQ(m.TicksUntil([&] { return Expired(0x20) != 0; }, 5000), 1000u);
    // Timer 1 kept its own period meanwhile: 0xFFFF from Connect.
    EXPECT_EQ(ioc->ReadTimer1Count(), 0xFFFFu - m.now);
}

TEST_F(IocBaseTest, ALatchOfZeroExpiresOnceMoreAndStops)
{
    Start();
    ioc->SetTimer0Latch(500);
    ioc->Timer0Go();
    m.Pass(100);
    ioc->SetTimer0Latch(0);
    // The latch write does not touch the expiry already queued: 500 less the 100 passed leaves
    // 400. The 0 is taken up only when that expiry re-arms.
    EXPECT_EQ(m.TicksUntil([&] { return Expired(0x20) != 0; }, 1000), 400u);
    EXPECT_EQ(ioc->ReadTimer0Count(), 0u);
    // 0x20000 ticks is more than twice the power-on latch of 0xFFFF, long enough for a timer still
    // running on it to show itself.
    m.Pass(0x20000);
    EXPECT_EQ(Expired(0x20), 0u);
    EXPECT_EQ(ioc->ReadTimer0Count(), 0u);
    // Timer 1's count does not depend on timer 0's running flag.
    EXPECT_NE(ioc->ReadTimer1Count(), 0u);

    // Go on the stopped timer starts it again.
    ioc->SetTimer0Latch(300);
    ioc->Timer0Go();
    EXPECT_EQ(m.TicksUntil([&] { return Expired(0x20) != 0; }, 1000), 300u);
    EXPECT_EQ(ioc->ReadTimer0Count(), 300u);
    EXPECT_EQ(m.TicksUntil([&] { return Expired(0x20) != 0; }, 1000), 300u);
}

// Regression: "go" on a timer that a latch of 0 had stopped queued its event again but
// left it marked stopped, so its count read 0 all the way down (the interrupt still came
// on time). It now runs down as after a first start, on either timer.
TEST_F(IocBaseTest, ACountRunsDownAfterARestartFromALatchOfZero)
{
    Start();
    // The lambdas capture nothing, so they convert to plain function pointers and the same checks
    // run on both timers.
    struct Row {
        const char* timer;
        void (*set_latch)(IocBase&, uint32_t);
        void (*go)(IocBase&);
        uint32_t (*count)(IocBase&);
        uint32_t bit;
    };
    const Row rows[] = {
        {"timer 0", [](IocBase& i, uint32_t v) { i.SetTimer0Latch(v); }, [](IocBase& i) { i.Timer0Go(); },
         [](IocBase& i) { return i.ReadTimer0Count(); }, 0x20},
        {"timer 1", [](IocBase& i, uint32_t v) { i.SetTimer1Latch(v); }, [](IocBase& i) { i.Timer1Go(); },
         [](IocBase& i) { return i.ReadTimer1Count(); }, 0x40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.timer);
        row.set_latch(*ioc, 0);
        row.go(*ioc);
        // One tick lets the zero-length period run out, and its request is cleared so that the
        // long pass below starts with the bit down.
        m.Pass(1);
        Expired(row.bit);
        m.Pass(0x20000);
        ASSERT_EQ(Expired(row.bit), 0u) << "the timer did not stop";
        ASSERT_EQ(row.count(*ioc), 0u);
        row.set_latch(*ioc, 1000);
        row.go(*ioc);
        // Counts read part-way: the ticks left to the expiry.
        EXPECT_EQ(row.count(*ioc), 1000u);
        // 300 and then 699 ticks use up 999 of the 1000, so the expiry must come on the very next
        // tick.
        m.Pass(300);
        EXPECT_EQ(row.count(*ioc), 700u);
        m.Pass(699);
        EXPECT_EQ(row.count(*ioc), 1u);
        EXPECT_EQ(m.TicksUntil([&] { return Expired(row.bit) != 0; }, 2000), 1u);
        // And again from the latch for the next period.
        EXPECT_EQ(row.count(*ioc), 1000u);
    }
}

TEST_F(IocBaseTest, GoRestartsFromTheLatchAndALatchWriteAloneDoesNot)
{
    struct Row {
        const char* what;
        bool go;
        uint64_t first;   // ticks after the write to the next expiry
        uint64_t second;  // and to the one after
    };
    // The write comes 200 ticks into a period of 1000. Alone it leaves the remaining 800 and
    // applies from the next period, while go drops them and counts 5000 from the write.
    const Row rows[] = {{"latch write alone", false, 800, 5000}, {"latch write then go", true, 5000, 5000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs a timer with no past, so it builds its own machine, and the fixture's
        // stays unstarted.
        IocMachine machine;
        TestIoc* ioc2 = machine.Add(new TestIoc);
        machine.Start();
        ioc2->SetTimer0Latch(1000);
        ioc2->Timer0Go();
        machine.Pass(200);
        ioc2->SetTimer0Latch(5000);
        if (row.go)
            ioc2->Timer0Go();
        auto expired = [&] {
            const bool e = (ioc2->IrqStatus() & 0x20) != 0;
            ioc2->ClearIrqBits(0x20);
            return e;
        };
        EXPECT_EQ(machine.TicksUntil(expired, 10000), row.first);
        EXPECT_EQ(machine.TicksUntil(expired, 10000), row.second);
    }
}

TEST_F(IocBaseTest, TimersStartAtConnectWithTheirLatches)
{
    Start();
    EXPECT_EQ(ioc->Timer0Latch(), 0xFFFFu);
    EXPECT_EQ(ioc->ReadTimer0Count(), 0xFFFFu);
    // Both timers must be found expired on the same tick, since nothing clears their bits
    // meanwhile. The limit is one tick more than the expected wait.
    EXPECT_EQ(m.TicksUntil([&] { return (ioc->IrqStatus() & 0x60) == 0x60; }, 0x10000), 0xFFFFu);
}

TEST_F(IocBaseTest, WithoutProcessorAndSchedulerTheRegistersStillWork)
{
    IocMachine machine(false);
    TestIoc* lone = machine.Add(new TestIoc);
    // The machine stops before Connect so that the test can call it and see the 0 it returns when
    // no processor is published.
    machine.StartTo(test_machine::Step::Initialised);
    EXPECT_EQ(lone->Connect(), 0);
    lone->Disconnect();
    // Without the processor nothing is called and no timer runs; the registers still work.
    lone->SetIrqMask(0xFF, 0xFF);
    lone->SetIrqBits(0x08);
    EXPECT_EQ(lone->IrqStatus() & 0x08, 0x08u);
    lone->Timer0Go();
    EXPECT_EQ(lone->ReadTimer0Count(), 0u);
}

TEST_F(IocBaseTest, ResetSetsThePowerOnBitOnlyWhenAskedAndCallsNoOne)
{
    for (int32_t option : {1, 0}) {
        SCOPED_TRACE(option);
        IocMachine machine;
        machine.settings.SetInt("TestIoc", "poweronreset", option, 0);
        TestIoc* ioc2 = machine.Add(new TestIoc);
        machine.Start();
        // Every register is moved off its reset value first, so that each check below proves that
        // Reset wrote it.
        ioc2->SetIrqMask(0xFF, 0xFF);
        ioc2->SetFiqMask(0xFF, 0xFF);
        ioc2->SetIrqBits(0x8000);
        ioc2->SetBits(0xFF, 0x12);
        ioc2->SetTimer0Latch(7);
        machine.processor->Take();
        ioc2->Reset();
        EXPECT_EQ(machine.processor->Take(), "");
        // The earlier 0x8000 is gone in both cases, and only the option decides whether 0x10 is
        // set.
        EXPECT_EQ(ioc2->IrqStatus(), option != 0 ? 0x10u : 0u);
        EXPECT_EQ(ioc2->IrqMask(), 0u);
        EXPECT_EQ(ioc2->FiqStatus(), 0u);
        EXPECT_EQ(ioc2->FiqMask(), 0u);
        EXPECT_EQ(ioc2->Control(), 0xFFu);
        EXPECT_EQ(ioc2->Timer0Latch(), 0xFFFFu);
    }
}

TEST_F(IocBaseTest, NinePodulesFillTheEightSlotsInOrder)
{
    Start();
    PoduleManagerRecord* manager = m.Find<PoduleManagerRecord>("PoduleManager");
    ASSERT_NE(manager, nullptr);
    // A number of -1 asks for the first free slot. The manager keeps the record's address, as the
    // check on slot 3 shows, so the vector gets its full size at once and must not grow.
    std::vector<PoduleRecord> podules(9, PoduleRecord{{sizeof(PoduleRecord), "Podule", this}, -1});
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(manager->Register(manager, &podules[i]), i < 8 ? 1u : 0u);
        EXPECT_EQ(podules[i].podule_number, i < 8 ? i : -1);
    }
    // A record that brings its own number asks for that slot only, and succeeds further down once
    // the slot is free.
    PoduleRecord other{{sizeof(PoduleRecord), "Podule", this}, 3};
    EXPECT_EQ(manager->Register(manager, &other), 0u);    // slot 3 is taken
    EXPECT_EQ(manager->Unregister(manager, &other), 0u);  // by another record
    EXPECT_EQ(ioc->PoduleSlot(3), &podules[3]);
    EXPECT_EQ(manager->Unregister(manager, &podules[3]), 1u);
    EXPECT_EQ(ioc->PoduleSlot(3), nullptr);
    EXPECT_EQ(manager->Register(manager, &other), 1u);

    struct Row {
        int32_t number;
        uint32_t result;
    };
    // 8 is the first number past the last slot, and -5 is negative without being the -1 that asks
    // for a free one.
    for (const Row& row : {Row{8, 0}, Row{100, 0}, Row{-5, 0}}) {
        SCOPED_TRACE(row.number);
        PoduleRecord p{{sizeof(PoduleRecord), "Podule", this}, row.number};
        EXPECT_EQ(manager->Register(manager, &p), row.result);
        EXPECT_EQ(manager->Unregister(manager, &p), 0u);
    }
}

TEST_F(IocBaseTest, PropertiesKeepThePowerOnOptionAndItsSetting)
{
    Start();
    IocPropertiesRecord* properties = m.Find<IocPropertiesRecord>("IocProperties");
    ASSERT_NE(properties, nullptr);
    int32_t value = 0;
    EXPECT_EQ(properties->Set(properties, 0, &value), 1u);
    // The default of -1 tells a setting that was never written from a stored 0.
    EXPECT_EQ(m.settings.GetInt("TestIoc", "poweronreset", -1), 0);
    EXPECT_EQ(ioc->PowerOnReset(), 0);
    ioc->Reset();
    EXPECT_EQ(ioc->IrqStatus(), 0u);

    // Property 5 is unknown to the core: Get answers 1 but leaves the caller's 42 alone, and Set
    // with 7 must not reach the power-on option, which still reads 0.
    int32_t seen = 42;
    EXPECT_EQ(properties->Get(properties, 5, &seen), 1u);
    EXPECT_EQ(seen, 42);
    value = 7;
    EXPECT_EQ(properties->Set(properties, 5, &value), 1u);
    EXPECT_EQ(properties->Get(properties, 0, &seen), 1u);
    EXPECT_EQ(seen, 0);
}

TEST_F(IocBaseTest, ControlReadsAndClientsThroughTheRecord)
{
    Start();
    IocControlRecord* control = m.Find<IocControlRecord>("IocControl");
    struct Client {
        IocControlClientRecord record;
        uint8_t answer;
        std::vector<int> written;
    };
    // The callbacks are plain function pointers and find their client through the record's owner,
    // so the owner must be set before the record is added.
    auto written = [](IocControlClientRecord* r, uint8_t v) {
        static_cast<Client*>(r->head.owner)->written.push_back(v);
    };
    auto read = [](IocControlClientRecord* r) { return static_cast<Client*>(r->head.owner)->answer; };
    Client a{{{sizeof(IocControlClientRecord), "", nullptr}, written, read}, 0xFE, {}};
    Client b{{{sizeof(IocControlClientRecord), "", nullptr}, written, read}, 0xBF, {}};
    a.record.head.owner = &a;
    b.record.head.owner = &b;
    control->AddClient(control, &a.record);
    control->AddClient(control, &b.record);
    ioc->WriteControl(0xF3);
    // Each client can only pull bits low: 0xF3 loses bit 0 to the first and bit 6 to the second,
    // giving 0xB2.
    EXPECT_EQ(ioc->ReadControl(), 0xF3 & 0xFE & 0xBF);
    // The first value selects the bits and the second supplies them, so bit 7 is cleared and 0xF3
    // becomes 0x73.
    control->SetBits(control, 0x80, 0x00);  // clients are not told
    EXPECT_EQ(ioc->Control(), 0x73u);
    EXPECT_EQ(a.written, std::vector<int>{0xF3});
    EXPECT_EQ(control->RemoveClient(control, &a.record), 1u);
    EXPECT_EQ(control->RemoveClient(control, &a.record), 0u);
    ioc->WriteControl(0xFF);
    EXPECT_EQ(ioc->ReadControl(), 0xBF);
    // The removed client did not hear the 0xFF, and bit 0, which it held low, reads high again.
    EXPECT_EQ(a.written.size(), 1u);
    EXPECT_EQ(b.written, (std::vector<int>{0xF3, 0xFF}));
}
