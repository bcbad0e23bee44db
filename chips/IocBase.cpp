// The IOC's interrupt and timer core. Each line is a bit of the IRQ status (32 lines)
// or the FIQ status (8 lines); the processor's input follows status AND mask. Sources
// claim a line and get one of 32 source bits per side, so that several sources can hold
// one line with the shared operations. The two timers count down 16-bit latches in
// 2 MHz ticks on the scheduler; nothing ticks between expiries.
//
// Checks and limits: a line number above 31 is refused at Claim (its
// mask would be undefined), the line number of a record indexes the source sets only
// within 0-31, and a timer that a latch of 0 stopped starts again at "go" (running, its
// count falling) instead of rescheduling a slot it no longer owns.
#include "chips/IocBase.h"

#include "framework/Component.h"

namespace {

// The cast works because the head is the first member of each record handed out, and its owner was
// stored as an IocBase pointer. Storing a derived-class pointer there would make the cast back
// wrong if the base part sat at another address.
IocBase* OwnerOf(void* record)
{
    return static_cast<IocBase*>(static_cast<InterfaceRecord*>(record)->owner);
}

// Records hold plain function pointers, so these forwarders recover the object from the record and
// call its method. The DMA record uses the IRQ set, and so shares the IRQ status and source bits.
uint32_t OpClaimIrq(InterruptRecord* r, InterruptLine* line, uint32_t n) { return OwnerOf(r)->ClaimIrq(line, n); }
uint32_t OpReleaseIrq(InterruptRecord* r, InterruptLine* line) { return OwnerOf(r)->ReleaseIrq(line); }
void OpAssertIrq(InterruptRecord* r, InterruptLine* line) { OwnerOf(r)->AssertIrq(line); }
void OpDeassertIrq(InterruptRecord* r, InterruptLine* line) { OwnerOf(r)->DeassertIrq(line); }
void OpAssertSharedIrq(InterruptRecord* r, InterruptLine* line) { OwnerOf(r)->AssertSharedIrq(line); }
void OpDeassertSharedIrq(InterruptRecord* r, InterruptLine* line) { OwnerOf(r)->DeassertSharedIrq(line); }
uint32_t OpClaimFiq(InterruptRecord* r, InterruptLine* line, uint32_t n) { return OwnerOf(r)->ClaimFiq(line, n); }
uint32_t OpReleaseFiq(InterruptRecord* r, InterruptLine* line) { return OwnerOf(r)->ReleaseFiq(line); }
void OpAssertFiq(InterruptRecord* r, InterruptLine* line) { OwnerOf(r)->AssertFiq(line); }
void OpDeassertFiq(InterruptRecord* r, InterruptLine* line) { OwnerOf(r)->DeassertFiq(line); }
void OpAssertSharedFiq(InterruptRecord* r, InterruptLine* line) { OwnerOf(r)->AssertSharedFiq(line); }
void OpDeassertSharedFiq(InterruptRecord* r, InterruptLine* line) { OwnerOf(r)->DeassertSharedFiq(line); }

void OpAddClient(IocControlRecord* r, IocControlClientRecord* client) { OwnerOf(r)->AddClient(client); }
uint32_t OpRemoveClient(IocControlRecord* r, IocControlClientRecord* client) { return OwnerOf(r)->RemoveClient(client); }
void OpSetBits(IocControlRecord* r, uint32_t mask, uint32_t value) { OwnerOf(r)->SetBits(mask, value); }

uint32_t OpRegister(PoduleManagerRecord* r, PoduleRecord* podule) { return OwnerOf(r)->RegisterPodule(podule); }
uint32_t OpUnregister(PoduleManagerRecord* r, PoduleRecord* podule) { return OwnerOf(r)->UnregisterPodule(podule); }

// Status AND mask is worked out at each call, like the guest's request registers, so no cached
// copy can go stale.
uint32_t OpIrqRequest(IocStatusRecord* r) { return OwnerOf(r)->IrqStatus() & OwnerOf(r)->IrqMask(); }
uint8_t OpFiqRequest(IocStatusRecord* r) { return OwnerOf(r)->FiqStatus() & OwnerOf(r)->FiqMask(); }
uint32_t OpTimer0Count(IocStatusRecord* r) { return OwnerOf(r)->ReadTimer0Count(); }
uint32_t OpTimer1Count(IocStatusRecord* r) { return OwnerOf(r)->ReadTimer1Count(); }
uint8_t OpControlValue(IocStatusRecord* r) { return OwnerOf(r)->Control(); }

uint32_t OpSetProperty(IocPropertiesRecord* r, uint32_t index, const int32_t* value)
{
    return OwnerOf(r)->SetProperty(index, value);
}
uint32_t OpGetProperty(IocPropertiesRecord* r, uint32_t index, int32_t* value)
{
    return OwnerOf(r)->GetProperty(index, value);
}

} // namespace

