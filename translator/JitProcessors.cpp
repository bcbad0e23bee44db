// The translating processors and their run loop.
#include "translator/JitProcessors.h"

#include <cstdlib>

#include "arm/Arm2Core.h"
#include "arm/Arm3Coprocessor.h"
#include "arm/Arm3Core.h"
#include "arm/Arm7Core26.h"
#include "arm/Arm7Core32.h"
#include "arm/StrongArmCore26.h"
#include "arm/StrongArmCore32.h"
#include "platform/LowArena.h"
#include "translator/ArmCompiler.h"
#include "translator/DynCache.h"

bool g_jit_translate_at_first_visit = false;

namespace {

// The same switch for a test that runs a processor in another process (armrun).
void ReadFirstVisitSwitch()
{
    const char* value = std::getenv("CORVANE_JIT_FIRST_VISIT");
    if (value != nullptr && value[0] == '1')
        g_jit_translate_at_first_visit = true;
}

// Arrivals at an address before it is translated (counting processors).
constexpr uint32_t VISITS = 6;
// The entry of a word the translator left to the interpreter although its page was
// compiled from it: the run loop interprets it without compiling the page again at every
// arrival (a flush of the page sets the entry back to 0).
constexpr uint32_t LEFT_TO_INTERPRETER = ENTRY_VISIT_LIMIT;

// The run loop: translated code where a translation exists or can be made, the
// interpreter core elsewhere. `counting`: translate on the seventh arrival rather than
// the first; `on`: whether translation may be used at all now.
template <typename On, typename Interpret>
void RunLoop(ArmState& s, DynCache* cache, ArmCompiler* compiler, bool counting, On on, Interpret interpret)
{
    counting = counting && !g_jit_translate_at_first_visit;
    bool bytes = false;  // which flag form is current
    uint32_t pc = s.regs[15];
    do {
        uint8_t* host = nullptr;
        // A PC with its low bits set (a load into the PC in a 32-bit mode) is the
        // interpreter's: translated code works on word offsets and would drop them.
        if (compiler != nullptr && (pc & 3) == 0 && on()) {
            if (uint32_t* table = cache->GetEntryTable(pc)) {
                uint32_t& entry = table[(pc & 0xFFC) / 4];
                if (entry <= ENTRY_VISIT_LIMIT && entry != LEFT_TO_INTERPRETER) {
                    if (counting && entry < VISITS)
                        ++entry;
                    else if (compiler->CompilePage(pc) != nullptr && entry <= ENTRY_VISIT_LIMIT)
                        entry = LEFT_TO_INTERPRETER;  // not translatable: no new attempt until the page is flushed
                }
                if (entry > ENTRY_VISIT_LIMIT)
                    host = static_cast<uint8_t*>(platform::FromLowAddress(entry));
            }
        }
        if (host != nullptr) {
            if (!bytes) {
                ArmCompiler::FlagsToBytes(s);
                bytes = true;
            }
            pc = compiler->EnterTranslated(host, pc);
        } else {
            if (bytes) {
                ArmCompiler::BytesToFlags(s);
                bytes = false;
            }
            s.signals[ArmSignal::LEAVE] = 0;
            s.signals[ArmSignal::PIPELINE] = 1;  // the core refills from pc
            pc = interpret(pc);
            // The core returns on a PC write with a refill due, and on a stop with its
            // pipeline full: R15 then runs a word ahead of the next instruction.
            if (s.signals[ArmSignal::PIPELINE] != 1)
                pc -= 4;
        }
    } while (s.Signal(ArmSignal::STOP_REQUEST) == 0);
    if (bytes)
        ArmCompiler::BytesToFlags(s);
    s.regs[15] = pc;
    s.signals[ArmSignal::PIPELINE] = 1;
    s.SetSignal(ArmSignal::STOP_REQUEST, 0);
}

} // namespace

// ---------------------------------------------------------------------------------
// What the four share

template <typename Self, typename Twin>
int JitProcessor<Self, Twin>::Initialise()
{
    ReadFirstVisitSwitch();
    const int result = Twin::Initialise();
    // The software TLB the twin uses from now to its Finalise: the code cache it built
    // (or was given) for this processor.
    dyn_cache = dynamic_cast<DynCache*>(this->transfer_cache);
    if (dyn_cache != nullptr)
        compiler = Component::AddChild(new ArmCompiler(dyn_cache, Self::ARCHITECTURE, Self::COMPILER_FLAGS), "compiler");
    return result;
}

