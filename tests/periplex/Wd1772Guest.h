// The 1772 floppy controller driven as a guest drives it, through the bus of a whole
// machine with the IOC, the Archimedes latches and the controller: the latch selects
// the drive and side, the controller's registers take the commands, and the IOC's FIQ
// status shows DRQ and INTRQ. Each poll runs the due events first, as a core does
// between batches. A fixture mixes it in over its bus and clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/PhysicalBus.h"
#include "framework/SystemClock.h"

namespace wd1772 {

constexpr uint32_t FDC = 0x3310000;  // status/command, track, sector, data at 0, 4, 8, 0xC
constexpr uint32_t FIQ_STATUS = 0x3200030;
constexpr uint32_t LATCH_A = 0x3350040;
constexpr uint8_t DRQ = 0x01;  // FIQ status bits
constexpr uint8_t INTRQ = 0x02;

// The model: armrun's classes for an ARM2, the IOC, the latches, the controller and a
// drive holding the image, with any further keys of the drive's section.
inline std::string Model(const std::string& image, const std::string& drive_keys = "")
{
    return "[PhysicalBus]\nbuswidth = 26\n\n"
           "[Ram]\nbase = 0\nsize = 0x100000\n\n"
           "[Arm2]\n\n[FlatMemc]\n\n[Ioc1]\n\n[ArchimedesLatches]\n\n[1772Floppy]\n\n"
           "[ImageFloppyDrive]\nfilename = \"" +
           image + "\"\n" + drive_keys;
}

class Guest {
public:
    // The bus pointer is read at each access, so it may be set after this is made (when
    // the machine is built).
    Guest(PhysicalBusMasterRecord* const& bus, SystemClock& clock) : m_bus(bus), m_clock(clock) {}

    void Write(uint32_t address, uint8_t value) { m_bus->RawWriteByte(m_bus, address >> 12, address & 0xFFF, value); }
    uint8_t Read(uint32_t address) { return m_bus->RawReadByte(m_bus, address >> 12, address & 0xFFF); }
    // One poll of the IOC's FIQ status, with the scheduler run first as a core does.
    uint8_t Fiq()
    {
        m_clock.RunEvents(m_clock.Slice());
        return Read(FIQ_STATUS);
    }
    // Polls until INTRQ; false after ten seconds of disc time.
    bool WaitIntrq()
    {
        for (int i = 0; i < 200000; ++i)
            if ((Fiq() & INTRQ) != 0)
                return true;
        return false;
    }
    // Drive 0 on the side, motor on; Restore; Seek to the cylinder.
    bool Position(uint8_t cylinder, uint8_t head)
    {
        Write(LATCH_A, head == 0 ? 0x1E : 0x0E);
        Write(FDC, 0x00);
        if (!WaitIntrq())
            return false;
        Read(FDC);
        Write(FDC + 0xC, cylinder);
        Write(FDC, 0x10);
        if (!WaitIntrq())
            return false;
        return (Read(FDC) & 0x10) == 0 && Read(FDC + 4) == cylinder;
    }
    // Runs a sector command on the sector, moving bytes while DRQ asks; the status
    // when INTRQ came (0xFF when it never did). `out` gets the bytes read; `in` gives
    // the bytes to write.
    uint8_t Sector(uint8_t command, uint8_t sector, std::vector<uint8_t>* out, const std::vector<uint8_t>* in = nullptr,
                   bool* saw_drq = nullptr)
    {
        Write(FDC + 8, sector);
        Write(FDC, command);
        size_t next = 0;
        for (int i = 0; i < 200000; ++i) {
            const uint8_t fiq = Fiq();
            if ((fiq & DRQ) != 0) {
                if (saw_drq != nullptr)
                    *saw_drq = true;
                if (in != nullptr)
                    Write(FDC + 0xC, next < in->size() ? (*in)[next++] : 0);
                else
                    out->push_back(Read(FDC + 0xC));
            } else if ((fiq & INTRQ) != 0) {
                return Read(FDC);
            }
        }
        return 0xFF;
    }

private:
    PhysicalBusMasterRecord* const& m_bus;
    SystemClock& m_clock;
};

}  // namespace wd1772
