// ArmProcessor: the base of every ARM processor component. It owns the ArmState block
// that the interpreter cores, the software TLB and translated code work on in place, and
// publishes the three records through which the machine reaches the processor:
// "Processor" (interrupt lines, message signal, run and stop), "ArmStatus" (flags,
// banked registers and exception hooks for tools) and "ArmCoprocBus" (where coprocessors
// attach, inside the ArmState).
//
// Lifecycle: construction allocates the ArmState in the low arena and builds its tables;
// the derived Initialise creates the TLB and the cores, makes the state current and calls
// ArmProcessor::Initialise, which publishes the records; Connect needs "Scheduler";
// Reset puts the registers into their reset state (the derived PostReset then chooses the
// start mode); destruction releases the ArmState.
//
// Threads: everything runs on the emulation thread except RequestStop (user-interface
// thread) and SetMessagePending (any thread), which store one signal byte atomically.
#pragma once

#include <cstdint>

#include "arm/ArmState.h"
#include "framework/Component.h"
#include "framework/ProcessorRecord.h"

class ArmCache;

// "ArmStatus": flags, registers and exception hooks of the processor, for tools.
struct ArmStatusRecord {
    InterfaceRecord head;  // name "ArmStatus", owner the processor
    // 0 C, 1 Z, 2 N, 3 V, 4 I, 5 F, 6 the mode number; any other index 0.
    uint32_t (*GetFlag)(ArmStatusRecord* record, uint32_t index);
    void (*SetFlag)(ArmStatusRecord* record, uint32_t index, uint32_t value);  // does nothing
    // Lists 0-7 are the exception vectors; other list numbers are ignored. A hook that
    // is already listed is not added again.
    void (*AddHook)(ArmStatusRecord* record, uint32_t list, ArmExceptionHook* hook);
    void (*RemoveHook)(ArmStatusRecord* record, uint32_t list, ArmExceptionHook* hook);
    // Registers of the current mode (index as ArmProcessor::GetRegister).
    uint32_t (*GetRegister)(ArmStatusRecord* record, uint32_t index);
    void (*SetRegister)(ArmStatusRecord* record, uint32_t index, uint32_t value);
    uint32_t (*GetSvcRegister)(ArmStatusRecord* record, uint32_t index);
    void (*SetSvcRegister)(ArmStatusRecord* record, uint32_t index, uint32_t value);
    uint32_t (*GetIrqRegister)(ArmStatusRecord* record, uint32_t index);
    void (*SetIrqRegister)(ArmStatusRecord* record, uint32_t index, uint32_t value);
    uint32_t (*GetFiqRegister)(ArmStatusRecord* record, uint32_t index);
    void (*SetFiqRegister)(ArmStatusRecord* record, uint32_t index, uint32_t value);
    uint32_t (*GetUserRegister)(ArmStatusRecord* record, uint32_t index);
    void (*SetUserRegister)(ArmStatusRecord* record, uint32_t index, uint32_t value);
    uint32_t (*GetPsr)(ArmStatusRecord* record);
    void (*SetPsr)(ArmStatusRecord* record, uint32_t value);  // does nothing
};

class ArmProcessor : public Component {
public:
    // Mode argument of GetRegister and SetRegister for the current mode.
    static constexpr uint8_t CURRENT_MODE = 255;

    // Builds the records and allocates and fills the ArmState; transfer_cache stays empty.
    ArmProcessor();
    // Releases the ArmState.
    ~ArmProcessor() override;

    // Publishes "Processor", "ArmStatus" and "ArmCoprocBus", in this order; 1.
    int Initialise() override;
    // Finds "Scheduler"; 0 without it.
    int Connect() override;
    // The register reset shared by every processor: signals cleared with a refill
    // requested, mode USR26 with both interrupts disabled, r15 = 0, configuration words
    // cleared, MSR masks rebuilt. r0-r14, SPSR, banks, coprocessors and hooks are kept.
    int Reset() override;

    // Runs until a stop is requested (emulation thread). The base does nothing.
    virtual void Run();
    // Sets the stop request; Run returns at the next batch end.
    virtual void RequestStop();
    // The control register of coprocessor 15; the base ignores it and reads 0.
    virtual void SetControl(uint32_t value);
    virtual uint32_t GetControl();

    // Registers by mode: mode above 31 (CURRENT_MODE) is the current one; index 0-15
    // the registers (15 read-only), 16 the SPSR, 17 the PSR (read-only); any other
    // index reads 0 and ignores writes.
    uint32_t GetRegister(uint8_t mode, uint8_t index);
    void SetRegister(uint8_t mode, uint8_t index, uint32_t value);
    // NZCV in 31-28; I and F in 27-26 (26-bit modes) or 7-6 (32-bit modes); the mode.
    uint32_t GetPsr();

    // Guest word and byte writes through the current write page table or the cache's
    // slow path (low two address bits ignored for the word); 1 done, 0 aborted.
    static uint32_t WriteWord(ArmCache* cache, uint32_t address, uint32_t value);
    static uint32_t WriteByte(ArmCache* cache, uint32_t address, uint32_t value);

    ProcessorRecord* ProcessorInterface() { return &m_processor; }
    ArmStatusRecord* StatusInterface() { return &m_status; }
    ArmCoprocBusRecord* CoprocBusInterface() { return &state->coproc_bus; }

    // The "Processor" and "ArmStatus" records, in this order, before the state pointer.
    ProcessorRecord m_processor;
    ArmStatusRecord m_status;
    ArmState* state;
    // The ArmCache whose slow paths the coprocessor word transfers use; set by the
    // derived Initialise.
    ArmCache* transfer_cache;

private:
    void BuildRecords();
    void BuildImmediateTables();
};
