// The StrongARM processor. The SA-110 has one 32-bit program counter, but runs 26-bit
// code in modes 0-3; here each width has its own interpreter core, and Run hands over
// between them whenever an instruction or an exception crosses the border (the running
// core returns with the width-switch signal set and R15 ready for the other core).
//
// Unlike the older processors it resets into SVC32 with 32-bit program space, takes no
// address exceptions and never uses the late-abort model; an MSR writes only the flags,
// I, F and the mode bits.
#include "arm/StrongArm.h"

#include "arm/ArmCache.h"
#include "arm/Memc2.h"
#include "arm/StrongArmCoprocessor.h"
#include "arm/StrongArmCore26.h"
#include "arm/StrongArmCore32.h"

ComponentClass& StrongArm::Class()
{
    static ComponentClass c(&MakeComponent<StrongArm>, "StrongArm");
    return c;
}

ComponentClassRecord* StrongArm::GetClass()
{
    return Class().Record();
}

StrongArm::StrongArm() : StrongArm(new ArmCache(32)) {}

StrongArm::StrongArm(ArmCache* cache)
    : m_coprocessor(nullptr),
      m_cache(cache),
      m_memc(nullptr),
      m_core26(nullptr),
      m_core32(nullptr),
      m_control(0),
      m_listed(false)
{
    m_memc = new Memc2;
    m_coprocessor = new StrongArmCoprocessor(this, m_memc, 15);
    m_core26 = new StrongArmCore26;
    m_core32 = new StrongArmCore32;
    CurrentArmState = state;
}

StrongArm::~StrongArm()
{
    // Parts still listed (a machine torn down without Finalise, or a Finalise that could
    // not unlist them) belong to the machine, which destroys every listed component
    // itself; deleting them here too would leave it freed records.
    if (m_listed)
        return;
    for (Component* part : Parts())
        delete part;
}

std::array<Component*, 5> StrongArm::Parts() const
{
    return {m_memc, m_coprocessor, m_cache, m_core26, m_core32};
}

int StrongArm::Initialise()
{
    // Listed as every part is: under its class, and the class-less ones by name.
    static constexpr const char* PART_NAMES[] = {"MMU", "coprocessor", "cache", "26-bit core", "32-bit core"};
    const std::array<Component*, 5> parts = Parts();
    for (size_t i = 0; i < parts.size(); ++i)
        ListChild(parts[i], PART_NAMES[i]);
    m_listed = true;
    m_core26->cache = m_cache;
    m_core32->cache = m_cache;
    transfer_cache = m_cache;
    CurrentArmState = state;
    return ArmProcessor::Initialise();
}

int StrongArm::Finalise()
{
    bool unlisted = true;
    for (Component* part : Parts())
        unlisted = part->RemoveSubComponent() != 0 && unlisted;
    m_listed = !unlisted;
    return 1;
}

int StrongArm::PostReset()
{
    ArmState& s = *state;
    s.mode = ArmMode::SVC32;  // directly: no bank exchange
    m_core26->SelectPrivilegedMap();
    ArmState::MaskIrq();
    ArmState::MaskFiq();
    s.NZCV = 0;
    s.PROG32 = 1;
    s.late_abort = 0;
    s.address_mask = 0;
    for (uint32_t& mask : s.msr_masks)
        mask &= 0xF00000DF;  // flags, I, F and the mode bits; never T or bits 27-8
    return 1;
}

void StrongArm::Run()
{
    ArmState& s = *state;
    if (s.Signal(ArmSignal::STOP_REQUEST) == 0) {
        do {
            s.signals[ArmSignal::LEAVE] = 0;
            if (s.mode < 4)
                m_core26->Run();
            else
                m_core32->Run();
        } while (s.Signal(ArmSignal::STOP_REQUEST) == 0);
    }
    s.SetSignal(ArmSignal::STOP_REQUEST, 0);
}

void StrongArm::SetControl(uint32_t value)
{
    m_control = value | 0x70;
}

uint32_t StrongArm::GetControl()
{
    return m_control;
}
