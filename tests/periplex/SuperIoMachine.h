// A machine with a super I/O chip, built by BuildMachine from a model file written into
// a temporary folder (armrun's classes, the I/O controller, the disc classes from the
// plug-in that the real loader loads), driven through the bus as a guest drives it:
// the 765's ports and DMA window, the IDE task file, the interrupt status registers.
// The system clock is a global component on a host whose time moves 100 ticks at every
// reading, so runs are exact.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DiscMachine.h"
#include "framework/ConfigStore.h"
#include "framework/Machine.h"
#include "framework/PhysicalBus.h"
#include "framework/ProcessorRecord.h"
#include "framework/SystemClock.h"
#include "framework/WinComponentManager.h"

namespace super_io {

using namespace disc_files;

constexpr uint32_t CHIP = 0x3010000;
constexpr uint32_t IRQ_A = 0x3200010;  // status registers, the same on the IOC and the IOMD
constexpr uint32_t IRQ_B = 0x3200020;
constexpr uint32_t FIQ = 0x3200030;
constexpr uint8_t IRQ_B_FLOPPY = 0x10;   // line 12
constexpr uint8_t IRQ_B_IDE_711 = 0x08;  // line 11
constexpr uint8_t IRQ_B_IDE_665 = 0x02;  // line 9
constexpr uint8_t IRQ_A_INDEX = 0x04;    // line 2
constexpr uint8_t FIQ_DMA = 0x01;        // line 0
constexpr uint32_t DMA = 0x2000;
constexpr uint32_t DMA_TC = 0x1A000;

constexpr uint32_t Port(uint32_t port)
{
    return port << 2;
}

class SuperIoMachine : public disc_machine::DiscMachine {
protected:
    SuperIoMachine() : DiscMachine("Super I/O test") {}

    // The model: an ARM2 with the IOC and the chip, then the extra sections.
    std::string ArchimedesModel(const char* chip, const std::string& extra) const
    {
        return std::string("[PhysicalBus]\nbuswidth = 26\n\n[Ram]\nbase = 0\nsize = 0x100000\n\n"
                           "[Arm2]\n\n[FlatMemc]\n\n[Ioc1]\n\n[") +
               chip + "]\n\n" + extra;
    }
    // A Risc PC-style model: an ARM7 with the IOMD, the chip, a stand-in for the host
    // renderer (class "NullRenderer", registered by the test), then the extra sections.
    std::string RiscPcModel(const char* chip, const std::string& extra) const
    {
        return std::string("[PhysicalBus]\nbuswidth = 32\n\n[Ram]\nbase = 0\nsize = 0x100000\n\n"
                           "[Arm7]\n\n[FlatMemc]\n\n[NullRenderer]\n\n[Iomd]\n\n[") +
               chip + "]\n\n" + extra;
    }
    // Builds, initialises, connects, resets and starts the model; false when something
    // failed (the console says what).
    bool Build(const std::string& model)
    {
        std::ofstream(folder.File("model.cfg")) << model;
        return BuildWritten();
    }
    // Byte and word accesses at a window offset of the chip.
    void W8(uint32_t d, uint8_t value) { WriteAt(CHIP + d, value); }
    uint8_t R8(uint32_t d) { return ReadAt(CHIP + d); }
    void W32(uint32_t d, uint32_t value) { bus->RawWriteWord(bus, (CHIP + d) >> 12, (CHIP + d) & 0xFFF, value); }
    uint32_t R32(uint32_t d) { return bus->RawReadWord(bus, (CHIP + d) >> 12, (CHIP + d) & 0xFFF); }
    // Runs the due events, as a core does between batches.
    void Tick() { clock.RunEvents(clock.Slice()); }

    // The 765 ----------------------------------------------------------------------
    void Fdc(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            W8(Port(0x3F5), b);
    }
    std::vector<uint8_t> Results(size_t count)
    {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(R8(Port(0x3F5)));
        return out;
    }
    // Releases the reset with drive 0 selected, its motor on and interrupts enabled,
    // senses the four reset interrupts and sets the data rate.
    void FdcStart(uint8_t rate, uint8_t drive = 0)
    {
        W8(Port(0x3F2), 0x00);
        W8(Port(0x3F2), static_cast<uint8_t>(0x1C | drive));
        for (int i = 0; i < 4; ++i) {
            Fdc({0x08});
            Results(2);
        }
        W8(Port(0x3F7), rate);
    }
    // Seek and sense; the sense's ST0 and PCN.
    std::vector<uint8_t> FdcSeek(uint8_t cylinder, uint8_t head)
    {
        Fdc({0x0F, static_cast<uint8_t>(head << 2), cylinder});
        Fdc({0x08});
        return Results(2);
    }
    // A read or write data command of `sectors` sectors from (C, H, R), size code n,
    // end of track eot; the DMA moves bytes while FIQ 0 asks, the last one through the
    // terminal-count address. `data` receives (read) or gives (write) the bytes. The
    // seven result bytes, or none when the result phase never came.
    std::vector<uint8_t> FdcData(bool write, bool multi_track, uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint8_t eot,
                                 size_t bytes, std::vector<uint8_t>& data, bool* saw_dma = nullptr)
    {
        const uint8_t command = static_cast<uint8_t>((write ? 0x45 : 0x46) | (multi_track ? 0x80 : 0));
        Fdc({command, static_cast<uint8_t>(h << 2), c, h, r, n, eot, 0x1B, 0xFF});
        size_t moved = 0;
        // The image drive answers at once: no request means the command has ended.
        for (int i = 0; i < 100000 && (ReadAt(FIQ) & FIQ_DMA) != 0; ++i) {
            if (saw_dma != nullptr)
                *saw_dma = true;
            const uint32_t at = moved + 1 == bytes ? DMA_TC : DMA + static_cast<uint32_t>(moved % 0x6000) * 4;
            if (write)
                W8(at, moved < data.size() ? data[moved] : 0);
            else
                data.push_back(R8(at));
            ++moved;
        }
        if (R8(Port(0x3F4)) != 0xD0)
            return {};
        result_irq = (ReadAt(IRQ_B) & IRQ_B_FLOPPY) != 0;
        return Results(7);
    }

    // IDE ------------------------------------------------------------------------
    void Ide(uint32_t reg, uint8_t value) { W8(Port(0x1F0 + reg), value); }
    uint8_t IdeRead(uint32_t reg) { return R8(Port(0x1F0 + reg)); }
    // Interrupts on, drive/head, the address and count, then the command.
    void IdeCommand(uint8_t drive_head, uint16_t cylinder, uint8_t sector, uint8_t count, uint8_t command)
    {
        W8(Port(0x3F6), 0x00);
        Ide(6, drive_head);
        Ide(4, static_cast<uint8_t>(cylinder));
        Ide(5, static_cast<uint8_t>(cylinder >> 8));
        Ide(3, sector);
        Ide(2, count);
        Ide(7, command);
    }
    // The data word of the port: the chip gives it in bits 0-15 of a word read.
    uint16_t IdeWord() { return static_cast<uint16_t>(R32(Port(0x1F0))); }

    bool result_irq = false;  // the floppy interrupt was raised when the result came
};

}  // namespace super_io
