// The system clock. Emulated time is host time: due times are host cycles (the
// time-stamp counter), and a tick of the emulated 2 MHz clock is a fixed number of host
// cycles. The processor cores call RunEvents each time their budget (the slice) is spent;
// the common case, nothing due, is one counter read and one comparison. A tuner event
// moves the slice by 10 every 100000 ticks so that RunEvents runs about once per 100
// ticks.
//
// Checks and limits: an event operation names its slot through the
// client's record, so Cancel, Reschedule, Requeue and TimeRemaining check that the slot
// is queued and still holds that record (a stale or never-queued record leaves another
// client's event alone); the running event is off the queue while its callback runs, so
// a callback that touches its own event cannot put its slot on the free list and in the
// queue at once, nor leave one record queued in two slots; cycles per tick never falls below 1; a delayed message that finds no
// slot goes back to the free list; a wait whose timer cannot start sleeps instead.
#include "framework/SystemClock.h"

#include <cstdio>

#include "framework/ComponentManager.h"
#include "framework/CriticalSection.h"
#include "framework/Module.h"
#include "framework/WatchRegistry.h"

namespace {

// The process-wide lock of the message queue, the message free list, the processor's
// pending signal and the choice of the clock behind the manager's PostMessage.
CriticalSection& QueueLock()
{
    // The lock must let its owner enter again: QueueFromManager holds it while calling
    // PostMessage, which enters it too.
    static CriticalSection s_lock;
    return s_lock;
}

// Holds the lock for a scope, so early returns release it. DispatchMessages enters and leaves by
// hand instead, because it must let go in the middle of its loop.
class QueueGuard {
public:
    QueueGuard() { QueueLock().Enter(); }
    ~QueueGuard() { QueueLock().Leave(); }
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;
};

SystemClock* s_instance = nullptr;  // guarded by QueueLock

// Host cycle arithmetic wraps like the counter.
int64_t CycleAdd(int64_t a, int64_t b)
{
    // The sum is made unsigned because signed overflow is undefined in C++.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The signed distance from b to a, positive when a is later. It stays right across a wrap of the
// counter as long as the two lie less than half its range apart.
int64_t CycleDiff(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Holding the lock over both the test and the call keeps the clock alive in between, since the
// destructor takes the same lock before it clears s_instance. Without a clock the answer is 0, as
// for a message not queued.
uint32_t QueueFromManager(ComponentRecord* target, uint32_t a, uint32_t b)
{
    QueueGuard guard;
    return s_instance != nullptr ? s_instance->PostMessage(target, a, b) : 0;
}

void DropFromManager(ComponentRecord* target)
{
    QueueGuard guard;
    if (s_instance != nullptr)
        s_instance->DropMessages(target);
}

// Works for all three published records, because the constructor sets each head.owner to the clock
// itself.
template <typename R>
SystemClock* Owner(R* record)
{
    return static_cast<SystemClock*>(record->head.owner);
}

// "Scheduler"
uint64_t OpGetTime(SchedulerRecord* r) { return Owner(r)->GetTime(); }
uint32_t OpAddEventAt(SchedulerRecord* r, EventRecord* e, uint64_t time) { return Owner(r)->AddEventAt(e, time); }
uint32_t OpAddEvent(SchedulerRecord* r, EventRecord* e, uint32_t delay) { return Owner(r)->AddEvent(e, delay); }
uint32_t OpCancelEvent(SchedulerRecord* r, EventRecord* e) { return Owner(r)->CancelEvent(e); }
uint32_t OpRescheduleEvent(SchedulerRecord* r, EventRecord* e, uint32_t delay)
{
    return Owner(r)->RescheduleEvent(e, delay);
}
uint32_t OpRequeueEvent(SchedulerRecord* r, EventRecord* e) { return Owner(r)->RequeueEvent(e); }
uint32_t OpTimeRemaining(SchedulerRecord* r, EventRecord* e) { return Owner(r)->TimeRemaining(e); }
uint32_t OpGetFrequency(SchedulerRecord*) { return SystemClock::TICK_FREQUENCY; }
uint32_t OpGetIdleTicks(SchedulerRecord* r) { return Owner(r)->GetIdleTicks(); }
uint32_t OpPostMessage(SchedulerRecord* r, ComponentRecord* target, uint32_t a, uint32_t b)
{
    return Owner(r)->PostMessage(target, a, b);
}
uint32_t OpPostMessageDelayed(SchedulerRecord* r, uint32_t delay, ComponentRecord* target, uint32_t a, uint32_t b)
{
    return Owner(r)->PostMessageDelayed(delay, target, a, b);
}
void OpSpare(SchedulerRecord*) {}
uint32_t OpIdle(SchedulerRecord* r, uint32_t flag, uint32_t ms) { return Owner(r)->Idle(flag, ms); }

// "SystemClock"
int32_t OpRunEvents(SystemClockRecord* r, int32_t budget_left) { return Owner(r)->RunEvents(budget_left); }
void OpDispatchMessages(SystemClockRecord* r) { Owner(r)->DispatchMessages(); }

// "SysClockProperties"
uint32_t OpSet(SysClockPropertiesRecord* r, uint32_t property, const uint32_t* value)
{
    return Owner(r)->SetProperty(property, value);
}
uint32_t OpGet(SysClockPropertiesRecord* r, uint32_t property, uint32_t* value)
{
    return Owner(r)->GetProperty(property, value);
}

} // namespace

ComponentClass& SystemClock::Class()
{
    static ComponentClass s_class(&MakeComponent<SystemClock>, "SystemClock");
    return s_class;
}

ComponentClassRecord* SystemClock::GetClass()
{
    return Class().Record();
}

// A null host selects the real time source; passing one lets the clock run on supplied counters.
// The records and the free list are filled in before the clock becomes the one behind the
// manager's messages, so a post from another thread meets a finished object.
SystemClock::SystemClock(HostTime* host) : m_host(host != nullptr ? *host : HostTime::Real())
{
    m_scheduler.head = {sizeof m_scheduler, "Scheduler", this};
    m_scheduler.GetTime = &OpGetTime;
    m_scheduler.AddEventAt = &OpAddEventAt;
    m_scheduler.AddEvent = &OpAddEvent;
    m_scheduler.CancelEvent = &OpCancelEvent;
    m_scheduler.RescheduleEvent = &OpRescheduleEvent;
    m_scheduler.RequeueEvent = &OpRequeueEvent;
    m_scheduler.TimeRemaining = &OpTimeRemaining;
    m_scheduler.GetFrequency = &OpGetFrequency;
    m_scheduler.GetIdleTicks = &OpGetIdleTicks;
    m_scheduler.PostMessage = &OpPostMessage;
    m_scheduler.PostMessageDelayed = &OpPostMessageDelayed;
    m_scheduler.Spare = &OpSpare;
    m_scheduler.Idle = &OpIdle;
    m_properties.head = {sizeof m_properties, "SysClockProperties", this};
    m_properties.Set = &OpSet;
    m_properties.Get = &OpGet;
    m_clock.head = {sizeof m_clock, "SystemClock", this};
    m_clock.RunEvents = &OpRunEvents;
    m_clock.DispatchMessages = &OpDispatchMessages;
    m_tuner.head = {sizeof m_tuner, "", this};
    m_tuner.slot = 0;
    m_tuner.callback = &TuneSlice;

    // Slot 0 heads the queue; 1 to 63 start on the free list in ascending order.
    for (uint32_t i = 0; i < EVENT_SLOTS; ++i)
        m_slots[i].index = i;
    // Pushing from 63 down to 1 leaves slot 1 on top. Slot 0 is never handed out, which lets the
    // number 0 mean "not queued".
    for (uint32_t i = EVENT_SLOTS - 1; i >= 1; --i) {
        m_slots[i].next = m_free_slots;
        m_free_slots = &m_slots[i];
    }

    QueueGuard guard;
    // The clock made last takes over the manager's messages.
    s_instance = this;
    ComponentManager::SetMessageQueue(&QueueFromManager, &DropFromManager);
}

SystemClock::~SystemClock()
{
    QueueGuard guard;
    // A newer clock may have taken over; its registration must survive the end of this one. The
    // manager keeps its two functions, which do nothing once s_instance is null.
    if (s_instance == this)
        s_instance = nullptr;
    // Wherever they are (pending, free, or riding on a queued event), the clock made them.
    for (MessageRecord* message : m_all_messages)
        delete message;
    m_all_messages.clear();
    m_pending_head = m_pending_tail = m_free_messages = nullptr;
}

SystemClock* SystemClock::Instance()
{
    QueueGuard guard;
    return s_instance;
}

// ---- Lifecycle ----

int SystemClock::Initialise()
{
    PublishInterface(&m_scheduler);
    PublishInterface(&m_properties);
    PublishInterface(&m_clock);
    return 1;
}

int SystemClock::Connect()
{
    // Without a processor, messages wait for the next dispatch; the front end stops a
    // machine that has none.
    ProcessorRecord* processor = nullptr;
    // The lookup runs before the lock is taken; only the pointer is stored under it, since
    // AppendMessage may read it on another thread.
    FindPeers({Optional(processor, "Processor")});
    {
        QueueGuard guard;
        m_processor = processor;
    }
    // The setting picks the branch, and SetHostSpeed then writes the flag and both settings again.
    // A ProcessorSpeed of 0 therefore measures the host even with detection off.
    m_auto_detect = GetInt("AutoDetectProcSpeed", 1);
    if (m_auto_detect == 0)
        SetHostSpeed(static_cast<uint32_t>(GetInt("ProcessorSpeed", 700)));
    else
        SetHostSpeed(0);
    RegisterWatches();
    // A second Connect without a Disconnect must not queue the tuner twice.
    if (QueuedSlot(&m_tuner) != nullptr)
        RescheduleEvent(&m_tuner, TUNER_PERIOD);
    else
        AddEvent(&m_tuner, TUNER_PERIOD);
    return 1;
}

int SystemClock::Disconnect()
{
    // Left queued, the tuner would be reported by Finalise as a non message event.
    CancelEvent(&m_tuner);
    QueueGuard guard;
    // From here on a posted message is still queued but signals no processor.
    m_processor = nullptr;
    return 1;
}

// Empties the event queue first and the message queue second. The order matters: a delayed message
// is moved to the pending queue by its own callback, and the second loop then returns it to the
// free list undelivered. Callbacks of other events are not run, only their names printed.
int SystemClock::Finalise()
{
    while (EventSlot* slot = m_slots[0].next) {
        EventRecord* record = slot->record;
        Unlink(slot);
        FreeSlot(slot);
        if (record->callback == &DeliverDelayed)
            record->callback(record, 0);
        else
            ConsolePrintf("Non message event %s on the event queue\n",
                          record->head.name != nullptr ? record->head.name : "");
    }
    QueueGuard guard;
    while (MessageRecord* message = m_pending_head) {
        m_pending_head = message->next;
        message->next = m_free_messages;
        m_free_messages = message;
    }
    m_pending_tail = nullptr;
    return 1;
}

// While stopped, each due time holds the distance to the event instead of a counter value. Adding
// the present count turns it back, so an event 500 cycles away at Stop is 500 cycles away again,
// however long the pause. The flag keeps a second Start from adding the count twice.
int SystemClock::Start()
{
    if (m_stopped) {
        m_stopped = false;
        ShiftQueue(static_cast<int64_t>(m_host.Cycles()));
    }
    return 1;
}

int SystemClock::Stop()
{
    if (!m_stopped) {
        m_stopped = true;
        // Subtracts the present count from every due time, leaving distances; an overdue event
        // keeps a negative one.
        ShiftQueue(CycleDiff(0, static_cast<int64_t>(m_host.Cycles())));
    }
    return 1;
}

int SystemClock::Reset()
{
    return 1;
}

// Shows the periods of slots 1 to 5 and the tuning values. The registry receives addresses inside
// this object, not copies, and without a registry nothing is shown.
void SystemClock::RegisterWatches()
{
    WatchRegistry* registry = WatchRegistry::Instance();
    if (registry == nullptr)
        return;
    for (int i = 1; i <= 5; ++i) {
        char name[16];  // room for any int, which -O1 cannot rule out
        std::snprintf(name, sizeof name, "et%d", i);
        registry->AddUnsigned(this, name, &m_slots[i].period, WatchFlags::Hex);
    }
    registry->AddUnsigned(this, "str", &m_slice, WatchFlags::Hex);
    registry->AddUnsigned(this, "clock_mul", &m_cycles_per_tick, WatchFlags::Hex);
    registry->AddUnsigned(this, "overrun", &m_lateness, WatchFlags::Hex);
}

// ---- Host speed ----

void SystemClock::SetHostSpeed(uint32_t mhz)
{
    uint64_t cycles_per_tick;
    if (mhz != 0) {
        // The tick runs at 2 MHz, so 700 MHz gives 350 cycles. An odd speed loses its last MHz:
        // 701 also gives 350 and is stored as 700.
        cycles_per_tick = mhz / 2;
        m_auto_detect = 0;
    } else {
        m_auto_detect = 1;
        // The counter has a known frequency and serves as the ruler for the cycle counter. Both
        // are read in the same order at each end, so the delay between the two reads largely
        // cancels out.
        const uint64_t frequency = m_host.CounterFrequency();
        const uint64_t counter0 = m_host.Counter();
        const uint64_t cycles0 = m_host.Cycles();
        uint64_t counter1, cycles1;
        do {
            counter1 = m_host.Counter();
            cycles1 = m_host.Cycles();
        } while (static_cast<int64_t>(static_cast<unsigned __int128>(counter1 - counter0) * 1000 / frequency) < 100);
        // The 128-bit products cannot overflow before the division. With 70000000 cycles in 100000
        // microseconds the host makes 700000000 a second, which is 350 per tick.
        const uint64_t microseconds =
            static_cast<uint64_t>(static_cast<unsigned __int128>(counter1 - counter0) * 1000000 / frequency);
        const uint64_t cycles_per_second =
            static_cast<uint64_t>(static_cast<unsigned __int128>(cycles1 - cycles0) * 1000000 / microseconds);
        cycles_per_tick = cycles_per_second / TICK_FREQUENCY;
    }
    // Below 2 MHz a tick would be no cycles at all.
    if (cycles_per_tick < 1)
        cycles_per_tick = 1;
    // Keeps twice the value, the speed in MHz, within 32 bits.
    if (cycles_per_tick > 0x7FFFFFFF)
        cycles_per_tick = 0x7FFFFFFF;
    m_cycles_per_tick.store(static_cast<uint32_t>(cycles_per_tick), std::memory_order_relaxed);
    SetInt("AutoDetectProcSpeed", static_cast<int32_t>(m_auto_detect));
    SetInt("ProcessorSpeed", static_cast<int32_t>(2 * static_cast<uint32_t>(cycles_per_tick)));
}

uint32_t SystemClock::SetProperty(uint32_t property, const uint32_t* value)
{
    if (value == nullptr)
        return 0;
    switch (property) {
    case SysClockProperty::HostSpeed:
        SetHostSpeed(*value);
        break;
    case SysClockProperty::AutoDetect:
        if (*value == 0) {
            // The speed measured last stays in force; only the flag and its setting change.
            m_auto_detect = 0;
            SetInt("AutoDetectProcSpeed", 0);
        } else {
            SetHostSpeed(0);
        }
        break;
    default:
        break;
    }
    return 1;
}

uint32_t SystemClock::GetProperty(uint32_t property, uint32_t* value)
{
    if (value == nullptr)
        return 0;
    switch (property) {
    case SysClockProperty::HostSpeed: *value = 2 * CyclesPerTick(); break;
    case SysClockProperty::AutoDetect: *value = m_auto_detect; break;
    default: break;
    }
    return 1;
}

// ---- The event queue ----

SystemClock::EventSlot* SystemClock::TakeSlot()
{
    // The slot is neither free nor queued until the caller inserts it.
    EventSlot* slot = m_free_slots;
    if (slot != nullptr) {
        m_free_slots = slot->next;
        slot->next = nullptr;
    }
    return slot;
}

// The slot must be off the queue already, because next is reused here for the free list. The
// client's record keeps its old slot number; QueuedSlot copes with that.
void SystemClock::FreeSlot(EventSlot* slot)
{
    slot->queued = 0;
    slot->record = nullptr;
    slot->next = m_free_slots;
    m_free_slots = slot;
}

void SystemClock::Insert(EventSlot* slot)
{
    // Behind every slot due at the same time or earlier.
    EventSlot* before = &m_slots[0];
    // Passing equal due times as well makes events due together run in the order they were queued.
    while (before->next != nullptr && before->next->due <= slot->due)
        before = before->next;
    slot->next = before->next;
    before->next = slot;
    slot->queued = 1;
    // m_next_due mirrors the head of the queue, so RunEvents can decide with one comparison.
    if (before == &m_slots[0])
        m_next_due = slot->due;
}

// Searches from the head, since slots are linked one way only; a slot that is not queued is left
// alone. The slot does not go to the free list, so the caller must insert it again or free it.
// When the queue empties, m_next_due goes stale, and RunEvents tests for an empty queue before
// using it.
void SystemClock::Unlink(EventSlot* slot)
{
    for (EventSlot* before = &m_slots[0]; before->next != nullptr; before = before->next) {
        if (before->next == slot) {
            before->next = slot->next;
            slot->next = nullptr;
            slot->queued = 0;
            if (before == &m_slots[0] && m_slots[0].next != nullptr)
                m_next_due = m_slots[0].next->due;
            return;
        }
    }
}

// The range test comes first because the number indexes the array, and 0 is the queue head. Say a
// client cancels its event in slot 5 and another client is then given slot 5: the first record
// still says 5, but the slot holds the other record, so the answer is null.
SystemClock::EventSlot* SystemClock::QueuedSlot(EventRecord* event)
{
    if (event == nullptr || event->slot < 1 || event->slot >= EVENT_SLOTS)
        return nullptr;
    EventSlot* slot = &m_slots[event->slot];
    return slot->queued != 0 && slot->record == event ? slot : nullptr;
}

int64_t SystemClock::DueAfter(uint32_t delay)
{
    // The largest delay times the largest cycles per tick stays below 2^63, so the product fits a
    // signed value.
    const int64_t cycles = static_cast<int64_t>(static_cast<uint64_t>(delay) * CyclesPerTick());
    return m_stopped ? cycles : CycleAdd(static_cast<int64_t>(m_host.Cycles()), cycles);
}

void SystemClock::ShiftQueue(int64_t by)
{
    // Every due time moves by the same amount, so the order holds and nothing needs sorting again.
    for (EventSlot* slot = m_slots[0].next; slot != nullptr; slot = slot->next)
        slot->due = CycleAdd(slot->due, by);
    if (m_slots[0].next != nullptr)
        m_next_due = m_slots[0].next->due;
}

uint64_t SystemClock::GetTime()
{
    return m_host.Cycles() / CyclesPerTick();
}

uint32_t SystemClock::AddEventAt(EventRecord* event, uint64_t time)
{
    const uint32_t cycles_per_tick = CyclesPerTick();
    const int64_t due = static_cast<int64_t>(time * cycles_per_tick);
    const int64_t distance = CycleDiff(due, static_cast<int64_t>(m_host.Cycles()));
    // The period is only what the watches show. A time already past gives 0 and is queued all the
    // same, to run at the next RunEvents.
    const uint32_t period =
        distance > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(distance) / cycles_per_tick) : 0;
    // A stopped clock keeps distances, so the distance is stored in place of the absolute time.
    return Queue(event, m_stopped ? distance : due, period);
}

uint32_t SystemClock::AddEvent(EventRecord* event, uint32_t delay)
{
    return Queue(event, DueAfter(delay), delay);
}

// The common end of AddEvent and AddEventAt. The due time must already be in the form the queue
// holds at the moment: absolute while running, a distance while stopped. The record's slot number
// is overwritten even on failure, so it cannot point at an earlier slot.
uint32_t SystemClock::Queue(EventRecord* event, int64_t due, uint32_t period)
{
    EventSlot* slot = TakeSlot();
    if (slot == nullptr) {
        event->slot = 0;
        return 0;
    }
    slot->period.store(period, std::memory_order_relaxed);
    slot->due = due;
    slot->record = event;
    Insert(slot);
    event->slot = slot->index;
    return slot->index;
}

uint32_t SystemClock::CancelEvent(EventRecord* event)
{
    EventSlot* slot = QueuedSlot(event);
    if (slot == nullptr)
        return 0;
    Unlink(slot);
    FreeSlot(slot);
    return 1;
}

uint32_t SystemClock::RescheduleEvent(EventRecord* event, uint32_t delay)
{
    EventSlot* slot = QueuedSlot(event);
    if (slot == nullptr)
        return 0;
    // Taken out before the due time changes, because the queue is sorted by it.
    Unlink(slot);
    slot->period.store(delay, std::memory_order_relaxed);
    slot->due = DueAfter(delay);
    Insert(slot);
    return 1;
}

uint32_t SystemClock::RequeueEvent(EventRecord* event)
{
    EventSlot* slot = QueuedSlot(event);
    if (slot == nullptr)
        return 0;
    Unlink(slot);
    // The due time is unchanged, so only the place among equals moves: of A, B and C due together,
    // requeuing A gives B, C, A.
    Insert(slot);
    return 1;
}

uint32_t SystemClock::TimeRemaining(EventRecord* event)
{
    EventSlot* slot = QueuedSlot(event);
    if (slot == nullptr)
        return 0;
    // While stopped the due time is the distance itself.
    const int64_t remaining =
        m_stopped ? slot->due : CycleDiff(slot->due, static_cast<int64_t>(m_host.Cycles()));
    if (remaining <= 0)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(remaining) / CyclesPerTick());
}

