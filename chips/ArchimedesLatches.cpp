// The latches are write-only: the machine reads nothing back from them, so only writes
// are answered here. A write reaches only the newest listener; listeners that share a
// latch pass the call along their chain themselves.
#include "chips/ArchimedesLatches.h"

namespace {

// Recovers the object from its record through the owner field that the constructor fills in, since
// the record's functions are captureless and receive only the record.
ArchimedesLatches* Owner(ArchimedesLatchesRecord* record)
{
    return static_cast<ArchimedesLatches*>(record->head.owner);
}

constexpr uint32_t PAGE_SIZE = 0x1000;

}  // namespace

ComponentClass& ArchimedesLatches::Class()
{
    static ComponentClass c(&MakeComponent<ArchimedesLatches>, "ArchimedesLatches");
    return c;
}

ComponentClassRecord* ArchimedesLatches::GetClass()
{
    return Class().Record();
}

ArchimedesLatches::ArchimedesLatches() : PhysicalBusDevice(BASE, PAGE_SIZE)
{
    m_record_latches.head = {sizeof m_record_latches, "ArchimedesLatches", this};
    m_record_latches.Register = [](ArchimedesLatchesRecord* r, LatchListenerRecord* listener, uint32_t address) {
        return Owner(r)->Register(listener, address);
    };
    m_record_latches.Unregister = [](ArchimedesLatchesRecord* r, LatchListenerRecord* listener, uint32_t address) {
        return Owner(r)->Unregister(listener, address);
    };
}

ArchimedesLatches::~ArchimedesLatches() = default;

int ArchimedesLatches::Initialise()
{
    PublishInterface(&m_record_latches);
    return PhysicalBusDevice::Initialise();
}

// The result points into m_chains, where a later push_back may move the elements, so use it at
// once and don't keep it.
ArchimedesLatches::Chain* ArchimedesLatches::Find(uint32_t address)
{
    for (Chain& chain : m_chains)
        if (chain.address == address)
            return &chain;
    return nullptr;
}

// Returns 1, or 0 for a null listener, an offset of 0x1000 or more, or a repeat at the same
// offset. The link lives in the listener's own record, so the record must outlive its registration
// and can sit in only one chain at a time.
uint32_t ArchimedesLatches::Register(LatchListenerRecord* listener, uint32_t address)
{
    if (listener == nullptr || address >= PAGE_SIZE)
        return 0;
    Chain* chain = Find(address);
    if (chain == nullptr) {
        m_chains.push_back({address, nullptr});
        chain = &m_chains.back();
    }
    // Registered twice, a listener would link to itself.
    for (LatchListenerRecord* l = chain->newest; l != nullptr; l = l->next)
        if (l == listener)
            return 0;
    // Registering A and then B gives B, A: B gets the call, and A hears of it only if B passes it
    // on.
    listener->next = chain->newest;
    chain->newest = listener;
    return 1;
}

uint32_t ArchimedesLatches::Unregister(LatchListenerRecord* listener, uint32_t address)
{
    Chain* chain = Find(address);
    if (chain == nullptr || listener == nullptr)
        return 0;
    // Walking the links rather than the records treats head and middle alike: in C, B, A, removing
    // C makes B the newest, and removing B joins C to A.
    for (LatchListenerRecord** link = &chain->newest; *link != nullptr; link = &(*link)->next) {
        if (*link == listener) {
            *link = listener->next;
            listener->next = nullptr;
            return 1;
        }
    }
    return 0;
}

void ArchimedesLatches::Written(uint32_t offset, uint8_t value)
{
    Chain* chain = Find(offset);
    // A chain stays in the list after its last listener leaves, so newest can be null here.
    if (chain != nullptr && chain->newest != nullptr)
        chain->newest->Changed(chain->newest, 0, value, 0);
}

void ArchimedesLatches::WriteByte(uint32_t page, uint32_t offset, uint32_t value)
{
    // A latch write ends here even when nobody listens; it is not passed down the page.
    if (offset == LatchAddress::LATCH_A || offset == LatchAddress::LATCH_B)
        Written(offset, static_cast<uint8_t>(value));
    else
        PhysicalBusDevice::WriteByte(page, offset, value);
}

void ArchimedesLatches::WriteWord(uint32_t page, uint32_t offset, uint32_t value)
{
    if (offset == LatchAddress::LATCH_A || offset == LatchAddress::LATCH_B)
        Written(offset, static_cast<uint8_t>(value >> 16));
    else
        PhysicalBusDevice::WriteWord(page, offset, value);
}