template <typename Self, typename Twin>
int JitProcessor<Self, Twin>::Finalise()
{
    Component::RemoveChild(compiler);
    dyn_cache = nullptr;
    return Twin::Finalise();
}

template <typename Self, typename Twin>
void JitProcessor<Self, Twin>::Run()
{
    Self& self = static_cast<Self&>(*this);
    RunLoop(
        *this->state, dyn_cache, compiler, Self::COUNTING, [&self] { return self.TranslationOn(); },
        [&self](uint32_t pc) { return self.Interpret(pc); });
}

// ---------------------------------------------------------------------------------

ComponentClass& JITArm2::Class()
{
    static ComponentClass c(&CreateJITArm2, "JITArm2");
    return c;
}

ComponentClassRecord* JITArm2::GetClass()
{
    return Class().Record();
}

Component* CreateJITArm2()
{
    return MakeComponent<JITArm2>();
}

ArmCache* JITArm2::MakeCache()
{
    return new DynCache(26);
}

uint32_t JITArm2::Interpret(uint32_t pc)
{
    return core->RunFrom(pc);
}

// ---------------------------------------------------------------------------------

ComponentClass& JITArm3::Class()
{
    static ComponentClass c(&CreateJITArm3, "JITArm3");
    return c;
}

ComponentClassRecord* JITArm3::GetClass()
{
    return Class().Record();
}

Component* CreateJITArm3()
{
    return MakeComponent<JITArm3>();
}

ArmCache* JITArm3::MakeCache()
{
    return new DynCache(26);
}

bool JITArm3::TranslationOn() const
{
    return g_jit_translate_at_first_visit || coproc->cache_enable != 0;
}

uint32_t JITArm3::Interpret(uint32_t pc)
{
    return core->RunFrom(pc);
}

// ---------------------------------------------------------------------------------

ComponentClass& JITArm7::Class()
{
    static ComponentClass c(&CreateJITArm7, "JITArm7");
    return c;
}

ComponentClassRecord* JITArm7::GetClass()
{
    return Class().Record();
}

Component* CreateJITArm7()
{
    return MakeComponent<JITArm7>();
}

ArmCache* JITArm7::MakeCache()
{
    return new DynCache(32);
}

int JITArm7::Initialise()
{
    const int result = JitProcessor::Initialise();
    jit_on = 0;
    control_setting = static_cast<uint32_t>(GetInt("Control", 0));
    return result;
}

int JITArm7::PostReset()
{
    Arm7::PostReset();
    state->PC_mask = 0x3FFFFFC;
    SetControl(control_setting);
    return 1;
}

void JITArm7::SetControl(uint32_t value)
{
    ArmState& s = *state;
    if ((value >> 5 & 1) != (s.DATA32 & 1) && dyn_cache != nullptr)
        dyn_cache->FlushAllCachePages();
    s.DATA32 = value >> 5 & 1;
    if ((value >> 6 & 1) != (s.late_abort & 1) && dyn_cache != nullptr)
        dyn_cache->FlushAllCachePages();
    jit_on = value >> 2 & 1;
    Arm7::SetControl(value);
}

uint32_t JITArm7::Interpret(uint32_t pc)
{
    return state->mode < 4 ? core26->RunFrom(pc) : core32->RunFrom(pc);
}

// ---------------------------------------------------------------------------------

JITStrongArm::JITStrongArm() : JitProcessor(new DynCache(32)) {}

ComponentClass& JITStrongArm::Class()
{
    static ComponentClass c(&CreateJITStrongArm, "JITStrongArm");
    return c;
}

ComponentClassRecord* JITStrongArm::GetClass()
{
    return Class().Record();
}

Component* CreateJITStrongArm()
{
    return MakeComponent<JITStrongArm>();
}

int JITStrongArm::Initialise()
{
    const int result = JitProcessor::Initialise();
    jit_on = 0;
    return result;
}

int JITStrongArm::PostReset()
{
    StrongArm::PostReset();
    state->DATA32 = 1;
    jit_on = 0;
    return 1;
}

void JITStrongArm::SetControl(uint32_t value)
{
    StrongArm::SetControl(value);
    jit_on = value >> 12 & 1;
}

uint32_t JITStrongArm::Interpret(uint32_t pc)
{
    return state->mode < 4 ? Core26()->RunFrom(pc) : Core32()->RunFrom(pc);
}

// ---------------------------------------------------------------------------------

template class JitProcessor<JITArm2, Arm2>;
template class JitProcessor<JITArm3, Arm3>;
template class JitProcessor<JITArm7, Arm7>;
template class JitProcessor<JITStrongArm, StrongArm>;