uint32_t SystemClock::GetIdleTicks()
{
    // The signed comparison also turns a backlog of 0x80000000 or more into 200.
    return static_cast<int32_t>(m_idle_backlog) < 200 ? 200 : m_idle_backlog;
}

// Runs the events whose due time has passed and answers the budget for the next stretch. The time
// is read once, so a long callback does not make further events due within the same call. A
// callback may add, cancel or move other events; the loop therefore takes the head of the queue
// afresh each time.
int32_t SystemClock::RunEvents(int32_t budget_left)
{
    ++m_run_count;
    const uint32_t slice = m_slice.load(std::memory_order_relaxed);
    // The slice less what is left of it is what was really executed; an overrun, being negative,
    // adds to it.
    m_executed_count.fetch_add(static_cast<int32_t>(slice - static_cast<uint32_t>(budget_left)),
                               std::memory_order_relaxed);
    const int64_t now = static_cast<int64_t>(m_host.Cycles());
    EventSlot* slot = m_slots[0].next;
    // An event due at exactly this count is not run yet; it waits for the next call.
    if (slot == nullptr || CycleDiff(now, m_next_due) <= 0)
        return static_cast<int32_t>(slice);

    const uint32_t cycles_per_tick = CyclesPerTick();
    do {
        const uint64_t late = static_cast<uint64_t>(CycleDiff(now, slot->due)) / cycles_per_tick;
        // A lateness that does not fit 32 bits is reported as 0.
        const uint32_t lateness = late <= 0xFFFFFFFFu ? static_cast<uint32_t>(late) : 0;
        m_lateness.store(lateness, std::memory_order_relaxed);
        // Off the queue while the callback runs: its own event is not queued then.
        EventRecord* record = slot->record;
        Unlink(slot);
        const uint32_t next = record->callback(record, lateness);
        // A callback that queued its own record afresh has moved it to another slot.
        if (next > 0 && record->slot == slot->index) {
            slot->period.store(next, std::memory_order_relaxed);
            // Counted from now, not from the old due time, which is why a periodic client takes
            // off its lateness. With period 1000 and lateness 30 it answers 970 and stays on its
            // beat.
            slot->due = CycleAdd(now, static_cast<int64_t>(static_cast<uint64_t>(next) * cycles_per_tick));
            Insert(slot);
        } else {
            FreeSlot(slot);
        }
        slot = m_slots[0].next;
    } while (slot != nullptr && CycleDiff(now, slot->due) > 0);
    if (slot != nullptr)
        m_next_due = slot->due;
    return static_cast<int32_t>(m_slice.load(std::memory_order_relaxed));
}

