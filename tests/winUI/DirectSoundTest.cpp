// DirectSound on a sink that keeps its buffer in memory and a scheduler the test drives:
// the volume tables, rates, stereo positions, both conversion paths, the staging buffer,
// the write position against the play cursor, the queued-byte answer, the pump's
// resynchronisation and drift, and the settings.
#include <gtest/gtest.h>

#include "HostIoSupport.h"
#include "winUI/DirectSound.h"

namespace {

struct SoundMachine : BusMachine {
    explicit SoundMachine(bool can_open = true)
    {
        auto sink_owner = std::make_unique<FakeSoundSink>();
        sink = sink_owner.get();
        sink->can_open = can_open;
        scheduler = Add(new FakeScheduler);
        Add(new FakeWinUI);
        sound = Add(new DirectSound(std::move(sink_owner)));
    }
    void Start()
    {
        ASSERT_EQ(Initialise(), 0);
        ASSERT_EQ(Connect(), 0);
        sound->Reset();
    }
    // 16-bit stereo at `rate` frames a second (a multiple of 100), with M = 1 up to 48 kHz.
    void Rate16(uint32_t rate)
    {
        sound->SetSampleFormat(1);
        sound->SetSampleRate(2500, rate / 100);
    }
    // 8-bit at `rate` bytes a second.
    void Rate8(uint32_t interval, uint32_t samples)
    {
        sound->SetSampleFormat(0);
        sound->SetSampleRate(interval, samples);
    }
    int16_t StagedLeft(uint32_t frame) const { return Staged(frame * 4); }
    int16_t StagedRight(uint32_t frame) const { return Staged(frame * 4 + 2); }
    int16_t Staged(uint32_t offset) const
    {
        const uint8_t* p = sound->Staging() + offset;
        return static_cast<int16_t>(p[0] | p[1] << 8);
    }

    FakeSoundSink* sink;
    FakeScheduler* scheduler;
    DirectSound* sound;
};

std::vector<uint8_t> Frames16(std::initializer_list<std::pair<int16_t, int16_t>> frames)
{
    std::vector<uint8_t> bytes;
    for (auto [a, b] : frames)
        for (int16_t v : {a, b}) {
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    return bytes;
}

TEST(DirectSound, VolumeTables)
{
    DirectSound sound(std::make_unique<FakeSoundSink>());
    struct Row {
        uint32_t table, code;
        int16_t level;
    } rows[] = {
        {3, 0xFE, 31616}, {3, 0xFF, -31616}, {3, 0x00, 0}, {3, 0x01, 0}, {3, 0x02, 8},
        {3, 0x20, 128},   {6, 0xFE, 7904},   {0, 0xFE, 0}, {1, 0xFE, 6323}, {27, 0xFE, 31616 / 64},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "table " << r.table << " code " << r.code);
        EXPECT_EQ(sound.Table(r.table, r.code), r.level);
    }
}

TEST(DirectSound, RatesDecimationAndThresholds)
{
    struct Row {
        uint32_t format, interval, samples;
        uint32_t rate, decimation, shift;
    } rows[] = {
        {0, 46, 1, 10869, 2, 1},        // the VIDC's reset rate, above the filter level
        {0, 100, 1, 10000, 1, 0},       //
        {0, 16, 1, 15625, 4, 2},        // 62500 Hz
        {1, 2500, 441, 44100, 1, 0},    // 16-bit at the external clock
        {1, 1000, 384, 48000, 2, 0},    // 96000 Hz
        {1, 1000, 192, 48000, 1, 0},    // 48000 Hz stays
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.format << " " << r.interval << "/" << r.samples);
        SoundMachine m;
        m.Start();
        m.sound->SetSampleFormat(r.format);
        m.sound->SetSampleRate(r.interval, r.samples);
        EXPECT_EQ(m.sound->OutputRate(), r.rate);
        EXPECT_EQ(m.sound->Decimation(), r.decimation);
        if (r.format == 0) {
            EXPECT_EQ(m.sound->Shift(), r.shift);
        }
        EXPECT_EQ(m.sink->frequency, r.rate);
        EXPECT_EQ(m.sound->ConversionThreshold(), 50 * r.rate / 1000 * 4);
        EXPECT_EQ(m.sound->ResidualThreshold(), 100 * r.rate / 1000 * 4);
    }
}

