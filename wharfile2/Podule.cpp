// Expansion-card base. A card's ROM and registers sit in the IOC's podule space, which
// the guest reaches at four access speeds (four mirrors 0x80000 apart); a card may also
// decode the faster MEMC space and the large EASI space. The card sees one IOC space
// whichever speed the guest used.
//
// Checks and limits: Disconnect gives the slot back to the manager (so a
// later Connect can take it again), and a space is unmapped only when it was mapped.
#include "wharfile2/Podule.h"

#include "framework/Module.h"

namespace {

// Routes each bus access in a card's address spaces to the card's virtual handlers, and runs the
// life of the records that make this possible. The bus calls the free functions here with a device
// record, a page and an offset; they work out the offset within the space and pick the handler by
// the device's space. Initialise makes the devices, Connect gives them page numbers and maps them,
// and Disconnect unmaps them with those same numbers. The bus is handed pointers to records inside
// the devices, so Disconnect has to come before Finalise or another Initialise deletes them.
uint32_t SpaceOffset(BusDevice* record, uint32_t page, uint32_t offset)
{
    const auto* device = reinterpret_cast<PoduleSpaceDevice*>(record);
    // Each speed's device has its own first page, so all four mirrors give the same offset. For
    // slot 1 at speed 2 the first page is 0x3344, and an access to page 0x3345 at offset 0x10
    // becomes 0x1010.
    return (page - device->first_page) * 4096 + offset;
}

void Write(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value, uint32_t width)
{
    const auto* device = reinterpret_cast<PoduleSpaceDevice*>(record);
    const uint32_t at = SpaceOffset(record, page, offset);
    switch (device->space) {
    case PoduleSpaceDevice::IOC: device->podule->IocWrite(at, value, width); break;
    case PoduleSpaceDevice::MEMC: device->podule->MemcWrite(at, value, width); break;
    case PoduleSpaceDevice::EASI: device->podule->EasiWrite(at, value, width); break;
    }
}

uint32_t Read(BusDevice* record, uint32_t page, uint32_t offset, uint32_t width)
{
    const auto* device = reinterpret_cast<PoduleSpaceDevice*>(record);
    const uint32_t at = SpaceOffset(record, page, offset);
    switch (device->space) {
    case PoduleSpaceDevice::IOC: return device->podule->IocRead(at, width);
    case PoduleSpaceDevice::MEMC: return device->podule->MemcRead(at, width);
    case PoduleSpaceDevice::EASI: return device->podule->EasiRead(at, width);
    }
    // Reached only if the space holds none of the three values; it gives the same all ones as an
    // unclaimed read.
    return 0xFFFFFFFF;
}

// Serves as both the read hook and the write hook, so the handler cannot tell which of the two was
// asked for. It passes a page index, not a byte offset as the reads and writes do.
uint8_t* Hook(BusDevice* record, uint32_t page)
{
    const auto* device = reinterpret_cast<PoduleSpaceDevice*>(record);
    const uint32_t index = page - device->first_page;
    switch (device->space) {
    case PoduleSpaceDevice::IOC: return device->podule->IocHook(index, 1);
    case PoduleSpaceDevice::MEMC: return device->podule->MemcHook(index, 1);
    case PoduleSpaceDevice::EASI: return device->podule->EasiHook(index, 1);
    }
    return nullptr;
}

void WriteWord(BusDevice* r, uint32_t page, uint32_t offset, uint32_t value) { Write(r, page, offset, value, 4); }
void WriteHalf(BusDevice* r, uint32_t page, uint32_t offset, uint32_t value)
{
    Write(r, page, offset, value & 0xFFFF, 2);
}
void WriteByte(BusDevice* r, uint32_t page, uint32_t offset, uint32_t value) { Write(r, page, offset, value & 0xFF, 1); }
uint32_t ReadWord(BusDevice* r, uint32_t page, uint32_t offset) { return Read(r, page, offset, 4); }
uint16_t ReadHalf(BusDevice* r, uint32_t page, uint32_t offset)
{
    // Keeps the low 16 bits of the handler's answer, so the default all ones reads as 0xFFFF.
    return static_cast<uint16_t>(Read(r, page, offset, 2));
}
uint8_t ReadByte(BusDevice* r, uint32_t page, uint32_t offset) { return static_cast<uint8_t>(Read(r, page, offset, 1)); }

} // namespace

Podule::Podule(uint32_t podule_type)
    : m_podule_type(podule_type), m_podule_number(-1), m_irq(nullptr), m_fiq(nullptr), m_ioc{}, m_memc(nullptr),
      m_easi(nullptr), m_manager(nullptr)
{
    // Clearing the whole record first leaves every field after the head at zero before the line is
    // claimed.
    m_irq_line = {};
    m_irq_line.head = {sizeof m_irq_line, "Interrupt", this};
    m_fiq_line = {};
    m_fiq_line.head = {sizeof m_fiq_line, "Interrupt", this};
    m_podule_record = {};
    m_podule_record.head = {sizeof m_podule_record, "Podule", this};
    m_podule_record.podule_number = -1;
}

