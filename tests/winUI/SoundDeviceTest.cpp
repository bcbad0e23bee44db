// DirectSound on SDL's disk driver, fed by the sound DMA channel from guest memory as a
// guest sound driver feeds it: double-buffered, refilled on each buffer interrupt, on a
// channel of its own and on the IOMD's "SoundDma0" programmed through its registers. The
// emulated clock follows the real clock (the disk driver plays in real time), and the
// file SDL writes is checked for frequency (by zero crossings), channel order and level.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "../chips/IocMachine.h"
#include "../chips/VideoSoundMachine.h"
#include "../framework/FakeHostTime.h"
#include "HostIoSupport.h"
#include "chips/Iomd.h"
#include "chips/IomdDmaChannel.h"
#include "framework/SystemClock.h"
#include "winUI/DirectSound.h"

namespace {

// Guest RAM runs from 0x2000000 to 0x20FFFFF, so both buffers lie inside it. Each starts on a 4
// KiB page and fills exactly that page, because the fixtures reach guest memory through one page's
// host pointer; a longer or unaligned buffer would run past what that pointer covers.
constexpr uint32_t RAM_BASE = 0x2000000;
constexpr uint32_t BUFFER_A = 0x2004000;
constexpr uint32_t BUFFER_B = 0x2006000;
constexpr uint32_t BUFFER_BYTES = 0x1000;
constexpr double PI = 3.14159265358979323846;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Keeps the name as a bare pointer, so it must outlive the object; the callers pass literals.
    // The value need not last, since setenv copies it.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv gave.
        // m_had tells a variable that was unset from one set to an empty string, so the destructor
        // can unset the first and restore the second.
        if (const char* old = getenv(name))
            m_old = old, m_had = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// The 8-bit logarithmic code nearest a linear level.
uint8_t LogCode(double level)
{
    // Built on the first call and shared by all later ones, as LogCode runs once for each byte of
    // the 8-bit stream.
    static const DirectSound tables(std::make_unique<FakeSoundSink>());
    uint8_t best = 0;
    double best_error = 1e9;
    // Tries all 256 codes; the counter is wider than a byte because a uint8_t could never reach
    // 256 and end the loop. The strict comparison below keeps the lowest code on a tie.
    for (uint32_t code = 0; code < 256; ++code) {
        const double error = std::fabs(tables.Table(3, code) - level);
        if (error < best_error) {
            best_error = error;
            best = static_cast<uint8_t>(code);
        }
    }
    return best;
}

// Both fields stay 0 when Measure finds too little signal, which then fails the tests' EXPECT_NEAR
// checks.
struct Measured {
    double frequency = 0;
    double level = 0;  // 95th percentile of the magnitudes
};

// One channel of the steady part of an interleaved 16-bit stereo recording.
Measured Measure(const std::vector<int16_t>& samples, size_t first, size_t last, int channel, double rate)
{
    std::vector<double> crossings;
    std::vector<double> magnitudes;
    // Starts one frame in because each step also looks at the frame before.
    for (size_t f = first + 1; f < last; ++f) {
        const double a = samples[(f - 1) * 2 + channel], b = samples[f * 2 + channel];
        magnitudes.push_back(std::fabs(b));
        // A rising zero crossing is placed between frames by linear interpolation: -300 at frame 9
        // and 100 at frame 10 give 9 + 300/400 = 9.75. The condition makes b - a positive, so the
        // division is never by zero.
        if (a < 0 && b >= 0)
            crossings.push_back(static_cast<double>(f - 1) + (-a) / (b - a));
    }
    Measured m;
    if (crossings.size() < 3 || magnitudes.empty())
        return m;
    std::vector<double> periods;
    for (size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    // The median period, so that a single click or gap in the recording does not shift the result.
    // A 1000 Hz tone at 44100 Hz has a period of 44.1 frames.
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    m.frequency = rate / periods[periods.size() / 2];
    // The 95th percentile ignores stray peaks and still sits close to a sine's amplitude: sin(85.5
    // degrees) is 0.997, so an amplitude of 16000 measures about 15950.
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() * 95 / 100, magnitudes.end());
    m.level = magnitudes[magnitudes.size() * 95 / 100];
    return m;
}

class SoundDevice : public testing::Test {
protected:
    // Each test calls this itself, after any change to the environment: the test without an audio
    // device replaces the SDL driver name first.
    void Build()
    {
        bus.settings.SetInt("PhysicalBus", "width", 32, 0);
        bus.settings.SetInt("Ram", "size", 0x100000, 0);
        bus.settings.SetInt("Ram", "base", RAM_BASE, 0);
        bus.settings.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        bus.settings.SetInt("SystemClock", "ProcessorSpeed", 500, 0);
        // The clock reads the fake host time, so emulated time moves only when Play passes
        // microseconds to it.
        clock = bus.Add(new SystemClock(&fake));
        bus.Add(new PhysicalBus);
        bus.Add(new Ram);
        irq = bus.Add(new TestInterrupts);
        channel = bus.Add(new IomdDmaChannel("SoundDma0", IrqLine::SOUND_DMA0));
        bus.Add(new FakeWinUI);
        sound = bus.Add(new DirectSound);
        ASSERT_EQ(bus.Initialise(), 0) << bus.console.All();
        ASSERT_EQ(bus.Connect(), 0) << bus.console.All();
        bus.machine->Reset();
        master = bus.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
        ASSERT_NE(master, nullptr);
    }
    // Splits the address into page number and offset: 0x2004000 is page 0x2004, offset 0. The
    // pointer is good only up to the end of that page.
    uint8_t* Host(uint32_t address) { return master->ReadHook(master, address >> 12) + (address & 0xFFF); }

