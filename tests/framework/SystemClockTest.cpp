/*
 * Drives SystemClock on fake host time, covering its event queue, the tuner that adjusts the
 * slice, idling, the measured host speed and the message queue. A tick is half a microsecond,
 * which is 250 cycles at 500 MHz. A test moves the fake counters with Pass or Due and then calls
 * Run; time passing does not run an event by itself. Messages take a second path: they are posted
 * or fall due, raise the processor's signal, and reach their component in DispatchMessages.
 * Connect takes slot 1 for the tuner, so tests that count slots call Start alone or disconnect
 * first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeHostTime.h"
#include "Recording.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/SystemClock.h"
#include "framework/WatchRegistry.h"
#include "tools/support/Liveness.h"

namespace {

// A scheduler client: logs its runs and answers `answer` (or what `on_run` says).
struct Client {
    // The record points back at this object. A copied Client still names the original as its
    // owner, so the owner has to be set again before a copy's event may run.
    explicit Client(const char* name, std::vector<std::string>* log = nullptr) : log(log)
    {
        record.head = {sizeof record, name, this};
        record.slot = 0;
        record.callback = &Run;
    }
    // The scheduler knows only the record, so the client is found through its owner field. The
    // answer is the number of ticks until the next run, and 0 ends the event.
    static uint32_t Run(EventRecord* r, uint32_t lateness)
    {
        Client* self = static_cast<Client*>(r->head.owner);
        self->lateness.push_back(lateness);
        if (self->log != nullptr)
            self->log->push_back(r->head.name);
        // on_run, when set, decides the answer and `answer` is ignored.
        return self->on_run ? self->on_run(lateness) : self->answer;
    }
    int Runs() const { return static_cast<int>(lateness.size()); }

    EventRecord record;
    std::vector<std::string>* log;
    // One entry for each run, which is why Runs can simply count them.
    std::vector<uint32_t> lateness;
    uint32_t answer = 0;
    std::function<uint32_t(uint32_t)> on_run;
};

// The minimal "Processor" record: only the message-pending signal does anything. With
// `clock` set it checks, under the queue lock, that the signal matches the queue.
struct FakeProcessor {
    // The signals that do not matter here get empty functions, so that a call through the record
    // lands somewhere.
    FakeProcessor()
    {
        record.head = {sizeof record, "Processor", this};
        record.SetIrq = [](ProcessorRecord*, uint32_t) {};
        record.SetFiq = [](ProcessorRecord*, uint32_t) {};
        record.SetMessagePending = &SetPending;
        record.Run = [](ProcessorRecord*) {};
        record.RequestStop = [](ProcessorRecord*) {};
    }
    static void SetPending(ProcessorRecord* r, uint32_t flag)
    {
        FakeProcessor* self = static_cast<FakeProcessor*>(r->head.owner);
        // The signal must be set exactly when messages are waiting. A mismatch is counted rather
        // than asserted, because this can run on a posting thread; the test reads the count at the
        // end.
        if (self->clock != nullptr && (flag != 0) != (self->clock->PendingMessages() > 0))
            ++self->violations;
        self->pending.store(flag != 0 ? 1 : 0);
        // Counts each call, including those that repeat the same value, so 0 means that the clock
        // did not signal at all.
        ++self->signals;
    }

    ProcessorRecord record{};
    // Atomic, as several threads may post, and so signal, while the test's own thread reads.
    std::atomic<int> pending{0};
    std::atomic<int> signals{0};
    std::atomic<int> violations{0};
    SystemClock* clock = nullptr;
};

// A clock on fake host time, listed as a global component of a manager with a machine
// and application settings, so that its settings reads and writes reach `app`. It is
// stopped and unconnected until a test brings it up; the settings give 500 MHz.
class ClockTest : public testing::Test {
protected:
    ClockTest()
    {
        manager.SetAppSettings(&app);
        machine = new Machine("Test");
        manager.SetCurrentMachine(machine);
        // The factory would fill in the class. This clock is built directly as a member, so it is
        // done by hand before the clock is listed.
        clock.Record()->component_class = clock.GetClass();
        manager.AddGlobalComponent(clock.Record());
        // Connect reads these two. A clock that is started without Connect has 250 cycles per tick
        // from the outset, and many tests rely on that.
        app.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        app.SetInt("SystemClock", "ProcessorSpeed", 500, 0);
    }
    // The clock is taken off the manager's list while both still exist, and the machine stops
    // being the current one before it is deleted. A test may have put another machine into
    // `machine`; that one is deleted here.
    ~ClockTest() override
    {
        manager.RemoveGlobalComponent(clock.Record());
        manager.SetCurrentMachine(nullptr);
        delete machine;
    }

    // Initialise and Connect (which queues the tuner in slot 1), then Start.
    void Connected()
    {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(clock.Initialise(), 1);
        ASSERT_EQ(clock.Connect(), 1);
        ASSERT_EQ(clock.Start(), 1);
    }
    // Call this before Connected, since the clock looks for its processor while it connects.
    void PublishProcessor() { machine->RegisterInterface(AsInterface(&processor.record)); }

    // Lets whole ticks pass; Due() adds one cycle more, so that events due at that tick
    // run (an event runs once the counter is past its due time).
    void Pass(uint64_t ticks) { fake.cycles += ticks * clock.CyclesPerTick(); fake.counter += ticks / 2; }
    void Due(uint64_t ticks) { Pass(ticks); fake.cycles += 1; }
    uint32_t Add(Client& client, uint32_t delay) { return clock.AddEvent(&client.record, delay); }
    // Reports a whole slice as left over, so nothing is added to the executed count. The answer is
    // the slice for the next round.
    int32_t Run() { return clock.RunEvents(clock.Slice()); }
    // A missing setting reads as -1, which none of the expected values match.
    std::string Setting(const char* key) { return std::to_string(app.GetInt("SystemClock", key, -1)); }

    // Members go in reverse order: the clock first, while its host time, settings and manager
    // still exist, and the guard last.
    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    ConfigStore app;
    Machine* machine = nullptr;
    FakeHostTime fake;
    FakeProcessor processor;
    SystemClock clock{&fake};
};

} // namespace

// Other modules find these records by name and call through their layout, so the names, the order
// of publishing and the sizes are all pinned.
TEST_F(ClockTest, InitialisePublishesTheThreeRecordsInOrder)
{
    ASSERT_EQ(clock.Initialise(), 1);
    PointerList<InterfaceRecord>& list = machine->Interfaces();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(*list.At(0), AsInterface(clock.SchedulerInterface()));
    EXPECT_EQ(*list.At(1), AsInterface(clock.PropertiesInterface()));
    EXPECT_EQ(*list.At(2), AsInterface(clock.ClockInterface()));
    EXPECT_STREQ((*list.At(0))->name, "Scheduler");
    EXPECT_STREQ((*list.At(1))->name, "SysClockProperties");
    EXPECT_STREQ((*list.At(2))->name, "SystemClock");
    EXPECT_EQ((*list.At(0))->size, sizeof(SchedulerRecord));
    // The scheduler record is the common head followed by 13 pointer-sized members. Adding or
    // removing one fails here.
    EXPECT_EQ(sizeof(SchedulerRecord), sizeof(InterfaceRecord) + 13 * sizeof(void*));
    EXPECT_EQ(sizeof(SystemClockRecord), sizeof(InterfaceRecord) + 2 * sizeof(void*));
    EXPECT_EQ(sizeof(SysClockPropertiesRecord), sizeof(InterfaceRecord) + 2 * sizeof(void*));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((*list.At(i))->owner, &clock);

    // Looks the record up by name, the way another component would, instead of asking the clock
    // for it.
    SchedulerRecord* scheduler = RecordCast<SchedulerRecord>(Component::FindInterface("Scheduler", 0));
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->GetFrequency(scheduler), 2000000u);
    scheduler->Spare(scheduler);
    // Initialise publishes but does not start: the clock stays stopped until Start.
    EXPECT_TRUE(clock.IsStopped());
    EXPECT_EQ(clock.Slice(), 500);
    EXPECT_EQ(clock.CyclesPerTick(), 250u);
    EXPECT_STREQ(clock.GetClass()->class_name, "SystemClock");
}

TEST_F(ClockTest, EqualDueTimesRunInOrderOfQueueingAndRequeueGoesBehind)
{
    clock.Start();
    std::vector<std::string> log;
    Client a("a", &log), b("b", &log), c("c", &log);
    SchedulerRecord* s = clock.SchedulerInterface();
    EXPECT_EQ(s->AddEvent(s, &a.record, 100), 1u);
    EXPECT_EQ(s->AddEvent(s, &b.record, 100), 2u);
    EXPECT_EQ(s->AddEvent(s, &c.record, 100), 3u);
    EXPECT_EQ(a.record.slot, 1u);
    EXPECT_EQ(c.record.slot, 3u);
    // Brings the counter to exactly the due time. An event needs the counter to be past it, so a
    // single cycle more makes the difference.
    Pass(100);
    Run();  // due exactly now: not yet
    EXPECT_TRUE(log.empty());
    fake.cycles += 1;
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

    log.clear();
    Add(a, 50);
    Add(b, 50);
    Add(c, 50);
    // The record goes behind b and c, which are due at the same tick, so the order becomes b, c, a
    // although a was added first.
    EXPECT_EQ(s->RequeueEvent(s, &a.record), 1u);
    EXPECT_EQ(s->TimeRemaining(s, &a.record), 50u);  // the due time is kept
    Due(50);
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(ClockTest, EventsRunInDueOrderAndReArmFromTheMomentOfTheCall)
{
    clock.Start();
    std::vector<std::string> log;
    Client early("early", &log), late("late", &log), later("later", &log), future("future", &log);
    // Added out of order on purpose; the queue has to sort them by due time.
    Add(later, 300);
    Add(future, 5000);
    Add(late, 200);
    Add(early, 100);
    late.answer = 1000;
    // All three are overdue in a single call. At 400 ticks and one cycle, the events due at 100,
    // 200 and 300 are 300, 200 and 100 ticks late; the odd cycle is cut off.
    Due(400);
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"early", "late", "later"}));
    EXPECT_EQ(early.lateness, std::vector<uint32_t>{300});
    EXPECT_EQ(late.lateness, std::vector<uint32_t>{200});
    EXPECT_EQ(later.lateness, std::vector<uint32_t>{100});
    // Holds the lateness of the event that ran last, not the largest one.
    EXPECT_EQ(clock.LastLateness(), 100u);
    // "late" asked for 1000 more ticks, counted from the call, not from its due time.
    EXPECT_EQ(clock.TimeRemaining(&late.record), 1000u);
    EXPECT_EQ(clock.TimeRemaining(&future.record), 4599u);  // 400 ticks and a cycle have gone
}

// A slot number by itself does not identify an event. The finished record keeps the number 1 while
// the slot passes to another client, so each operation has to check that the slot still holds the
// record it was given.
TEST_F(ClockTest, OneShotRunsOnceAndLeavesItsSlotFree)
{
    clock.Start();
    Client once("once"), other("other");
    EXPECT_EQ(Add(once, 10), 1u);
    Due(10);
    Run();
    Due(1000);
    Run();
    EXPECT_EQ(once.Runs(), 1);
    EXPECT_EQ(once.record.slot, 1u);  // the record keeps its old number
    EXPECT_EQ(Add(other, 500), 1u);   // the freed slot is at the front of the free list

    // The finished event's record names slot 1, which now holds another client's event:
    // nothing may touch it through the stale record.
    EXPECT_EQ(clock.CancelEvent(&once.record), 0u);
    EXPECT_EQ(clock.RescheduleEvent(&once.record, 5), 0u);
    EXPECT_EQ(clock.RequeueEvent(&once.record), 0u);
    EXPECT_EQ(clock.TimeRemaining(&once.record), 0u);
    EXPECT_EQ(clock.TimeRemaining(&other.record), 500u);
    Due(500);
    Run();
    EXPECT_EQ(other.Runs(), 1);
    EXPECT_EQ(once.Runs(), 1);
}

// Tries each way a record can name a slot that is not its own: 0 for never queued, numbers outside
// 1 to 63, a free slot, and a slot held by another record. Each operation must answer 0 and leave
// the queued event untouched.
TEST_F(ClockTest, OperationsOnEventsThatAreNotQueuedChangeNothing)
{
    clock.Start();
    Client queued("queued");
    Add(queued, 100);  // slot 1
    struct Row {
        const char* what;
        uint32_t slot;
    } rows[] = {{"never added", 0}, {"slot 64", 64}, {"slot 0xFFFFFFFF", 0xFFFFFFFFu},
                {"free slot 5", 5}, {"another record's slot", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Client stray("stray");
        // Set by hand; AddEvent was not called for this record.
        stray.record.slot = row.slot;
        EXPECT_EQ(clock.CancelEvent(&stray.record), 0u);
        EXPECT_EQ(clock.RescheduleEvent(&stray.record, 10), 0u);
        EXPECT_EQ(clock.RequeueEvent(&stray.record), 0u);
        EXPECT_EQ(clock.TimeRemaining(&stray.record), 0u);
    }
    EXPECT_EQ(clock.CancelEvent(nullptr), 0u);
    EXPECT_EQ(clock.TimeRemaining(&queued.record), 100u);

    // Cancelling twice frees the slot once: all 63 slots can still be had, each once.
    EXPECT_EQ(clock.CancelEvent(&queued.record), 1u);
    EXPECT_EQ(clock.CancelEvent(&queued.record), 0u);
    // Copies of one client, used just to fill the slots. Their owner fields still name the
    // temporary they were copied from, so these events must not run.
    std::vector<Client> clients(63, Client("filler"));
    std::set<uint32_t> slots;
    for (Client& client : clients)
        slots.insert(Add(client, 10));
    // A set drops duplicates, so 63 entries from 1 to 63 mean that each slot was handed out
    // exactly once.
    EXPECT_EQ(slots.size(), 63u);
    EXPECT_EQ(*slots.begin(), 1u);
    EXPECT_EQ(*slots.rbegin(), 63u);
}

TEST_F(ClockTest, PoolOf63SlotsThenAddFailsAndWritesZero)
{
    clock.Start();
    std::vector<Client> clients(63, Client("filler"));
    for (uint32_t i = 0; i < 63; ++i) {
        // These copies do run later in the test, so each must name itself as owner.
        clients[i].record.head.owner = &clients[i];
        EXPECT_EQ(Add(clients[i], 10 + i), i + 1);  // free slots are handed out in ascending order
    }
    Client extra("extra"), target_owner("t");
    // A value that is neither 0 nor a real slot, so the zero written by the failed call can be
    // seen.
    extra.record.slot = 77;
    EXPECT_EQ(Add(extra, 5), 0u);
    EXPECT_EQ(extra.record.slot, 0u);
    extra.record.slot = 77;
    EXPECT_EQ(clock.AddEventAt(&extra.record, clock.GetTime() + 5), 0u);
    EXPECT_EQ(extra.record.slot, 0u);

    // A delayed message with no slot is dropped.
    std::vector<std::string> log;
    RecordingComponent target("t", &log);
    // A delayed message waits as an ordinary event and needs a slot of its own, so with a full
    // pool the answer is 0.
    EXPECT_EQ(clock.PostMessageDelayed(1, target.Record(), 1, 2), 0u);

    // clients[40] holds slot 41, because slots were given out from 1. The one slot that becomes
    // free is the one the next Add receives.
    EXPECT_EQ(clock.CancelEvent(&clients[40].record), 1u);
    EXPECT_EQ(Add(extra, 5), 41u);
    // Far enough for all the events to run. The dispatch afterwards shows that the dropped message
    // left nothing behind.
    Due(1000);
    Run();
    clock.DispatchMessages();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(extra.Runs(), 1);
}

TEST_F(ClockTest, PeriodicEventAnsweringPeriodMinusLatenessKeepsItsBeat)
{
    clock.Start();
    Client tick("tick");
    // The next run is counted from the call, so taking off the lateness keeps the beat: 30 ticks
    // late, it asks for 970 and is due at 2000, not at 2030.
    tick.on_run = [](uint32_t lateness) { return 1000 - lateness; };
    Add(tick, 1000);
    Pass(1030);
    Run();
    ASSERT_EQ(tick.lateness, std::vector<uint32_t>{30});
    // Due again 1000 ticks after its previous due time.
    EXPECT_EQ(clock.TimeRemaining(&tick.record), 970u);
    // One cycle past the due time is less than a tick, so this run counts as 0 ticks late.
    Due(970);
    Run();
    EXPECT_EQ(tick.lateness, (std::vector<uint32_t>{30, 0}));
    EXPECT_EQ(clock.TimeRemaining(&tick.record), 1000u);
}

TEST_F(ClockTest, LatenessBeyond32BitsIsPassedAsZero)
{
    // 2 MHz makes a cycle and a tick the same, so a distance beyond 32 bits can be set up
    // directly.
    clock.SetHostSpeed(2);  // one cycle per tick
    clock.Start();
    struct Row {
        uint64_t late;
        // The largest 32-bit value still passes. Beyond it the answer is 0, not the low 32 bits:
        // 0x100000000 + 7 gives 0 and not 7.
        uint32_t passed;
    } rows[] = {{0xFFFFFFFFull, 0xFFFFFFFFu}, {0x100000000ull, 0}, {0x100000000ull + 7, 0}, {5, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.late);
        Client client("late");
        Add(client, 1);
        // Pass and not Due: at one cycle per tick, the extra cycle of Due would add a whole tick
        // to the lateness.
        Pass(1 + row.late);
        Run();
        EXPECT_EQ(client.lateness, std::vector<uint32_t>{row.passed});
        EXPECT_EQ(clock.LastLateness(), row.passed);
    }
}

// While a callback runs, its own event is not in the queue, and the callback may change the rest
// of the queue freely. RunEvents therefore has to look at the queue afresh after each callback.
TEST_F(ClockTest, CallbacksMayChangeOtherEventsButNotCorruptTheirOwn)
{
    clock.Start();
    std::vector<std::string> log;
    Client a("a", &log), b("b", &log), added("added", &log), self("self", &log);
    Add(a, 100);
    Add(b, 100);
    a.on_run = [&](uint32_t) {
        // b is due at the same moment and would run next, so the cancel has to take effect within
        // the same call of RunEvents.
        clock.CancelEvent(&b.record);
        Add(added, 10);
        return 0u;
    };
    Due(100);
    Run();
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    Due(10);
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "added"}));

    // A callback that cancels or reschedules its own event changes nothing: its answer
    // decides, and its slot is never both queued and free.
    int round = 0;
    self.on_run = [&](uint32_t) {
        // Both answer 0 because the event is out of the queue during its callback. The first run
        // then asks for 100 ticks and the second for none.
        EXPECT_EQ(clock.CancelEvent(&self.record), 0u);
        EXPECT_EQ(clock.RescheduleEvent(&self.record, 5), 0u);
        return ++round < 2 ? 100u : 0u;
    };
    Add(self, 1);
    Due(1);
    Run();
    EXPECT_EQ(clock.TimeRemaining(&self.record), 100u);
    Due(100);
    Run();
    EXPECT_EQ(self.Runs(), 2);

    // One that adds its own record again keeps only the new slot, whatever it answers.
    Client again("again");
    uint32_t second_slot = 0;
    again.on_run = [&](uint32_t) {
        // Adds the record just once, so the answer of 10 below competes with a single new event
        // due in 40 ticks.
        if (second_slot == 0)
            second_slot = Add(again, 40);
        return 10u;
    };
    const uint32_t first_slot = Add(again, 1);
    Due(1);
    Run();
    // The first slot is still taken while the callback runs, so the new event gets a different
    // one.
    EXPECT_NE(second_slot, first_slot);
    EXPECT_EQ(again.record.slot, second_slot);
    // 40 and not 10: the record belongs to the new event now, and the answer for the old one is
    // dropped.
    EXPECT_EQ(clock.TimeRemaining(&again.record), 40u);
    EXPECT_EQ(clock.CancelEvent(&again.record), 1u);
    // With the new event cancelled, any run here would come from the ignored answer of 10.
    Due(100);
    Run();
    EXPECT_EQ(again.Runs(), 1);
    // If a slot had been lost or freed twice above, the count of successful adds would not be 63
    // with a sound free list.
    std::vector<Client> clients(63, Client("filler"));
    int added_count = 0;
    for (Client& client : clients)
        added_count += Add(client, 10) != 0 ? 1 : 0;
    EXPECT_EQ(added_count, 63);
}

TEST_F(ClockTest, RescheduleRequeueAndTimeRemaining)
{
    clock.Start();
    Client a("a"), b("b");
    Add(a, 1000);
    Add(b, 400);
    Pass(300);
    EXPECT_EQ(clock.TimeRemaining(&a.record), 700u);
    fake.cycles += 249;  // partial ticks are cut off
    EXPECT_EQ(clock.TimeRemaining(&a.record), 699u);
    EXPECT_EQ(clock.RescheduleEvent(&a.record, 50), 1u);  // from now, ahead of b
    EXPECT_EQ(clock.TimeRemaining(&a.record), 50u);
    // 100 ticks less 249 cycles are 24751 cycles, or 99 whole ticks.
    EXPECT_EQ(clock.TimeRemaining(&b.record), 99u);
    std::vector<std::string> log;
    a.log = b.log = &log;
    Due(50);
    Run();
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    // Due(50) took 12501 of those cycles and left 12250, exactly 49 ticks. That is why Pass(49)
    // below lands precisely on the due time.
    EXPECT_EQ(clock.TimeRemaining(&b.record), 49u);
    Pass(49);
    EXPECT_EQ(clock.TimeRemaining(&b.record), 0u);  // due, not yet run
    fake.cycles += 1;
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ClockTest, GetTimeAndAddEventAtCountAbsoluteTicks)
{
    // Counts from the host's cycle counter, even before the clock is started.
    EXPECT_EQ(clock.GetTime(), fake.cycles / 250);
    clock.Start();
    Client at("at");
    const uint64_t now = clock.GetTime();
    // Takes a point on the GetTime scale, where AddEvent takes a distance from now.
    EXPECT_NE(clock.AddEventAt(&at.record, now + 400), 0u);
    EXPECT_EQ(clock.TimeRemaining(&at.record), 400u);
    Due(400);
    Run();
    EXPECT_EQ(at.Runs(), 1);

    // While stopped the distance is kept, and GetTime goes on counting.
    clock.Stop();
    Client stopped_at("stopped");
    EXPECT_NE(clock.AddEventAt(&stopped_at.record, clock.GetTime() + 250), 0u);
    const uint64_t before = clock.GetTime();
    // One second's worth of ticks.
    Pass(2000000);
    EXPECT_EQ(clock.GetTime(), before + 2000000);
    clock.Start();
    EXPECT_EQ(clock.TimeRemaining(&stopped_at.record), 249u);  // GetTime rounded down a part tick
}

// Time spent stopped must not count against an event. Start moves the queue on by the length of
// the pause, so the remaining times read the same before and after it.
TEST_F(ClockTest, StopAndStartKeepEveryEventTheSameDistanceFromDue)
{
    clock.Start();
    Client a("a"), b("b"), added_while_stopped("c");
    Add(a, 1000);
    Add(b, 5000);
    Pass(200);
    EXPECT_EQ(clock.Stop(), 1);
    EXPECT_TRUE(clock.IsStopped());
    // Were a second Stop to record a new stopping time, or a second Start to shift the queue
    // again, the distances checked below would change.
    EXPECT_EQ(clock.Stop(), 1);  // a second Stop moves nothing
    // Counted from the moment of stopping, so the whole 3000 ticks are still ahead once the clock
    // starts.
    Add(added_while_stopped, 3000);
    EXPECT_EQ(clock.TimeRemaining(&a.record), 800u);
    fake.PassMicroseconds(1000000);  // a pause of one second
    EXPECT_EQ(clock.Start(), 1);
    EXPECT_EQ(clock.Start(), 1);
    EXPECT_FALSE(clock.IsStopped());
    EXPECT_EQ(clock.TimeRemaining(&a.record), 800u);
    EXPECT_EQ(clock.TimeRemaining(&b.record), 4800u);
    EXPECT_EQ(clock.TimeRemaining(&added_while_stopped.record), 3000u);
    Pass(800);
    Run();
    EXPECT_EQ(a.Runs(), 0);
    fake.cycles += 1;
    Run();
    EXPECT_EQ(a.Runs(), 1);
    EXPECT_EQ(added_while_stopped.Runs(), 0);
}

// Events outlive a reset, so a client that wants its event gone then has to cancel it itself.
TEST_F(ClockTest, ResetLeavesTheQueueAlone)
{
    clock.Start();
    Client a("a");
    Add(a, 600);
    EXPECT_EQ(clock.Reset(), 1);
    EXPECT_EQ(clock.TimeRemaining(&a.record), 600u);
}

// The argument is the part of the last slice left unused, negative after an overrun. What was
// used, the slice less the rest, is added to the count: with 500, a rest of -7 adds 507 and a rest
// of 620 takes 120 off.
TEST_F(ClockTest, RunEventsCountsTheBudgetConsumed)
{
    clock.Start();
    struct Row {
        int32_t left;
        int32_t added;
    } rows[] = {{-7, 507}, {0, 500}, {500, 0}, {620, -120}, {INT32_MIN, static_cast<int32_t>(500u + 0x80000000u)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.left);
        clock.ExecutedCount().store(0);
        EXPECT_EQ(clock.RunEvents(row.left), 500);
        EXPECT_EQ(clock.ExecutedCount().load(), row.added);
    }
    // The count adds up until somebody takes it: 10 already there, then 507 and 400, make 917.
    clock.ExecutedCount().store(10);
    clock.RunEvents(-7);
    clock.RunEvents(100);
    EXPECT_EQ(clock.ExecutedCount().exchange(0), 10 + 507 + 400);
    EXPECT_EQ(clock.ExecutedCount().load(), 0);
}

// Once in 100000 ticks the tuner compares the number of RunEvents calls in that period with 1000:
// more lengthens the slice by 10, fewer shortens it by 10. The call that runs the tuner is itself
// counted.
TEST_F(ClockTest, TunerMovesTheSliceByTenWithAFloorOf100)
{
    Connected();
    // 1200 calls in the first period (the last one runs the tuner): up by 10.
    for (int i = 0; i < 1199; ++i)
        EXPECT_EQ(Run(), 500);
    Due(100000);
    EXPECT_EQ(Run(), 510);
    EXPECT_EQ(clock.ElapsedTicks().load(), 100000);
    // Exactly 1000: unchanged.
    for (int i = 0; i < 999; ++i)
        Run();
    // The call after this makes 1000 together with the 999 above.
    Due(100000);
    EXPECT_EQ(Run(), 510);
    // One call a period: down by 10 each time, never below 100.
    int32_t previous = 510;
    // From 510, 41 periods bring the slice down to 100; the last four must hold it there.
    for (int period = 0; period < 45; ++period) {
        Due(100000);
        const int32_t slice = Run();
        EXPECT_EQ(slice, previous > 110 ? previous - 10 : 100) << period;
        previous = slice;
    }
    EXPECT_EQ(clock.Slice(), 100);
    // Two periods above and 45 in the loop, each worth 100000 ticks.
    EXPECT_EQ(clock.ElapsedTicks().exchange(0), 47 * 100000);
}

// The tuner keeps its beat by asking for 100000 less its lateness, 99970 here. Once it is later
// than a whole period, that difference would fall below zero, so it asks for 200 instead.
TEST_F(ClockTest, TunerAsksForItsPeriodMinusLatenessOr200)
{
    Connected();
    Pass(100030);  // the tuner runs 30 ticks late
    Run();
    EXPECT_EQ(clock.LastLateness(), 30u);
    EXPECT_EQ(clock.ElapsedTicks().load(), 100000);
    Pass(99970);   // due again at its beat: exactly now, so not yet
    Run();
    EXPECT_EQ(clock.ElapsedTicks().load(), 100000);
    fake.cycles += 1;
    Run();
    EXPECT_EQ(clock.ElapsedTicks().load(), 200000);

    Pass(250000);  // far too late: the next run comes 200 ticks on
    Run();
    EXPECT_EQ(clock.LastLateness(), 150000u);
    // A late run still adds one period of 100000, not the time that really passed. The rest is
    // caught up by the quick runs that follow.
    EXPECT_EQ(clock.ElapsedTicks().load(), 300000);
    Due(200);
    Run();
    EXPECT_EQ(clock.ElapsedTicks().load(), 400000);
}

TEST_F(ClockTest, IdleWithAFlagDoesNothing)
{
    clock.Start();
    Client due("due");
    Add(due, 10);
    Due(10);
    clock.ExecutedCount().store(0);
    // A flag other than 0 makes Idle return at once: no wait, no event run although one is due,
    // and no idle time booked.
    EXPECT_EQ(clock.Idle(1, 10), 0u);
    EXPECT_TRUE(fake.waits.empty());
    EXPECT_EQ(due.Runs(), 0);
    // What GetIdleTicks answers when there is no backlog.
    EXPECT_EQ(clock.GetIdleTicks(), 200u);
    EXPECT_EQ(console.All(), "");
}

// A host's cycle counter may stand still during a wait. Idle must move the queue by the real time
// that passed, so both kinds of host have to give the same results.
TEST_F(ClockTest, IdleWaitsShiftsTheQueueByRealTimeAndRunsDueEvents)
{
    for (bool cycles_run : {true, false}) {
        SCOPED_TRACE(cycles_run ? "cycle counter runs" : "cycle counter stands still");
        fake.cycles_run_while_waiting = cycles_run;
        clock.Start();
        Client due_soon("soon"), later("later");
        Add(due_soon, 5000);       // 2.5 ms
        Add(later, 30000);         // 15 ms
        clock.ExecutedCount().store(0);
        EXPECT_EQ(clock.Idle(0, 10), 0u);
        EXPECT_EQ(fake.waits, std::vector<std::string>{"timer 10"});
        EXPECT_EQ(due_soon.Runs(), 1);
        // 10 ms are 20000 ticks, and the event was due after 5000.
        EXPECT_EQ(due_soon.lateness, std::vector<uint32_t>{15000});
        EXPECT_EQ(later.Runs(), 0);
        // 10 ms have passed for the queue whatever the cycle counter did.
        EXPECT_EQ(clock.TimeRemaining(&later.record), 10000u);
        EXPECT_EQ(clock.ExecutedCount().load(), 0);
        // Empties the queue for the second pass, which uses the same clock.
        clock.CancelEvent(&later.record);
        fake.waits.clear();
    }
    EXPECT_EQ(console.All(), "Scheduler: idle min 1, max 1000000\n");  // asked once
    // Two waits of 20000 ticks. The result is 40000 and not 40200, so the 200 seen without a
    // backlog is a lower bound on the answer, not a starting amount.
    EXPECT_EQ(clock.GetIdleTicks(), 40000u);
}

// A wait within the timer's range is used as it is, and one outside is moved to the nearer end.
// Where the range is empty, or there is no timer or it will not start, Idle sleeps for the time
// asked for.
TEST_F(ClockTest, IdleClampsToTheTimerRangeOrSleeps)
{
    struct Row {
        const char* what;
        bool has_timer;
        int32_t min, max;
        bool starts;
        uint32_t ms;
        std::vector<std::string> waits;
        const char* message;
    } rows[] = {
        {"in range", true, 5, 8, true, 6, {"timer 6"}, "Scheduler: idle min 5, max 8\n"},
        {"below", true, 5, 8, true, 2, {"timer 5"}, "Scheduler: idle min 5, max 8\n"},
        {"above", true, 5, 8, true, 20, {"timer 8"}, "Scheduler: idle min 5, max 8\n"},
        {"empty range", true, 3, 3, true, 10, {"sleep 10"}, "Scheduler: idle min 3, max 3\n"},
        {"no timer", false, 0, 0, true, 10, {"sleep 10"}, "Scheduler: low latency timers not supported\n"},
        {"timer fails", true, 1, 1000, false, 10, {"timer 10", "sleep 10"}, "Scheduler: idle min 1, max 1000\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh host and clock for each row, because a clock asks for the timer range just once.
        FakeHostTime host;
        host.has_timer = row.has_timer;
        host.timer_min = row.min;
        host.timer_max = row.max;
        host.timer_starts = row.starts;
        SystemClock idle_clock(&host);
        idle_clock.Start();
        console.writes.clear();
        EXPECT_EQ(idle_clock.Idle(0, row.ms), 0u);
        EXPECT_EQ(host.waits, row.waits);
        EXPECT_EQ(console.All(), row.message);
    }
}

// Idle time builds up a backlog, and each run of the tuner takes 100000 ticks off it: 250000, then
// 150000, then 50000, and at last the minimum of 200.
TEST_F(ClockTest, IdleBacklogIsWorkedOffByTheTuner)
{
    Connected();
    EXPECT_EQ(clock.GetIdleTicks(), 200u);
    clock.Idle(0, 125);  // 250000 ticks; the tuner (due at 100000) runs at the end, late
    EXPECT_EQ(clock.ElapsedTicks().load(), 100000);
    EXPECT_EQ(clock.GetIdleTicks(), 150000u);
    Due(200);  // so late that it comes back 200 ticks on
    Run();
    EXPECT_EQ(clock.GetIdleTicks(), 50000u);
    Due(100000);
    Run();
    EXPECT_EQ(clock.GetIdleTicks(), 200u);
}

// Half the speed in MHz gives the cycles per tick, and twice that is written back. So 701 becomes
// 350 and is stored as 700, while 1 would give 0, is raised to 1 and is stored as 2.
TEST_F(ClockTest, HostSpeedFromTheSettings)
{
    struct Row {
        int32_t auto_detect;
        int32_t speed;
        uint32_t cycles_per_tick;
        int32_t written_speed;
        int32_t written_auto;
    } rows[] = {
        {0, 701, 350, 700, 0}, {0, 500, 250, 500, 0}, {0, 3, 1, 2, 0}, {0, 1, 1, 2, 0},
        {0, 0, 300, 600, 1},  // 0 MHz means measure
        {1, 701, 300, 600, 1},
    };
    // What a measurement finds: 600 MHz, hence 300 cycles per tick in the rows that measure.
    fake.host_mhz = 600;
    fake.busy_step_us = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.auto_detect) + "/" + std::to_string(row.speed));
        app.SetInt("SystemClock", "AutoDetectProcSpeed", row.auto_detect, 0);
        app.SetInt("SystemClock", "ProcessorSpeed", row.speed, 0);
        ASSERT_EQ(clock.Connect(), 1);
        EXPECT_EQ(clock.CyclesPerTick(), row.cycles_per_tick);
        EXPECT_EQ(Setting("ProcessorSpeed"), std::to_string(row.written_speed));
        EXPECT_EQ(Setting("AutoDetectProcSpeed"), std::to_string(row.written_auto));
        EXPECT_EQ(clock.AutoDetect(), static_cast<uint32_t>(row.written_auto));
        // Takes the tuner out again, so that each row connects from the same state.
        ASSERT_EQ(clock.Disconnect(), 1);
    }
}

// A measured speed is rounded like one from the settings: 5 MHz gives 2 cycles per tick and is
// stored as 4, and 1 MHz is raised to the minimum of one cycle.
TEST_F(ClockTest, MeasurementBusyWaitsAtLeast100msAndKeepsOneCyclePerTick)
{
    struct Row {
        uint64_t mhz;
        uint32_t cycles_per_tick;
    } rows[] = {{600, 300}, {3000, 1500}, {5, 2}, {1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mhz);
        fake.host_mhz = row.mhz;
        // Steps of 7000 do not meet 100000 exactly, so the wait is checked against a lower bound.
        fake.busy_step_us = 7000;
        const uint64_t counter_before = fake.counter;
        clock.SetHostSpeed(0);
        EXPECT_EQ(clock.CyclesPerTick(), row.cycles_per_tick);
        EXPECT_GE(fake.counter - counter_before, 100000u);
        EXPECT_EQ(clock.AutoDetect(), 1u);
        EXPECT_EQ(Setting("ProcessorSpeed"), std::to_string(2 * row.cycles_per_tick));
    }
}

TEST_F(ClockTest, PropertiesSetAndGetTheHostSpeed)
{
    SysClockPropertiesRecord* p = clock.PropertiesInterface();
    uint32_t value = 0;
    EXPECT_EQ(p->Get(p, SysClockProperty::HostSpeed, &value), 1u);
    EXPECT_EQ(value, 500u);
    // An odd speed is rounded down on the way in: 801 gives 400 cycles per tick, and 800 is
    // stored.
    value = 801;
    EXPECT_EQ(p->Set(p, SysClockProperty::HostSpeed, &value), 1u);
    EXPECT_EQ(clock.CyclesPerTick(), 400u);
    EXPECT_EQ(p->Get(p, SysClockProperty::AutoDetect, &value), 1u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Setting("ProcessorSpeed"), "800");

    fake.host_mhz = 900;
    fake.busy_step_us = 1000;
    value = 1;
    EXPECT_EQ(p->Set(p, SysClockProperty::AutoDetect, &value), 1u);  // measures
    EXPECT_EQ(clock.CyclesPerTick(), 450u);
    p->Get(p, SysClockProperty::AutoDetect, &value);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(Setting("AutoDetectProcSpeed"), "1");

    value = 0;
    EXPECT_EQ(p->Set(p, SysClockProperty::AutoDetect, &value), 1u);  // stops measuring only
    // The measured speed stays in use and in the settings; just the flag is cleared.
    EXPECT_EQ(clock.CyclesPerTick(), 450u);
    EXPECT_EQ(clock.AutoDetect(), 0u);
    EXPECT_EQ(Setting("AutoDetectProcSpeed"), "0");
    EXPECT_EQ(Setting("ProcessorSpeed"), "900");

    value = 0;
    fake.host_mhz = 700;
    EXPECT_EQ(p->Set(p, SysClockProperty::HostSpeed, &value), 1u);  // 0 MHz measures
    EXPECT_EQ(clock.CyclesPerTick(), 350u);
    EXPECT_EQ(clock.AutoDetect(), 1u);

    // Unknown property numbers still answer 1 and leave both the value and the clock alone. Only a
    // null value pointer is answered with 0.
    value = 1234;
    EXPECT_EQ(p->Set(p, 2, &value), 1u);
    EXPECT_EQ(p->Get(p, 7, &value), 1u);
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(clock.CyclesPerTick(), 350u);
    EXPECT_EQ(p->Get(p, 0, nullptr), 0u);
    EXPECT_EQ(p->Set(p, 0, nullptr), 0u);
}

TEST_F(ClockTest, ConnectRegistersTheWatches)
{
    WatchRegistry registry;
    // Has to come before Connected, because Connect is what registers the watches.
    WatchRegistry::SetInstance(&registry);
    Connected();
    ASSERT_EQ(registry.Count(), 8);
    struct Row {
        const char* name;
        const char* value;
    } rows[] = {{"SystemClock:et1", "0x186a0"}, {"SystemClock:et2", "0x0"}, {"SystemClock:et5", "0x0"},
                {"SystemClock:str", "0x1f4"},   {"SystemClock:clock_mul", "0xfa"}, {"SystemClock:overrun", "0x0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WatchEntry* entry = registry.FindEntry(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->FormatValue(), row.value);
    }
    Client periodic("p");
    Add(periodic, 0x40);  // slot 2
    Pass(0x40 + 0x1e);
    Run();
    // The event has already run, yet its watch still reads 0x40: it shows the ticks asked for, not
    // the time left.
    EXPECT_STREQ(registry.FindEntry("SystemClock:et2")->FormatValue(), "0x40");
    EXPECT_STREQ(registry.FindEntry("SystemClock:overrun")->FormatValue(), "0x1e");
    registry.Finalise();
    EXPECT_EQ(registry.FindEntry("SystemClock:str"), nullptr);
    // The registry is a local of this test, so the shared pointer must be cleared before it goes
    // out of scope.
    WatchRegistry::SetInstance(nullptr);
}

// The manager, the scheduler record and the component itself all feed one queue, which is why the
// order holds across the three.
TEST_F(ClockTest, MessagesFromEveryRouteArriveInPostingOrder)
{
    PublishProcessor();
    Connected();
    std::vector<std::string> log;
    RecordingComponent target("t", &log);
    ComponentManagerRecord* m = manager.Record();
    SchedulerRecord* s = clock.SchedulerInterface();
    EXPECT_EQ(m->PostMessage(m, target.Record(), 1, 2), 1u);
    EXPECT_EQ(processor.pending.load(), 1);
    EXPECT_EQ(s->PostMessage(s, target.Record(), 3, 4), 1u);
    EXPECT_EQ(target.PostMessageToSelf(5, 6), 1u);
    // A message without a target is refused and not queued, so the count below stays at 3.
    EXPECT_EQ(s->PostMessage(s, nullptr, 7, 8), 0u);
    EXPECT_EQ(clock.PendingMessages(), 3);
    EXPECT_TRUE(log.empty());

    SystemClockRecord* c = clock.ClockInterface();
    c->DispatchMessages(c);
    EXPECT_EQ(log, (std::vector<std::string>{"t:Message(1,2)", "t:Message(3,4)", "t:Message(5,6)"}));
    EXPECT_EQ(processor.pending.load(), 0);
    EXPECT_EQ(clock.PendingMessages(), 0);

    // Records are reused; an empty dispatch still clears the signal.
    target.PostMessageToSelf(9, 10);
    c->DispatchMessages(c);
    c->DispatchMessages(c);
    EXPECT_EQ(log.back(), "t:Message(9,10)");
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(processor.pending.load(), 0);
}

TEST_F(ClockTest, WithoutAProcessorMessagesWaitForTheNextDispatch)
{
    Connected();
    // The clock works without a processor, so a failed lookup must not be reported as an error.
    EXPECT_EQ(console.All().find("Failed to find interface Processor\n"), std::string::npos) << "an optional peer";
    std::vector<std::string> log;
    RecordingComponent target("t", &log);
    target.PostMessageToSelf(1, 1);
    // There is nobody to signal, but the message is queued all the same and goes out with the next
    // dispatch.
    EXPECT_EQ(processor.signals.load(), 0);
    clock.DispatchMessages();
    EXPECT_EQ(log, std::vector<std::string>{"t:Message(1,1)"});
}

// A delayed message passes through two queues. It first waits as an event in a slot; when that
// falls due, RunEvents puts it in the message queue and raises the signal.
TEST_F(ClockTest, DelayedMessageIsQueuedWhenItsEventFallsDue)
{
    PublishProcessor();
    Connected();
    std::vector<std::string> log;
    RecordingComponent target("t", &log);
    SchedulerRecord* s = clock.SchedulerInterface();
    EXPECT_EQ(s->PostMessageDelayed(s, 300, target.Record(), 7, 8), 2u);  // slot 1 is the tuner's
    EXPECT_EQ(s->PostMessageDelayed(s, 300, nullptr, 7, 8), 0u);
    Pass(300);
    Run();
    EXPECT_EQ(processor.pending.load(), 0);
    EXPECT_EQ(clock.PendingMessages(), 0);
    fake.cycles += 1;
    Run();
    EXPECT_EQ(processor.pending.load(), 1);
    EXPECT_TRUE(log.empty());  // delivery waits for the dispatch
    clock.DispatchMessages();
    EXPECT_EQ(log, std::vector<std::string>{"t:Message(7,8)"});
    EXPECT_EQ(processor.pending.load(), 0);
    Client next("next");
    EXPECT_EQ(Add(next, 1), 2u);  // the message's slot is free again
}

TEST_F(ClockTest, DisconnectCancelsTheTunerAndForgetsTheProcessor)
{
    PublishProcessor();
    Connected();
    EXPECT_EQ(clock.Disconnect(), 1);
    std::vector<std::string> log;
    RecordingComponent target("t", &log);
    // Posting still works after Disconnect, but without a signal, as the processor is no longer
    // known.
    target.PostMessageToSelf(1, 2);
    EXPECT_EQ(processor.signals.load(), 0);
    Due(100000);
    Run();
    EXPECT_EQ(clock.ElapsedTicks().load(), 0);
    // Filling all 63 slots shows that the tuner's slot went back to the pool.
    std::vector<Client> clients(63, Client("filler"));
    for (Client& client : clients)
        EXPECT_NE(Add(client, 10), 0u);
    clock.DispatchMessages();
    EXPECT_EQ(log.size(), 1u);
}

// Were a second Connect to queue another tuner, one Disconnect would leave a slot taken and the
// last Add below would fail.
TEST_F(ClockTest, ConnectTwiceQueuesOneTuner)
{
    Connected();
    ASSERT_EQ(clock.Connect(), 1);
    clock.Disconnect();
    std::vector<Client> clients(63, Client("filler"));
    for (Client& client : clients)
        EXPECT_NE(Add(client, 10), 0u);
}

TEST_F(ClockTest, FinaliseEmptiesTheQueueAndDropsUndeliveredMessages)
{
    Connected();
    // Takes the tuner out first, so the two clients are the only events left for Finalise to name.
    clock.Disconnect();
    std::vector<std::string> log;
    RecordingComponent target("t", &log);
    Client tick("tick"), unnamed(nullptr);
    unnamed.record.head.name = nullptr;
    Add(tick, 100);
    Add(unnamed, 100);
    // Finalise drops a waiting message event without a word; it names the other kinds on the
    // console, and an event with no name appears as an empty one.
    clock.PostMessageDelayed(100, target.Record(), 1, 1);
    target.PostMessageToSelf(2, 2);
    console.writes.clear();
    EXPECT_EQ(clock.Finalise(), 1);
    EXPECT_EQ(console.All(),
              "Non message event tick on the event queue\nNon message event  on the event queue\n");
    EXPECT_EQ(clock.PendingMessages(), 0);
    clock.DispatchMessages();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tick.Runs(), 0);
    EXPECT_EQ(clock.TimeRemaining(&tick.record), 0u);
    std::vector<Client> clients(63, Client("filler"));
    for (Client& client : clients)
        EXPECT_NE(Add(client, 10), 0u);
}

// Worker threads post while the emulation thread dispatches whenever the processor's
// signal says a message waits, as the cores do: every message arrives once, each
// poster's in its order, and the signal is never clear while one waits (a lost signal
// would leave the dispatcher waiting for ever).
TEST_F(ClockTest, MessagesFromSeveralThreadsArriveOnceEachInOrder)
{
    PublishProcessor();
    Connected();
    // Switches on the check in SetPending. It is set before any thread starts, since the pointer
    // itself is not atomic.
    processor.clock = &clock;

    class Sink : public Component {
    public:
        // Runs inside DispatchMessages, on the test's own thread, so the vector needs no lock.
        void Message(uint32_t a, uint32_t b) override { received.emplace_back(a, b); }
        std::vector<std::pair<uint32_t, uint32_t>> received;
    };
    Sink sink;
    constexpr uint32_t POSTERS = 4;
    constexpr uint32_t EACH = 5000;
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (uint32_t p = 0; p < POSTERS; ++p) {
        posters.emplace_back([&, p] {
            // Holds the threads back until all of them exist, so that they really post at the same
            // time.
            while (!go) {
            }
            ComponentManagerRecord* m = manager.Record();
            SchedulerRecord* s = clock.SchedulerInterface();
            for (uint32_t i = 0; i < EACH; ++i) {
                // Each poster changes route with each message, so its order must hold across the
                // three routes and not just within one.
                switch (i % 3) {
                case 0: m->PostMessage(m, sink.Record(), p, i); break;
                case 1: s->PostMessage(s, sink.Record(), p, i); break;
                default: sink.PostMessageToSelf(p, i); break;
                }
            }
        });
    }
    go = true;
    // A lost signal would leave this loop waiting without end; the deadline turns that into a
    // failed count.
    const auto deadline = std::chrono::steady_clock::now() + LIVENESS;
    while (sink.received.size() < POSTERS * EACH && std::chrono::steady_clock::now() < deadline) {
        if (processor.pending.load() != 0)
            clock.DispatchMessages();
        else
            std::this_thread::yield();
    }
    // Joined before the first ASSERT, because leaving the test with a running std::thread would
    // end the program.
    for (std::thread& t : posters)
        t.join();
    ASSERT_EQ(sink.received.size(), POSTERS * EACH);
    std::vector<uint32_t> next(POSTERS, 0);
    for (const auto& [poster, sequence] : sink.received) {
        ASSERT_LT(poster, POSTERS);
        // Messages of different posters may mix, but each poster's numbers must follow one another
        // without a gap or a repeat.
        ASSERT_EQ(sequence, next[poster]) << "poster " << poster;
        ++next[poster];
    }
    EXPECT_EQ(processor.violations.load(), 0);
    EXPECT_EQ(processor.pending.load(), 0);
    EXPECT_EQ(clock.PendingMessages(), 0);
}

// A message still queued for a component when the machine destroys it (with the machine,
// or for failing Initialise) is dropped: nothing is delivered to the dead component.
TEST_F(ClockTest, MessagesForADestroyedComponentAreDropped)
{
    PublishProcessor();
    Connected();
    std::vector<std::string> log;
    RecordingComponent kept("kept", &log);
    // Made with new because the machine takes it over and destroys it. `kept` is not in the
    // machine and lives until the end of the test.
    auto* doomed = new RecordingComponent("doomed", &log);
    machine->AddComponent(doomed->Record());
    doomed->PostMessageToSelf(1, 1);
    kept.PostMessageToSelf(2, 2);
    doomed->PostMessageToSelf(3, 3);
    // The same order as in the fixture's destructor. A new machine then takes the old one's place,
    // so that the destructor has a valid one to delete.
    manager.SetCurrentMachine(nullptr);
    delete machine;
    machine = new Machine("Next");
    manager.SetCurrentMachine(machine);
    EXPECT_EQ(log, std::vector<std::string>{"doomed:Destroy"});
    // The doomed component's messages stood first and last in the queue, with the kept one between
    // them, so both ends had to be mended.
    EXPECT_EQ(clock.PendingMessages(), 1);
    clock.DispatchMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"doomed:Destroy", "kept:Message(2,2)"}));
    EXPECT_EQ(processor.pending.load(), 0);

    log.clear();
    auto* failing = new RecordingComponent("failing", &log);
    // An Initialise that answers 0 makes the machine destroy the component, so `failing` must not
    // be used after machine->Initialise().
    failing->initialise_result = 0;
    machine->AddComponent(failing->Record());
    failing->PostMessageToSelf(4, 4);
    kept.PostMessageToSelf(5, 5);
    failing->PostMessageToSelf(6, 6);
    machine->Initialise();
    EXPECT_EQ(log, (std::vector<std::string>{"failing:Initialise", "failing:Destroy"}));
    EXPECT_EQ(clock.PendingMessages(), 1);
    clock.DispatchMessages();
    EXPECT_EQ(log.back(), "kept:Message(5,5)");
    // The queue works on as before: a new message goes to its tail.
    kept.PostMessageToSelf(7, 7);
    clock.DispatchMessages();
    EXPECT_EQ(log.back(), "kept:Message(7,7)");
    EXPECT_EQ(clock.PendingMessages(), 0);
}

TEST(SystemClockQueue, ManagerPostsOnlyWhileAClockExists)
{
    ModuleGuard guard;
    TestManager manager;
    std::vector<std::string> log;
    RecordingComponent target("t", &log);
    ComponentManagerRecord* m = manager.Record();
    EXPECT_EQ(SystemClock::Instance(), nullptr);
    EXPECT_EQ(m->PostMessage(m, target.Record(), 1, 1), 0u);
    // Declared outside the block so that it outlives the clock that reads it.
    FakeHostTime host;
    {
        SystemClock clock(&host);
        EXPECT_EQ(SystemClock::Instance(), &clock);
        EXPECT_EQ(m->PostMessage(m, target.Record(), 2, 2), 1u);
        EXPECT_EQ(m->PostMessage(m, nullptr, 2, 2), 0u);
        clock.DispatchMessages();
        EXPECT_EQ(log, std::vector<std::string>{"t:Message(2,2)"});
        m->PostMessage(m, target.Record(), 3, 3);  // freed with the clock
    }
    EXPECT_EQ(SystemClock::Instance(), nullptr);
    // With the clock gone the manager has no queue to post to and answers 0, as it did before
    // there was one.
    EXPECT_EQ(m->PostMessage(m, target.Record(), 4, 4), 0u);
    EXPECT_EQ(log.size(), 1u);
}

TEST(SystemClockQueue, FactoryMakesAClockOfTheClass)
{
    ComponentClassRecord* record = SystemClock::Class().Record();
    EXPECT_STREQ(record->class_name, "SystemClock");
    // The new clock belongs to the caller, who has nothing but its record.
    ComponentRecord* made = record->Create(record);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->component_class, record);
    EXPECT_EQ(SystemClock::Instance(), made->head.owner);
    // The Destroy message is how an object is deleted through its record; `made` must not be used
    // afterwards.
    made->Message(made, ComponentMessage::Destroy, 0, 0);
    EXPECT_EQ(SystemClock::Instance(), nullptr);
}

// The one test on the real host's clocks: loose bounds only.
TEST(SystemClockRealTime, MeasuredSpeedIsPlausibleAndIdleReturns)
{
    ModuleGuard guard;
    // With no manager bound there are no settings to reach, so the clock has to manage without
    // them.
    ModuleGuard::Unbind();
    SystemClock clock;
    clock.SetHostSpeed(0);
    EXPECT_GE(clock.CyclesPerTick(), 1u);
    EXPECT_LE(clock.CyclesPerTick(), 10000u);  // below 20 GHz
    clock.Start();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(clock.Idle(0, 10), 0u);
    const auto waited = std::chrono::steady_clock::now() - before;
    // One millisecond short of the time asked for, to allow for a coarse timer. The upper bound
    // just catches a wait that does not end.
    EXPECT_GE(waited, std::chrono::milliseconds(9));
    EXPECT_LT(waited, LIVENESS);
    // 9 ms at 2000 ticks each, the same allowance as above.
    EXPECT_GE(clock.GetIdleTicks(), 18000u);
}
