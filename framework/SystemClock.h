// SystemClock: the one event scheduler of the process and the message queue through
// which other threads reach components on the emulation thread.
//
// Devices ask for callbacks after delays in ticks of a 2 MHz clock ("Scheduler"); the
// processor cores hand over whenever their execution budget is spent ("SystemClock"
// RunEvents), and the clock runs the due events and answers the next budget (the slice),
// which it tunes so that it is called about every 100 ticks. Due times are kept in host
// cycles; ticks convert at a fixed number of cycles per tick, from the configured host
// speed or measured at Connect.
//
// The front end creates it by class name as a global component; it lives across
// machines. Lifecycle:
//   construction  event pool (slot 0 the queue head, 63 free slots), stopped; becomes the
//                 queue behind the manager's PostMessage
//   Initialise    publishes "Scheduler", "SysClockProperties", "SystemClock"
//   Connect       finds "Processor" (optional), sets the host speed from the settings,
//                 registers its watches, queues the slice tuner (every 100000 ticks)
//   Start / Stop  due times become absolute / relative, so a pause moves nothing
//   Disconnect    cancels the tuner, forgets the processor
//   Finalise      empties the event queue (delayed messages are handed over, anything
//                 else is reported) and drops undelivered messages
//
// Threads: everything runs on the emulation thread without a lock, except PostMessage
// (any thread) and the message queue, which a process-wide lock guards; the properties
// and the status counters are also used from the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/Component.h"
#include "framework/HostTime.h"
#include "framework/ProcessorRecord.h"
#include "framework/Scheduler.h"

class SystemClock : public Component {
public:
    static constexpr uint32_t EVENT_SLOTS = 64;  // slot 0 is the queue head
    static constexpr uint32_t TICK_FREQUENCY = 2000000;
    static constexpr uint32_t TUNER_PERIOD = 100000;  // ticks between slice adjustments
    static constexpr uint32_t TUNER_TARGET = 1000;    // RunEvents calls per tuner period
    static constexpr int32_t MIN_SLICE = 100;

    // host: where time comes from; null for the real host. Not owned.
    explicit SystemClock(HostTime* host = nullptr);
    // Stops being the process's message queue; frees the message records.
    ~SystemClock() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    int Start() override;
    int Stop() override;
    int Reset() override;

    // The records' operations (see framework/Scheduler.h).
    uint64_t GetTime();
    uint32_t AddEventAt(EventRecord* event, uint64_t time);
    uint32_t AddEvent(EventRecord* event, uint32_t delay);
    uint32_t CancelEvent(EventRecord* event);
    uint32_t RescheduleEvent(EventRecord* event, uint32_t delay);
    uint32_t RequeueEvent(EventRecord* event);
    uint32_t TimeRemaining(EventRecord* event);
    uint32_t GetIdleTicks();
    uint32_t PostMessage(ComponentRecord* target, uint32_t a, uint32_t b);
    uint32_t PostMessageDelayed(uint32_t delay, ComponentRecord* target, uint32_t a, uint32_t b);
    uint32_t Idle(uint32_t flag, uint32_t ms);
    int32_t RunEvents(int32_t budget_left);
    void DispatchMessages();
    uint32_t SetProperty(uint32_t property, const uint32_t* value);
    uint32_t GetProperty(uint32_t property, uint32_t* value);

    // MHz nonzero: cycles per tick := MHz / 2 (at least 1) and auto-detect off. 0:
    // measures the host against the monotonic counter for at least 100 ms (busy-waiting)
    // and turns auto-detect on. Writes "AutoDetectProcSpeed" and "ProcessorSpeed" back.
    void SetHostSpeed(uint32_t mhz);

    SchedulerRecord* SchedulerInterface() { return &m_scheduler; }
    SystemClockRecord* ClockInterface() { return &m_clock; }
    SysClockPropertiesRecord* PropertiesInterface() { return &m_properties; }

