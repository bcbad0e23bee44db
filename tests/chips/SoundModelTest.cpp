// Sound in a machine built from a model file: the silent SoundRenderer on its own, and a
// renderer derived from it that pulls, plays and acknowledges guest sound buffers
// through the IOMD's sound DMA channel, all timed by the real system clock on a fake
// host clock. The VIDC20 and its raster run beside them.
#include <gtest/gtest.h>

#include <fstream>

#include "../framework/BusHarness.h"
#include "../framework/FakeHostTime.h"
#include "VideoSoundMachine.h"
#include "chips/IomdDmaChannel.h"
#include "chips/SoundRenderer.h"
#include "chips/Vidc20.h"
#include "framework/SystemClock.h"

namespace {

// The IOMD as far as sound needs it: the interrupt and control records, and the sound
// channel "SoundDma0" on line 20 as a sub-component.
class ModelIomd : public TestInterrupts {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<ModelIomd>, "ModelIomd");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    int Initialise() override
    {
        TestInterrupts::Initialise();
        PublishInterface(&control.record);
        channel = new IomdDmaChannel("SoundDma0", IrqLine::SOUND_DMA0);
        channel->AddSubComponent();
        return 1;
    }
    int Finalise() override
    {
        channel->RemoveSubComponent();
        delete channel;
        channel = nullptr;
        return 1;
    }

    TestIocControl control;
    IomdDmaChannel* channel = nullptr;
};

class ModelRenderer : public TestRenderer {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<ModelRenderer>, "ModelRenderer");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
};

// A host sound device: every 100 ticks it plays 64 bytes of what it holds, tells the
// channel how much is left and asks for more while it holds less than 0x200 bytes.
class StreamingRenderer : public SoundRenderer {
public:
    static constexpr uint32_t PERIOD = 100;
    static constexpr uint32_t PLAYED_PER_PERIOD = 64;
    static constexpr uint32_t CAPACITY = 0x200;

    StreamingRenderer() { m_event = {{sizeof m_event, "", this}, 0, &Tick}; }
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<StreamingRenderer>, "StreamingRenderer");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    int Connect() override
    {
        SoundRenderer::Connect();
        m_scheduler = RecordCast<SchedulerRecord>(FindInterface("Scheduler", 0));
        if (m_scheduler == nullptr)
            return 0;
        m_scheduler->AddEvent(m_scheduler, &m_event, PERIOD);
        return 1;
    }
    int Disconnect() override
    {
        if (m_scheduler != nullptr)
            m_scheduler->CancelEvent(m_scheduler, &m_event);
        m_scheduler = nullptr;
        return SoundRenderer::Disconnect();
    }
    uint32_t DmaWriteToDevice(uint8_t* host, uint32_t length, uint32_t) override
    {
        played.insert(played.end(), host, host + length);  // kept in arrival order
        queued += length;
        if (queued >= CAPACITY)
            DmaSetRequest(0);
        return queued;
    }
    void DmaEnableChanged(uint32_t on) override { enabled = on; }
    void DmaFlush() override
    {
        queued = 0;
        ++flushes;
    }
    void SetSampleRate(uint32_t interval, uint32_t bytes) override
    {
        rates.push_back(std::to_string(interval) + " " + std::to_string(bytes));
    }

    std::vector<uint8_t> played;
    std::vector<std::string> rates;
    uint32_t queued = 0;
    uint32_t enabled = 0;
    int flushes = 0;

private:
    static uint32_t Tick(EventRecord* record, uint32_t)
    {
        auto* self = static_cast<StreamingRenderer*>(record->head.owner);
        self->queued -= std::min(self->queued, PLAYED_PER_PERIOD);
        self->DmaAcknowledge(self->queued);
        if (self->enabled != 0 && self->queued < CAPACITY)
            self->DmaSetRequest(1);
        return PERIOD;
    }

    EventRecord m_event;
    SchedulerRecord* m_scheduler = nullptr;
};

const bool s_classes_made = (MakeClassRecords({&PhysicalBus::Class, &Ram::Class, &ModelIomd::Class,
                                               &ModelRenderer::Class, &Vidc20::Class, &SoundRenderer::Class,
                                               &StreamingRenderer::Class}),
                             true);

constexpr uint32_t VIDC = VidcBase::WINDOW_BASE;
constexpr uint32_t BUFFER_A = 0x2004000;
constexpr uint32_t BUFFER_B = 0x2007000;
constexpr uint32_t BUFFER_BYTES = 0x100;

