// ArmCoproc: the base of every ARM coprocessor model. It fills the "ArmCoproc" record
// that a processor core calls for coprocessor instructions, reads its number from
// "coprocessor" and attaches to the processor's "ArmCoprocBus" while the machine is
// connected. Every instruction operation a subclass leaves alone refuses (returns 0),
// which the core turns into an undefined-instruction exception.
#pragma once

#include <cstdint>

#include "framework/Component.h"

// Stored in the processor's coprocessor table and called directly; never published.
struct ArmCoprocRecord {
    InterfaceRecord head;  // name "ArmCoproc"
    // The next word of an LDC or STC: the core stores the start address here; the bus's
    // ReadNextWord and WriteNextWord advance it by 4 per word.
    uint32_t transfer_address;
    uint32_t (*Cdp)(ArmCoprocRecord* record, uint32_t instruction);
    uint32_t (*Mcr)(ArmCoprocRecord* record, uint32_t instruction, uint32_t value);
    uint32_t (*Mrc)(ArmCoprocRecord* record, uint32_t instruction, uint32_t* out);
    uint32_t (*Ldc)(ArmCoprocRecord* record, uint32_t instruction);
    uint32_t (*Stc)(ArmCoprocRecord* record, uint32_t instruction);
};

// "ArmCoprocBus": published by each processor; coprocessors attach by number.
struct ArmCoprocBusRecord {
    InterfaceRecord head;
    // Nonzero attached; 0 when the slot is taken or the number is above 15.
    uint32_t (*Attach)(ArmCoprocBusRecord* record, ArmCoprocRecord* coproc, uint8_t number);
    // Nonzero when the slot held that record (it is emptied); else 0.
    uint32_t (*Detach)(ArmCoprocBusRecord* record, ArmCoprocRecord* coproc, uint8_t number);
    // The word at the record's transfer address (advanced by 4 first); 0 when it aborts.
    uint32_t (*ReadNextWord)(ArmCoprocBusRecord* record, ArmCoprocRecord* coproc, uint32_t* out);
    uint32_t (*WriteNextWord)(ArmCoprocBusRecord* record, ArmCoprocRecord* coproc, uint32_t value);
};

class ArmCoproc : public Component {
public:
    explicit ArmCoproc(uint8_t number);
    ~ArmCoproc() override;

    // Reads "coprocessor" (low 8 bits; default the current number).
    int Initialise() override;
    // Attaches to "ArmCoprocBus" (1 whatever the bus answers); 0 without a bus.
    int Connect() override;
    int Disconnect() override;

    virtual uint32_t Cdp(uint32_t instruction);
    virtual uint32_t Mcr(uint32_t instruction, uint32_t value);
    virtual uint32_t Mrc(uint32_t instruction, uint32_t* out);
    virtual uint32_t Ldc(uint32_t instruction);
    virtual uint32_t Stc(uint32_t instruction);

    ArmCoprocRecord* CoprocRecord() { return &m_coproc; }
    ArmCoprocBusRecord* Bus() const { return m_bus; }
    uint8_t Number() const { return m_number; }

    static uint32_t RecordCdp(ArmCoprocRecord* record, uint32_t instruction);
    static uint32_t RecordMcr(ArmCoprocRecord* record, uint32_t instruction, uint32_t value);
    static uint32_t RecordMrc(ArmCoprocRecord* record, uint32_t instruction, uint32_t* out);
    static uint32_t RecordLdc(ArmCoprocRecord* record, uint32_t instruction);
    static uint32_t RecordStc(ArmCoprocRecord* record, uint32_t instruction);

protected:
    ArmCoprocRecord m_coproc;
    ArmCoprocBusRecord* m_bus;
    uint8_t m_number;
};
