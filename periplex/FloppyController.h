// FloppyController ("FloppyController"): the 82077/765-style floppy controller inside
// the super I/O chips. No bus mapping of its own: the chip calls the register
// operations for its ports (digital output register 0x3F2, main status 0x3F4, FIFO
// 0x3F5, configuration control / digital input 0x3F7) and the DMA ones for its data
// window. Command completion on IRQ line 12, index pulses on IRQ line 2, the DMA request
// on FIQ line 0. Up to four drives attach through the floppy contract; free slots hold
// the empty drive.
//
// A command is received byte by byte through the FIFO, executed by its handler (which
// resumes when the drive completes or the host has moved the last byte of a sector)
// and answered by result bytes read back through the FIFO.
//
// Records: "FloppyController" (published); IRQ 12, IRQ 2, FIQ 0 (claimed at Connect).
// Lifecycle:
//   Initialise  fills the slots with the empty drive, publishes "FloppyController"
//   Connect     needs "IRQInterrupt" and "FIQInterrupt"; claims the three lines
//   Reset       no drive selected, interrupts off, phase 0 (held until the DOR runs it)
//   Disconnect  releases the lines
#pragma once

#include <cstdint>

#include "chips/InterruptLine.h"
#include "framework/Component.h"
#include "periplex/FloppyDriveBase.h"

class FloppyController : public Component {
public:
    static constexpr uint32_t DRIVE_SLOTS = 4;
    static constexpr uint32_t BUFFER_SIZE = 4096;
    static constexpr uint8_t MAX_SIZE_CODE = 5;  // 128 << 5 = 4,096 bytes

    enum Phase : uint8_t {
        INACTIVE = 0,
        COMMAND = 1,
        EXECUTION = 2,
        RESULT = 3,
        TO_HOST = 4,
        FROM_HOST = 5,
        HELD_IN_RESET = 6,
        IDLE = 7,
    };

    // Pending interrupt bits.
    static constexpr uint8_t PENDING_RESULT = 0x01;  // a command with a result phase ended
    static constexpr uint8_t PENDING_SEEK = 0x02;    // a seek, recalibrate or reset ended

    FloppyController();
    ~FloppyController() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;

    // Registers.
    void WriteDor(uint8_t value);
    uint8_t ReadMsr() const;
    void WriteFifo(uint8_t value);
    uint8_t ReadFifo();
    void WriteCcr(uint8_t value);
    uint8_t ReadDir();
    // The DMA data window; the Tc forms carry the terminal count.
    uint8_t DmaRead();
    uint8_t DmaReadTc();
    void DmaWrite(uint8_t value);
    void DmaWriteTc(uint8_t value);

    // "FloppyController".
    uint32_t AttachDrive(FloppyDeviceRecord* drive);
    uint32_t DetachDrive(FloppyDeviceRecord* drive);
    void OperationComplete(FloppyDeviceRecord* drive, uint32_t result);
    void IndexPulse(FloppyDeviceRecord* drive);

    FloppyControllerRecord* ControllerRecord() { return &m_controller; }
    uint8_t CurrentPhase() const { return m_phase; }
    uint8_t PendingBits() const { return m_pending; }
    uint8_t Rate() const { return m_rate; }
    const SectorId& Id() const { return m_id; }

private:
    // Runs the current command's handler with a drive result.
    void Run(uint32_t result);
    void RunReadData(uint32_t result);
    void RunWriteData(uint32_t result);
    void RunFormat(uint32_t result);
    void RunReadId(uint32_t result);
    void RunSeek(uint32_t result, bool recalibrate);
    void SenseInterrupt();
    void Invalid();
    // After a sector has gone to or come from the host: the next address, and whether
    // the transfer goes on.
    bool Advance();
    // Ends a data command with an error from the drive (or the controller).
    void FailData(uint32_t result);
    void DataResult();
    void EnterResult(uint32_t length);
    void ControllerReset();
    void MapResult(uint32_t result);
    uint32_t SectorBytes() const { return 128u << m_id.size_code; }
    uint8_t HeadBit() const { return static_cast<uint8_t>(m_id.head != 0 ? 0x04 : 0); }

    void RaisePending(uint8_t bits);
    void ClearPending(uint8_t bits);
    // Asserts or deasserts the line on the controller when `on` differs from `high`.
    static void DriveLine(InterruptRecord* controller, InterruptLine* line, bool& high, bool on);
    void UpdateIrq();
    void SetDmaRequest(bool on);

    uint8_t m_phase = INACTIVE;
    uint8_t m_index = 0;  // command byte & 0x1F
    uint8_t m_length = 0;
    uint8_t m_received = 0;
    uint8_t m_command[9] = {};
    uint8_t m_result_length = 0;
    uint8_t m_results[7] = {};
    uint8_t m_result_read = 0;
    uint8_t m_st0 = 0, m_st1 = 0, m_st2 = 0, m_st3 = 0;
    uint8_t m_pcn = 0;
    SectorId m_id{};
    bool m_multi_track = false;
    bool m_terminal_count = false;
    uint32_t m_state = 0;  // execution state of the running command; 0 none
    uint8_t m_buffer[BUFFER_SIZE] = {};
    uint32_t m_pointer = 0;
    uint32_t m_count = 0;
    uint8_t m_rate = 0;

    uint8_t m_pending = 0;
    bool m_interrupts_enabled = false;
    uint8_t m_reset_senses = 0;
    bool m_irq_high = false;
    bool m_drq_high = false;

    FloppyDeviceRecord* m_slots[DRIVE_SLOTS];
    FloppyDeviceRecord* m_drive;  // the empty drive when none is selected
    FloppyDriveBase m_empty;

    InterruptLine m_command_line;
    InterruptLine m_index_line;
    InterruptLine m_dma_line;
    FloppyControllerRecord m_controller;
    InterruptRecord* m_irq = nullptr;
    InterruptRecord* m_fiq = nullptr;
};