// Steers the slice towards TUNER_TARGET calls of RunEvents per period. Too many calls mean the
// budget is spent too soon, so the slice grows; too few make it shrink, down to MIN_SLICE.
uint32_t SystemClock::TuneSlice(EventRecord* record, uint32_t lateness)
{
    SystemClock* self = static_cast<SystemClock*>(record->head.owner);
    int32_t slice = static_cast<int32_t>(self->m_slice.load(std::memory_order_relaxed));
    if (self->m_run_count > TUNER_TARGET)
        slice = static_cast<int32_t>(static_cast<uint32_t>(slice) + 10);
    else if (self->m_run_count < TUNER_TARGET)
        slice = static_cast<int32_t>(static_cast<uint32_t>(slice) - 10);
    if (slice < MIN_SLICE)
        slice = MIN_SLICE;
    self->m_slice.store(static_cast<uint32_t>(slice), std::memory_order_relaxed);
    self->m_elapsed_ticks.fetch_add(static_cast<int32_t>(TUNER_PERIOD), std::memory_order_relaxed);
    self->m_run_count = 0;
    // Idle time wears off by one period at each run and stops at 0, so GetIdleTicks reflects
    // recent idling only.
    self->m_idle_backlog = self->m_idle_backlog > TUNER_PERIOD ? self->m_idle_backlog - TUNER_PERIOD : 0;
    // A lateness of 250 gives 99750, which keeps the average period. When a whole period or more
    // was missed the difference would be 0 or wrap, so a short delay of 200 is used.
    return lateness < TUNER_PERIOD ? TUNER_PERIOD - lateness : 200;
}

