// The translating processors: JITArm2, JITArm3, JITArm7 and JITStrongArm. Each is its
// interpreted twin (same cores, coprocessor, MMU, reset state and MSR masks) with a
// DynCache as its software TLB and an ArmCompiler; Run alternates between translated
// code and the twin's interpreter core.
//  - JITArm2 translates an address on its seventh arrival (the visit count lives in the
//    page's entry table); JITArm3 the same while its cache is on, else interprets.
//  - JITArm7 (control bit 2) and JITStrongArm (bit 12) translate at the first visit while
//    the guest has the cache on.
// A page the compiler cannot translate is interpreted (never retried in a loop).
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

class JITArm2 : public Arm2 {
public:
    JITArm2();
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Finalise() override;
    void Run() override;

    DynCache* dyn_cache = nullptr;
    ArmCompiler* compiler = nullptr;
};

class JITArm3 : public Arm3 {
public:
    JITArm3();
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Finalise() override;
    void Run() override;

    DynCache* dyn_cache = nullptr;
    ArmCompiler* compiler = nullptr;
};

class JITArm7 : public Arm7 {
public:
    JITArm7();
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Finalise() override;
    int PostReset() override;
    void Run() override;
    // As Arm7's, and: bit 2 turns translation on; a change of bit 5 (32-bit data) or
    // bit 6 (late aborts) drops every translation, which depends on both.
    void SetControl(uint32_t value) override;

    DynCache* dyn_cache = nullptr;
    ArmCompiler* compiler = nullptr;
    uint32_t jit_on = 0;
    uint32_t control_setting = 0;  // "Control", applied at every reset
};

class JITStrongArm : public StrongArm {
public:
    JITStrongArm();
    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;
    int Initialise() override;
    int Finalise() override;
    int PostReset() override;
    void Run() override;
    // As StrongArm's, and: bit 12 (the instruction cache) turns translation on.
    void SetControl(uint32_t value) override;

    DynCache* dyn_cache = nullptr;
    ArmCompiler* compiler = nullptr;
    uint32_t jit_on = 0;
};

Component* CreateJITArm2();
Component* CreateJITArm3();
Component* CreateJITArm7();
Component* CreateJITStrongArm();
