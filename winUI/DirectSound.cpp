// The host sound output. VIDC1 sound is eight channels of 8-bit logarithmic samples, one
// byte per channel in turn, each with its own stereo position; VIDC20 sound is also
// 16-bit stereo pairs. Both come down to 16-bit stereo frames played from a looping
// buffer, written about half a buffer time at a time. The DMA answer is the amount written
// beyond the estimated play position less the buffer time, so the guest stays one buffer
// time ahead; the estimate runs on emulated time and is corrected against the device's
// real cursor every 45 ms.
//
// Checks and limits: the staging buffer is written out when it fills, so a
// long buffer time (a conversion threshold above the staging size) no longer stops sound;
// the 8-bit path does not divide by the decimation factor a second time (the tables
// already do); no rate or frame time of 0 is ever divided by; property 0 reaches the rate
// state on the emulation thread, posted like SetEnabled.
#include "winUI/DirectSound.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/Module.h"
#include "winUI/SdlSoundSink.h"
#include "winUI/WinUIRecords.h"

namespace {

// Indexed by stereo position 0 to 7, giving a column of STEP_PERCENT for each side. Position 1 is
// left only (100% and 0%), 4 is the centre (100% on both), 7 is right only; position 0 plays like
// the centre.
constexpr uint32_t LEFT_STEP[8] = {3, 3, 3, 3, 3, 2, 1, 0};
constexpr uint32_t RIGHT_STEP[8] = {3, 0, 1, 2, 3, 3, 3, 3};
constexpr int32_t STEP_PERCENT[4] = {0, 20, 50, 100};

// The constructor stores its own DirectSound pointer as owner in both records, so the cast gets
// back exactly the type that was put in.
DirectSound* OwnerOf(InterfaceRecord* head)
{
    return static_cast<DirectSound*>(head->owner);
}

uint32_t PumpCallback(EventRecord* record, uint32_t lateness)
{
    return OwnerOf(&record->head)->Pump(lateness);
}

int16_t ReadS16(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// Low byte first whatever the host's byte order. The value must already fit 16 bits, because the
// cast wraps instead of clamping.
void WriteS16(uint8_t* p, int32_t value)
{
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(value));
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

ComponentClass& DirectSound::Class()
{
    static ComponentClass c(&MakeComponent<DirectSound>, "DirectSound");
    return c;
}

ComponentClassRecord* DirectSound::GetClass()
{
    return Class().Record();
}

DirectSound::DirectSound() : DirectSound(std::make_unique<SdlSoundSink>()) {}

// The channels start at the centre with undivided tables, so samples can be converted before any
// stereo position or rate is set. The pump event record is filled here but reaches the scheduler
// only in DmaEnableChanged.
DirectSound::DirectSound(std::unique_ptr<SoundSink> sink) : m_sink(std::move(sink))
{
    BuildTables();
    for (uint32_t c = 0; c < 8; ++c) {
        m_position[c] = 4;
        m_left[c] = m_tables[LEFT_STEP[4]];
        m_right[c] = m_tables[RIGHT_STEP[4]];
    }
    m_staging = std::make_unique<uint8_t[]>(STAGING_BYTES);
    m_properties = {{sizeof m_properties, "DirectSoundProperties", this},
                    [](PropertiesRecord* r, uint32_t index, const uint32_t* value) {
                        return OwnerOf(&r->head)->SetProperty(index, value);
                    },
                    [](PropertiesRecord* r, uint32_t index, uint32_t* value) {
                        return OwnerOf(&r->head)->GetProperty(index, value);
                    }};
    m_pump_event = {{sizeof m_pump_event, "", this}, 0, &PumpCallback};
}

DirectSound::~DirectSound()
{
    if (m_sink != nullptr)
        m_sink->Close();
}

// Builds 28 tables of 256 levels: four loudness steps for each of seven decimation shifts, at
// index step + 4 * shift. Bit 0 of a code is the sign, bits 1 to 4 the mantissa, bits 5 to 7 the
// exponent. Code 0x62 has mantissa 1 and exponent 3, so ((17 << 3) - 16) * 8 = 960; at 50% and
// shift 1 the entry is 960 * 50 / 200 = 240.
void DirectSound::BuildTables()
{
    for (uint32_t v = 0; v < 256; ++v) {
        const int32_t mantissa = static_cast<int32_t>(v >> 1 & 0xF);
        const int32_t exponent = static_cast<int32_t>(v >> 5 & 7);
        // Taking 16 off after the shift makes code 0 exactly silent. The largest level, 31616 for
        // code 0xFE, still fits 16 bits.
        int32_t level = (((mantissa + 16) << exponent) - 16) * 8;
        if ((v & 1) != 0)
            level = -level;
        for (uint32_t s = 0; s < 7; ++s)
            for (uint32_t k = 0; k < 4; ++k)
                m_tables[k + 4 * s][v] = static_cast<int16_t>(level * STEP_PERCENT[k] / (100 * (1 << s)));
    }
}

void DirectSound::Trace(const char* format, ...)
{
    if (m_trace == 0)
        return;
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

int DirectSound::Initialise()
{
    if (SoundRenderer::Initialise() == 0)
        return 0;
    m_filter_level = static_cast<uint32_t>(GetInt("FilterLevel", MIN_FILTER_LEVEL));
    m_enabled_setting = static_cast<uint32_t>(GetInt("Enabled", 1));
    m_enabled = m_enabled_setting;
    m_disable_in_background = static_cast<uint32_t>(GetInt("DisableInBackground", 0));
    const int32_t buffer_ms = GetInt("BufferTime", 100);
    // A floor of 20 ms keeps the conversion time, half of it, at 10 ms or more.
    m_buffer_ms = static_cast<uint32_t>(std::max(buffer_ms, 20));
    m_conversion_ms = m_buffer_ms / 2;
    PublishInterface(&m_properties);
    OpenDevice();
    m_trace = static_cast<uint32_t>(GetInt("Trace", 0));
    return 1;
}

// A device that does not open is reported but does not fail Initialise: the emulator runs on
// without sound, and the later steps test the sink for an open device or a buffer.
void DirectSound::OpenDevice()
{
    if (!m_sink->Open())
        ConsolePrintf("Failed to init Direct Sound\n");
}

int DirectSound::Connect()
{
    WinUIRecord* winui = nullptr;
    // WinUI is only required to be present, its record is not kept; the scheduler is kept for the
    // pump event.
    if (FindPeers({Required(m_scheduler, "Scheduler"), Required(winui, "WinUI")}) == 0)
        return 0;
    CreateBuffers();
    return SoundRenderer::Connect();
}

void DirectSound::CreateBuffers()
{
    if (!m_sink->IsOpen())
        return;
    if (!m_sink->CreateBuffer(BUFFER_BYTES))
        return;
    // A rate set before the buffer existed reaches it now.
    if (m_rate != 0) {
        // SetSampleRate ignores a repeated rate, so the remembered interval is cleared to force a
        // full pass. The earlier call stopped short of the device frequency and the byte
        // thresholds for want of a buffer.
        const uint32_t interval = m_last_interval;
        m_last_interval = 0;
        SetSampleRate(interval, m_last_samples);
    }
    Flush();
    int bits = 0, channels = 0, rate = 0;
    m_sink->Format(&bits, &channels, &rate);
    ConsolePrintf("DirectSound: Sound format %dbits, %d channels, %dHz\n", bits, channels, rate);
}

int DirectSound::Disconnect()
{
    // The pump is cancelled while the scheduler pointer is still held. DmaEnableChanged is not
    // used for this, since its Flush would start the buffer playing again.
    if (m_dma_running != 0) {
        m_dma_running = 0;
        if (m_scheduler != nullptr)
            m_scheduler->CancelEvent(m_scheduler, &m_pump_event);
    }
    m_scheduler = nullptr;
    m_sink->Stop();
    m_sink->ReleaseBuffer();
    return SoundRenderer::Disconnect();
}

int DirectSound::Finalise()
{
    // The destructor closes the sink as well, so Close has to accept a second call.
    m_sink->Close();
    return 1;
}

int DirectSound::Reset()
{
    // The rate comes first, because SetSampleFormat works the rate out again from the remembered
    // interval and sample count.
    SetSampleRate(46, 1);
    SetSampleFormat(0);
    DmaSetRequest(m_enabled);
    return 1;
}

void DirectSound::Message(uint32_t a, uint32_t b)
{
    if (a == MESSAGE_ENABLE) {
        DmaSetRequest(b);
        DmaEnableChanged(b);
    } else if (a == MESSAGE_FILTER_LEVEL) {
        SetFilterLevel(b);
    }
}

void DirectSound::SetEnabled(uint32_t on)
{
    // Set before the message is handled, because DmaEnableChanged combines the message's value
    // with m_enabled.
    m_enabled = on;
    // Without an emulation thread to post to, the change is made here.
    if (PostMessageToSelf(MESSAGE_ENABLE, on) == 0)
        Message(MESSAGE_ENABLE, on);
}

uint32_t DirectSound::IsEnabled()
{
    return m_enabled;
}

uint32_t DirectSound::SetProperty(uint32_t index, const uint32_t* value)
{
    if (value == nullptr)
        return 1;
    switch (index) {
    case 0: {
        // The property counts in units of 1024 Hz: 44 becomes 45056. The product is made in 64
        // bits and capped at the largest int32_t, as the level is saved as a signed setting.
        const uint64_t level = std::min<uint64_t>(static_cast<uint64_t>(*value) * 1024, 0x7FFFFFFF);
        const auto hz = static_cast<uint32_t>(std::max<uint64_t>(level, MIN_FILTER_LEVEL));
        if (PostMessageToSelf(MESSAGE_FILTER_LEVEL, hz) == 0)
            SetFilterLevel(hz);
        break;
    }
    // Changes only the saved setting, which Initialise reads into m_enabled; the running sound is
    // switched by SetEnabled.
    case 1:
        m_enabled_setting = *value;
        SetInt("Enabled", static_cast<int32_t>(*value));
        break;
    default:
        break;
    }
    return 1;
}

uint32_t DirectSound::GetProperty(uint32_t index, uint32_t* value)
{
    if (value == nullptr)
        return 1;
    switch (index) {
    case 0: *value = m_filter_level / 1024; break;
    case 1: *value = m_enabled_setting; break;
    case 2: *value = m_disable_in_background; break;
    default: break;
    }
    return 1;
}

// Turns the guest's sample timing into a playing rate, a decimation factor and the byte
// thresholds. An interval of 0 is ignored; a sample count of 0 keeps the rate already worked out.
// Without a buffer it stops after the rate, and CreateBuffers repeats the call later.
void DirectSound::SetSampleRate(uint32_t interval, uint32_t samples)
{
    if (interval == 0)
        return;
    Trace("DS set frequency %d/%dus, %dHz\n", interval, samples,
          static_cast<int>(static_cast<uint64_t>(samples) * 1000000 / interval));
    if (interval == m_last_interval && samples == m_last_samples)
        return;
    m_last_interval = interval;
    m_last_samples = samples;
    if (samples != 0) {
        m_decimation = 1;
        if (m_format16 != 0) {
            // The interval counts bytes, four to a frame.
            uint64_t rate = static_cast<uint64_t>(samples) * 250000 / interval;
            while (rate > 48000) {
                m_decimation *= 2;
                rate /= 2;
            }
            m_rate = static_cast<uint32_t>(rate);
        } else {
            // Here each source byte counts as one sample. At an interval of 4 us and a filter
            // level of 65536, 250000 Hz is halved twice to 62500 Hz, giving shift 2 and decimation
            // 4. The shift stops at 6 because the tables go no further.
            uint64_t rate = static_cast<uint64_t>(samples) * 1000000 / interval;
            m_shift = 0;
            while (rate > m_filter_level && m_shift < 6) {
                ++m_shift;
                m_decimation *= 2;
                rate /= 2;
            }
            m_rate = static_cast<uint32_t>(std::min<uint64_t>(rate, 0xFFFFFFFF));
            // The table choice depends on m_shift, so every channel has to pick its tables again
            // or its level would no longer match the decimation.
            for (uint32_t c = 0; c < 8; ++c)
                SetStereoPosition(c, m_position[c]);
        }
    }
    // No rate yet (or a rate of 0): nothing to play at, and nothing to divide by.
    if (m_rate == 0)
        return;
    m_period = 1000000 / m_rate;
    Trace("DS set real freq %dus, %dHz\n", m_period, m_rate);
    if (!m_sink->HasBuffer())
        return;
    if (!m_sink->SetFrequency(m_rate))
        ConsolePrintf("DS can't set frequency %d\n", m_rate);
    uint32_t actual = 0;
    if (!m_sink->GetFrequency(&actual) || actual == 0)
        return;
    m_actual_frequency = actual;
    Trace("DS actual frequency= %d\n", actual);
    // Whole microseconds only: 44100 Hz gives 22 instead of 22.68. The drift term in Pump makes up
    // for such rounding.
    m_us_per_frame = std::max<uint32_t>(1000000 / actual, 1);
    // At 44100 Hz with a 100 ms buffer time this is 50 * 44100 / 1000 * 4 = 8820 bytes, and the
    // residual threshold is 17640. Multiplying by 4 last keeps both at whole frames.
    m_conversion_threshold = static_cast<uint32_t>(static_cast<uint64_t>(m_conversion_ms) * actual / 1000 * 4);
    m_residual_threshold = static_cast<uint32_t>(static_cast<uint64_t>(m_buffer_ms) * actual / 1000 * 4);
    Trace("DS conversion_threshold = %dms (%d bytes)\n", m_conversion_ms, m_conversion_threshold);
    Trace("DS residual_threshold   = %dms (%d bytes)\n", m_buffer_ms, m_residual_threshold);
}

// Position 5 at shift 2 takes table 10 on the left (50%, divided by 4) and table 11 on the right
// (100%, divided by 4). The position is remembered so that a rate change can select again.
void DirectSound::SetStereoPosition(uint32_t channel, uint32_t position)
{
    if (channel >= 8)
        return;
    position &= 7;
    m_left[channel] = m_tables[LEFT_STEP[position] + 4 * m_shift];
    m_right[channel] = m_tables[RIGHT_STEP[position] + 4 * m_shift];
    m_position[channel] = position;
}

void DirectSound::SetSampleFormat(uint32_t format)
{
    m_format16 = format == 1 ? 1 : 0;
    // Runs the whole rate calculation again, since the two formats count source bytes differently
    // and have different rate limits.
    SetFilterLevel(m_filter_level);
}

void DirectSound::SetFilterLevel(uint32_t level)
{
    m_filter_level = std::max(level, MIN_FILTER_LEVEL);
    const uint32_t interval = m_last_interval;
    // Clearing the interval gets past the unchanged-rate test in SetSampleRate. If no rate was
    // ever set, the interval passed on is 0 and the call does nothing.
    m_last_interval = 0;
    SetSampleRate(interval, m_last_samples);
    SetInt("FilterLevel", static_cast<int32_t>(m_filter_level));
}

uint32_t DirectSound::DmaWriteToDevice(uint8_t* host, uint32_t length, uint32_t)
{
    return WriteSamples(host, length);
}

// Converts a block of guest sound into the staging buffer and answers with the amount queued, in
// guest bytes. With decimation 2, 4096 bytes of 16-bit sound make 512 frames, or 2048 output
// bytes; source bytes short of a whole output frame are dropped.
uint32_t DirectSound::WriteSamples(const uint8_t* source, uint32_t length)
{
    uint32_t frames = length / m_decimation;
    if (m_format16 != 0)
        frames /= 4;
    uint32_t output = frames * 4;
    // A block that does not fit behind what is staged sends the staged frames on first.
    if (output > STAGING_BYTES - m_pending && m_pending != 0) {
        WriteToBuffer(m_staging.get(), m_pending);
        m_pending = 0;
    }
    // Reached with an empty staging buffer, so the block alone is larger than it; the frames
    // beyond its size are left out.
    if (output > STAGING_BYTES - m_pending) {
        Trace("DS Overlong buffer %d\n", output);
        output = STAGING_BYTES - m_pending;
        frames = output / 4;
    }
    Trace("DS added %d (%d in buffer)\n", length, output);

    uint8_t* out = m_staging.get() + m_pending;
    const uint32_t m = m_decimation;
    if (m_format16 != 0) {
        for (uint32_t f = 0; f < frames; ++f) {
            int32_t first = 0, second = 0;
            for (uint32_t i = 0; i < m; ++i) {
                first += ReadS16(source);
                second += ReadS16(source + 2);
                source += 4;
            }
            // The two halves of a pair change places: the second source sample goes out first, as
            // the left one.
            WriteS16(out, second / static_cast<int32_t>(m));
            WriteS16(out + 2, first / static_cast<int32_t>(m));
            out += 4;
        }
    } else {
        // Each block is taken to start with channel 0. The channel runs on from one output frame
        // to the next, so with decimation 2 the first frame mixes channels 0 and 1, the second 2
        // and 3.
        uint32_t channel = 0;
        for (uint32_t f = 0; f < frames; ++f) {
            int32_t left = 0, right = 0;
            for (uint32_t i = 0; i < m; ++i) {
                const uint8_t code = *source++;
                left += m_left[channel][code];
                right += m_right[channel][code];
                channel = (channel + 1) & 7;
            }
            // The tables already scale by 1 / M: the sums are the averages.
            WriteS16(out, left);
            WriteS16(out + 2, right);
            out += 4;
        }
    }
    m_pending += output;
    // Writing out at a full staging buffer as well keeps m_pending below STAGING_BYTES between
    // calls, even when the threshold is larger than the buffer.
    if (m_pending > m_conversion_threshold || m_pending == STAGING_BYTES) {
        WriteToBuffer(m_staging.get(), m_pending);
        m_pending = 0;
    }
    return QueuedBytes();
}

// The nearest place ahead of the play cursor where data can still be written. It uses the widest
// lead of the device's write cursor seen so far, which only grows, so a briefly small lead does
// not bring the position too close.
uint32_t DirectSound::SafeWritePosition()
{
    uint32_t play = 0, write = 0;
    if (!m_sink->HasBuffer() || !m_sink->GetPositions(&play, &write))
        return 0;
    // When the write cursor has wrapped round and the play cursor has not, the difference means
    // nothing and is not measured.
    if (write > play)
        m_largest_gap = std::max(m_largest_gap, write - play);
    return (play + m_largest_gap) % BUFFER_BYTES;
}

void DirectSound::WriteToBuffer(const uint8_t* source, uint32_t length)
{
    if (!m_sink->HasBuffer())
        return;
    const uint32_t safe = SafeWritePosition();
    const uint32_t write = m_write_position;
    // The device has overtaken the write position, so writing resumes at the safe position. The
    // second case is the same across the buffer's end: with write 100 bytes before the end and
    // safe at 60, the lag is 160 bytes.
    if (write < safe && safe - write < HALF_BUFFER) {
        Trace("DS write_pos overran by %d\n", safe - write);
        m_write_position = safe;
    } else if (write > safe && write - safe > HALF_BUFFER) {
        Trace("DS write_pos overran by %d\n", safe - write + BUFFER_BYTES);
        m_write_position = safe;
    }
    Trace("DS added %d in secondary buffer\n", length);
    if (!m_sink->Write(m_write_position, source, length))
        ConsolePrintf("buffer lost\n");
    m_write_position = (m_write_position + length) % BUFFER_BYTES;
}

// Works out how far the guest is ahead of its allowance. With 20000 output bytes outstanding and a
// threshold of 17640, the excess is 2360.
uint32_t DirectSound::QueuedBytes()
{
    // The unsigned difference wraps correctly as long as BUFFER_BYTES is a power of two. More than
    // half a buffer is read as the play position having passed the write position, so nothing is
    // queued.
    uint32_t d = (m_write_position - m_play_estimate) % BUFFER_BYTES;
    if (d > HALF_BUFFER)
        d = 0;
    d += m_pending;
    const uint32_t q = d <= m_residual_threshold ? 1 : d - m_residual_threshold;
    // Converts output bytes back to guest bytes. A 16-bit output frame comes from 4 * M source
    // bytes, an 8-bit one from M, hence the division by 4: at decimation 1, 2360 output bytes are
    // 590 source bytes.
    const uint32_t result = m_format16 != 0 ? q * m_decimation : q * m_decimation / 4;
    Trace("DS residual:%d    wp:%d ip:%d\n", result, m_play_estimate, m_write_position);
    return result;
}

// Moves the play estimate on by the emulated time passed and reports the queue to the DMA side.
// The elapsed time is the regular period, which is also the return value, plus the lateness.
uint32_t DirectSound::Pump(uint32_t lateness)
{
    const int64_t elapsed = static_cast<int64_t>(lateness) + PUMP_TICKS;
    // Lateness can be as large as a uint32_t, so the sum is made in 64 bits and held at INT32_MIN.
    m_countdown = static_cast<int32_t>(std::max<int64_t>(m_countdown - elapsed, INT32_MIN));
    if (m_countdown < 0) {
        m_countdown = RESYNC_TICKS;
        const uint32_t old_estimate = m_play_estimate;
        const uint32_t now = SafeWritePosition();
        m_play_estimate = now;
        const int64_t moved = static_cast<int64_t>(now) - old_estimate;
        // A cursor ahead of the estimate means the estimate ran slow, so each later step gets
        // DRIFT_STEP more bytes; otherwise it gets less.
        if (moved > 0 && moved <= HALF_BUFFER)
            m_drift += DRIFT_STEP;
        else
            m_drift -= DRIFT_STEP;
        Trace("DS resync o:%d n:%d a:%d\n", old_estimate, now, m_drift);
    } else if (m_us_per_frame != 0) {
        // Two ticks make a microsecond and a frame is 4 bytes: at 22 us per frame, 4400 ticks are
        // 100 frames, or 400 bytes.
        const int64_t advance = elapsed * 4 / (2 * static_cast<int64_t>(m_us_per_frame)) + m_drift;
        int64_t estimate = (static_cast<int64_t>(m_play_estimate) + advance) % BUFFER_BYTES;
        // A negative drift can take the estimate below 0, and % keeps the sign, so it is brought
        // back into the buffer. The mask then rounds it down to a whole frame.
        if (estimate < 0)
            estimate += BUFFER_BYTES;
        m_play_estimate = static_cast<uint32_t>(estimate) & ~3u;
    }
    DmaAcknowledge(QueuedBytes());
    return PUMP_TICKS;
}

void DirectSound::Flush()
{
    if (!m_sink->HasBuffer())
        return;
    m_sink->Stop();
    m_sink->Clear();
    m_sink->Play();
    // Read after Play, from the restarted device. Setting both positions to the same place leaves
    // nothing queued in the device buffer.
    m_play_estimate = m_write_position = SafeWritePosition();
}

void DirectSound::DmaFlush()
{
    Flush();
}

void DirectSound::DmaEnableChanged(uint32_t on)
{
    // Sound runs only when the request, the user's switch and an existing buffer all agree. An
    // unchanged state returns early, so the pump event is not added twice and playing sound is not
    // cleared.
    const uint32_t effective = on != 0 && m_enabled != 0 && m_sink->HasBuffer() ? 1 : 0;
    if (effective == m_dma_running)
        return;
    m_dma_running = effective;
    Flush();
    if (m_scheduler == nullptr)
        return;
    if (effective != 0)
        m_scheduler->AddEvent(m_scheduler, &m_pump_event, FIRST_PUMP_TICKS);
    else
        m_scheduler->CancelEvent(m_scheduler, &m_pump_event);
}