// Covers a card destroyed without Finalise. After Finalise the pointers are already null and
// nothing is deleted twice.
Podule::~Podule()
{
    DeleteDevices();
}

// Returns a device owned by the caller, with no bus and no pages yet; Connect fills those in. The
// record's owner is the device itself, not the Podule.
PoduleSpaceDevice* Podule::MakeDevice(PoduleSpaceDevice::Space space)
{
    auto* device = new PoduleSpaceDevice{};
    device->record.head = {sizeof device->record, "", device};
    device->record.WriteWord = &WriteWord;
    device->record.WriteHalf = &WriteHalf;
    device->record.WriteByte = &WriteByte;
    device->record.ReadWord = &ReadWord;
    device->record.ReadHalf = &ReadHalf;
    device->record.ReadByte = &ReadByte;
    device->record.ReadHook = &Hook;
    device->record.WriteHook = &Hook;
    device->podule = this;
    device->space = space;
    return device;
}

// Setting the pointers to null lets this run repeatedly, and lets the other methods use null to
// mean that the card lacks the space.
void Podule::DeleteDevices()
{
    for (PoduleSpaceDevice*& device : m_ioc) {
        delete device;
        device = nullptr;
    }
    delete m_memc;
    m_memc = nullptr;
    delete m_easi;
    m_easi = nullptr;
}

int Podule::Initialise()
{
    // The present values are passed as the fallbacks, so the type given to the constructor stands
    // unless "poduletype" replaces it.
    m_podule_number = GetInt("podule", m_podule_number);
    m_podule_type = static_cast<uint32_t>(GetInt("poduletype", static_cast<int32_t>(m_podule_type)));
    m_podule_record.podule_number = m_podule_number;
    // Removes the devices of an earlier Initialise, which the assignments below would otherwise
    // leak.
    DeleteDevices();
    for (PoduleSpaceDevice*& device : m_ioc)
        device = MakeDevice(PoduleSpaceDevice::IOC);
    if ((m_podule_type & HAS_MEMC) != 0)
        m_memc = MakeDevice(PoduleSpaceDevice::MEMC);
    if ((m_podule_type & HAS_EASI) != 0)
        m_easi = MakeDevice(PoduleSpaceDevice::EASI);
    return 1;
}

int Podule::Connect()
{
    PoduleManagerRecord* manager = nullptr;
    PhysicalBusRecord* bus = nullptr;
    // No line has been claimed yet, so this failure returns a plain 0, while the later ones go
    // through FailConnect.
    if (FindPeers({Required(m_irq, "IRQInterrupt"), Required(m_fiq, "FIQInterrupt"),
                   Optional(manager, "PoduleManager"), Required(bus, "PhysicalBus")}) == 0)
        return 0;
    m_irq->Claim(m_irq, &m_irq_line, IrqLine::PODULE);
    m_fiq->Claim(m_fiq, &m_fiq_line, FiqLine::PODULE);

    if (manager != nullptr) {
        // The record may still hold the slot the manager chose last time. Restoring the configured
        // number lets a card set to -1 be given any slot again.
        m_podule_record.podule_number = m_podule_number;
        if (manager->Register(manager, &m_podule_record) == 0) {
            // If the record still holds -1, no slot was chosen; any other number is the one that
            // was refused.
            if (m_podule_record.podule_number != -1)
                ConsolePrintf("Can't register podule %d with podule manager, already allocated?\n",
                              m_podule_record.podule_number);
            else
                ConsolePrintf("Podule manager didn't allocate a podule number\n");
            return FailConnect();
        }
        // Set only after a successful registration, so Disconnect does not give back a slot the
        // card never got.
        m_manager = manager;
    } else if (m_podule_record.podule_number < 0 || m_podule_record.podule_number >= static_cast<int32_t>(SLOTS)) {
        ConsolePrintf("Podule number must be specified");
        return FailConnect();
    }
    // The manager checks the slot; without one the test above did.
    const uint32_t slot = static_cast<uint32_t>(m_podule_record.podule_number);
    if (slot >= SLOTS)
        return FailConnect();
    // The IOC devices are used without a null test, so Initialise must have made them. For slot 5
    // at speed 1 the base is 0x03274000 + 0x80000 = 0x032F4000, which is page 0x32F4.
    for (uint32_t i = 0; i < IOC_SPEEDS; ++i) {
        m_ioc[i]->first_page = (IocSpaceBase(slot) + i * IOC_SPEED_STRIDE) >> 12;
        m_ioc[i]->page_count = IOC_PAGES;
    }
    if (m_memc != nullptr) {
        m_memc->first_page = MemcSpaceBase(slot) >> 12;
        m_memc->page_count = MEMC_PAGES;
    }
    // EASI_PAGES of 4 KB make 16 MB, exactly the distance between two slots' bases, so
    // neighbouring cards do not overlap.
    if (m_easi != nullptr) {
        m_easi->first_page = EasiSpaceBase(slot) >> 12;
        m_easi->page_count = EASI_PAGES;
    }
    // The four IOC devices are listed by hand here and in Disconnect; a change to IOC_SPEEDS must
    // be made in both lists.
    for (PoduleSpaceDevice* device : {m_ioc[0], m_ioc[1], m_ioc[2], m_ioc[3], m_memc, m_easi}) {
        if (device == nullptr)
            continue;
        // A refused map leaves the space unreachable; the bus has said why.
        if (bus->MapDevice(bus, &device->record, device->first_page, device->page_count) != 0)
            device->bus = bus;
    }
    return 1;
}

