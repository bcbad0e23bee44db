/*
 * Gives coprocessor models a record of static functions, each of which finds its object through
 * head.owner and calls the virtual method of the same operation. Initialise settles the number,
 * Connect attaches the record under it and Disconnect detaches it under the same number, so the
 * number must not change while attached.
 */
#include "framework/ArmCoproc.h"

namespace {

ArmCoproc* OwnerOf(ArmCoprocRecord* record)
{
    return static_cast<ArmCoproc*>(record->head.owner);
}

} // namespace

ArmCoproc::ArmCoproc(uint8_t number) : m_bus(nullptr), m_number(number)
{
    m_coproc = {};
    m_coproc.head = {sizeof m_coproc, "ArmCoproc", this};
    m_coproc.transfer_address = 0;
    m_coproc.Cdp = &RecordCdp;
    m_coproc.Mcr = &RecordMcr;
    m_coproc.Mrc = &RecordMrc;
    m_coproc.Ldc = &RecordLdc;
    m_coproc.Stc = &RecordStc;
}

ArmCoproc::~ArmCoproc() = default;

uint32_t ArmCoproc::RecordCdp(ArmCoprocRecord* record, uint32_t instruction)
{
    return OwnerOf(record)->Cdp(instruction);
}

uint32_t ArmCoproc::RecordMcr(ArmCoprocRecord* record, uint32_t instruction, uint32_t value)
{
    return OwnerOf(record)->Mcr(instruction, value);
}

uint32_t ArmCoproc::RecordMrc(ArmCoprocRecord* record, uint32_t instruction, uint32_t* out)
{
    return OwnerOf(record)->Mrc(instruction, out);
}

uint32_t ArmCoproc::RecordLdc(ArmCoprocRecord* record, uint32_t instruction)
{
    return OwnerOf(record)->Ldc(instruction);
}

uint32_t ArmCoproc::RecordStc(ArmCoprocRecord* record, uint32_t instruction)
{
    return OwnerOf(record)->Stc(instruction);
}

int ArmCoproc::Initialise()
{
    // The current number is the default, so a second run without the setting keeps it. The cast
    // wraps larger values: 257 becomes 1.
    m_number = static_cast<uint8_t>(GetInt("coprocessor", m_number));
    return 1;
}

int ArmCoproc::Connect()
{
    if (FindPeers({Required(m_bus, "ArmCoprocBus")}) == 0)
        return 0;
    m_bus->Attach(m_bus, &m_coproc, m_number);
    return 1;
}

int ArmCoproc::Disconnect()
{
    // Attach's answer was not kept, so this also runs after a refusal; Detach empties the slot
    // only when it holds this very record.
    if (m_bus != nullptr)
        m_bus->Detach(m_bus, &m_coproc, m_number);
    m_bus = nullptr;
    return 1;
}

uint32_t ArmCoproc::Cdp(uint32_t)
{
    return 0;
}

uint32_t ArmCoproc::Mcr(uint32_t, uint32_t)
{
    return 0;
}

uint32_t ArmCoproc::Mrc(uint32_t, uint32_t*)
{
    return 0;
}

uint32_t ArmCoproc::Ldc(uint32_t)
{
    return 0;
}

uint32_t ArmCoproc::Stc(uint32_t)
{
    return 0;
}