    // Loads the next piece of the stream into buffer A or B.
    void Load(bool b)
    {
        // The samples are written before the registers hand the buffer to the channel. The end
        // register gets the start of the buffer's last 16 bytes, 0x2004FF0 for A.
        const uint32_t page = b ? BUFFER_B : BUFFER_A;
        next(Host(page));
        if (b) {
            channel->SetCurrentB(page);
            channel->WriteEndB(page + BUFFER_BYTES - 16);
        } else {
            channel->SetCurrentA(page);
            channel->WriteEndA(page + BUFFER_BYTES - 16);
        }
        ++loaded;
    }

    // Plays `buffers` buffers of the stream with the emulated clock on real time: the
    // guest's interrupt handler loads the buffer the channel wants.
    void Play(int buffers)
    {
        // Needs `next` set, as calling an empty std::function throws. Both buffers are loaded
        // before the clock moves, so `loaded` is already 2 when the loop starts.
        channel->WriteControl(0x80 | 0x20 | 16);
        Load(false);
        Load(true);
        auto then = std::chrono::steady_clock::now();
        // Bounds the loop if the interrupts stop coming; the callers' checks on the counts then
        // fail instead of the test hanging.
        const auto give_up = then + LIVENESS;
        while (loaded < buffers && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = std::chrono::steady_clock::now();
            // Passes on the real time since the last round, not a fixed 2 ms, since a sleep may
            // last longer and the emulated side would then fall behind the disk driver.
            fake.PassMicroseconds(static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(now - then).count()));
            then = now;
            clock->RunEvents(0);
            if (!irq->Raised(IrqLine::SOUND_DMA0))
                continue;
            ++interrupts;
            const uint32_t status = channel->Status();
            Load(status == 2 || status == 7);  // 6 and 3: A is wanted; 2 and 7: B
            // In state 6 both buffers are wanted. A was filled just above, so B takes the
            // following piece and the stream stays in order; one interrupt can therefore count as
            // two loads.
            if (status == 6)
                Load(true);
        }
        // Let the last buffers play out.
        for (int i = 0; i < 100; ++i) {
            // Another 0.2 s on both clocks. Interrupts are not answered here, so nothing new is
            // loaded.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            fake.PassMicroseconds(2000);
            clock->RunEvents(0);
        }
    }

    // The recording as frames of two samples, without the silence before and after.
    std::vector<int16_t> Recording(size_t* first, size_t* last)
    {
        // Ends the machine, so call this after everything that needs it running.
        bus.Shutdown();  // closes the device, which finishes the file
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        const size_t frames = samples.size() / 2;
        *first = 0;
        // A frame is silent only when both samples are 0. A recording of nothing but silence gives
        // first == last, and the callers' length check fails.
        while (*first < frames && samples[*first * 2] == 0 && samples[*first * 2 + 1] == 0)
            ++*first;
        *last = frames;
        while (*last > *first && samples[(*last - 1) * 2] == 0 && samples[(*last - 1) * 2 + 1] == 0)
            --*last;
        // The samples come back untrimmed; first and last are frame indexes into them, with last
        // one past the end.
        return samples;
    }