    // Budget units the cores consumed, and ticks counted by the tuner (100000 a period).
    // The status bar reads and zeroes them from its own thread (exchange(0)).
    std::atomic<int32_t>& ExecutedCount() { return m_executed_count; }
    std::atomic<int32_t>& ElapsedTicks() { return m_elapsed_ticks; }

    uint32_t CyclesPerTick() const { return m_cycles_per_tick.load(std::memory_order_relaxed); }
    int32_t Slice() const { return static_cast<int32_t>(m_slice.load(std::memory_order_relaxed)); }
    uint32_t LastLateness() const { return m_lateness.load(std::memory_order_relaxed); }
    uint32_t AutoDetect() const { return m_auto_detect; }
    bool IsStopped() const { return m_stopped; }
    // Messages posted and not yet delivered (takes the queue lock).
    int PendingMessages();
    // Takes every undelivered message for the target off the queue (the target is about
    // to be destroyed); any thread. A message-pending signal already given stays: the
    // next DispatchMessages finds the queue as it is and clears it.
    void DropMessages(ComponentRecord* target);

    // The clock that takes the manager's posted messages (the one made last), or null.
    static SystemClock* Instance();

private:
    struct EventSlot {
        std::atomic<uint32_t> period{0};  // the delay last asked for ("et%d" watches)
        int64_t due = 0;  // host cycles: absolute while running, relative while stopped
        EventRecord* record = nullptr;
        uint32_t index = 0;
        uint32_t queued = 0;
        EventSlot* next = nullptr;
    };

    struct MessageRecord {
        ComponentRecord* target;
        uint32_t a;
        uint32_t b;
        EventRecord event;  // carries a delayed message; owner the message record
        SystemClock* clock;  // whose queue a delayed message joins
        MessageRecord* next;
    };

    static uint32_t TuneSlice(EventRecord* record, uint32_t lateness);
    static uint32_t DeliverDelayed(EventRecord* record, uint32_t lateness);

    EventSlot* TakeSlot();
    // Puts the event in a free slot with that due time and period; its slot number, or
    // 0 (also written into the event) when every slot is in use.
    uint32_t Queue(EventRecord* event, int64_t due, uint32_t period);
    void FreeSlot(EventSlot* slot);
    void Insert(EventSlot* slot);
    void Unlink(EventSlot* slot);
    // The slot of a queued event: a slot 1-63 that is queued and holds the record; else null.
    EventSlot* QueuedSlot(EventRecord* event);
    // The due time `delay` ticks from now (relative while stopped).
    int64_t DueAfter(uint32_t delay);
    void ShiftQueue(int64_t by);
    // Under the queue lock.
    MessageRecord* TakeMessage();
    void AppendMessage(MessageRecord* message);
    void RegisterWatches();

    HostTime& m_host;
    SchedulerRecord m_scheduler;
    SysClockPropertiesRecord m_properties;
    SystemClockRecord m_clock;
    EventRecord m_tuner;
    uint32_t m_auto_detect = 1;

    EventSlot m_slots[EVENT_SLOTS];
    EventSlot* m_free_slots = nullptr;
    int64_t m_next_due = 0;  // due time of the first queued slot

    std::atomic<uint32_t> m_cycles_per_tick{250};
    std::atomic<uint32_t> m_slice{500};  // a signed value ("str" watch)
    std::atomic<uint32_t> m_lateness{0};  // of the event run last ("overrun" watch)
    bool m_stopped = true;
    uint32_t m_run_count = 0;
    uint32_t m_idle_backlog = 0;
    std::atomic<int32_t> m_executed_count{0};
    std::atomic<int32_t> m_elapsed_ticks{0};
    bool m_timer_range_read = false;
    int32_t m_timer_min = 1;
    int32_t m_timer_max = 0;

    // Guarded by the process-wide queue lock.
    ProcessorRecord* m_processor = nullptr;
    MessageRecord* m_pending_head = nullptr;
    MessageRecord* m_pending_tail = nullptr;
    MessageRecord* m_free_messages = nullptr;
    std::vector<MessageRecord*> m_all_messages;  // every record made, freed with the clock
};
