// The IOMD register file. Every access to the page lands in one of four tables (byte
// write, byte read: 512 handlers by offset AND 0x1FF; word write, word read: 128 by
// offset AND 0x1FC), filled once from the rows below; the bus record calls the decoders
// without a search.
//
// The timers run on IocBase's scheduler timers: the latch registers build the 16-bit
// value and pass it on at every byte, the count registers show what the last latch
// command captured. The keyboard data write brackets the PS/2 command with the transmit
// empty line (14), cleared before and set after, as the chip's shift register does.
#include "chips/IomdBase.h"

namespace {

// Replaces one byte of a wider value and keeps the rest: WithByte(0x1234, 8, 0xAB) clears bits
// 8-15 to give 0x0034, then yields 0xAB34.
uint32_t WithByte(uint32_t v, uint32_t shift, uint8_t byte)
{
    return (v & ~(0xFFu << shift)) | (uint32_t{byte} << shift);
}

// Indexed by channel number together with TRACE_KEYS and CHANNEL_LINES: entry n of each array
// describes the same channel, so all three must keep one order.
constexpr const char* CHANNEL_NAMES[IomdBase::CHANNELS] = {"DMAChannel0", "DMAChannel1", "DMAChannel2",
                                                          "DMAChannel3", "SoundDma0",   "SoundDma1"};
constexpr const char* TRACE_KEYS[IomdBase::CHANNELS] = {"Dma0Trace", "Dma1Trace", "Dma2Trace",
                                                       "Dma3Trace", "SoundDma0Trace", "SoundDma1Trace"};
constexpr uint32_t CHANNEL_LINES[IomdBase::CHANNELS] = {IrqLine::DMA_CHANNEL0, IrqLine::DMA_CHANNEL1,
                                                        IrqLine::DMA_CHANNEL2, IrqLine::DMA_CHANNEL3,
                                                        IrqLine::SOUND_DMA0,   IrqLine::SOUND_DMA1};
// Offset of each channel's register block.
constexpr uint32_t ChannelBase(uint32_t n)
{
    // The four I/O channels and the two sound channels sit in separate areas, each with a stride
    // of 0x20: channel 3 starts at IO_DMA_BASE + 0x60, channel 5 at SOUND_DMA_BASE + 0x20.
    return n < 4 ? IomdBase::IO_DMA_BASE + 0x20 * n : IomdBase::SOUND_DMA_BASE + 0x20 * (n - 4);
}

} // namespace

// A row for one byte register. A null handler leaves the table's default in place, so the decoders
// can call a byte entry without testing it.
struct IomdBase::ByteRow {
    uint32_t offset;
    ByteWrite write;  // null: ignored
    ByteRead read;    // null: reads 0
};

// A row for one word register. Here null is copied into the table and has a meaning: Write32 and
// Read32 test for it and fall back to the byte handlers.
struct IomdBase::WordRow {
    uint32_t offset;
    WordWrite write;  // null: to the byte write
    WordRead read;    // null: the byte read
};

// N is the timer and SHIFT the position of the written byte, 0 or 8. As template arguments they
// give each register a plain function that fits the table.
template <uint32_t N, uint32_t SHIFT>
void IomdBase::WriteTimerLatch(IomdBase& iomd, uint8_t value)
{
    // The half that is not written keeps its old value. From 0, a low byte of 0x10 passes on
    // 0x0010 and a high byte of 0x27 then passes on 0x2710. The running countdown keeps its due
    // time, so the passing 0x0010 does not cut it short.
    iomd.m_timer_latch[N] = WithByte(iomd.m_timer_latch[N], SHIFT, value);
    if constexpr (N == 0)
        iomd.SetTimer0Latch(iomd.m_timer_latch[0]);
    else
        iomd.SetTimer1Latch(iomd.m_timer_latch[1]);
}

// The write itself is the command and the byte is ignored. The go command makes the latch written
// before it take effect at once, instead of at the next expiry.
template <uint32_t N>
void IomdBase::TimerGoCommand(IomdBase& iomd, uint8_t)
{
    if constexpr (N == 0)
        iomd.Timer0Go();
    else
        iomd.Timer1Go();
}