    // Declaration order matters: the path needs the folder, and the variables must be set before
    // the machine starts. Destruction runs in reverse, so they are restored only after the machine
    // is gone.
    TempFolder folder;
    std::string path = folder.Path() + "/out.raw";
    ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
    ScopedEnv file{"SDL_DISKAUDIOFILE", path.c_str()};
    BusMachine bus;
    FakeHostTime fake;
    SystemClock* clock = nullptr;
    TestInterrupts* irq = nullptr;
    IomdDmaChannel* channel = nullptr;
    DirectSound* sound = nullptr;
    PhysicalBusMasterRecord* master = nullptr;
    // Writes the next BUFFER_BYTES of the stream at the given host address. It keeps its own
    // position between calls.
    std::function<void(uint8_t*)> next;
    int loaded = 0;
    int interrupts = 0;
};

TEST_F(SoundDevice, SixteenBitStereoSine)
{
    Build();
    ASSERT_NE(bus.console.All().find("DirectSound: Sound format 16bits, 2 channels, 44100Hz\n"), std::string::npos)
        << bus.console.All();
    // What the VIDC20 says for 16-bit sound on its 44.1 kHz clock.
    sound->ChannelInterface()->SetSampleFormat(sound->ChannelInterface(), 1);
    // Taken as microseconds a byte, like the 46 of the 8-bit test, 2500/441 is 5.669; four bytes a
    // frame make 22.68 us, or 44100 frames a second.
    sound->ChannelInterface()->SetSampleRate(sound->ChannelInterface(), 2500, 441);
    // Counts on across buffers, so the sine has no phase jump where one buffer ends and the next
    // begins.
    uint64_t frame = 0;
    next = [&frame](uint8_t* p) {
        for (uint32_t i = 0; i < BUFFER_BYTES; i += 4, ++frame) {
            const double s = std::sin(2 * PI * 1000.0 * static_cast<double>(frame) / 44100.0);
            const auto first = static_cast<int16_t>(std::lround(8000 * s));   // right
            const auto second = static_cast<int16_t>(std::lround(16000 * s)); // left
            p[i] = static_cast<uint8_t>(first);
            // Low byte first. The cast makes the shift work on an unsigned value: -8000 is 0xE0C0,
            // stored as C0, E0.
            p[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(first) >> 8);
            p[i + 2] = static_cast<uint8_t>(second);
            p[i + 3] = static_cast<uint8_t>(static_cast<uint16_t>(second) >> 8);
        }
    };
    Play(40);  // 40 x 1024 frames: 0.93 s
    // Of the 40 loads, 38 answer interrupts. Two at a time would take 19 interrupts, so 20 demands
    // that not every one found both buffers empty.
    EXPECT_GE(interrupts, 20);
    size_t first = 0, last = 0;
    const std::vector<int16_t> samples = Recording(&first, &last);
    // Also keeps the window below valid: it drops 4410 frames at the start and 2205 at the end,
    // which leaves over 15000 of at least 22050.
    ASSERT_GT(last - first, 44100u / 2) << "at least half a second of sound";
    // The steady middle: past the start, short of the end.
    const Measured left = Measure(samples, first + 4410, last - 2205, 0, 44100);
    const Measured right = Measure(samples, first + 4410, last - 2205, 1, 44100);
    EXPECT_NEAR(left.frequency, 1000, 10);
    EXPECT_NEAR(right.frequency, 1000, 10);
    // The two channels differ by a factor of two, so swapped channels would miss by far more than
    // the 3% allowed.
    EXPECT_NEAR(left.level, 16000, 16000 * 0.03) << "the second value on the left";
    EXPECT_NEAR(right.level, 8000, 8000 * 0.03) << "the first value on the right";
}