TEST(DirectSound, ResetRateAndFilterLevelProperty)
{
    SoundMachine m;
    m.Start();
    EXPECT_EQ(m.sound->OutputRate(), 10869u);
    EXPECT_EQ(m.sound->Decimation(), 2u);
    auto* props = m.manager.FindInterface("DirectSoundProperties", 0);
    ASSERT_NE(props, nullptr);
    // Without an emulation thread the change is made at once.
    uint32_t value = 10;
    m.sound->SetProperty(0, &value);
    m.sound->GetProperty(0, &value);
    EXPECT_EQ(value, 16u) << "raised to 16384";
    value = 32;
    m.sound->SetProperty(0, &value);
    EXPECT_EQ(m.sound->OutputRate(), 21739u) << "below the new filter level";
    EXPECT_EQ(m.sound->Decimation(), 1u);
    EXPECT_EQ(m.settings.GetInt("DirectSound", "FilterLevel", 0), 32768);
    value = 0xFFFFFFFF;
    m.sound->SetProperty(0, &value);
    m.sound->GetProperty(0, &value);
    EXPECT_EQ(value, 0x7FFFFFFFu / 1024) << "a huge value does not wrap";
}

TEST(DirectSound, NoRateYetOrRateZeroDividesByNothing)
{
    SoundMachine m;
    ASSERT_EQ(m.Initialise(), 0);
    ASSERT_EQ(m.Connect(), 0);
    // Data and the pump before any rate was set.
    uint8_t bytes[64] = {};
    m.sound->WriteSamples(bytes, sizeof bytes);
    m.sound->Pump(0);
    m.sound->Pump(0);
    // A rate of 0 frames a second.
    m.Rate8(2000000, 1);
    EXPECT_EQ(m.sound->OutputRate(), 0u);
    m.sound->WriteSamples(bytes, sizeof bytes);
    m.sound->Pump(0);
    m.sound->Pump(0);
    // Samples 0 keeps the rate there was.
    m.Rate8(100, 1);
    m.sound->SetSampleRate(100, 0);
    EXPECT_EQ(m.sound->OutputRate(), 10000u);
}