// The control register starts with all bits high, the value that leaves every client's pull-down
// visible in ReadControl. The peer pointers stay null until Connect.
IocBase::IocBase(uint32_t base, uint32_t range)
    : PhysicalBusDevice(base, range),
      m_irq_status(0),
      m_fiq_status(0),
      m_irq_mask(0),
      m_fiq_mask(0),
      m_irq_sources{},
      m_fiq_sources{},
      m_control(0xFF),
      m_scheduler(nullptr),
      m_podules{},
      m_processor(nullptr),
      m_power_on_reset(1)
{
    m_status_record = {{sizeof m_status_record, "IocStatus", this},
                       &OpIrqRequest, &OpFiqRequest, &OpTimer0Count, &OpTimer1Count, &OpControlValue};
    m_irq_record = {{sizeof m_irq_record, "IRQInterrupt", this},
                    &OpClaimIrq, &OpReleaseIrq, &OpAssertIrq, &OpDeassertIrq, &OpAssertSharedIrq, &OpDeassertSharedIrq};
    m_fiq_record = {{sizeof m_fiq_record, "FIQInterrupt", this},
                    &OpClaimFiq, &OpReleaseFiq, &OpAssertFiq, &OpDeassertFiq, &OpAssertSharedFiq, &OpDeassertSharedFiq};
    // The copy must follow the filling of the IRQ record: it takes over the owner and operations,
    // and only the published name then differs.
    m_dma_record = m_irq_record;
    m_dma_record.head.name = "DMAInterrupt";
    m_properties_record = {{sizeof m_properties_record, "IocProperties", this}, &OpSetProperty, &OpGetProperty};
    m_control_record = {{sizeof m_control_record, "IocControl", this}, &OpAddClient, &OpRemoveClient, &OpSetBits};
    m_podule_record = {{sizeof m_podule_record, "PoduleManager", this}, &OpRegister, &OpUnregister};
    m_timers[0] = {{{sizeof(EventRecord), "Timer", this}, 0, &OnTimer0}, TIMER_RESET_LATCH, 1, LineMask(IrqLine::TIMER0)};
    m_timers[1] = {{{sizeof(EventRecord), "Timer", this}, 0, &OnTimer1}, TIMER_RESET_LATCH, 1, LineMask(IrqLine::TIMER1)};
}

IocBase::~IocBase() = default;

int IocBase::Initialise()
{
    if (PhysicalBusDevice::Initialise() == 0)
        return 0;
    m_processor = nullptr;
    m_scheduler = nullptr;
    // The present value is passed as the fallback. Relaxed order is enough because the flag stands
    // alone and no other data is published through it.
    m_power_on_reset.store(GetInt("poweronreset", PowerOnReset()), std::memory_order_relaxed);
    PublishInterface(&m_status_record);
    PublishInterface(&m_irq_record);
    PublishInterface(&m_fiq_record);
    PublishInterface(&m_dma_record);
    PublishInterface(&m_control_record);
    PublishInterface(&m_properties_record);
    PublishInterface(&m_podule_record);
    for (PoduleRecord*& slot : m_podules)
        slot = nullptr;
    return 1;
}

int IocBase::Connect()
{
    if (PhysicalBusDevice::Connect() == 0)
        return 0;
    // Both peers are needed before any event is queued; a failure here leaves the timers off the
    // scheduler.
    if (FindPeers({Required(m_processor, "Processor"), Required(m_scheduler, "Scheduler")}) == 0)
        return 0;
    // A full event pool leaves the timer without a slot (slot 0): it never expires, and
    // the scheduler's operations ignore it.
    for (Timer& timer : m_timers) {
        m_scheduler->CancelEvent(m_scheduler, &timer.event);  // never queued twice
        m_scheduler->AddEvent(m_scheduler, &timer.event, timer.latch);
    }
    return 1;
}