template <uint32_t N>
void IomdBase::TimerLatchCommand(IomdBase& iomd, uint8_t)
{
    // Freezes the count so that the guest's two byte reads belong to one moment. Read live, a
    // count passing from 0x0100 to 0x00FF between them could show a high byte of 0x01 with a low
    // byte of 0xFF.
    iomd.m_timer_output[N] = N == 0 ? iomd.ReadTimer0Count() : iomd.ReadTimer1Count();
}

template <uint32_t N, uint32_t SHIFT>
uint8_t IomdBase::ReadTimerOutput(IomdBase& iomd)
{
    return static_cast<uint8_t>(iomd.m_timer_output[N] >> SHIFT);
}

// Fills the table entries of channel N. The handlers find their channel through the template
// argument and capture nothing, which is what lets them convert to the table's plain function
// pointers; a run-time channel number would need a capture.
template <uint32_t N>
void IomdBase::AddChannelRows(Decoder& d)
{
    constexpr uint32_t base = ChannelBase(N);
    // Word tables have one entry for every four bytes, hence the shift by 2, while the byte tables
    // below are indexed by the offset itself.
    auto word = [&](uint32_t offset, WordWrite write, WordRead read) {
        d.word_write[(base + offset) >> 2] = write;
        d.word_read[(base + offset) >> 2] = read;
    };
    word(DMA_CURRENT_A, [](IomdBase& i, uint32_t w) { i.m_channels[N]->SetCurrentA(w); },
         [](IomdBase& i) { return i.m_channels[N]->CurrentA(); });
    word(DMA_END_A, [](IomdBase& i, uint32_t w) { i.m_channels[N]->WriteEndA(w); },
         [](IomdBase& i) { return i.m_channels[N]->EndA(); });
    word(DMA_CURRENT_B, [](IomdBase& i, uint32_t w) { i.m_channels[N]->SetCurrentB(w); },
         [](IomdBase& i) { return i.m_channels[N]->CurrentB(); });
    word(DMA_END_B, [](IomdBase& i, uint32_t w) { i.m_channels[N]->WriteEndB(w); },
         [](IomdBase& i) { return i.m_channels[N]->EndB(); });
    // Control and status are byte registers with no word entry, so a word access reaches them
    // through the byte fallback. Status gets no write handler and keeps the default that ignores
    // writes.
    d.byte_write[base + DMA_CONTROL] = [](IomdBase& i, uint8_t v) { i.m_channels[N]->WriteControl(v); };
    d.byte_read[base + DMA_CONTROL] = [](IomdBase& i) { return static_cast<uint8_t>(i.m_channels[N]->Control()); };
    d.byte_read[base + DMA_STATUS] = [](IomdBase& i) { return static_cast<uint8_t>(i.m_channels[N]->Status()); };
}

