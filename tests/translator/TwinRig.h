// A translating processor and its interpreted twin, each a real component in a machine
// of its own: JITArm2 / Arm2, JITArm3 / Arm3 and JITArm7 / Arm7 in ProcessorMachine
// (tests/arm), JITStrongArm / StrongArm in StrongArmMachine. Only one machine may run at
// a time (a processor makes its state and tables the current ones), so a test builds
// the twin's machine, runs everything on it and keeps the end states, then does the same
// on the translating one and compares: every mode's registers, the PSR, the SPSRs, where
// the run stopped and every word of RAM that changed, side by side on a mismatch.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../arm/ProcessorMachine.h"
#include "../arm/StrongArmMachine.h"
#include "Differential.h"
#include "arm/Memc2.h"
#include "TranslatedWork.h"
#include "translator/DynCache.h"
#include "translator/JitProcessors.h"

enum class Twin { Arm2, Arm3, Arm7, StrongArm };

struct TwinPair {
    const char* name;  // the translating processor's class
    Twin twin;
};

inline const TwinPair TWIN_PAIRS[] = {
    {"JITArm2", Twin::Arm2},
    {"JITArm3", Twin::Arm3},
    {"JITArm7", Twin::Arm7},
    {"JITStrongArm", Twin::StrongArm},
};

inline bool HasWideModes(Twin twin)
{
    return twin == Twin::Arm7 || twin == Twin::StrongArm;
}

// One machine around a processor: the twin, or the translating one (which translates at
// the first visit while a rig exists).
class TwinRig {
public:
    static constexpr uint32_t RAM_SIZE = ProcessorMachine::RAM_SIZE;
    static_assert(StrongArmMachine::RAM_SIZE == RAM_SIZE);

    // `far_page`: one more page of RAM there (0: none), for code far from the first
    // megabyte.
    TwinRig(Twin twin, bool translating, uint32_t far_page = 0) : m_twin(twin), m_translating(translating)
    {
        g_jit_translate_at_first_visit = true;
        if (twin == Twin::StrongArm) {
            if (translating)
                g_make_test_strongarm = [] { return static_cast<StrongArm*>(new JITStrongArm); };
            m_strongarm = std::make_unique<StrongArmMachine>(far_page);
            g_make_test_strongarm = nullptr;
            m_strongarm->clock->watchdog = 1000;
        } else {
            const TestCpu cpu = twin == Twin::Arm2 ? TestCpu::Arm2 : twin == Twin::Arm3 ? TestCpu::Arm3 : TestCpu::Arm7;
            ArmProcessor* given = nullptr;
            if (translating)
                given = twin == Twin::Arm2   ? static_cast<ArmProcessor*>(new JITArm2)
                        : twin == Twin::Arm3 ? static_cast<ArmProcessor*>(new JITArm3)
                                             : static_cast<ArmProcessor*>(new JITArm7);
            m_machine = std::make_unique<ProcessorMachine>(cpu, given, far_page);
            m_machine->stop_hook.Handler = &StopRightAfterTheSwi;
        }
    }
    ~TwinRig() { g_jit_translate_at_first_visit = false; }
    TwinRig(const TwinRig&) = delete;
    TwinRig& operator=(const TwinRig&) = delete;

    ArmProcessor* Processor() const
    {
        return m_strongarm ? static_cast<ArmProcessor*>(m_strongarm->cpu) : m_machine->processor;
    }
    ArmState& S() const { return *Processor()->state; }
    uint8_t* Ram() const { return m_strongarm ? m_strongarm->ram->Memory() : m_machine->ram->Memory(); }
    uint32_t& Word(uint32_t address) const { return *reinterpret_cast<uint32_t*>(Ram() + (address & (RAM_SIZE - 4))); }
    ScriptedClock& Clock() const { return m_strongarm ? *m_strongarm->clock : *m_machine->clock; }
    StrongArmMachine* StrongArmBoard() const { return m_strongarm.get(); }
    Twin Kind() const { return m_twin; }

    // Guest instructions run in translated code so far (0 on the twin).
    uint64_t TranslatedInstructions() const { return ::TranslatedInstructions(Processor()); }

    // The code cache of the translating processor, else null.
    DynCache* Cache() const { return dynamic_cast<DynCache*>(Processor()->transfer_cache); }

