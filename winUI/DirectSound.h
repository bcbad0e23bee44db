// DirectSound ("DirectSound"): the host sound output. The VIDC tells it the sample rate,
// format and stereo positions through "SoundChannel0"; the sound DMA channel hands it
// guest sound data through the DmaClient record. Each block becomes 16-bit stereo frames
// at a rate the host plays (8-bit logarithmic channel data through 28 volume tables, one
// per volume step and pre-scaling shift; 16-bit data averaged down to 48 kHz at most),
// is collected in a staging buffer and written ahead of the play cursor into a looping
// buffer on the host device (a SoundSink). The answer to each transfer is the amount
// still counted as unplayed, which paces the guest's DMA to the host's playback.
//
// Lifecycle: Initialise reads the "DirectSound" settings, publishes
// "DirectSoundProperties" and opens the device; Connect needs "Scheduler" and "WinUI",
// makes the buffer and claims "SoundDma0"; Reset sets the VIDC's power-on rate and
// format; Disconnect stops the pump and frees the buffer; Finalise closes the device.
//
// Threads: the emulation thread, except SetEnabled, IsEnabled and the properties, which
// the user interface calls; SetEnabled and property 0 post their work to the emulation
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "chips/SoundRenderer.h"
#include "framework/Scheduler.h"
#include "winUI/HostComponents.h"
#include "winUI/PageOwners.h"
#include "winUI/SoundSink.h"

class DirectSound : public SoundRenderer, public HostSound {
public:
    static constexpr uint32_t BUFFER_BYTES = 0x20000;
    static constexpr uint32_t HALF_BUFFER = 0x10000;
    static constexpr uint32_t STAGING_BYTES = 19200;
    static constexpr uint32_t PUMP_TICKS = 6000;
    static constexpr uint32_t FIRST_PUMP_TICKS = 2000;
    static constexpr int32_t RESYNC_TICKS = 90000;
    static constexpr int32_t DRIFT_STEP = 5;
    static constexpr uint32_t MIN_FILTER_LEVEL = 16384;

    // Messages posted to itself.
    static constexpr uint32_t MESSAGE_ENABLE = 1;
    static constexpr uint32_t MESSAGE_FILTER_LEVEL = 2;

    // Plays through SDL audio.
    DirectSound();
    // Plays through the given sink.
    explicit DirectSound(std::unique_ptr<SoundSink> sink);
    ~DirectSound() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;
    int Reset() override;
    void Message(uint32_t a, uint32_t b) override;

    uint32_t DmaWriteToDevice(uint8_t* host, uint32_t length, uint32_t flags) override;
    void DmaEnableChanged(uint32_t on) override;
    void DmaFlush() override;
    void SetSampleRate(uint32_t interval, uint32_t samples) override;
    void SetStereoPosition(uint32_t channel, uint32_t position) override;
    void SetSampleFormat(uint32_t format) override;
    void SetEnabled(uint32_t on) override;
    uint32_t IsEnabled() override;

    // Converts a block into the staging buffer; answers QueuedBytes.
    uint32_t WriteSamples(const uint8_t* source, uint32_t length);
    void SetFilterLevel(uint32_t level);
    uint32_t SafeWritePosition();
    void WriteToBuffer(const uint8_t* source, uint32_t length);
    uint32_t QueuedBytes();
    // The pump event's work; answers the next delay.
    uint32_t Pump(uint32_t lateness);
    void Flush();

    // For the properties record and the tests.
    uint32_t GetProperty(uint32_t index, uint32_t* value);
    uint32_t SetProperty(uint32_t index, const uint32_t* value);

    // State the tests look at.
    int16_t Table(uint32_t number, uint32_t code) const { return m_tables[number][code]; }
    const int16_t* RightTable(uint32_t channel) const { return m_right[channel]; }
    uint32_t Shift() const { return m_shift; }
    uint32_t Decimation() const { return m_decimation; }
    uint32_t OutputRate() const { return m_rate; }
    uint32_t Pending() const { return m_pending; }
    const uint8_t* Staging() const { return m_staging.get(); }
    uint32_t WritePosition() const { return m_write_position; }
    uint32_t PlayEstimate() const { return m_play_estimate; }
    int32_t DriftCorrection() const { return m_drift; }
    uint32_t ConversionThreshold() const { return m_conversion_threshold; }
    uint32_t ResidualThreshold() const { return m_residual_threshold; }
    uint32_t BufferTime() const { return m_buffer_ms; }
    uint32_t DmaRunning() const { return m_dma_running; }
    SoundSink* Sink() const { return m_sink.get(); }
    EventRecord* PumpEvent() { return &m_pump_event; }

private:
    struct PropertiesRecord {
        InterfaceRecord head;
        uint32_t (*Set)(PropertiesRecord* record, uint32_t index, const uint32_t* value);
        uint32_t (*Get)(PropertiesRecord* record, uint32_t index, uint32_t* value);
    };

    void BuildTables();
    void OpenDevice();
    void CreateBuffers();
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::unique_ptr<SoundSink> m_sink;
    PropertiesRecord m_properties;
    EventRecord m_pump_event;
    SchedulerRecord* m_scheduler = nullptr;
    uint32_t m_trace = 0;

    int16_t m_tables[28][256];
    const int16_t* m_left[8];
    const int16_t* m_right[8];
    uint32_t m_position[8];
    uint32_t m_shift = 0;
    uint32_t m_decimation = 1;

    std::atomic<uint32_t> m_enabled{1};  // the runtime flag; set by the user interface
    uint32_t m_dma_running = 0;
    uint32_t m_enabled_setting = 1;
    uint32_t m_disable_in_background = 0;
    uint32_t m_format16 = 0;
    uint32_t m_rate = 0;
    uint32_t m_period = 0;
    uint32_t m_last_interval = 0;
    uint32_t m_last_samples = 0;
    uint32_t m_filter_level = MIN_FILTER_LEVEL;

    std::unique_ptr<uint8_t[]> m_staging;
    uint32_t m_pending = 0;
    uint32_t m_buffer_ms = 100;
    uint32_t m_conversion_ms = 50;
    uint32_t m_conversion_threshold = 0;
    uint32_t m_residual_threshold = 0;

    uint32_t m_write_position = 0;
    uint32_t m_play_estimate = 0;
    uint32_t m_largest_gap = 0;
    uint32_t m_actual_frequency = 0;
    uint32_t m_us_per_frame = 0;
    int32_t m_drift = 0;
    int32_t m_countdown = 0;

    // The Audio page's owner, made with the first sound component.
    PageOwnerHold<AudioPageOwner> m_page_owner;
};
