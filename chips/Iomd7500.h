// Iomd7500 (class "Iomd7500"): the IOMD inside the ARM7500, chip id 0x5B98: a PS/2
// mouse on its own port (no quadrature counters), no VRAM, and ROM width control: bit 6
// of ROM control 0 and 1 selects the 16-bit layout of the first and second "RomControl"
// ROM. The monitor-type register at 0x3310000 reads the monitor type word.
//
// Settings: "monitortype", "id", and IomdBase's trace keys.
//
// Lifecycle: Initialise creates the PS/2 child and the monitor-type device, runs
// IomdBase's, lists the PS/2 child, looks up "RomControl" 0 and 1 (either may be
// missing) and lists the device; Reset puts both ROMs in the 16-bit layout first.
#pragma once

#include <cstdint>

#include "chips/IomdBase.h"
#include "framework/RomDevice.h"

class Iomd7500;

class MonitorTypeDevice7500 : public PhysicalBusDevice {
public:
    static constexpr uint32_t BASE = 0x3310000;
    static constexpr uint32_t RANGE = 0x1000;

    explicit MonitorTypeDevice7500(Iomd7500* iomd);
    uint32_t ReadWord(uint32_t page, uint32_t offset) override;
    uint8_t ReadByte(uint32_t page, uint32_t offset) override;

private:
    Iomd7500* m_iomd;
};

class Iomd7500 : public IomdBase {
public:
    static constexpr uint32_t CHIP_ID = 0x5B98;
    static constexpr uint8_t HALF_WIDTH = 0x40;  // ROM control bit 6

    Iomd7500();
    ~Iomd7500() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Finalise() override;
    int Reset() override;

    // The ROM width rule, then IomdBase's byte write.
    void WriteByte(uint32_t page, uint32_t offset, uint32_t value) override;

    uint32_t MonitorType() const { return m_monitor_type; }

private:
    RomControlRecord* m_rom_controls[2];
    MonitorTypeDevice7500* m_monitor;
    uint32_t m_monitor_type;
};