TEST_F(SoundDevice, EightBitLogarithmicTone)
{
    Build();
    // The VIDC's reset rate, 46 us a byte: 21739 bytes a second, played in pairs.
    ASSERT_EQ(sound->OutputRate(), 10869u);
    uint64_t byte = 0;
    // Every byte is one mono sample, 46 us after the last, so a 1000 Hz cycle spans about 21.7
    // bytes.
    next = [&byte](uint8_t* p) {
        for (uint32_t i = 0; i < BUFFER_BYTES; ++i, ++byte)
            p[i] = LogCode(16000 * std::sin(2 * PI * 1000.0 * static_cast<double>(byte) * 46e-6));
    };
    Play(10);  // 10 x 4096 bytes: 1.9 s of 8-bit sound
    size_t first = 0, last = 0;
    const std::vector<int16_t> samples = Recording(&first, &last);
    ASSERT_GT(last - first, 44100u / 2);
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const Measured m = Measure(samples, first + 4410, last - 2205, channel, 44100);
        EXPECT_NEAR(m.frequency, 1000, 10);
        // The tolerance is twice that of the 16-bit test, as the peaks can only take levels that a
        // logarithmic code has.
        EXPECT_NEAR(m.level, 16000, 16000 * 0.06) << "centred channels at full level";
    }
}

// The same through the IOMD: the guest programs the sound channel's registers and takes
// the buffer interrupt from the DMA interrupt bank.
class IomdSound : public testing::Test {
protected:
    // The bus calls take a page number, here 0x3200, and an offset within the page.
    static constexpr uint32_t IOMD_PAGE = 0x3200000 >> 12;
    static constexpr uint32_t SOUND = IomdBase::SOUND_DMA_BASE;

    IomdSound()
    {
        m.settings.SetInt("PhysicalBus", "buswidth", 32, 0);
        m.settings.SetInt("Ram", "size", 0x100000, 0);
        m.settings.SetInt("Ram", "base", RAM_BASE, 0);
        m.Add(new Ram);
        m.Add(new TestRenderer);
        iomd = m.Add(new Iomd);
        m.Add(new FakeWinUI);
        sound = m.Add(new DirectSound);
        m.Start();
        // Looked up once the machine has started. A constructor cannot use ASSERT, so the test
        // checks the pointer before using it.
        bus = m.Find<PhysicalBusMasterRecord>("PhysicalBusMaster");
    }
    void Write(uint32_t offset, uint32_t value) { bus->RawWriteWord(bus, IOMD_PAGE, offset, value); }
    uint8_t Read(uint32_t offset) { return bus->RawReadByte(bus, IOMD_PAGE, offset); }
    void Load(bool b, uint64_t* frame)
    {
        const uint32_t page = b ? BUFFER_B : BUFFER_A;
        uint8_t* p = bus->ReadHook(bus, page >> 12);
        for (uint32_t i = 0; i < BUFFER_BYTES; i += 4, ++*frame) {
            const double s = std::sin(2 * PI * 1000.0 * static_cast<double>(*frame) / 44100.0);
            const auto first = static_cast<int16_t>(std::lround(8000 * s));
            const auto second = static_cast<int16_t>(std::lround(16000 * s));
            // Copies in the host's byte order, which on a little-endian host gives the same bytes
            // as the 16-bit test above.
            std::memcpy(p + i, &first, 2);
            std::memcpy(p + i + 2, &second, 2);
        }
        Write(SOUND + (b ? IomdBase::DMA_CURRENT_B : IomdBase::DMA_CURRENT_A), page);
        Write(SOUND + (b ? IomdBase::DMA_END_B : IomdBase::DMA_END_A), page + BUFFER_BYTES - 16);
        ++loaded;
    }

    TempFolder folder;
    std::string path = folder.Path() + "/out.raw";
    ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
    ScopedEnv file{"SDL_DISKAUDIOFILE", path.c_str()};
    IocMachine m;
    Iomd* iomd = nullptr;
    DirectSound* sound = nullptr;
    PhysicalBusMasterRecord* bus = nullptr;
    int loaded = 0;
};

