// IomdBase: the Risc PC family's I/O controller register file, on top of IocBase's
// interrupt, timer and control-register core: the IRQ A, B, C, D, DMA and FIQ banks, the
// two timers, the PS/2 keyboard and mouse ports (through the PS2Keyboard child the
// subclass creates), ROM control, the chip id, the six DMA channels (four I/O, two
// sound) and the video and cursor DMA registers, which it passes to "Renderer".
//
// Decoding: byte accesses select the register by offset AND 0x1FF (the 512-byte file
// repeats eight times in the page); word accesses by offset AND 0x1FC in the word
// decoder, which handles the DMA address registers, the mouse counters and the video
// and cursor registers itself and passes every other word on to the class's byte write
// (whole value, low byte taken) or the byte read (zero-extended). Halfwords and the page
// hooks pass through. Writes to unhandled offsets are ignored; byte reads of offsets
// without a register give 0.
//
// Lifecycle:
//   Initialise  lists the six DMA channels, sets their traces ("Dma0Trace" ...
//               "SoundDma1Trace") and the PS/2 child's ("KeyboardTrace"), then IocBase's
//   Connect     "Renderer" required (0 before anything is mapped), then IocBase's
//   Reset       IocBase's, then lines 7, 14, 25 and 28, FIQ bit 7, video read-backs
//               0x10000000, video control with DMA on; the renderer is not called
//   Finalise    takes the DMA channels off the machine
// Emulation thread only.
#pragma once

#include <cstdint>

#include "chips/IocBase.h"
#include "chips/IomdDmaChannel.h"
#include "chips/PS2Keyboard.h"
#include "chips/RendererRecord.h"

class IomdBase : public IocBase {
public:
    static constexpr uint32_t BASE = 0x3200000;
    static constexpr uint32_t RANGE = 0x1000;
    static constexpr uint32_t CHANNELS = 6;
    // Addresses passed to the renderer: 16-byte units below 512 MB.
    static constexpr uint32_t VIDEO_ADDRESS_MASK = 0x1FFFFFF0;
    static constexpr uint32_t RESET_READ_BACK = 0x10000000;

    // Register offsets (AND 0x1FF for bytes, 0x1FC for words).
    enum Register : uint32_t {
        IO_CONTROL = 0x00,
        KEYBOARD_DATA = 0x04,
        KEYBOARD_CONTROL = 0x08,
        IRQ_A_STATUS = 0x10,
        IRQ_A_REQUEST = 0x14,  // write: IRQ A clear
        IRQ_A_MASK = 0x18,
        IRQ_B_STATUS = 0x20,
        IRQ_B_REQUEST = 0x24,
        IRQ_B_MASK = 0x28,
        FIQ_STATUS = 0x30,
        FIQ_REQUEST = 0x34,
        FIQ_MASK = 0x38,
        TIMER0_LOW = 0x40,
        TIMER0_HIGH = 0x44,
        TIMER0_GO = 0x48,
        TIMER0_LATCH = 0x4C,
        TIMER1_LOW = 0x50,
        TIMER1_HIGH = 0x54,
        TIMER1_GO = 0x58,
        TIMER1_LATCH = 0x5C,
        IRQ_C_STATUS = 0x60,
        IRQ_C_REQUEST = 0x64,
        IRQ_C_MASK = 0x68,
        IRQ_D_STATUS = 0x70,
        IRQ_D_REQUEST = 0x74,
        IRQ_D_MASK = 0x78,
        ROM_CONTROL0 = 0x80,
        ROM_CONTROL1 = 0x84,
        CHIP_ID_LOW = 0x94,
        CHIP_ID_HIGH = 0x98,
        MOUSE_X = 0xA0,
        MOUSE_Y = 0xA4,
        MOUSE_DATA = 0xA8,
        MOUSE_CONTROL = 0xAC,
        IO_DMA_BASE = 0x100,  // channel n at 0x100 + 0x20 n
        SOUND_DMA_BASE = 0x180,
        DMA_CURRENT_A = 0x00,  // within a channel's block
        DMA_END_A = 0x04,
        DMA_CURRENT_B = 0x08,
        DMA_END_B = 0x0C,
        DMA_CONTROL = 0x10,
        DMA_STATUS = 0x14,
        CURSOR_CURRENT = 0x1C0,
        CURSOR_INIT = 0x1C4,
        VIDEO_CURRENT = 0x1D0,
        VIDEO_END = 0x1D4,
        VIDEO_START = 0x1D8,
        VIDEO_INIT = 0x1DC,
        VIDEO_CONTROL = 0x1E0,
        DMA_IRQ_STATUS = 0x1F0,
        DMA_IRQ_REQUEST = 0x1F4,
        DMA_IRQ_MASK = 0x1F8,
    };
    // Set by reset: lines 7, 14, 25 and 28.
    static constexpr uint32_t RESET_IRQ_BITS = 0x12004080;
    // IRQ A bits the clear register reaches: 0 and 2-6.
    static constexpr uint32_t IRQ_A_CLEARABLE = 0x7D;

