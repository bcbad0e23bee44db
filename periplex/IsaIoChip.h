// The super I/O chips of the machine: "82c711" (IsaIoChip) and "37c665"
// (IsaIoChip37c665). One bus device ("base" default 0x3010000, "range" 0x1B000) holds
// an ISA port area, one port every four bytes (the IDE task file at 0x1F0-0x1F7, the
// floppy controller at 0x3F2-0x3F7, the configuration registers at 0x3F0/0x3F1, two
// serial scratch registers) and the floppy controller's DMA data window. Each chip
// makes and owns two children: an IdeChannel ("IdeController", for the IDE discs) and a
// FloppyController; it decodes every access and calls their register operations.
//
// The chips differ in the IDE interrupt (IRQ 11 / IRQ 9), in which half of a written
// word carries 16-bit data and bytes (bits 16-31 / bits 0-15), and in the 37c665's
// configuration register 0x0D, which reads 0x65 after a reset.
//
// SubComponent: a child that another component makes and lists; no class, no mapping.
// IdeChannel: the IDE controller with its task file, data port and shared interrupt.
//
// Lifecycle of the chip:
//   Initialise  the bus device's (needs "PhysicalBus"); makes and lists both children
//   Connect     maps the window; Disconnect unmaps it
//   Reset       configuration state idle (37c665: register 0x0D = 0x65)
//   Finalise    unlists and deletes the children
// Lifecycle of the IdeChannel:
//   Initialise  publishes "IdeController", both positions empty
//   Connect     needs "IRQInterrupt"; claims its line
//   Reset       task file to its power-on values, interrupts off, soft reset held
#pragma once

#include <cstdint>

#include "chips/InterruptLine.h"
#include "framework/Component.h"
#include "framework/PhysicalBusDevice.h"
#include "periplex/FloppyController.h"
#include "periplex/IdeRecords.h"

class SubComponent : public Component {
public:
    int Connect() override { return 1; }
    int Disconnect() override { return 1; }
};

class IdeChannel : public SubComponent {
public:
    static constexpr uint32_t POSITIONS = 2;

    explicit IdeChannel(uint32_t irq_line);
    ~IdeChannel() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Reset() override;

    // Task file registers 0x1F0-0x1F7 (0 data, 1 features/error, ..., 7 command/status).
    void WriteRegister(uint32_t reg, uint8_t value);
    uint8_t ReadRegister(uint32_t reg);
    void WriteDriveHead(uint8_t value);
    void WriteCommand(uint8_t value);
    uint8_t ReadStatus();
    uint8_t AlternateStatus() const { return m_record.status; }
    void WriteDeviceControl(uint8_t value);
    // Bits 0-6 of the 0x3F7 read.
    uint8_t DriveAddress() const;
    // The data port.
    void WriteData8(uint8_t value);
    void WriteData16(uint16_t value);
    uint8_t ReadData8();
    uint16_t ReadData16();

    // "IdeController".
    uint32_t AttachDrive(IdeDiscRecord* drive, int32_t position);
    uint32_t DetachDrive(IdeDiscRecord* drive);
    void SetBuffer(uint8_t* buffer, uint32_t count);
    void RaiseInterrupt();
    void LowerInterrupt();

    IdeControllerRecord* ControllerRecord() { return &m_record; }
    int32_t TransferCount() const { return m_count; }

private:
    // The transfer has been moved: the selected disc goes on.
    void TransferDone();

    IdeControllerRecord m_record;
    IdeDiscRecord* m_drives[POSITIONS] = {};
    IdeDiscRecord* m_selected = nullptr;
    uint8_t* m_pointer = nullptr;
    int32_t m_count = 0;
    uint32_t m_line_number;
    InterruptLine m_line;
    InterruptRecord* m_irq = nullptr;
    bool m_pending = false;
    bool m_enabled = false;
    bool m_soft_reset_held = true;
};

class IsaIoChip : public PhysicalBusDevice {
public:
    static constexpr uint32_t BASE = 0x3010000;
    static constexpr uint32_t RANGE = 0x1B000;
    static constexpr uint32_t PORT_AREA_END = 0x2000;
    static constexpr uint32_t DMA_WINDOW_END = 0x1A000;  // first offset past the window
    static constexpr uint32_t DMA_TERMINAL_COUNT = 0x1A000;

    IsaIoChip();
    ~IsaIoChip() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Finalise() override;
    int Reset() override;

    void WriteWord(uint32_t page, uint32_t offset, uint32_t value) override;
    void WriteByte(uint32_t page, uint32_t offset, uint32_t value) override;
    uint32_t ReadWord(uint32_t page, uint32_t offset) override;
    uint8_t ReadByte(uint32_t page, uint32_t offset) override;

    IdeChannel* Ide() const { return m_ide; }
    FloppyController* Floppy() const { return m_floppy; }

protected:
    explicit IsaIoChip(uint32_t irq_line);
    // The window offset of an access.
    uint32_t WindowOffset(uint32_t page, uint32_t offset) const { return (page - FirstPage()) * 4096 + offset; }
    void WriteAt(uint32_t d, uint8_t value);
    uint8_t ReadAt(uint32_t d);
    // A written word whose data (16-bit data, or a byte) starts at bit `shift`.
    void WriteWordAt(uint32_t d, uint32_t value, uint32_t shift);

    uint8_t m_config[16] = {};

private:
    void WriteConfigurationIndex(uint8_t value);
    void WriteConfigurationData(uint8_t value);

    uint32_t m_irq_line;
    IdeChannel* m_ide = nullptr;
    FloppyController* m_floppy = nullptr;
    uint8_t m_config_state = 0;
    uint8_t m_config_index = 0;
};

class IsaIoChip37c665 : public IsaIoChip {
public:
    IsaIoChip37c665();

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Reset() override;
    void WriteWord(uint32_t page, uint32_t offset, uint32_t value) override;
};