// ---- Idle ----

uint32_t SystemClock::Idle(uint32_t flag, uint32_t ms)
{
    if (flag != 0)
        return 0;
    // The range is asked for once. Without timer support the minimum is set above the maximum, so
    // the test below chooses the plain sleep from then on.
    if (!m_timer_range_read) {
        m_timer_range_read = true;
        if (m_host.TimerRange(&m_timer_min, &m_timer_max)) {
            ConsolePrintf("Scheduler: idle min %d, max %d\n", m_timer_min, m_timer_max);
        } else {
            ConsolePrintf("Scheduler: low latency timers not supported\n");
            m_timer_min = 1;
            m_timer_max = 0;
        }
    }
    const uint64_t cycles0 = m_host.Cycles();
    const uint64_t counter0 = m_host.Counter();
    if (m_timer_min < m_timer_max) {
        int64_t period = ms;
        if (period < m_timer_min)
            period = m_timer_min;
        if (period > m_timer_max)
            period = m_timer_max;
        // The timer gets the period clamped to its range; the sleep that replaces it gets the
        // milliseconds asked for.
        if (!m_host.TimerWait(static_cast<uint32_t>(period)))
            m_host.Sleep(ms);
    } else {
        m_host.Sleep(ms);
    }
    const uint64_t cycles1 = m_host.Cycles();
    const uint64_t counter1 = m_host.Counter();

    // Measured, not taken from ms, since a wait may last longer than asked. Ten milliseconds are
    // 20000 ticks.
    const uint64_t elapsed_ticks = static_cast<uint64_t>(static_cast<unsigned __int128>(counter1 - counter0) *
                                                         TICK_FREQUENCY / m_host.CounterFrequency());
    m_idle_backlog += static_cast<uint32_t>(elapsed_ticks);
    // Events fall due by the real time that passed, whatever the cycle counter did.
    ShiftQueue(static_cast<int64_t>((cycles1 - cycles0) - elapsed_ticks * CyclesPerTick()));
    // Runs what has fallen due at once, without waiting for the processor to spend its budget.
    RunEvents(Slice());
    return 0;
}

