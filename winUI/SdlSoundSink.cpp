// The sound buffer on SDL audio. SDL pulls data from its own thread; the callback runs
// with the device locked, so every other access to the cursors, the ring and the stream
// locks the device too. The device always takes 16-bit stereo at a rate of its choosing;
// the stream turns the buffer's frames (at whatever rate the guest's sound runs) into it.
#include "winUI/SdlSoundSink.h"

#include <algorithm>
#include <cstring>

#include "winUI/SdlSubSystem.h"

namespace {

// The frames the callback moves into the stream at a time (bounded so that a slow rate
// cannot make it loop long).
constexpr uint32_t FEED_LIMIT = 8192;

// Scoped hold on the audio device that keeps the callback out until the end of the block. Device
// id 0 means none is open, and then both lock and unlock are skipped, so the buffer can also be
// released without a device.
class DeviceLock {
public:
    explicit DeviceLock(SDL_AudioDeviceID device) : m_device(device)
    {
        if (m_device != 0)
            SDL_LockAudioDevice(m_device);
    }
    ~DeviceLock()
    {
        if (m_device != 0)
            SDL_UnlockAudioDevice(m_device);
    }
    // A copy would unlock the device a second time.
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID m_device;
};

} // namespace

SdlSoundSink::SdlSoundSink() = default;

SdlSoundSink::~SdlSoundSink()
{
    Close();
}

bool SdlSoundSink::Open()
{
    if (m_device != 0)
        return true;
    if (!StartSdlSubSystem(SDL_INIT_AUDIO))
        return false;
    // Remembers that one start of the audio subsystem is owed a quit, so Close gives it back
    // exactly once.
    m_subsystem = true;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Callback;
    want.userdata = this;
    // Only the rate may differ from the request; m_have then holds the real one, and MakeStream
    // converts to it. The device starts paused, and Play sets it going.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &m_have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (m_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
        return false;
    }
    return true;
}

void SdlSoundSink::Close()
{
    // The buffer goes first, because releasing it still locks the device through its id.
    ReleaseBuffer();
    if (m_device != 0)
        SDL_CloseAudioDevice(m_device);
    m_device = 0;
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_subsystem = false;
}

bool SdlSoundSink::CreateBuffer(uint32_t bytes)
{
    // A frame is 4 bytes (two 16-bit channels), so a ring of whole frames keeps the play cursor on
    // a frame boundary when it wraps.
    if (m_device == 0 || bytes < 4 || bytes % 4 != 0)
        return false;
    SDL_PauseAudioDevice(m_device, 1);
    DeviceLock lock(m_device);
    // Made before the ring is replaced, so a failure keeps the old ring and cursors, though the
    // device is already paused.
    if (!MakeStream(m_frequency))
        return false;
    m_ring = std::make_unique<uint8_t[]>(bytes);
    std::memset(m_ring.get(), 0, bytes);
    m_size = bytes;
    m_play = 0;
    m_held = 0;
    m_playing = false;
    return true;
}

void SdlSoundSink::ReleaseBuffer()
{
    if (m_device != 0)
        SDL_PauseAudioDevice(m_device, 1);
    // Held to the end of the function, so the callback cannot be reading the ring or the stream
    // while they are freed.
    DeviceLock lock(m_device);
    m_playing = false;
    m_ring.reset();
    m_size = 0;
    if (m_stream != nullptr)
        SDL_FreeAudioStream(m_stream);
    m_stream = nullptr;
}

void SdlSoundSink::Play()
{
    if (m_ring == nullptr)
        return;
    {
        DeviceLock lock(m_device);
        // Set before the device is resumed, so that the first callback plays the ring and not
        // silence.
        m_playing = true;
    }
    SDL_PauseAudioDevice(m_device, 0);
}

void SdlSoundSink::Stop()
{
    if (m_ring == nullptr)
        return;
    SDL_PauseAudioDevice(m_device, 1);
    DeviceLock lock(m_device);
    m_playing = false;
}

bool SdlSoundSink::GetPositions(uint32_t* play, uint32_t* write)
{
    if (m_ring == nullptr)
        return false;
    DeviceLock lock(m_device);
    *play = m_play;
    *write = (m_play + m_held) % m_size;
    return true;
}

bool SdlSoundSink::SetFrequency(uint32_t hz)
{
    if (hz < MIN_FREQUENCY || hz > MAX_FREQUENCY)
        return false;
    // With a buffer, a new rate needs a new stream, and converted sound still queued in the old
    // one is dropped. Without one, the rate is just kept for CreateBuffer. On failure the old rate
    // stays.
    DeviceLock lock(m_device);
    if (m_ring != nullptr && !MakeStream(hz))
        return false;
    m_frequency = hz;
    return true;
}