// The events are members of this object, so they are cancelled while the scheduler pointer is
// still valid. The null check covers a Connect that never found it. Once the pointer is null,
// TimerGo does nothing and TimerCount gives 0.
int IocBase::Disconnect()
{
    if (m_scheduler != nullptr) {
        for (Timer& timer : m_timers)
            m_scheduler->CancelEvent(m_scheduler, &timer.event);
    }
    m_processor = nullptr;
    m_scheduler = nullptr;
    return PhysicalBusDevice::Disconnect();
}

int IocBase::Reset()
{
    // Queued events are not touched: for a queued timer the reset latch counts from its next
    // expiry or go command.
    for (Timer& timer : m_timers) {
        timer.latch = TIMER_RESET_LATCH;
        timer.running = 1;
    }
    m_control = 0xFF;
    // Only the holder sets are emptied. The allocation bits survive, so sources keep their claims
    // over a reset and can assert again without claiming anew.
    for (Sources* sources : {&m_irq_sources, &m_fiq_sources}) {
        for (uint32_t& set : sources->sets)
            set = 0;
    }
    m_irq_status = 0;
    m_fiq_status = 0;
    m_irq_mask = 0;
    m_fiq_mask = 0;
    // The mask has just been zeroed, so this bit (0x10) cannot cause a request yet and no raise is
    // needed. A derived Reset must add its own always-set bits after this one, since the
    // assignments here wipe the status.
    if (PowerOnReset() != 0)
        m_irq_status = LineMask(IrqLine::POWER_ON_RESET);
    return 1;
}

// ---- Register decoder operations ----

void IocBase::SetIrqBits(uint32_t bits)
{
    m_irq_status |= bits;
    // Setting bits can only add requests, so raising is sufficient. Clearing bits or changing the
    // mask can also end a request, which is why those paths use the update instead.
    RaiseIrq();
}

void IocBase::ClearIrqBits(uint32_t bits)
{
    m_irq_status &= ~bits;
    UpdateIrq();
}

void IocBase::SetFiqBits(uint32_t bits)
{
    // The narrowing drops bits above 7, as the FIQ side has eight lines.
    m_fiq_status = static_cast<uint8_t>(m_fiq_status | bits);
    RaiseFiq();
}

void IocBase::SetIrqMask(uint32_t value, uint32_t bits)
{
    // Only the selected bank changes. With a mask of 0x00FF, writing 0x5A to IRQ B arrives as
    // value 0x5A00 and bits 0xFF00 and gives 0x5AFF.
    m_irq_mask = (m_irq_mask & ~bits) | (value & bits);
    UpdateIrq();
}

void IocBase::SetFiqMask(uint32_t value, uint32_t bits)
{
    m_fiq_mask = static_cast<uint8_t>((m_fiq_mask & ~bits) | (value & bits));
    UpdateFiq();
}

void IocBase::WriteControl(uint8_t value)
{
    // The register is stored before the clients run, so a client that reads it back sees the new
    // value. Clients get the byte as written, not combined with what others pull low.
    m_control = value;
    for (int i = 0; i < m_clients.Count(); ++i) {
        IocControlClientRecord* client = *m_clients.At(i);
        client->ControlWritten(client, value);
    }
}

uint8_t IocBase::ReadControl()
{
    uint8_t value = m_control;
    for (int i = 0; i < m_clients.Count(); ++i) {
        IocControlClientRecord* client = *m_clients.At(i);
        // The lines behave as a wired AND: a client can pull a bit low but cannot drive one high.
        // With 0xFF stored, a client answering 0xFE makes the guest read 0xFE; the stored value
        // stays 0xFF.
        value &= client->ControlRead(client);
    }
    return value;
}

// ---- Timers ----

uint32_t IocBase::OnTimer0(EventRecord* event, uint32_t lateness)
{
    // The event record does not say which timer it belongs to, so each timer has its own callback
    // with a fixed index.
    IocBase* self = static_cast<IocBase*>(event->head.owner);
    return self->Expire(self->m_timers[0], lateness);
}

