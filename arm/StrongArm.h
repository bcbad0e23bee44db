// StrongArm: the interpreted StrongARM (SA-110) processor component, registered as
// "StrongArm". It owns its Memc2 MMU, its coprocessor 15, a 32-bit ArmCache and two
// interpreter cores, StrongArmCore26 for the 26-bit modes and StrongArmCore32 for the
// 32-bit modes, and runs whichever fits the current mode.
//
// Lifecycle: the constructor creates the five parts and makes this processor's state
// current; Initialise lists them as sub-components (so they get the machine's messages
// themselves) and gives both cores the cache; Finalise takes them off the list; the
// destructor deletes them unless they are still listed, in which case the machine that
// lists them destroys them. Reset is the processor base's register reset; PostReset puts
// the processor in SVC32 with interrupts masked, 32-bit program space and no late aborts.
// The control word (coprocessor 15 register 1 as last written, with bits 4-6 set) is
// kept across resets.
#pragma once

#include <array>
#include <cstdint>

#include "arm/ArmProcessor.h"

class ArmCache;
class Memc2;
class StrongArmCoprocessor;
class StrongArmCore26;
class StrongArmCore32;

class StrongArm : public ArmProcessor {
public:
    StrongArm();
    ~StrongArm() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Finalise() override;
    int PostReset() override;

    // Runs the core of the current width until a stop request; returns at once (clearing
    // it) when a stop is already requested.
    void Run() override;
    // The control word: value with 0x70 ORed in.
    void SetControl(uint32_t value) override;
    uint32_t GetControl() override;

    StrongArmCoprocessor* Coprocessor() { return m_coprocessor; }
    ArmCache* Cache() { return m_cache; }
    Memc2* Mmu() { return m_memc; }
    StrongArmCore26* Core26() { return m_core26; }
    StrongArmCore32* Core32() { return m_core32; }

protected:
    // With a software TLB of the deriving class's choosing (a code cache), which the
    // processor owns from here on.
    explicit StrongArm(ArmCache* cache);

private:
    // The five parts, in the order they are listed.
    std::array<Component*, 5> Parts() const;

    StrongArmCoprocessor* m_coprocessor;
    ArmCache* m_cache;
    Memc2* m_memc;
    StrongArmCore26* m_core26;
    StrongArmCore32* m_core32;
    uint32_t m_control;
    bool m_listed;
};