bool SdlSoundSink::GetFrequency(uint32_t* hz)
{
    if (m_ring == nullptr)
        return false;
    *hz = m_frequency;
    return true;
}

bool SdlSoundSink::Write(uint32_t offset, const uint8_t* data, uint32_t length)
{
    if (m_ring == nullptr || length > m_size)
        return false;
    DeviceLock lock(m_device);
    offset %= m_size;
    // Splits the copy at the end of the ring: with 8000 bytes, offset 7000 and length 2000, 1000
    // bytes go to the end and 1000 to the start.
    const uint32_t first = std::min(length, m_size - offset);
    std::memcpy(m_ring.get() + offset, data, first);
    std::memcpy(m_ring.get(), data + first, length - first);
    return true;
}

void SdlSoundSink::Clear()
{
    if (m_ring == nullptr)
        return;
    DeviceLock lock(m_device);
    std::memset(m_ring.get(), 0, m_size);
    // Sound already taken from the ring would otherwise still be heard. The cursors stay where
    // they are.
    if (m_stream != nullptr)
        SDL_AudioStreamClear(m_stream);
}

void SdlSoundSink::Format(int* bits, int* channels, int* rate) const
{
    *bits = SDL_AUDIO_BITSIZE(m_have.format);
    *channels = m_have.channels;
    *rate = m_have.freq;
}

bool SdlSoundSink::MakeStream(uint32_t hz)
{
    // The old stream is freed only once the new one exists, so a failure leaves playback as it
    // was.
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_S16SYS, 2, static_cast<int>(hz), m_have.format,
                                                 m_have.channels, m_have.freq);
    if (stream == nullptr)
        return false;
    if (m_stream != nullptr)
        SDL_FreeAudioStream(m_stream);
    m_stream = stream;
    return true;
}

void SdlSoundSink::Callback(void* user, Uint8* stream, int length)
{
    static_cast<SdlSoundSink*>(user)->Fill(stream, length);
}

void SdlSoundSink::Fill(Uint8* out, int length)
{
    const Uint8 silence = m_have.silence;
    if (!m_playing || m_ring == nullptr || m_stream == nullptr) {
        std::memset(out, silence, static_cast<size_t>(length));
        return;
    }
    // Feed the stream from the play cursor until it can give what the device asks for.
    const uint32_t out_frame = static_cast<uint32_t>(SDL_AUDIO_BITSIZE(m_have.format) / 8 * m_have.channels);
    uint32_t fed = 0;
    // The guard ends the loop even if the stream yields too little after 64 feeds; the shortfall
    // becomes silence below.
    for (int guard = 0; guard < 64 && SDL_AudioStreamAvailable(m_stream) < length; ++guard) {
        const uint64_t missing = static_cast<uint64_t>(length - SDL_AudioStreamAvailable(m_stream)) / out_frame;
        // Converts missing device frames to ring frames: 1024 at 44100 Hz from a 22050 Hz ring
        // gives 512 + 1 = 513. The extra frame makes up for rounding down and keeps each pass from
        // feeding nothing.
        uint64_t frames = missing * m_frequency / static_cast<uint64_t>(m_have.freq) + 1;
        frames = std::min<uint64_t>(frames, FEED_LIMIT);
        uint32_t bytes = static_cast<uint32_t>(frames * 4);
        // At most one turn of the ring per pass, so two puts are enough to cover the wrap.
        bytes = std::min(bytes, m_size);
        const uint32_t first = std::min(bytes, m_size - m_play);
        SDL_AudioStreamPut(m_stream, m_ring.get() + m_play, static_cast<int>(first));
        if (bytes > first)
            SDL_AudioStreamPut(m_stream, m_ring.get(), static_cast<int>(bytes - first));
        m_play = (m_play + bytes) % m_size;
        fed += bytes;
    }
    const int got = SDL_AudioStreamGet(m_stream, out, length);
    // A failed get returns a negative count, which is treated as zero bytes so that the whole
    // output is silenced.
    if (got < length)
        std::memset(out + std::max(got, 0), silence, static_cast<size_t>(length - std::max(got, 0)));
    // Capped at half the ring, so the write cursor never runs round towards the play cursor from
    // behind. It is 0 when the stream already held enough.
    m_held = std::min(fed, m_size / 2);
}