uint32_t IocBase::OnTimer1(EventRecord* event, uint32_t lateness)
{
    IocBase* self = static_cast<IocBase*>(event->head.owner);
    return self->Expire(self->m_timers[1], lateness);
}

// The result is the delay to the next expiry, shortened by the lateness so that delays do not add
// up: latch 20000 served 5 ticks late gives 19995. When the lateness reaches the latch, as with
// latch 10 and lateness 25, a full period of 10 starts and the missed expiries are dropped; the
// subtraction would wrap.
uint32_t IocBase::Expire(Timer& timer, uint32_t lateness)
{
    m_irq_status |= timer.irq_bit;
    RaiseIrq();
    timer.running = timer.latch != 0 ? 1 : 0;
    // A latch of 0 answers 0: the scheduler drops the event and the timer stops.
    return lateness < timer.latch ? timer.latch - lateness : timer.latch;
}

void IocBase::TimerGo(Timer& timer)
{
    // Before Connect and after Disconnect there is no time base, so go is ignored.
    if (m_scheduler == nullptr)
        return;
    // Reschedule acts only on a queued event; a timer stopped by a latch of 0 (or left
    // without a slot at Connect) is queued afresh, and runs again: its count runs down as
    // after a first start.
    if (m_scheduler->RescheduleEvent(m_scheduler, &timer.event, timer.latch) == 0 &&
        m_scheduler->AddEvent(m_scheduler, &timer.event, timer.latch) != 0)
        timer.running = 1;
}

uint32_t IocBase::TimerCount(Timer& timer)
{
    if (timer.running == 0 || m_scheduler == nullptr)
        return 0;
    // The guest's count registers are 16 bits wide, so a remaining time of 0x10000 would read as
    // 0.
    return m_scheduler->TimeRemaining(m_scheduler, &timer.event) & 0xFFFF;
}

// ---- Interrupt records ----

uint32_t IocBase::Claim(Sources& sources, InterruptLine* line, uint32_t line_number)
{
    // A refused record is left harmless: its zero mask changes no status bit, its zero source bit
    // joins no holder set, and releasing it frees nothing.
    if (line_number >= IrqLine::COUNT) {
        line->mask = 0;
        line->source_bit = 0;
        line->line_number = 0;
        return 0;
    }
    line->line_number = line_number;
    line->mask = LineMask(line_number);
    line->source_bit = 0;
    // The mask is already valid here, so the line can still be asserted although the claim returns
    // 0.
    if (sources.allocation == 0xFFFFFFFFu)
        return 0;
    // Adding 1 carries through the low set bits into the first clear one. With allocation 1011 the
    // sum is 1100, the complement ends in 0100, and the AND leaves 0100. Bits are unique per side,
    // not per line, so at most 32 sources can hold one at once.
    const uint32_t bit = ~sources.allocation & (sources.allocation + 1);  // lowest clear bit
    sources.allocation |= bit;
    line->source_bit = bit;
    return 1;
}

void IocBase::Release(Sources& sources, InterruptLine* line)
{
    // The holder sets are left alone, so a sharing source must let go before its release:
    // afterwards its source bit is 0 and can no longer remove its entry. A second release clears
    // nothing.
    sources.allocation &= ~line->source_bit;
    line->mask = 0;
    line->source_bit = 0;
}

uint32_t IocBase::ClaimIrq(InterruptLine* line, uint32_t line_number)
{
    return Claim(m_irq_sources, line, line_number);
}

uint32_t IocBase::ReleaseIrq(InterruptLine* line)
{
    Release(m_irq_sources, line);
    return 1;
}

void IocBase::AssertIrq(InterruptLine* line)
{
    // The holder sets are not consulted or changed, so this pair suits a line with a single
    // source.
    m_irq_status |= line->mask;
    RaiseIrq();
}

void IocBase::DeassertIrq(InterruptLine* line)
{
    m_irq_status &= ~line->mask;
    UpdateIrq();
}

void IocBase::AssertSharedIrq(InterruptLine* line)
{
    m_irq_status |= line->mask;
    // The AND keeps the index inside the 32 sets whatever the record holds.
    m_irq_sources.sets[line->line_number & 31] |= line->source_bit;
    RaiseIrq();
}