    // RAM written behind the processor's back (a new program or data): translations of
    // the old words must go.
    void Rewritten()
    {
        if (DynCache* cache = Cache())
            cache->FlushAllCachePages();
    }

    // Loads the assembled program at 0 over RAM filled with the stop SWI, so that a run
    // that leaves the program stops at once.
    void LoadOverStops(const std::string& stem)
    {
        for (uint32_t a = 0; a < RAM_SIZE; a += 4)
            Word(a) = 0xEF000000 | STOP_SWI;
        if (m_strongarm)
            m_strongarm->Load(stem);
        else
            LoadArmProgram(stem, m_machine->ram, RAM_SIZE);
        Rewritten();
    }

    // The MMU of the 32-bit processors on, with StrongArmMachine's section tables: the
    // first megabyte mapped flat for everyone, the third a privileged-only alias of it,
    // everything else faulting.
    void EnableMmu()
    {
        if (m_strongarm) {
            m_strongarm->EnableMmu();
        } else if (auto* arm7 = dynamic_cast<Arm7*>(m_machine->processor)) {
            const uint32_t ttb = StrongArmMachine::TTB;
            for (uint32_t i = 0; i < 4096; ++i)
                Word(ttb + 4 * i) = 0;
            Word(ttb) = 0x00000C02;
            Word(ttb + 4 * (StrongArmMachine::PRIVILEGED_ALIAS >> 20)) = 0x00000402;
            arm7->memc->SetTTB(ttb);
            arm7->memc->SetDomains(1);
            arm7->memc->SetControl(1);
        }
        Rewritten();
    }

    // Enters the mode with its register tables, as a reset or an exception would.
    void SetMode(uint32_t mode)
    {
        ArmState& s = S();
        s.mode = mode;
        if ((mode & 3) != 0)
            ArmCache::SelectPrivilegedTables();
        else
            ArmCache::SelectUserTables();
    }

    // Runs from pc in the current mode; true when the run reached the stop SWI.
    bool RunAt(uint32_t pc)
    {
        ArmState& s = S();
        s.signals[ArmSignal::END_BATCH] = 0;
        // The clock's watchdog counts the RunEvents calls of this run only.
        Clock().budgets_left.clear();
        s.cycle_budget = Clock().slice;
        if (m_strongarm) {
            m_strongarm->stops = 0;
            m_strongarm->RunAt(pc, s.mode);
            return m_strongarm->stops == 1;
        }
        m_machine->stops = 0;
        s.regs[15] = pc;
        s.signals[ArmSignal::PIPELINE] = 1;
        m_machine->processor->Run();
        return m_machine->stops == 1;
    }

private:
    // As ProcessorMachine's stop, and the batch ends with the SWI (as on StrongArmMachine),
    // so that the interpreter stops where translated code does.
    static uint32_t StopRightAfterTheSwi(ArmExceptionHook* hook)
    {
        auto* m = static_cast<ProcessorMachine*>(hook->head.owner);
        if ((m->Word(m->S().regs[15] - 8) & 0xFFFFFF) != STOP_SWI)
            return 0;
        m->processor->RequestStop();
        m->S().signals[ArmSignal::END_BATCH] = 1;
        ++m->stops;
        return 1;
    }

    Twin m_twin;
    bool m_translating;
    std::unique_ptr<ProcessorMachine> m_machine;
    std::unique_ptr<StrongArmMachine> m_strongarm;
};

// What a run leaves that the two engines must agree on.
struct TwinState {
    static constexpr uint32_t MODES[] = {ArmMode::USR32, ArmMode::FIQ32, ArmMode::IRQ32,
                                         ArmMode::SVC32, ArmMode::ABT32, ArmMode::UND32};
    bool stopped = false;
    uint32_t regs[16] = {};  // r15: the next instruction to run
    uint32_t mode = 0, nzcv = 0, i = 0, f = 0;
    uint32_t banked[std::size(MODES)][9] = {};  // r8-r14 and the SPSR as each mode sees them
    std::vector<std::pair<uint32_t, uint32_t>> memory;  // words that differ from the base image