// Builds the tables on the first call and returns the same ones afterwards. They are shared by
// every instance, so a handler must take all state from the IomdBase it is given.
const IomdBase::Decoder& IomdBase::Decode()
{
    static const ByteRow byte_rows[] = {
        {IO_CONTROL, [](IomdBase& i, uint8_t v) { i.WriteControl(v); }, [](IomdBase& i) { return i.ReadControl(); }},
        {KEYBOARD_DATA, [](IomdBase& i, uint8_t v) { i.WriteKeyboardData(v); },
         [](IomdBase& i) { return i.ReadKeyboardData(); }},
        {KEYBOARD_CONTROL, [](IomdBase& i, uint8_t v) { i.m_keyboard_enable = v & 0x08; },
         [](IomdBase& i) { return i.ReadKeyboardControl(); }},
        {IRQ_A_STATUS, nullptr, [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_status); }},
        {IRQ_A_REQUEST, [](IomdBase& i, uint8_t v) { i.ClearIrqBits(v & IRQ_A_CLEARABLE); },
         [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_status & i.m_irq_mask); }},
        {IRQ_A_MASK, [](IomdBase& i, uint8_t v) { i.SetIrqMask(v, 0xFF); },
         [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_mask); }},
        {0x1C, nullptr, [](IomdBase&) -> uint8_t { return 1; }},
        {IRQ_B_STATUS, nullptr, [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_status >> 8); }},
        {IRQ_B_REQUEST, nullptr, [](IomdBase& i) { return static_cast<uint8_t>((i.m_irq_status & i.m_irq_mask) >> 8); }},
        {IRQ_B_MASK, [](IomdBase& i, uint8_t v) { i.SetIrqMask(uint32_t{v} << 8, 0xFF00); },
         [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_mask >> 8); }},
        {FIQ_STATUS, nullptr, [](IomdBase& i) { return i.m_fiq_status; }},
        {FIQ_REQUEST, nullptr, [](IomdBase& i) { return static_cast<uint8_t>(i.m_fiq_status & i.m_fiq_mask); }},
        {FIQ_MASK, [](IomdBase& i, uint8_t v) { i.SetFiqMask(v, 0xFF); }, [](IomdBase& i) { return i.m_fiq_mask; }},
        {TIMER0_LOW, &WriteTimerLatch<0, 0>, &ReadTimerOutput<0, 0>},
        {TIMER0_HIGH, &WriteTimerLatch<0, 8>, &ReadTimerOutput<0, 8>},
        {TIMER0_GO, &TimerGoCommand<0>, nullptr},
        {TIMER0_LATCH, &TimerLatchCommand<0>, nullptr},
        {TIMER1_LOW, &WriteTimerLatch<1, 0>, &ReadTimerOutput<1, 0>},
        {TIMER1_HIGH, &WriteTimerLatch<1, 8>, &ReadTimerOutput<1, 8>},
        {TIMER1_GO, &TimerGoCommand<1>, nullptr},
        {TIMER1_LATCH, &TimerLatchCommand<1>, nullptr},
        {IRQ_C_STATUS, nullptr, [](IomdBase& i) { return i.m_irq_c_status; }},
        {IRQ_C_REQUEST, nullptr, [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_c_status & i.m_irq_c_mask); }},
        {IRQ_C_MASK, [](IomdBase& i, uint8_t v) { i.m_irq_c_mask = v; }, [](IomdBase& i) { return i.m_irq_c_mask; }},
        {IRQ_D_STATUS, nullptr, [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_status >> 24); }},
        {IRQ_D_REQUEST, nullptr,
         [](IomdBase& i) { return static_cast<uint8_t>((i.m_irq_status & i.m_irq_mask) >> 24); }},
        {IRQ_D_MASK, [](IomdBase& i, uint8_t v) { i.SetIrqMask(uint32_t{v} << 24, 0xFF000000); },
         [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_mask >> 24); }},
        {ROM_CONTROL0, [](IomdBase& i, uint8_t v) { i.m_rom_control[0] = v; },
         [](IomdBase& i) { return i.m_rom_control[0]; }},
        {ROM_CONTROL1, [](IomdBase& i, uint8_t v) { i.m_rom_control[1] = v; },
         [](IomdBase& i) { return i.m_rom_control[1]; }},
        {CHIP_ID_LOW, nullptr, [](IomdBase& i) { return static_cast<uint8_t>(i.m_chip_id); }},
        {CHIP_ID_HIGH, nullptr, [](IomdBase& i) { return static_cast<uint8_t>(i.m_chip_id >> 8); }},
        {MOUSE_DATA, [](IomdBase& i, uint8_t v) {
             // m_ps2 is null until a subclass creates the child, so the handlers that use it test
             // it first.
             if (i.m_ps2 != nullptr)
                 i.m_ps2->MouseCommand(v);
         },
         [](IomdBase& i) { return i.ReadMouseData(); }},
        {MOUSE_CONTROL, [](IomdBase& i, uint8_t v) { i.m_mouse_enable = v & 0x08; },
         [](IomdBase& i) { return i.ReadMouseControl(); }},
        {VIDEO_CONTROL, [](IomdBase& i, uint8_t v) { i.WriteVideoControl(v); },
         [](IomdBase& i) { return i.ReadVideoControl(); }},
        {DMA_IRQ_STATUS, nullptr, [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_status >> 16); }},
        {DMA_IRQ_REQUEST, nullptr,
         [](IomdBase& i) { return static_cast<uint8_t>((i.m_irq_status & i.m_irq_mask) >> 16); }},
        {DMA_IRQ_MASK, [](IomdBase& i, uint8_t v) { i.SetIrqMask(uint32_t{v} << 16, 0xFF0000); },
         [](IomdBase& i) { return static_cast<uint8_t>(i.m_irq_mask >> 16); }},
    };
    static const WordRow word_rows[] = {
        {MOUSE_X, [](IomdBase& i, uint32_t w) {
             if (i.m_ps2 != nullptr)
                 i.m_ps2->SetQuadratureX(w);
         },
         [](IomdBase& i) { return i.m_ps2 != nullptr ? i.m_ps2->GetQuadratureX() : 0; }},
        {MOUSE_Y, [](IomdBase& i, uint32_t w) {
             if (i.m_ps2 != nullptr)
                 i.m_ps2->SetQuadratureY(w);
         },
         [](IomdBase& i) { return i.m_ps2 != nullptr ? i.m_ps2->GetQuadratureY() : 0; }},
        {0xEC, nullptr, [](IomdBase&) -> uint32_t { return 0; }},
        {0xF0, nullptr, [](IomdBase&) -> uint32_t { return 0; }},
        {0xF4, nullptr, [](IomdBase&) -> uint32_t { return 0; }},
        {0xF8, nullptr, [](IomdBase&) -> uint32_t { return 0; }},
        {CURSOR_CURRENT,
         [](IomdBase& i, uint32_t w) { i.Video(&RendererRecord::SetCursorCurrent, w & VIDEO_ADDRESS_MASK); },
         [](IomdBase& i) { return i.m_renderer != nullptr ? i.m_renderer->GetCursorCurrent(i.m_renderer) : 0; }},
        {CURSOR_INIT,
         [](IomdBase& i, uint32_t w) {
             // The cursor's read-back keeps the masked address, while video start, end and init
             // below read back the whole word as written.
             i.m_cursor_init_read_back = w & VIDEO_ADDRESS_MASK;
             i.Video(&RendererRecord::SetCursorInit, w & VIDEO_ADDRESS_MASK);
         },
         [](IomdBase& i) { return i.m_cursor_init_read_back; }},
        {0x1C8, [](IomdBase&, uint32_t) {}, [](IomdBase&) -> uint32_t { return 0; }},
        {VIDEO_CURRENT,
         [](IomdBase& i, uint32_t w) { i.Video(&RendererRecord::SetVideoCurrent, w & VIDEO_ADDRESS_MASK); },
         [](IomdBase& i) { return i.m_renderer != nullptr ? i.m_renderer->GetVideoCurrent(i.m_renderer) : 0; }},
        {VIDEO_END,
         [](IomdBase& i, uint32_t w) {
             // The guest reads back its own word, without the increment that is added for the
             // renderer. With a masked address of 0x1000 and an increment of 16 the renderer gets
             // 0x1010. The increment is applied at this write only: a later video control write
             // does not move an end already passed on.
             i.m_video_end_read_back = w;
             i.Video(&RendererRecord::SetVideoEnd, (w & VIDEO_ADDRESS_MASK) + i.m_video_end_increment);
         },
         [](IomdBase& i) { return i.m_video_end_read_back; }},
        {VIDEO_START,
         [](IomdBase& i, uint32_t w) {
             i.m_video_start_read_back = w;
             i.Video(&RendererRecord::SetVideoStart, w & VIDEO_ADDRESS_MASK);
         },
         [](IomdBase& i) { return i.m_video_start_read_back; }},
        {VIDEO_INIT,
         [](IomdBase& i, uint32_t w) {
             i.m_video_init_read_back = w;
             i.Video(&RendererRecord::SetVideoInit, w & VIDEO_ADDRESS_MASK);
         },
         [](IomdBase& i) { return i.m_video_init_read_back; }},
        {0x1E8, [](IomdBase&, uint32_t) {}, [](IomdBase&) -> uint32_t { return 0; }},
    };
    // Order matters: the defaults go in first, then the rows and the channels overwrite them.
    // Filled the other way round, the defaults would wipe out the registers.
    static const Decoder decoder = [] {
        Decoder d{};
        for (uint32_t n = 0; n < 512; ++n) {
            d.byte_write[n] = [](IomdBase&, uint8_t) {};
            d.byte_read[n] = [](IomdBase&) -> uint8_t { return 0; };
        }
        for (const ByteRow& row : byte_rows) {
            // Skipping null keeps the default handler; copying it would leave an entry that Write8
            // or Read8 calls through a null pointer.
            if (row.write != nullptr)
                d.byte_write[row.offset] = row.write;
            if (row.read != nullptr)
                d.byte_read[row.offset] = row.read;
        }
        for (const WordRow& row : word_rows) {
            // Word offsets without a row stay null from the value initialisation above and so take
            // the byte path. A register that must swallow a word write needs an empty handler
            // here, not null.
            d.word_write[row.offset >> 2] = row.write;
            d.word_read[row.offset >> 2] = row.read;
        }
        // The channel is a template argument, so a loop cannot make these calls. A further channel
        // needs a call here as well as an entry in each of the arrays at the top.
        AddChannelRows<0>(d);
        AddChannelRows<1>(d);
        AddChannelRows<2>(d);
        AddChannelRows<3>(d);
        AddChannelRows<4>(d);
        AddChannelRows<5>(d);
        return d;
    }();
    return decoder;
}