// ---- Messages ----

SystemClock::MessageRecord* SystemClock::TakeMessage()
{
    MessageRecord* message = m_free_messages;
    if (message != nullptr) {
        m_free_messages = message->next;
    } else {
        message = new MessageRecord;
        m_all_messages.push_back(message);
    }
    return message;
}

// The caller holds the queue lock. Signalling under it keeps the order straight with
// DispatchMessages, which clears the signal under the same lock.
void SystemClock::AppendMessage(MessageRecord* message)
{
    message->next = nullptr;
    if (m_pending_tail != nullptr)
        m_pending_tail->next = message;
    else
        m_pending_head = message;
    m_pending_tail = message;
    if (m_processor != nullptr)
        m_processor->SetMessagePending(m_processor, 1);
}

uint32_t SystemClock::PostMessage(ComponentRecord* target, uint32_t a, uint32_t b)
{
    if (target == nullptr)
        return 0;
    QueueGuard guard;
    MessageRecord* message = TakeMessage();
    message->target = target;
    message->a = a;
    message->b = b;
    AppendMessage(message);
    return 1;
}

uint32_t SystemClock::PostMessageDelayed(uint32_t delay, ComponentRecord* target, uint32_t a, uint32_t b)
{
    if (target == nullptr)
        return 0;
    MessageRecord* message;
    {
        QueueGuard guard;
        message = TakeMessage();
    }
    message->target = target;
    message->a = a;
    message->b = b;
    message->next = nullptr;
    message->clock = this;
    message->event.head = {sizeof message->event, "Message", message};
    message->event.slot = 0;
    message->event.callback = &DeliverDelayed;
    // The queue lock is not held here: it guards the messages, while the event queue belongs to
    // the emulation thread.
    const uint32_t slot = AddEvent(&message->event, delay);
    if (slot == 0) {
        QueueGuard guard;
        message->next = m_free_messages;
        m_free_messages = message;
    }
    return slot;
}

