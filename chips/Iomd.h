// Iomd (class "Iomd"): the Risc PC's IOMD, chip id 0xD4E7, with the PS/2 keyboard in
// front of the quadrature mouse, optional VRAM at 0x2000000 and the monitor-type
// register at 0x3310000, whose byte 0 reads the quadrature buttons with the monitor
// type.
//
// Settings: "vram" (bytes, 0 = none; a power of two of at least 4096), "monitortype"
// (a byte), "id", and IomdBase's trace keys.
//
// Lifecycle: Initialise creates the PS/2 child and the monitor-type device, runs
// IomdBase's, creates the VRAM, and lists the VRAM, the PS/2 child and the device;
// Finalise takes them off the machine and deletes them.
#pragma once

#include <cstdint>

#include "chips/IomdBase.h"
#include "framework/Ram.h"

class Iomd;

// The monitor-type register: byte 0 of its page is the buttons OR the monitor type; the
// rest of the page reads all ones. Writes and halfwords pass through.
class MonitorTypeDevice : public PhysicalBusDevice {
public:
    static constexpr uint32_t BASE = 0x3310000;
    static constexpr uint32_t RANGE = 0x1000;

    explicit MonitorTypeDevice(Iomd* iomd);
    uint32_t ReadWord(uint32_t page, uint32_t offset) override;
    uint8_t ReadByte(uint32_t page, uint32_t offset) override;

private:
    Iomd* m_iomd;
};

class Iomd : public IomdBase {
public:
    static constexpr uint32_t CHIP_ID = 0xD4E7;
    static constexpr uint32_t VRAM_BASE = 0x2000000;

    Iomd();
    ~Iomd() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Finalise() override;

    uint8_t MonitorType() const { return m_monitor_type; }
    uint32_t VramSize() const { return m_vram_size; }
    Ram* Vram() const { return m_vram; }

private:
    MonitorTypeDevice* m_monitor;
    uint32_t m_vram_size;
    Ram* m_vram;
    uint8_t m_monitor_type;
};