    static TwinState Of(TwinRig& rig, bool stopped, const std::vector<uint8_t>& base)
    {
        TwinState t;
        ArmState& s = rig.S();
        t.stopped = stopped;
        std::copy(s.regs, s.regs + 16, t.regs);
        // R15 runs one word ahead of the next instruction while the pipeline holds
        // valid words (the interpreters after a stop), on it when a refill is due.
        if (s.signals[ArmSignal::PIPELINE] != 1)
            t.regs[15] -= 4;
        t.mode = s.mode;
        t.nzcv = s.NZCV;
        t.i = s.I_flag;
        t.f = s.F_flag;
        ArmProcessor* p = rig.Processor();
        for (size_t m = 0; m < std::size(MODES); ++m) {
            for (uint8_t r = 8; r < 15; ++r)
                t.banked[m][r - 8] = p->GetRegister(static_cast<uint8_t>(MODES[m]), r);
            t.banked[m][7] = p->GetRegister(static_cast<uint8_t>(MODES[m]), 16);
        }
        const uint8_t* ram = rig.Ram();
        for (uint32_t page = 0; page < base.size(); page += 4096) {
            if (std::memcmp(ram + page, base.data() + page, 4096) == 0)
                continue;
            for (uint32_t a = page; a < page + 4096; a += 4) {
                uint32_t now, then;
                std::memcpy(&now, ram + a, 4);
                std::memcpy(&then, base.data() + a, 4);
                if (now != then)
                    t.memory.emplace_back(a, now);
            }
        }
        return t;
    }

    // The whole RAM as the base image of later captures.
    static std::vector<uint8_t> Base(TwinRig& rig) { return {rig.Ram(), rig.Ram() + TwinRig::RAM_SIZE}; }
};

// The differences, one row each, side by side; empty when the two agree.
inline std::string TwinDifferences(const TwinState& interpreted, const TwinState& translated)
{
    std::string table;
    auto row = [&](const std::string& name, uint32_t a, uint32_t b) {
        char line[96];
        std::snprintf(line, sizeof line, "%-9s %08X %08X%s\n", name.c_str(), a, b, a == b ? "" : "  <--");
        table += line;
        return a == b;
    };
    bool same = row("stopped", interpreted.stopped, translated.stopped);
    for (int i = 0; i < 16; ++i)
        same = row(i == 15 ? "next pc" : "r" + std::to_string(i), interpreted.regs[i], translated.regs[i]) && same;
    same = row("mode", interpreted.mode, translated.mode) && same;
    same = row("NZCV", interpreted.nzcv, translated.nzcv) && same;
    same = row("I", interpreted.i, translated.i) && same;
    same = row("F", interpreted.f, translated.f) && same;
    static const char* const names[] = {"usr", "fiq", "irq", "svc", "abt", "und"};
    for (size_t m = 0; m < std::size(TwinState::MODES); ++m) {
        for (int r = 0; r < 8; ++r)
            same = row(std::string(names[m]) + (r == 7 ? " spsr" : " r" + std::to_string(r + 8)),
                       interpreted.banked[m][r], translated.banked[m][r]) &&
                   same;
    }
    // Memory: every address that either run changed, where the two differ.
    size_t i = 0, j = 0, shown = 0;
    const auto& a = interpreted.memory;
    const auto& b = translated.memory;
    std::string memory;
    while (i < a.size() || j < b.size()) {
        uint32_t address, va, vb;
        if (j >= b.size() || (i < a.size() && a[i].first < b[j].first)) {
            address = a[i].first;
            va = a[i++].second;
            vb = ~va;  // unchanged in the other run: shown as changed, value unknown here
        } else if (i >= a.size() || b[j].first < a[i].first) {
            address = b[j].first;
            vb = b[j++].second;
            va = ~vb;
        } else {
            address = a[i].first;
            va = a[i++].second;
            vb = b[j++].second;
        }
        if (va != vb) {
            same = false;
            if (shown++ < 16) {
                char line[96];
                std::snprintf(line, sizeof line, "[%06X] %08X %08X  <--%s\n", address, va, vb,
                              va == ~vb ? " (one run left it as loaded)" : "");
                memory += line;
            }
        }
    }
    if (same)
        return {};
    return "          interp   translated\n" + table + memory +
           (shown > 16 ? "... " + std::to_string(shown - 16) + " more words differ\n" : "");
}
