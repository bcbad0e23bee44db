// SdlSoundSink: the looping sound buffer played through SDL audio. The device's callback
// plays the buffer from the play cursor, converted to the device's own rate and format by
// an SDL audio stream; the play cursor is the count of bytes the callback has consumed,
// and the write cursor lies as far ahead of it as the callback consumed last time (what
// SDL will take next). Every copy into the buffer is made with the device locked.
#pragma once

#include <SDL.h>

#include <memory>

#include "winUI/SoundSink.h"

class SdlSoundSink : public SoundSink {
public:
    SdlSoundSink();
    ~SdlSoundSink() override;

    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return m_device != 0; }
    bool CreateBuffer(uint32_t bytes) override;
    void ReleaseBuffer() override;
    bool HasBuffer() const override { return m_ring != nullptr; }
    void Play() override;
    void Stop() override;
    bool GetPositions(uint32_t* play, uint32_t* write) override;
    bool SetFrequency(uint32_t hz) override;
    bool GetFrequency(uint32_t* hz) override;
    bool Write(uint32_t offset, const uint8_t* data, uint32_t length) override;
    void Clear() override;
    void Format(int* bits, int* channels, int* rate) const override;

    // The limits of the buffer's rate, as DirectSound's.
    static constexpr uint32_t MIN_FREQUENCY = 100;
    static constexpr uint32_t MAX_FREQUENCY = 200000;

private:
    static void Callback(void* user, Uint8* stream, int length);
    void Fill(Uint8* stream, int length);
    // Device locked.
    bool MakeStream(uint32_t hz);

    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_have{};
    bool m_subsystem = false;
    std::unique_ptr<uint8_t[]> m_ring;
    uint32_t m_size = 0;
    SDL_AudioStream* m_stream = nullptr;
    uint32_t m_frequency = 44100;
    bool m_playing = false;
    // Device locked.
    uint32_t m_play = 0;
    uint32_t m_held = 0;
};