IomdBase::IomdBase()
    : IocBase(BASE, RANGE), m_ps2(nullptr), m_chip_id(0), m_rom_control{}, m_renderer(nullptr), m_channels{},
      m_channels_listed(false), m_irq_c_mask(0), m_irq_c_status(0), m_keyboard_enable(0), m_mouse_enable(0),
      m_video_control_bit6(1), m_video_dma_enable(0x20), m_timer_latch{}, m_timer_output{},
      m_video_end_increment(16), m_video_start_read_back(RESET_READ_BACK), m_video_end_read_back(RESET_READ_BACK),
      m_video_init_read_back(RESET_READ_BACK), m_cursor_init_read_back(RESET_READ_BACK)
{
    Decode();  // the tables are filled before the first access
    // The channels belong to this object until Initialise lists them; m_channels_listed records
    // which side must delete them.
    for (uint32_t n = 0; n < CHANNELS; ++n)
        m_channels[n] = new IomdDmaChannel(CHANNEL_NAMES[n], CHANNEL_LINES[n]);
    // These four entries take bus accesses straight to the decoders. Only the byte write goes on
    // through a virtual method, so a subclass that overrides ReadByte, ReadWord or WriteWord would
    // not see bus accesses unless it also replaces the entry here.
    m_device.WriteWord = &BusWriteWord;
    m_device.WriteByte = &BusWriteByte;
    m_device.ReadWord = &BusReadWord;
    m_device.ReadByte = &BusReadByte;
}

