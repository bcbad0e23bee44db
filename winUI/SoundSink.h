// SoundSink: the host sound device as DirectSound sees it: one looping buffer of 16-bit
// stereo frames that the device plays from its play cursor, and a write cursor ahead of
// which the buffer may be written safely. SdlSoundSink plays it through SDL audio; the
// tests use a sink of their own.
#pragma once

#include <cstdint>

class SoundSink {
public:
    virtual ~SoundSink() = default;

    // Opens the device; false when there is none.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The looping buffer of `bytes` bytes, silent and stopped; false when it cannot be made.
    virtual bool CreateBuffer(uint32_t bytes) = 0;
    virtual void ReleaseBuffer() = 0;
    virtual bool HasBuffer() const = 0;
    // Starts or stops playing at the play cursor.
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // Byte offsets of the play and write cursors; false when unknown.
    virtual bool GetPositions(uint32_t* play, uint32_t* write) = 0;
    // The rate the buffer's frames are played at; false when refused.
    virtual bool SetFrequency(uint32_t hz) = 0;
    virtual bool GetFrequency(uint32_t* hz) = 0;
    // Copies `length` bytes to the buffer at `offset`, wrapping at its end; false when the
    // buffer could not be reached (nothing written).
    virtual bool Write(uint32_t offset, const uint8_t* data, uint32_t length) = 0;
    // Fills the buffer with silence.
    virtual void Clear() = 0;
    // What the device plays: bits per sample, channels, samples per second.
    virtual void Format(int* bits, int* channels, int* rate) const = 0;
};
