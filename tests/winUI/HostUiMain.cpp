// The main window tests with the real host input and sound components: Qt offscreen,
// SDL audio on its dummy driver, one manager for the process, and the classes the
// models are built from.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>

#include "TestSupport.h"
#include "arm/Arm2.h"
#include "arm/Arm7.h"
#include "arm/ArmCache.h"
#include "arm/FlatMemc.h"
#include "chips/InterruptLine.h"
#include "chips/PS2Keyboard.h"
#include "framework/PhysicalBus.h"
#include "framework/Ram.h"
#include "framework/SystemClock.h"
#include "winUI/DirectSound.h"
#include "winUI/DirectXInput.h"

// "IRQInterrupt" for a keyboard with no interrupt controller in the model: claims are
// granted and lines go nowhere.
class QuietInterrupts : public Component {
public:
    QuietInterrupts()
    {
        m_record = {};
        m_record.head = {sizeof m_record, "IRQInterrupt", this};
        m_record.Claim = [](InterruptRecord*, InterruptLine* line, uint32_t n) -> uint32_t {
            line->line_number = n;
            line->mask = 1u << (n & 31);
            line->source_bit = 1;
            return 1;
        };
        m_record.Release = [](InterruptRecord*, InterruptLine*) -> uint32_t { return 1; };
        m_record.Assert = [](InterruptRecord*, InterruptLine*) {};
        m_record.Deassert = [](InterruptRecord*, InterruptLine*) {};
        m_record.AssertShared = m_record.Assert;
        m_record.DeassertShared = m_record.Deassert;
    }
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<QuietInterrupts>, "QuietInterrupts");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    int Initialise() override
    {
        PublishInterface(&m_record);
        return 1;
    }

private:
    InterruptRecord m_record;
};

void MakeTestClasses()
{
    MakeClassRecords({
        &Arm2::Class,
        &Arm7::Class,
        &ArmCache::Class,
        &FlatMemc::Class,
        &PhysicalBus::Class,
        &SystemClock::Class,
        &Ram::Class,
        &QuietInterrupts::Class,
        &PS2Keyboard::Class,
        &DirectSound::Class,
        &DirectXInput::Class,
    });
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::InitGoogleTest(&argc, argv);
    MakeTestClasses();
    QApplication app(argc, argv);
    static WinComponentManager manager;
    TestManager() = &manager;
    return RUN_ALL_TESTS();
}