IomdBase::~IomdBase()
{
    // Channels still listed belong to the machine, which destroys them.
    if (!m_channels_listed)
        for (IomdDmaChannel* channel : m_channels)
            delete channel;
}

int IomdBase::Initialise()
{
    // Lists each channel with its own trace setting, 0 when the key is absent.
    for (uint32_t n = 0; n < CHANNELS; ++n) {
        AddChild(m_channels[n], CHANNEL_NAMES[n])->SetTrace(static_cast<uint32_t>(GetInt(TRACE_KEYS[n], 0)));
    }
    m_channels_listed = true;
    // A subclass must create m_ps2 before it calls this method, or the trace flags do not reach
    // it. It lists the child only after success, and so deletes it itself when this returns 0.
    if (m_ps2 != nullptr)
        m_ps2->SetTraceFlags(static_cast<uint32_t>(GetInt("KeyboardTrace", 0)));
    if (IocBase::Initialise() != 0)
        return 1;
    // Not listed any more, the channels would be initialised after this failure.
    for (IomdDmaChannel* channel : m_channels)
        channel->RemoveSubComponent();
    // Hands the channels back to this object, so that the destructor deletes them and a later
    // Finalise does not remove them twice.
    m_channels_listed = false;
    return 0;
}

int IomdBase::Connect()
{
    // The renderer is looked up before IocBase maps the device and starts the timers, so a missing
    // one fails the step with nothing to undo.
    if (FindPeers({Required(m_renderer, "Renderer")}) == 0)
        return 0;
    return IocBase::Connect();
}