TEST_F(IomdSound, SixteenBitStereoSineFromTheIomdChannel)
{
    ASSERT_NE(bus, nullptr);
    // DirectSound must have taken the very channel the IOMD publishes under this name.
    ASSERT_EQ(sound->Channel(), RecordCast<DmaChannelRecord>(m.manager.FindInterface("SoundDma0", 0)));
    sound->ChannelInterface()->SetSampleFormat(sound->ChannelInterface(), 1);
    sound->ChannelInterface()->SetSampleRate(sound->ChannelInterface(), 2500, 441);
    uint64_t frame = 0;
    bus->RawWriteByte(bus, IOMD_PAGE, SOUND + IomdBase::DMA_CONTROL, 0x80 | 0x20 | 16);
    Load(false, &frame);
    Load(true, &frame);
    auto then = std::chrono::steady_clock::now();
    const auto give_up = then + LIVENESS;
    int interrupts = 0;
    while (loaded < 40 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = std::chrono::steady_clock::now();
        // Pass gets two units for each microsecond; the closing loop likewise passes 4000 for its
        // 2 ms.
        m.Pass(2 * static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - then).count()));
        then = now;
        if ((Read(IomdBase::DMA_IRQ_STATUS) & 0x10) == 0)  // line 20: sound channel 0
            continue;
        ++interrupts;
        const uint32_t status = Read(SOUND + IomdBase::DMA_STATUS);
        Load(status == 2 || status == 7, &frame);
        if (status == 6)
            Load(true, &frame);
    }
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m.Pass(4000);
    }
    EXPECT_GE(interrupts, 20);
    // Must come before the file is read, as the recording is complete only once the device is
    // closed.
    m.StopTo(test_machine::Step::Built);

    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    size_t first = 0, last = samples.size() / 2;
    while (first < last && samples[first * 2] == 0 && samples[first * 2 + 1] == 0)
        ++first;
    while (last > first && samples[(last - 1) * 2] == 0 && samples[(last - 1) * 2 + 1] == 0)
        --last;
    ASSERT_GT(last - first, 44100u / 2);
    const Measured left = Measure(samples, first + 4410, last - 2205, 0, 44100);
    const Measured right = Measure(samples, first + 4410, last - 2205, 1, 44100);
    EXPECT_NEAR(left.frequency, 1000, 10);
    EXPECT_NEAR(right.frequency, 1000, 10);
    EXPECT_NEAR(left.level, 16000, 16000 * 0.03);
    EXPECT_NEAR(right.level, 8000, 8000 * 0.03);
}

TEST_F(SoundDevice, NoAudioDeviceIsSilentAndTheGuestRunsOn)
{
    // Covers the fixture's "disk" until the test ends and must come before Build, which starts the
    // sound.
    ScopedEnv none{"SDL_AUDIODRIVER", "no-such-driver"};
    Build();
    EXPECT_NE(bus.console.All().find("Failed to init Direct Sound\n"), std::string::npos);
    sound->SetSampleFormat(1);
    sound->SetSampleRate(2500, 441);
    next = [](uint8_t* p) { std::memset(p, 0x55, BUFFER_BYTES); };
    Play(10);
    // Two loads come before the loop and eight answer interrupts, so the channel keeps emptying
    // its buffers with no device to play them.
    EXPECT_EQ(loaded, 10) << "every buffer counted as played";
    // Eight loads at no more than two an interrupt need at least four.
    EXPECT_GE(interrupts, 4);
}

} // namespace

namespace {

// With an emulation thread's message queue, SetEnabled and the filter level property
// take effect when the messages are delivered, not on the user interface's call.
TEST(SoundMessages, SetEnabledAndFilterLevelArePosted)
{
    IocMachine m;
    m.Add(new FakeWinUI);
    auto* sound = m.Add(new DirectSound(std::make_unique<FakeSoundSink>()));
    m.Start();
    ASSERT_EQ(sound->OutputRate(), 10869u);
    sound->DmaEnableChanged(1);
    ASSERT_EQ(sound->DmaRunning(), 1u);

    // With this level the output rate becomes the full byte rate, 21739, instead of the 10869 of
    // bytes played in pairs.
    uint32_t value = 32;
    sound->SetProperty(0, &value);
    sound->SetEnabled(0);
    EXPECT_EQ(sound->IsEnabled(), 0u) << "the flag at once";
    EXPECT_EQ(sound->OutputRate(), 10869u) << "the rate not yet";
    EXPECT_EQ(sound->DmaRunning(), 1u);
    // Delivers both posted messages, so the new rate and the stopped DMA show together.
    m.Pass(1);
    EXPECT_EQ(sound->OutputRate(), 21739u);
    EXPECT_EQ(sound->DmaRunning(), 0u);
    // DmaEnableChanged is not called again, yet the DMA runs after delivery: the channel's own
    // enable state outlasts the time sound was disabled.
    sound->SetEnabled(1);
    m.Pass(1);
    EXPECT_EQ(sound->DmaRunning(), 1u);
}

} // namespace
