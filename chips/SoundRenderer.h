// SoundRenderer: the contract between the emulated sound hardware and the host sound
// device, and on its own a registered silent sound device ("SoundRenderer") that accepts
// every call and plays nothing.
//
// Settings arrive from the VIDC on the "SoundChannel0" record (data rate, stereo
// positions, sample format). Sample data arrives by DMA: Connect claims the channel
// "SoundDma0" (optional; only an IOMD has one) with the renderer's DmaClient record. A
// derived renderer asks for data with DmaSetRequest, receives it in DmaWriteToDevice
// straight from guest memory and reports how much it still holds with DmaAcknowledge;
// the channel turns that into buffer progress and interrupts for the guest.
//
// Threads: everything runs on the emulation thread except SetEnabled and IsEnabled,
// which the user interface calls; a derived renderer that acts on the channel from
// SetEnabled must post itself a message and do it on the emulation thread.
#pragma once

#include <cstdint>

#include "chips/DmaChannel.h"
#include "framework/Component.h"

// "SoundRenderer": the front end switches sound on and off.
struct SoundRendererRecord {
    InterfaceRecord head;
    void (*SetEnabled)(SoundRendererRecord* record, uint32_t on);
    uint32_t (*IsEnabled)(SoundRendererRecord* record);
};

// "SoundChannel0": the VIDC's sound settings.
struct SoundChannelRecord {
    InterfaceRecord head;
    // Sample data arrives at `bytes` bytes every `interval` microseconds.
    void (*SetSampleRate)(SoundChannelRecord* record, uint32_t interval, uint32_t bytes);
    // Stereo position 0-7 of VIDC1 sound channel 0-7.
    void (*SetStereoPosition)(SoundChannelRecord* record, uint32_t channel, uint32_t position);
    // 1: 16-bit stereo samples; 0: the VIDC's 8-bit channel samples.
    void (*SetSampleFormat)(SoundChannelRecord* record, uint32_t flag);
    void (*ChannelSpare)(SoundChannelRecord* record, uint32_t value);
};

class SoundRenderer : public Component {
public:
    SoundRenderer();
    ~SoundRenderer() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    // Publishes "SoundRenderer" and "SoundChannel0".
    int Initialise() override;
    // Claims "SoundDma0" when there is one and keeps it only when the claim succeeds;
    // 1 either way.
    int Connect() override;
    // Drops the request and releases the channel.
    int Disconnect() override;

    // Memory to device: take the bytes; answer the bytes held unplayed, these included.
    virtual uint32_t DmaWriteToDevice(uint8_t* host, uint32_t length, uint32_t flags);
    // Device to memory (sound input is not provided).
    virtual uint32_t DmaReadFromDevice(uint8_t* host, uint32_t length, uint32_t flags);
    virtual void DmaEnableChanged(uint32_t on);
    // The channel was cleared: drop queued data.
    virtual void DmaFlush();
    virtual void SetSampleRate(uint32_t interval, uint32_t bytes);
    virtual void SetStereoPosition(uint32_t channel, uint32_t position);
    virtual void SetSampleFormat(uint32_t flag);
    virtual void ChannelSpare(uint32_t value);
    // User interface thread.
    virtual void SetEnabled(uint32_t on);
    virtual uint32_t IsEnabled();

    SoundRendererRecord* RendererInterface() { return &m_renderer_record; }
    SoundChannelRecord* ChannelInterface() { return &m_channel_record; }
    DmaClient* ClientRecord() { return &m_client; }
    DmaChannelRecord* Channel() const { return m_channel; }

protected:
    // Ask the channel for data (runs its pump, which calls DmaWriteToDevice); nothing
    // without a channel.
    void DmaSetRequest(uint32_t on);
    // The bytes still held; what was consumed since is drained into the guest's buffer.
    void DmaAcknowledge(uint32_t bytes_queued);

private:
    SoundRendererRecord m_renderer_record;
    SoundChannelRecord m_channel_record;
    DmaClient m_client;
    DmaChannelRecord* m_channel;
};