    IomdBase();
    ~IomdBase() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    int Reset() override;

    // The register decoders (offsets within the page).
    void Write32(uint32_t offset, uint32_t value);
    void Write8(uint32_t offset, uint32_t value);
    uint32_t Read32(uint32_t offset);
    uint8_t Read8(uint32_t offset);

    void WriteWord(uint32_t page, uint32_t offset, uint32_t value) override;
    void WriteByte(uint32_t page, uint32_t offset, uint32_t value) override;
    uint32_t ReadWord(uint32_t page, uint32_t offset) override;
    uint8_t ReadByte(uint32_t page, uint32_t offset) override;

    IomdDmaChannel* Channel(uint32_t n) const { return n < CHANNELS ? m_channels[n] : nullptr; }
    PS2Keyboard* Keyboard() const { return m_ps2; }
    uint8_t RomControl(uint32_t n) const { return m_rom_control[n & 1]; }

protected:
    // The subclass's PS/2 child; created before IomdBase::Initialise runs.
    PS2Keyboard* m_ps2;
    uint32_t m_chip_id;
    uint8_t m_rom_control[2];

private:
    struct ByteRow;
    struct WordRow;
    using ByteWrite = void (*)(IomdBase& iomd, uint8_t value);
    using ByteRead = uint8_t (*)(IomdBase& iomd);
    using WordWrite = void (*)(IomdBase& iomd, uint32_t value);  // null: to the byte write
    using WordRead = uint32_t (*)(IomdBase& iomd);               // null: the byte read
    struct Decoder {
        ByteWrite byte_write[512];
        ByteRead byte_read[512];
        WordWrite word_write[128];
        WordRead word_read[128];
    };
    static const Decoder& Decode();

    static void BusWriteWord(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static void BusWriteByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value);
    static uint32_t BusReadWord(BusDevice* record, uint32_t page, uint32_t offset);
    static uint8_t BusReadByte(BusDevice* record, uint32_t page, uint32_t offset);

    void WriteKeyboardData(uint8_t value);
    uint8_t ReadKeyboardData();
    uint8_t ReadKeyboardControl();
    uint8_t ReadMouseData();
    uint8_t ReadMouseControl();
    void WriteVideoControl(uint8_t value);
    uint8_t ReadVideoControl() const;
    // A video or cursor address to the renderer (none before Connect).
    void Video(void (*RendererRecord::*operation)(RendererRecord*, uint32_t), uint32_t address)
    {
        if (m_renderer != nullptr)
            (m_renderer->*operation)(m_renderer, address);
    }
    bool Line(uint32_t line) const { return (m_irq_status & LineMask(line)) != 0; }

    template <uint32_t N, uint32_t SHIFT>
    static void WriteTimerLatch(IomdBase& iomd, uint8_t value);
    template <uint32_t N>
    static void TimerGoCommand(IomdBase& iomd, uint8_t);
    template <uint32_t N>
    static void TimerLatchCommand(IomdBase& iomd, uint8_t);
    template <uint32_t N, uint32_t SHIFT>
    static uint8_t ReadTimerOutput(IomdBase& iomd);
    template <uint32_t N>
    static void AddChannelRows(Decoder& d);

    RendererRecord* m_renderer;
    IomdDmaChannel* m_channels[CHANNELS];
    bool m_channels_listed;
    uint8_t m_irq_c_mask;
    uint8_t m_irq_c_status;
    uint8_t m_keyboard_enable;
    uint8_t m_mouse_enable;
    uint32_t m_video_control_bit6;
    uint32_t m_video_dma_enable;
    uint32_t m_timer_latch[2];
    uint32_t m_timer_output[2];
    uint32_t m_video_end_increment;
    uint32_t m_video_start_read_back;
    uint32_t m_video_end_read_back;
    uint32_t m_video_init_read_back;
    uint32_t m_cursor_init_read_back;
};