int IomdBase::Disconnect()
{
    // From here the video registers work without a renderer: the control write only updates the
    // fields kept here, and the current-address reads answer 0.
    m_renderer = nullptr;
    return IocBase::Disconnect();
}

int IomdBase::Finalise()
{
    // The flag is false when Initialise failed and has already unlisted the channels. Clearing it
    // below returns ownership to the destructor.
    if (m_channels_listed) {
        for (IomdDmaChannel* channel : m_channels)
            channel->RemoveSubComponent();
        m_channels_listed = false;
    }
    return 1;
}

int IomdBase::Reset()
{
    // Must come first, because it zeroes the status registers and would wipe out the bits set
    // next. It zeroes the masks too, so setting those bits does not raise the processor's inputs.
    IocBase::Reset();
    SetIrqBits(RESET_IRQ_BITS);
    SetFiqBits(LineMask(FiqLine::FORCE));
    // What the address registers read until the guest writes them again.
    m_video_start_read_back = m_video_end_read_back = RESET_READ_BACK;
    m_video_init_read_back = m_cursor_init_read_back = RESET_READ_BACK;
    m_irq_c_mask = 0;
    m_irq_c_status = 0;
    m_video_control_bit6 = 1;
    m_video_dma_enable = 0x20;
    m_keyboard_enable = 0;
    m_mouse_enable = 0;
    return 1;
}

// ---- Decoders ----

void IomdBase::Write32(uint32_t offset, uint32_t value)
{
    // The table index drops the low two bits of the offset, but the fallback passes the full
    // offset on, so an unlisted word write reaches the byte register at exactly that address. Only
    // the low byte of the value gets there.
    if (WordWrite write = Decode().word_write[(offset & 0x1FC) >> 2]; write != nullptr)
        write(*this, value);
    else
        WriteByte(m_first_page, offset, value);  // the class's own byte write
}

// Not virtual, and the end of the chain: a subclass's WriteByte can apply its own rule and call
// IomdBase::WriteByte without coming back to itself.
void IomdBase::Write8(uint32_t offset, uint32_t value)
{
    Decode().byte_write[offset & 0x1FF](*this, static_cast<uint8_t>(value));
}

uint32_t IomdBase::Read32(uint32_t offset)
{
    // The fallback widens the byte register's value with zeros, so bits 8-31 read 0.
    if (WordRead read = Decode().word_read[(offset & 0x1FC) >> 2]; read != nullptr)
        return read(*this);
    return Read8(offset);
}

uint8_t IomdBase::Read8(uint32_t offset)
{
    return Decode().byte_read[offset & 0x1FF](*this);
}

void IomdBase::WriteWord(uint32_t, uint32_t offset, uint32_t value)
{
    Write32(offset, value);
}

// Subclasses override this to act before the register is stored, as Iomd7500 does for the ROM
// width: it compares the new byte with the stored one, which Write8 then replaces.
void IomdBase::WriteByte(uint32_t, uint32_t offset, uint32_t value)
{
    Write8(offset, value);
}

uint32_t IomdBase::ReadWord(uint32_t, uint32_t offset)
{
    return Read32(offset);
}

uint8_t IomdBase::ReadByte(uint32_t, uint32_t offset)
{
    return Read8(offset);
}

void IomdBase::BusWriteWord(BusDevice* record, uint32_t, uint32_t offset, uint32_t value)
{
    static_cast<IomdBase*>(record->head.owner)->Write32(offset, value);
}

void IomdBase::BusWriteByte(BusDevice* record, uint32_t page, uint32_t offset, uint32_t value)
{
    // The virtual call is needed for a subclass's register rules to apply to guest byte writes;
    // calling Write8 here would bypass them.
    static_cast<IomdBase*>(record->head.owner)->WriteByte(page, offset, value);
}

uint32_t IomdBase::BusReadWord(BusDevice* record, uint32_t, uint32_t offset)
{
    return static_cast<IomdBase*>(record->head.owner)->Read32(offset);
}

