// The sound renderer base: its records forward to virtual operations that the host sound
// component overrides; the base alone is a silent device that never asks for data.
#include "chips/SoundRenderer.h"

namespace {

// One template serves all three record types, because the constructor stores `this` in the head of
// each. The cast is unchecked, so only records filled by that constructor may reach these
// functions.
template <typename R>
SoundRenderer* OwnerOf(R* record)
{
    return static_cast<SoundRenderer*>(record->head.owner);
}

void SetEnabledOp(SoundRendererRecord* r, uint32_t on)
{
    OwnerOf(r)->SetEnabled(on);
}

uint32_t IsEnabledOp(SoundRendererRecord* r)
{
    return OwnerOf(r)->IsEnabled();
}

void SetSampleRateOp(SoundChannelRecord* r, uint32_t interval, uint32_t bytes)
{
    OwnerOf(r)->SetSampleRate(interval, bytes);
}

void SetStereoPositionOp(SoundChannelRecord* r, uint32_t channel, uint32_t position)
{
    OwnerOf(r)->SetStereoPosition(channel, position);
}

void SetSampleFormatOp(SoundChannelRecord* r, uint32_t flag)
{
    OwnerOf(r)->SetSampleFormat(flag);
}

void ChannelSpareOp(SoundChannelRecord* r, uint32_t value)
{
    OwnerOf(r)->ChannelSpare(value);
}

// Dispatch is virtual, so a derived renderer's override runs, and its answer goes back to the
// channel unchanged.
uint32_t ReadFromDeviceOp(DmaClient* r, uint8_t* host, uint32_t length, uint32_t flags)
{
    return OwnerOf(r)->DmaReadFromDevice(host, length, flags);
}

uint32_t WriteToDeviceOp(DmaClient* r, uint8_t* host, uint32_t length, uint32_t flags)
{
    return OwnerOf(r)->DmaWriteToDevice(host, length, flags);
}

void EnableChangedOp(DmaClient* r, uint32_t on)
{
    OwnerOf(r)->DmaEnableChanged(on);
}

void FlushOp(DmaClient* r)
{
    OwnerOf(r)->DmaFlush();
}

} // namespace

// The function-local static is built on the first call, so the class object exists whenever a
// caller asks, whatever the order of static initialisation.
ComponentClass& SoundRenderer::Class()
{
    static ComponentClass c(&MakeComponent<SoundRenderer>, "SoundRenderer");
    return c;
}

ComponentClassRecord* SoundRenderer::GetClass()
{
    return Class().Record();
}

// The records are filled by position. The read and write operations share one signature, so
// swapping them would still compile but reverse the transfer direction.
SoundRenderer::SoundRenderer() : m_channel(nullptr)
{
    m_renderer_record = {{sizeof m_renderer_record, "SoundRenderer", this}, &SetEnabledOp, &IsEnabledOp};
    m_channel_record = {{sizeof m_channel_record, "SoundChannel0", this},
                        &SetSampleRateOp,
                        &SetStereoPositionOp,
                        &SetSampleFormatOp,
                        &ChannelSpareOp};
    m_client = {{sizeof m_client, "", this}, &ReadFromDeviceOp, &WriteToDeviceOp, &EnableChangedOp, &FlushOp};
}

SoundRenderer::~SoundRenderer() = default;

int SoundRenderer::Initialise()
{
    // The DMA client record is not published; the channel gets it from the claim in Connect.
    PublishInterface(&m_renderer_record);
    PublishInterface(&m_channel_record);
    return 1;
}

int SoundRenderer::Connect()
{
    FindPeers({Optional(m_channel, "SoundDma0")});
    // A renderer whose claim is refused keeps no channel, so its requests never reach
    // (and its Disconnect never cancels) the request of the client that holds it.
    if (m_channel != nullptr && m_channel->Claim(m_channel, &m_client) == 0)
        m_channel = nullptr;
    return 1;
}

int SoundRenderer::Disconnect()
{
    // The request is dropped while the claim is still held, then the channel is released. Clearing
    // the pointer turns later requests, acknowledgements and a second Disconnect into no-ops.
    if (m_channel != nullptr) {
        m_channel->SetRequest(m_channel, 0);
        m_channel->Release(m_channel, &m_client);
    }
    m_channel = nullptr;
    return 1;
}

// Zero means no bytes are held unplayed, so the data counts as consumed at once.
uint32_t SoundRenderer::DmaWriteToDevice(uint8_t*, uint32_t, uint32_t)
{
    return 0;
}

uint32_t SoundRenderer::DmaReadFromDevice(uint8_t*, uint32_t, uint32_t)
{
    return 0;
}

void SoundRenderer::DmaEnableChanged(uint32_t) {}

void SoundRenderer::DmaFlush() {}

void SoundRenderer::SetSampleRate(uint32_t, uint32_t) {}

void SoundRenderer::SetStereoPosition(uint32_t, uint32_t) {}

void SoundRenderer::SetSampleFormat(uint32_t) {}

void SoundRenderer::ChannelSpare(uint32_t) {}

void SoundRenderer::SetEnabled(uint32_t) {}

// Stays 0 even after SetEnabled(1), since the base stores no state.
uint32_t SoundRenderer::IsEnabled()
{
    return 0;
}

// A nonzero request can call DmaWriteToDevice before this returns, so a derived renderer must have
// its buffers ready first.
void SoundRenderer::DmaSetRequest(uint32_t on)
{
    if (m_channel != nullptr)
        m_channel->SetRequest(m_channel, on);
}

// Takes the remainder, not the amount played: with 4096 bytes queued and 1024 left, pass 1024, not
// 3072.
void SoundRenderer::DmaAcknowledge(uint32_t bytes_queued)
{
    if (m_channel != nullptr)
        m_channel->Acknowledge(m_channel, bytes_queued);
}