void IocBase::DeassertSharedIrq(InterruptLine* line)
{
    uint32_t& set = m_irq_sources.sets[line->line_number & 31];
    set &= ~line->source_bit;
    if (set == 0)
        m_irq_status &= ~line->mask;
    UpdateIrq();
}

uint32_t IocBase::ClaimFiq(InterruptLine* line, uint32_t line_number)
{
    return Claim(m_fiq_sources, line, line_number);
}

uint32_t IocBase::ReleaseFiq(InterruptLine* line)
{
    Release(m_fiq_sources, line);
    return 1;
}

void IocBase::AssertFiq(InterruptLine* line)
{
    m_fiq_status = static_cast<uint8_t>(m_fiq_status | line->mask);
    RaiseFiq();
}

void IocBase::DeassertFiq(InterruptLine* line)
{
    m_fiq_status = static_cast<uint8_t>(m_fiq_status & ~line->mask);
    UpdateFiq();
}

void IocBase::AssertSharedFiq(InterruptLine* line)
{
    m_fiq_status = static_cast<uint8_t>(m_fiq_status | line->mask);
    m_fiq_sources.sets[line->line_number & 31] |= line->source_bit;
    RaiseFiq();
}

void IocBase::DeassertSharedFiq(InterruptLine* line)
{
    // The FIQ side has its own holder sets and allocation, so a source bit here is unrelated to
    // the same bit on the IRQ side.
    uint32_t& set = m_fiq_sources.sets[line->line_number & 31];
    set &= ~line->source_bit;
    if (set == 0)
        m_fiq_status = static_cast<uint8_t>(m_fiq_status & ~line->mask);
    UpdateFiq();
}

// ---- Control register, podules, properties ----

void IocBase::AddClient(IocControlClientRecord* client)
{
    // A new client is not told the current value; its first call comes with the next control write
    // or read.
    m_clients.Add(client);
}

uint32_t IocBase::RemoveClient(IocControlClientRecord* client)
{
    return static_cast<uint32_t>(m_clients.Remove(client));
}

void IocBase::SetBits(uint32_t mask, uint32_t value)
{
    // Changes the register without calling the clients. From 0xFF, mask 0x06 and value 0x02 give
    // 0xFB.
    m_control = static_cast<uint8_t>((m_control & ~mask) | (value & mask));
}

uint32_t IocBase::RegisterPodule(PoduleRecord* podule)
{
    // A negative number asks for the lowest free slot. The chosen number is written back into the
    // record, so UnregisterPodule can find the slot, and a later registration asks for that same
    // one.
    if (podule->podule_number < 0) {
        for (uint32_t slot = 0; slot < PODULE_SLOTS; ++slot) {
            if (m_podules[slot] == nullptr) {
                podule->podule_number = static_cast<int32_t>(slot);
                m_podules[slot] = podule;
                return 1;
            }
        }
        return 0;
    }
    const uint32_t slot = static_cast<uint32_t>(podule->podule_number);
    // A podule that names its slot gets that one or none; an occupant is never displaced.
    if (slot >= PODULE_SLOTS || m_podules[slot] != nullptr)
        return 0;
    m_podules[slot] = podule;
    return 1;
}

uint32_t IocBase::UnregisterPodule(PoduleRecord* podule)
{
    if (podule->podule_number < 0)
        return 0;
    const uint32_t slot = static_cast<uint32_t>(podule->podule_number);
    // The pointer comparison stops a podule whose registration was refused from emptying a slot
    // that another one holds.
    if (slot >= PODULE_SLOTS || m_podules[slot] != podule)
        return 0;
    m_podules[slot] = nullptr;
    return 1;
}

uint32_t IocBase::SetProperty(uint32_t index, const int32_t* value)
{
    if (index == IocProperty::PowerOnReset && value != nullptr) {
        // The atomic serves the running machine and takes effect at the next Reset; the setting is
        // what Initialise reads. An unknown index or a null pointer changes nothing, yet the
        // answer is still 1.
        m_power_on_reset.store(*value, std::memory_order_relaxed);
        SetInt("poweronreset", *value);
    }
    return 1;
}

uint32_t IocBase::GetProperty(uint32_t index, int32_t* value)
{
    // For an unknown index the caller's variable is left as it was, and the result 1 does not
    // reveal this.
    if (index == IocProperty::PowerOnReset && value != nullptr)
        *value = PowerOnReset();
    return 1;
}