// A model folder with the given components after the bus and RAM, built, connected,
// reset and started as the front end does, with the system clock as a global component
// on fake host time.
class SoundModel : public testing::Test {
protected:
    ~SoundModel() override
    {
        if (machine != nullptr) {
            machine->Stop();
            machine->Disconnect();
            machine->Finalise();
            manager.RemoveGlobalComponent(clock.Record());
            manager.SetCurrentMachine(nullptr);
            delete machine;
        }
    }

    void Build(const std::string& sections)
    {
        ASSERT_TRUE(s_classes_made);
        {
            std::ofstream cfg(folder.Path() + "/model.cfg");
            cfg << "[PhysicalBus]\nwidth = 32\n\n[Ram]\nsize = 0x100000\nbase = 0x2000000\n\n"
                   "[ModelIomd]\n\n[ModelRenderer]\n\n[Vidc20]\n\n"
                << sections;
        }
        store = std::make_unique<ConfigFile>((folder.Prefix() + "model.cfg").c_str());
        ASSERT_EQ(store->Load(), 1);
        manager.SetAppSettings(&app);
        app.SetInt("SystemClock", "AutoDetectProcSpeed", 0, 0);
        app.SetInt("SystemClock", "ProcessorSpeed", 500, 0);
        machine = BuildMachine(store.get(), "Sound model");
        machine->SetModelFolder(folder.Prefix().c_str());
        manager.SetCurrentMachine(machine);
        clock.Record()->component_class = clock.GetClass();
        manager.AddGlobalComponent(clock.Record());
        machine->Initialise();
        machine->Connect();
        machine->Reset();
        machine->Start();
        iomd = Find<ModelIomd>("ModelIomd");
        renderer = Find<ModelRenderer>("ModelRenderer");
        ASSERT_NE(iomd, nullptr);
        channel = iomd->channel;
        ASSERT_EQ(console.All().find("Failed\n"), std::string::npos) << console.All();
    }

    template <typename T>
    T* Find(const char* class_name, uint32_t n = 0)
    {
        ComponentRecord* c = machine->FindComponent(class_name, n);
        return c != nullptr ? static_cast<T*>(static_cast<Component*>(c->head.owner)) : nullptr;
    }
    // Lets the ticks pass in steps of 10, running the due events after each.
    void Run(uint32_t ticks)
    {
        for (uint32_t t = 0; t < ticks; t += 10) {
            fake.cycles += 10 * clock.CyclesPerTick();
            clock.RunEvents(0);
        }
    }
    void Guest(uint32_t address, uint32_t value)
    {
        auto* bus = RecordCast<PhysicalBusMasterRecord>(machine->FindInterface("PhysicalBusMaster", 0));
        bus->WriteWord(bus, address >> 12, address & 0xFFF, value);
    }
    uint8_t* Host(uint32_t address)
    {
        auto* bus = RecordCast<PhysicalBusMasterRecord>(machine->FindInterface("PhysicalBusMaster", 0));
        return bus->ReadHook(bus, address >> 12) + (address & 0xFFF);
    }
    // What a guest sound driver does: clear and enable the channel with a 16-byte unit.
    void StartStream() { channel->WriteControl(0x80 | 0x20 | 16); }
    // Fills the buffer with the next bytes of the stream and loads it.
    void Load(bool b)
    {
        const uint32_t page = b ? BUFFER_B : BUFFER_A;
        for (uint32_t i = 0; i < BUFFER_BYTES; ++i)
            *Host(page + i) = static_cast<uint8_t>(next_byte++);
        sent.insert(sent.end(), Host(page), Host(page) + BUFFER_BYTES);
        if (b) {
            channel->SetCurrentB(page);
            channel->WriteEndB(page + BUFFER_BYTES - 16);
        } else {
            channel->SetCurrentA(page);
            channel->WriteEndA(page + BUFFER_BYTES - 16);
        }
    }

    ModuleGuard guard;
    TestManager manager;
    RecordingConsole console;
    ConfigStore app;
    TempFolder folder;
    std::unique_ptr<ConfigFile> store;
    FakeHostTime fake;
    SystemClock clock{&fake};
    Machine* machine = nullptr;
    ModelIomd* iomd = nullptr;
    ModelRenderer* renderer = nullptr;
    IomdDmaChannel* channel = nullptr;
    std::vector<uint8_t> sent;
    uint32_t next_byte = 0;
};