uint8_t IomdBase::BusReadByte(BusDevice* record, uint32_t, uint32_t offset)
{
    return static_cast<IomdBase*>(record->head.owner)->Read8(offset);
}

// ---- PS/2 ports ----

void IomdBase::WriteKeyboardData(uint8_t value)
{
    const uint32_t transmit_empty = LineMask(IrqLine::KEYBOARD_TRANSMIT);
    // Dropping the line first makes the set below a fresh event: with the line enabled in the
    // mask, every byte sent ends by raising the interrupt.
    ClearIrqBits(transmit_empty);
    if (m_ps2 != nullptr)
        m_ps2->KeyboardCommand(value);
    // Done even without a PS/2 child, so a guest that waits for the transmitter to empty does not
    // wait for ever.
    SetIrqBits(transmit_empty);
}

uint8_t IomdBase::ReadKeyboardData()
{
    // Without a PS/2 child the keyboard reads 0, where the mouse port reads 0xFF.
    uint8_t value = 0;
    if (m_ps2 != nullptr)
        m_ps2->ReadKeyboardData(&value);
    return value;
}

uint8_t IomdBase::ReadKeyboardControl()
{
    const uint32_t parity = m_ps2 != nullptr ? m_ps2->KeyboardParity() : 0;
    // Bits 0 and 1 read 1 in every state, bit 2 is the parity, bit 3 the stored enable, bit 5
    // receive full and bit 7 transmit empty. An enabled port with parity 0, nothing received and
    // an empty transmitter reads 0x8B.
    return static_cast<uint8_t>(0x03 | (parity << 2) | m_keyboard_enable |
                                (Line(IrqLine::KEYBOARD_RECEIVE) ? 0x20 : 0) |
                                (Line(IrqLine::KEYBOARD_TRANSMIT) ? 0x80 : 0));
}

uint8_t IomdBase::ReadMouseData()
{
    uint8_t value = 0xFF;
    // The port is asked only while a received byte is flagged; otherwise the guest reads 0xFF.
    // ReadKeyboardData makes no such test.
    if (Line(IrqLine::MOUSE_RECEIVE) && m_ps2 != nullptr)
        m_ps2->ReadMouseData(&value);
    return value;
}

uint8_t IomdBase::ReadMouseControl()
{
    const uint32_t parity = m_ps2 != nullptr ? m_ps2->MouseParity() : 0;
    // The keyboard's layout without its two fixed low bits: enabled, parity 0, with both lines
    // set, reads 0xA8.
    return static_cast<uint8_t>((parity << 2) | m_mouse_enable | (Line(IrqLine::MOUSE_RECEIVE) ? 0x20 : 0) |
                                (Line(IrqLine::MOUSE_TRANSMIT) ? 0x80 : 0));
}

// ---- Video control ----

void IomdBase::WriteVideoControl(uint8_t value)
{
    m_video_control_bit6 = (value >> 6) & 1;
    // Bit 6 chooses the unit of the five-bit increment: 0x70 gives 0x10 (16), while 0x30 gives
    // 0x10 << 8 = 0x1000. VIDEO_END adds it to later end addresses, so the guest must write this
    // register first.
    m_video_end_increment = m_video_control_bit6 != 0 ? value & 0x1Fu : (value & 0x1Fu) << 8;
    m_video_dma_enable = value & 0x20;
    if (m_renderer != nullptr)
        m_renderer->SetVideoDmaEnable(m_renderer, value & 0x20);
}

uint8_t IomdBase::ReadVideoControl() const
{
    // Rebuilds the byte from the decoded fields, undoing the shift that bit 6 selected: an
    // increment of 0x1000 with bit 6 clear and DMA on gives 0x10 | 0x20 = 0x30 again. Bit 7 is not
    // stored and reads 0. The constructor's values read 0x70.
    const uint32_t increment = m_video_control_bit6 != 0 ? (m_video_end_increment & 0xFF) | 0x40
                                                          : (m_video_end_increment >> 8) & 0xFF;
    return static_cast<uint8_t>(increment | (m_video_dma_enable != 0 ? 0x20 : 0));
}