int Podule::Disconnect()
{
    if (m_irq != nullptr)
        m_irq->Release(m_irq, &m_irq_line);
    if (m_fiq != nullptr)
        m_fiq->Release(m_fiq, &m_fiq_line);
    // With these null, the raise and lower methods do nothing until the next Connect.
    m_irq = nullptr;
    m_fiq = nullptr;
    if (m_manager != nullptr)
        m_manager->Unregister(m_manager, &m_podule_record);
    m_manager = nullptr;
    for (PoduleSpaceDevice* device : {m_ioc[0], m_ioc[1], m_ioc[2], m_ioc[3], m_memc, m_easi}) {
        if (device == nullptr || device->bus == nullptr)
            continue;
        device->bus->UnmapDevice(device->bus, &device->record, device->first_page, device->page_count);
        device->bus = nullptr;
    }
    return 1;
}

int Podule::Finalise()
{
    DeleteDevices();
    return 1;
}

// These defaults let a card override only the accesses it decodes; the IOC space is mapped for
// every card, whatever its type.
void Podule::IocWrite(uint32_t, uint32_t, uint32_t) {}
uint32_t Podule::IocRead(uint32_t, uint32_t) { return 0xFFFFFFFF; }
uint8_t* Podule::IocHook(uint32_t, uint32_t) { return nullptr; }
void Podule::MemcWrite(uint32_t, uint32_t, uint32_t) {}
uint32_t Podule::MemcRead(uint32_t, uint32_t) { return 0xFFFFFFFF; }
uint8_t* Podule::MemcHook(uint32_t, uint32_t) { return nullptr; }
void Podule::EasiWrite(uint32_t, uint32_t, uint32_t) {}
uint32_t Podule::EasiRead(uint32_t, uint32_t) { return 0xFFFFFFFF; }
uint8_t* Podule::EasiHook(uint32_t, uint32_t) { return nullptr; }

// A request made while disconnected is dropped, not remembered, so Connect does not replay it. The
// line record passed must be the one Connect claimed with.
void Podule::RaiseIrq()
{
    if (m_irq != nullptr)
        m_irq->AssertShared(m_irq, &m_irq_line);
}

void Podule::LowerIrq()
{
    if (m_irq != nullptr)
        m_irq->DeassertShared(m_irq, &m_irq_line);
}

void Podule::RaiseFiq()
{
    if (m_fiq != nullptr)
        m_fiq->AssertShared(m_fiq, &m_fiq_line);
}

void Podule::LowerFiq()
{
    if (m_fiq != nullptr)
        m_fiq->DeassertShared(m_fiq, &m_fiq_line);
}

// Turns a page index within the space into a bus page; for a device at 0x3344, page 2 notifies
// 0x3346. An absent or unmapped device, or an index past its end, is ignored. Flags of 3 send both
// notifications.
void Podule::Invalidate(PoduleSpaceDevice* device, uint32_t page, uint32_t flags)
{
    if (device == nullptr || device->bus == nullptr || page >= device->page_count)
        return;
    if ((flags & 1) != 0)
        device->bus->NotifyListenerA(device->bus, device->first_page + page);
    if ((flags & 2) != 0)
        device->bus->NotifyListenerB(device->bus, device->first_page + page);
}

void Podule::InvalidateIocPages(uint32_t page, uint32_t flags)
{
    // The bus sees each speed's mirror as different pages, so a pointer cached through one speed
    // is not dropped by notifying another.
    for (PoduleSpaceDevice* device : m_ioc)
        Invalidate(device, page, flags);
}

void Podule::InvalidateMemcPages(uint32_t page, uint32_t flags)
{
    Invalidate(m_memc, page, flags);
}

void Podule::InvalidateEasiPages(uint32_t page, uint32_t flags)
{
    Invalidate(m_easi, page, flags);
}
