#include "FakeHost.h"

ComponentClass& FakeRenderer::Class()
{
    static ComponentClass c(&MakeComponent<FakeRenderer>, "DirectDrawRenderer");
    return c;
}

ComponentClassRecord* FakeRenderer::GetClass()
{
    return Class().Record();
}

int FakeRenderer::Initialise()
{
    m_record = {{sizeof m_record, "DirectDrawRenderer", this}, &RecordWindowMoved, nullptr, nullptr};
    PublishInterface(&m_record);
    return 1;
}

ComponentClass& FakeSound::Class()
{
    static ComponentClass c(&MakeComponent<FakeSound>, "DirectSound");
    return c;
}

ComponentClassRecord* FakeSound::GetClass()
{
    return Class().Record();
}

int FakeSound::Initialise()
{
    // Without the record, initialisation still reports success.
    if (!publish)
        return 1;
    m_record = {{sizeof m_record, "SoundRenderer", this},
                [](SoundRendererCalls* r, uint32_t on) { static_cast<FakeSound*>(r->head.owner)->SetEnabled(on); },
                [](SoundRendererCalls* r) {
                    return static_cast<uint32_t>(static_cast<FakeSound*>(r->head.owner)->IsEnabled());
                }};
    PublishInterface(&m_record);
    return 1;
}

ComponentClass& FakeInput::Class()
{
    static ComponentClass c(&MakeComponent<FakeInput>, "DirectXInput");
    return c;
}

ComponentClassRecord* FakeInput::GetClass()
{
    return Class().Record();
}