TEST(DirectSound, StereoPositions)
{
    SoundMachine m;
    m.Start();
    m.Rate8(100, 1);  // 10000 Hz, M = 1: one channel's byte per frame
    const uint32_t positions[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (uint32_t c = 0; c < 8; ++c)
        m.sound->SetStereoPosition(c, positions[c]);
    const int16_t full = 31616, fifty = 15808, twenty = 6323;
    const int16_t left[8] = {full, full, full, full, full, fifty, twenty, 0};
    const int16_t right[8] = {full, 0, twenty, fifty, full, full, full, full};
    std::vector<uint8_t> bytes(8, 0xFE);
    m.sound->WriteSamples(bytes.data(), 8);
    for (uint32_t c = 0; c < 8; ++c) {
        SCOPED_TRACE(testing::Message() << "position " << c);
        EXPECT_EQ(m.StagedLeft(c), left[c]);
        EXPECT_EQ(m.StagedRight(c), right[c]);
    }
    // A position out of range is taken modulo 8; a channel out of range is ignored.
    m.sound->SetStereoPosition(0, 9);
    EXPECT_EQ(m.sound->RightTable(0), m.sound->RightTable(1));
    m.sound->SetStereoPosition(8, 1);
}

TEST(DirectSound, SixteenBitFramesSwapAndAverage)
{
    SoundMachine m;
    m.Start();
    m.Rate16(44100);
    auto block = Frames16({{1000, -2000}, {-32768, 32767}});
    m.sound->WriteSamples(block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_EQ(m.StagedLeft(0), -2000) << "B left";
    EXPECT_EQ(m.StagedRight(0), 1000) << "A right";
    EXPECT_EQ(m.StagedLeft(1), 32767);
    EXPECT_EQ(m.StagedRight(1), -32768);
    EXPECT_EQ(m.sound->Pending(), 8u);

    SoundMachine n;
    n.Start();
    n.sound->SetSampleFormat(1);
    n.sound->SetSampleRate(1000, 384);  // 96000 Hz: M = 2
    block = Frames16({{100, 200}, {301, 401}, {-5, -7}, {-6, -8}});
    n.sound->WriteSamples(block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_EQ(n.StagedLeft(0), 300);
    EXPECT_EQ(n.StagedRight(0), 200);
    EXPECT_EQ(n.StagedLeft(1), -7);
    EXPECT_EQ(n.StagedRight(1), -5);
}

TEST(DirectSound, EightBitAveragesWithoutASecondDivision)
{
    SoundMachine m;
    m.Start();  // M = 2, shift 1, every channel central
    uint8_t bytes[4] = {0xFE, 0xFE, 0x20, 0x22};
    m.sound->WriteSamples(bytes, 4);
    EXPECT_EQ(m.StagedLeft(0), 31616) << "two halves of full level";
    EXPECT_EQ(m.StagedRight(0), 31616);
    EXPECT_EQ(m.StagedLeft(1), (128 + 144) / 2);
}

TEST(DirectSound, RemaindersAreDropped)
{
    struct Row {
        uint32_t format, interval, samples, length, output;
    } rows[] = {
        {0, 46, 1, 7, 12},      // M = 2: three frames, one byte lost
        {0, 100, 1, 7, 28},     // M = 1
        {1, 1000, 384, 20, 8},  // M = 2: two frames of 8 bytes, 4 lost
        {1, 1000, 192, 7, 4},   // M = 1: one frame, 3 lost
        {1, 1000, 192, 3, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.format << " " << r.samples << " length " << r.length);
        SoundMachine m;
        m.Start();
        m.sound->SetSampleFormat(r.format);
        m.sound->SetSampleRate(r.interval, r.samples);
        std::vector<uint8_t> bytes(r.length, 0x10);
        m.sound->WriteSamples(bytes.data(), r.length);
        EXPECT_EQ(m.sound->Pending(), r.output);
    }
}

TEST(DirectSound, StagingIsWrittenPastTheConversionThreshold)
{
    SoundMachine m;
    m.Start();
    m.Rate16(44100);  // conversion threshold 8820 bytes
    std::vector<uint8_t> block(4400, 1);
    m.sound->WriteSamples(block.data(), 4400);
    m.sound->WriteSamples(block.data(), 4400);
    EXPECT_TRUE(m.sink->writes.empty());
    EXPECT_EQ(m.sound->Pending(), 8800u);
    m.sound->WriteSamples(block.data(), 4400);
    ASSERT_EQ(m.sink->writes.size(), 1u);
    EXPECT_EQ(m.sink->writes[0].offset, 0u);
    EXPECT_EQ(m.sink->writes[0].length, 13200u);
    EXPECT_EQ(m.sound->Pending(), 0u);
    EXPECT_EQ(m.sound->WritePosition(), 13200u);
}

TEST(DirectSound, LongBufferTimeStillPlays)
{
    // A conversion threshold beyond the staging buffer: the staging buffer is written out
    // whenever it fills, instead of filling once and cutting every later block.
    SoundMachine m;
    m.settings.SetInt("DirectSound", "BufferTime", 1000, 0);
    m.Start();
    m.Rate16(44100);
    EXPECT_GT(m.sound->ConversionThreshold(), DirectSound::STAGING_BYTES);
    std::vector<uint8_t> block(4096, 2);
    uint32_t written = 0;
    for (int i = 0; i < 20; ++i)
        m.sound->WriteSamples(block.data(), 4096);
    for (auto w : m.sink->writes)
        written += w.length;
    EXPECT_EQ(written + m.sound->Pending(), 20u * 4096) << "nothing cut";
    EXPECT_GE(written, 3u * 19200);

    // One block longer than the whole staging buffer: the staged frames go first, then
    // the block is cut to the staging size.
    const uint32_t staged = m.sound->Pending();
    const size_t before = m.sink->writes.size();
    m.sound->WriteSamples(std::vector<uint8_t>(30000, 1).data(), 30000);
    ASSERT_EQ(m.sink->writes.size(), before + (staged != 0 ? 2 : 1));
    EXPECT_EQ(m.sink->writes.back().length, DirectSound::STAGING_BYTES);
    EXPECT_EQ(m.sound->Pending(), 0u);
}

TEST(DirectSound, WritePositionOverrun)
{
    struct Row {
        uint32_t write, play, expected;
    } rows[] = {
        {0x1000, 0x1000, 0x1000},    // at the cursor: kept
        {0x1000, 0x3000, 0x3000},    // behind by less than half: moved to the cursor
        {0x1000, 0x12000, 0x1000},   // behind by more than half: ahead, kept
        {0x1F000, 0x1000, 0x1000},   // the cursor wrapped past it
        {0x1F000, 0x1E000, 0x1F000}, // ahead
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "write " << r.write << " play " << r.play);
        SoundMachine m;
        m.Start();
        // Flush puts the write position at the device's cursor.
        m.sink->play = r.write;
        m.sink->write = r.write;
        m.sound->Flush();
        ASSERT_EQ(m.sound->WritePosition(), r.write);
        m.sink->play = r.play;
        m.sink->write = r.play;
        uint8_t four[4] = {1, 2, 3, 4};
        m.sound->WriteToBuffer(four, 4);
        ASSERT_EQ(m.sink->writes.size(), 1u);
        EXPECT_EQ(m.sink->writes[0].offset, r.expected);
        EXPECT_EQ(m.sound->WritePosition(), (r.expected + 4) % DirectSound::BUFFER_BYTES);
    }
}

TEST(DirectSound, SafePositionKeepsTheLargestGap)
{
    SoundMachine m;
    m.Start();
    m.sink->play = 100;
    m.sink->write = 900;
    EXPECT_EQ(m.sound->SafeWritePosition(), 900u);
    m.sink->play = 2000;
    m.sink->write = 2100;
    EXPECT_EQ(m.sound->SafeWritePosition(), 2800u) << "the gap never falls";
    m.sink->play = 0x1FF00;
    m.sink->write = 0x40;  // wrapped: no new gap
    EXPECT_EQ(m.sound->SafeWritePosition(), (0x1FF00u + 800) % DirectSound::BUFFER_BYTES);
}

TEST(DirectSound, QueuedBytes)
{
    SoundMachine m;
    m.Start();
    m.Rate16(44100);  // residual threshold 17640 bytes
    std::vector<uint8_t> block(0x8000, 0);
    m.sound->WriteToBuffer(block.data(), 0x8000);
    EXPECT_EQ(m.sound->QueuedBytes(), 0x8000u - 17640) << "ahead of the play estimate";
    m.sound->WriteToBuffer(block.data(), 0x6000);  // 0xE000
    EXPECT_EQ(m.sound->QueuedBytes(), 0xE000u - 17640);
    m.sound->WriteToBuffer(block.data(), 0x4000);  // 0x12000: past 64 KB ahead
    EXPECT_EQ(m.sound->QueuedBytes(), 1u) << "nothing counted from the buffer";
    // Only the staging buffer counts then.
    m.sound->WriteSamples(block.data(), 8000);
    EXPECT_EQ(m.sound->Pending(), 8000u);
    EXPECT_EQ(m.sound->QueuedBytes(), 1u);

    // On the 8-bit path a frame is one guest byte per M.
    SoundMachine e;
    e.Start();
    e.Rate8(100, 1);  // 10000 Hz, M = 1, residual 4000 bytes
    e.sound->WriteToBuffer(block.data(), 8000);
    EXPECT_EQ(e.sound->QueuedBytes(), (8000u - 4000u) / 4);
}

TEST(DirectSound, PumpAdvancesResynchronisesAndCorrectsDrift)
{
    SoundMachine m;
    m.Start();
    m.Rate16(20000);  // 50 us a frame: 6000 ticks = 3 ms = 60 frames = 240 bytes
    m.sound->DmaEnableChanged(1);
    ASSERT_TRUE(m.scheduler->Queued(m.sound->PumpEvent()));
    EXPECT_EQ(m.scheduler->delays.back(), DirectSound::FIRST_PUMP_TICKS);
    // The first run resynchronises with the device's cursor.
    m.sink->play = 0x400;
    m.sink->write = 0x400;
    EXPECT_EQ(m.sound->Pump(0), DirectSound::PUMP_TICKS);
    EXPECT_EQ(m.sound->PlayEstimate(), 0x400u);
    EXPECT_EQ(m.sound->DriftCorrection(), 5) << "moved forward a little";
    // Then it advances on emulated time, plus the correction.
    m.sound->Pump(0);
    EXPECT_EQ(m.sound->PlayEstimate(), 0x400u + ((240 + 5) & ~3u));
    m.sound->Pump(2000);  // 4 ms: 80 frames
    EXPECT_EQ(m.sound->PlayEstimate(), 0x400u + 244 + ((320 + 5) & ~3u));
    // 90000 ticks after the resynchronisation the next one comes.
    int runs = 2;
    while (m.sound->PlayEstimate() != 0x400u + 0x10 && runs < 40) {
        if (runs == 14) {
            m.sink->play = 0x410;
            m.sink->write = 0x410;
        }
        m.sound->Pump(0);
        ++runs;
    }
    // 2 runs (12000 ticks, the second one late by 2000) + 13 x 6000 = 92000 > 90000
    EXPECT_EQ(runs, 15);
    // The real cursor stood still behind the estimate: the correction falls.
    EXPECT_EQ(m.sound->DriftCorrection(), 0);
    // The wrap of the estimate.
    m.sink->play = 0x1FFF0;
    m.sink->write = 0x1FFF0;
    for (int i = 0; i < 20 && m.sound->PlayEstimate() != 0x1FFF0u; ++i)
        m.sound->Pump(0);
    ASSERT_EQ(m.sound->PlayEstimate(), 0x1FFF0u);
    const int32_t drift = m.sound->DriftCorrection();
    m.sound->Pump(0);
    EXPECT_EQ(m.sound->PlayEstimate(), (0x1FFF0u + 240 + static_cast<uint32_t>(drift)) % 0x20000 & ~3u);
}

TEST(DirectSound, FlushClearsTheBufferButKeepsTheStagedFrames)
{
    SoundMachine m;
    m.Start();
    m.Rate16(44100);
    std::vector<uint8_t> block(400, 7);
    m.sound->WriteToBuffer(block.data(), 400);
    m.sound->WriteSamples(block.data(), 400);
    m.sink->play = 0x800;
    m.sink->write = 0x900;
    const int clears = m.sink->clears;
    m.sound->Flush();
    EXPECT_EQ(m.sink->clears, clears + 1);
    EXPECT_TRUE(m.sink->playing);
    EXPECT_EQ(m.sink->buffer[0], 0);
    EXPECT_EQ(m.sound->WritePosition(), 0x900u);
    EXPECT_EQ(m.sound->PlayEstimate(), 0x900u);
    EXPECT_EQ(m.sound->Pending(), 400u);
}

TEST(DirectSound, EnableAndDmaRunning)
{
    SoundMachine m;
    m.Start();
    EXPECT_EQ(m.sound->IsEnabled(), 1u);
    m.sound->DmaEnableChanged(1);
    EXPECT_EQ(m.sound->DmaRunning(), 1u);
    m.sound->SetEnabled(0);  // no emulation thread: applied at once
    EXPECT_EQ(m.sound->IsEnabled(), 0u);
    EXPECT_EQ(m.sound->DmaRunning(), 0u);
    EXPECT_FALSE(m.scheduler->Queued(m.sound->PumpEvent()));
    m.sound->DmaEnableChanged(1);
    EXPECT_EQ(m.sound->DmaRunning(), 0u) << "sound is off";
    m.sound->Message(DirectSound::MESSAGE_ENABLE, 1);
    EXPECT_EQ(m.sound->DmaRunning(), 0u) << "the runtime flag stays off";
    m.sound->SetEnabled(1);
    EXPECT_EQ(m.sound->DmaRunning(), 1u);
    EXPECT_TRUE(m.scheduler->Queued(m.sound->PumpEvent()));
}

TEST(DirectSound, SettingsAndProperties)
{
    struct Row {
        const char* key;
        int32_t value;
    };
    SoundMachine m;
    m.settings.SetInt("DirectSound", "BufferTime", 10, 0);
    m.settings.SetInt("DirectSound", "Enabled", 0, 0);
    m.Start();
    EXPECT_EQ(m.sound->BufferTime(), 20u);
    EXPECT_EQ(m.settings.GetInt("DirectSound", "BufferTime", 0), 10) << "not written back";
    EXPECT_EQ(m.sound->IsEnabled(), 0u);
    uint32_t value = 7;
    struct Get {
        uint32_t index, expected;
    } gets[] = {{0, 16}, {1, 0}, {2, 0}, {3, 7}};
    for (const Get& g : gets) {
        SCOPED_TRACE(g.index);
        value = 7;
        EXPECT_EQ(m.sound->GetProperty(g.index, &value), 1u);
        EXPECT_EQ(value, g.expected);
    }
    value = 1;
    m.sound->SetProperty(1, &value);
    EXPECT_EQ(m.settings.GetInt("DirectSound", "Enabled", 9), 1);
    EXPECT_EQ(m.sound->IsEnabled(), 0u) << "the runtime flag is not changed";
    m.sound->SetProperty(2, &value);
    m.sound->GetProperty(2, &value);
    EXPECT_EQ(value, 0u) << "reported only";
}

TEST(DirectSound, NoDeviceIsSilentAndTheMachineRuns)
{
    SoundMachine m(false);
    m.Start();
    EXPECT_NE(m.console.All().find("Failed to init Direct Sound\n"), std::string::npos);
    EXPECT_FALSE(m.sink->HasBuffer());
    m.Rate16(44100);
    std::vector<uint8_t> block(4096, 3);
    EXPECT_EQ(m.sound->WriteSamples(block.data(), 4096), 1u) << "counted as played";
    m.sound->DmaEnableChanged(1);
    EXPECT_EQ(m.sound->DmaRunning(), 0u);
    EXPECT_TRUE(m.scheduler->events.empty());
}

TEST(DirectSound, ConnectNeedsSchedulerAndWinUI)
{
    for (int missing = 0; missing < 2; ++missing) {
        SCOPED_TRACE(missing);
        BusMachine m;
        if (missing != 0)
            m.Add(new FakeScheduler);
        else
            m.Add(new FakeWinUI);
        m.Add(new DirectSound(std::make_unique<FakeSoundSink>()));
        ASSERT_EQ(m.Initialise(), 0);
        EXPECT_EQ(m.Connect(), 1);
    }
}

TEST(DirectSound, TheDeviceFormatIsReported)
{
    SoundMachine m;
    m.Start();
    EXPECT_NE(m.console.All().find("DirectSound: Sound format 16bits, 2 channels, 44100Hz\n"), std::string::npos);
}

} // namespace