TEST_F(SoundModel, SilentRendererTakesTheSettingsButNeverConsumesTheBuffers)
{
    Build("[SoundRenderer]\n");
    auto* sound = Find<SoundRenderer>("SoundRenderer");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->Channel(), RecordCast<DmaChannelRecord>(machine->FindInterface("SoundDma0", 0)));
    EXPECT_EQ(channel->Client(), sound->ClientRecord());
    auto* control = RecordCast<SoundRendererRecord>(machine->FindInterface("SoundRenderer", 0));
    ASSERT_NE(control, nullptr);
    control->SetEnabled(control, 1);
    EXPECT_EQ(control->IsEnabled(control), 0u);

    // The guest programs 16-bit sound at the external clock and loads both buffers.
    Guest(VIDC, 0xB1000002);
    Guest(VIDC, 0xB0000020);
    EXPECT_EQ(iomd->status & (1u << IrqLine::SOUND_DMA0), 1u << IrqLine::SOUND_DMA0) << "raised at reset";
    StartStream();
    Load(false);
    Load(true);
    EXPECT_EQ(channel->Status(), 0u);
    const uint32_t asserts = iomd->asserts[IrqLine::SOUND_DMA0];
    Run(20000);
    EXPECT_EQ(channel->Status(), 0u);
    EXPECT_EQ(iomd->asserts[IrqLine::SOUND_DMA0], asserts) << "no further buffer interrupt";
    EXPECT_EQ(iomd->status & (1u << IrqLine::SOUND_DMA0), 0u);
    EXPECT_EQ(channel->Moved(), 0u);
    EXPECT_EQ(channel->QueuedDescriptors(), 2u);
    // The raster ran meanwhile, through the real scheduler.
    EXPECT_GT(renderer->Lines(), 50);
}

TEST_F(SoundModel, SecondClaimantIsRefusedAndCannotTouchTheHoldersRequest)
{
    Build("[StreamingRenderer]\n\n[SoundRenderer]\n");
    auto* holder = Find<StreamingRenderer>("StreamingRenderer");
    auto* second = Find<SoundRenderer>("SoundRenderer");
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(holder->Channel(), nullptr);
    EXPECT_EQ(second->Channel(), nullptr);
    EXPECT_EQ(channel->Client(), holder->ClientRecord());
    StartStream();
    Run(200);
    ASSERT_EQ(channel->Request(), 1u);
    // Taking the second renderer out leaves the holder's request alone.
    second->Disconnect();
    EXPECT_EQ(channel->Request(), 1u);
    EXPECT_EQ(channel->Client(), holder->ClientRecord());
}

TEST_F(SoundModel, DerivedRendererPlaysTheGuestStreamInOrder)
{
    Build("[StreamingRenderer]\n");
    auto* sound = Find<StreamingRenderer>("StreamingRenderer");
    ASSERT_NE(sound, nullptr);
    Guest(VIDC, 0xD0000000);
    Guest(VIDC, 0xB1000002);  // external 44100 Hz clock, 16-bit
    EXPECT_EQ(sound->rates, std::vector<std::string>{"2500 441"});

    StartStream();
    EXPECT_EQ(sound->enabled, 0x20u);
    int interrupts = 0;
    // The guest's interrupt handler: whenever the channel asks, load the wanted buffer.
    for (int step = 0; step < 2000 && sent.size() < 24 * BUFFER_BYTES; ++step) {
        Run(20);
        if ((iomd->status & (1u << IrqLine::SOUND_DMA0)) == 0)
            continue;
        ++interrupts;
        const uint32_t status = channel->Status();
        ASSERT_NE(status & IomdDmaChannel::STATUS_IRQ, 0u);
        // 6 and 3: A is wanted; 2 and 7: B.
        Load(status == 2 || status == 7);
        if (status == 6)
            Load(true);
    }
    Run(2000);
    ASSERT_GE(sent.size(), 24 * BUFFER_BYTES);
    EXPECT_EQ(sound->played.size(), sent.size());
    EXPECT_TRUE(sound->played == sent) << "every byte once, in order";
    EXPECT_GE(interrupts, 20);
    EXPECT_NE(channel->Status() & IomdDmaChannel::STATUS_OVERRUN, 0u) << "the stream ran dry at the end";
}

} // namespace
