// The translating processors: JITArm2, JITArm3, JITArm7 and JITStrongArm. Each is its
// interpreted twin (same cores, coprocessor, MMU, reset state and MSR masks) with a
// DynCache as its software TLB and an ArmCompiler; Run alternates between translated
// code and the twin's interpreter core.
//  - JITArm2 translates an address on its seventh arrival (the visit count lives in the
//    page's entry table); JITArm3 the same while its cache is on, else interprets.
//  - JITArm7 (control bit 2) and JITStrongArm (bit 12) translate at the first visit while
//    the guest has the cache on.
// A page the compiler cannot translate is interpreted (never retried in a loop).
//
// What the four share is written once, in JitProcessor: the compiler (listed from
// Initialise to Finalise, on the twin's code cache) and the run loop. Each class gives
// only what differs: its code cache, its compiler's architecture and flags, whether it
// counts visits, when translation is on and which core interprets. The code cache is the
// twin's software TLB: JITArm2, JITArm3 and JITArm7 have their twin build a new one at
// every Initialise (the twin deletes it at Finalise), JITStrongArm hands its twin one for
// its whole life; either way a restarted machine translates afresh.
#pragma once

#include <cstdint>

#include "arm/Arm2.h"
#include "arm/Arm3.h"
#include "arm/Arm7.h"
#include "arm/StrongArm.h"

class ArmCompiler;
class DynCache;

// Test-only: translate at the first visit on every JIT processor.
extern bool g_jit_translate_at_first_visit;

// The parts every translating processor has, whatever its twin: one dynamic_cast from
// an ArmProcessor finds them.
struct JitParts {
    DynCache* dyn_cache = nullptr;    // the twin's, from Initialise to Finalise
    ArmCompiler* compiler = nullptr;  // listed from Initialise to Finalise
};

// The common part of the four, over the twin `Twin`. `Self` gives, for Initialise and
// the run loop (bound at compile time, no virtual call in the loop):
//   static constexpr uint32_t ARCHITECTURE, COMPILER_FLAGS;  the ArmCompiler's
//   static constexpr bool COUNTING;   translate on the seventh arrival, not the first
//   bool TranslationOn();             whether translated code may run now
//   uint32_t Interpret(uint32_t pc);  the twin's core from pc (RunFrom)
template <typename Self, typename Twin>
class JitProcessor : public Twin, public JitParts {
public:
    // Reads the first-visit switch, initialises the twin, takes the twin's code cache
    // and lists a compiler on it; answers the twin's result. Without a code cache (none
    // could be made) no compiler is made and the processor only interprets.
    int Initialise() override;
    // Takes the compiler off the list (deleting it), forgets the code cache, then
    // finalises the twin.
    int Finalise() override;
    void Run() override;

protected:
    using Twin::Twin;
};

class JITArm2 : public JitProcessor<JITArm2, Arm2> {
public:
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

protected:
    ArmCache* MakeCache() override;  // a 26-bit DynCache

private:
    friend JitProcessor;
    static constexpr uint32_t ARCHITECTURE = 25;
    static constexpr uint32_t COMPILER_FLAGS = 0x20;  // no swaps
    static constexpr bool COUNTING = true;
    bool TranslationOn() const { return true; }
    uint32_t Interpret(uint32_t pc);
};

class JITArm3 : public JitProcessor<JITArm3, Arm3> {
public:
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

protected:
    ArmCache* MakeCache() override;  // a 26-bit DynCache

private:
    friend JitProcessor;
    static constexpr uint32_t ARCHITECTURE = 25;
    static constexpr uint32_t COMPILER_FLAGS = 0;
    static constexpr bool COUNTING = true;
    // While the ARM3's cache is on.
    bool TranslationOn() const;
    uint32_t Interpret(uint32_t pc);
};

class JITArm7 : public JitProcessor<JITArm7, Arm7> {
public:
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int PostReset() override;
    // As Arm7's, and: bit 2 turns translation on; a change of bit 5 (32-bit data) or
    // bit 6 (late aborts) drops every translation, which depends on both.
    void SetControl(uint32_t value) override;

    uint32_t jit_on = 0;
    uint32_t control_setting = 0;  // "Control", applied at every reset

protected:
    ArmCache* MakeCache() override;  // a 32-bit DynCache

private:
    friend JitProcessor;
    static constexpr uint32_t ARCHITECTURE = 30;
    static constexpr uint32_t COMPILER_FLAGS = 0;
    static constexpr bool COUNTING = false;
    bool TranslationOn() const { return g_jit_translate_at_first_visit || jit_on != 0; }
    uint32_t Interpret(uint32_t pc);
};

class JITStrongArm : public JitProcessor<JITStrongArm, StrongArm> {
public:
    JITStrongArm();
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int PostReset() override;
    // As StrongArm's, and: bit 12 (the instruction cache) turns translation on.
    void SetControl(uint32_t value) override;

    uint32_t jit_on = 0;

private:
    friend JitProcessor;
    static constexpr uint32_t ARCHITECTURE = 40;
    // Long multiplies, no store check, the base restored on an aborted block transfer,
    // stores of the PC as PC + 8.
    static constexpr uint32_t COMPILER_FLAGS = 0x1D;
    static constexpr bool COUNTING = false;
    bool TranslationOn() const { return g_jit_translate_at_first_visit || jit_on != 0; }
    uint32_t Interpret(uint32_t pc);
};

// Made once, in JitProcessors.cpp.
extern template class JitProcessor<JITArm2, Arm2>;
extern template class JitProcessor<JITArm3, Arm3>;
extern template class JitProcessor<JITArm7, Arm7>;
extern template class JitProcessor<JITStrongArm, StrongArm>;

Component* CreateJITArm2();
Component* CreateJITArm3();
Component* CreateJITArm7();
Component* CreateJITStrongArm();