// Moves the message from its event to the end of the pending queue, so it is delivered by the next
// dispatch and not from inside RunEvents. The answer 0 frees the slot; the message goes back to
// the free list after delivery.
uint32_t SystemClock::DeliverDelayed(EventRecord* record, uint32_t)
{
    MessageRecord* message = static_cast<MessageRecord*>(record->head.owner);
    QueueGuard guard;
    message->clock->AppendMessage(message);
    return 0;
}

void SystemClock::DispatchMessages()
{
    QueueLock().Enter();
    while (MessageRecord* message = m_pending_head) {
        m_pending_head = message->next;
        if (m_pending_head == nullptr)
            m_pending_tail = nullptr;
        // The lock is released during delivery, so the target may post further messages and other
        // threads are not held up. The record is on neither list meanwhile, so no post can reuse
        // it; messages posted by the target are delivered in this same loop.
        QueueLock().Leave();
        message->target->Message(message->target, ComponentMessage::Message, message->a, message->b);
        QueueLock().Enter();
        message->next = m_free_messages;
        m_free_messages = message;
    }
    // Cleared only with the queue seen empty under the lock: a message posted meanwhile
    // sets the signal again after this.
    if (m_processor != nullptr)
        m_processor->SetMessagePending(m_processor, 0);
    QueueLock().Leave();
}

// Removes the target's pending messages and keeps the others in order. The processor's signal may
// stay set with nothing left to deliver; the next dispatch then finds the queue empty and clears
// it.
void SystemClock::DropMessages(ComponentRecord* target)
{
    QueueGuard guard;
    MessageRecord* last = nullptr;
    // Walking the links instead of the records lets the head be removed like any other message.
    for (MessageRecord** link = &m_pending_head; *link != nullptr;) {
        MessageRecord* message = *link;
        if (message->target == target) {
            *link = message->next;
            message->next = m_free_messages;
            m_free_messages = message;
        } else {
            last = message;
            link = &message->next;
        }
    }
    // The old tail may have been removed, so the tail becomes the last message kept, or null when
    // none is left.
    m_pending_tail = last;
}

// Counts only messages ready for dispatch; delayed ones still riding on an event are not included.
int SystemClock::PendingMessages()
{
    QueueGuard guard;
    int count = 0;
    for (MessageRecord* message = m_pending_head; message != nullptr; message = message->next)
        ++count;
    return count;
}
