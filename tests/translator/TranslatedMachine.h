// The core test machine (tests/arm/CoreMachine.h) with a code cache as its software TLB
// and a translator; a run loop as the JIT processors will have one (translated code
// where there is some, the interpreter core elsewhere); a trampoline that calls a
// runtime routine with registers from a record and stores every register and the flags
// back; and the state capture that compares a translated run with an interpreted one.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../arm/CoreMachine.h"
#include "Differential.h"
#include "platform/LowArena.h"
#include "platform/X86Encoder.h"
#include "translator/ArmCompiler.h"
#include "translator/DynCache.h"
#include "translator/Runtime.h"

inline uint32_t ArchitectureOf(TestCpu cpu)
{
    return cpu == TestCpu::Arm7 ? 30 : 25;
}

// The translator's flags as the JIT processor of that core gives them (the ARM2 has no
// swaps).
inline uint32_t CompilerFlagsOf(TestCpu cpu)
{
    return cpu == TestCpu::Arm2 ? 0x20 : 0;
}

// Registers in and out of a routine call, in the low arena.
struct RoutineRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, flags;
    uint64_t rsp_before, rsp_after;
    bool ZeroFlag() const { return (flags & 0x40) != 0; }
};

class TranslatedMachine {
public:
    explicit TranslatedMachine(TestCpu cpu) : m_cpu(cpu), machine(WithCodeCache(cpu))
    {
        g_make_test_cache = nullptr;
        cache = static_cast<DynCache*>(machine.processor->cache);
        compiler = machine.memory.Add(new ArmCompiler(cache, ArchitectureOf(cpu), CompilerFlagsOf(cpu)));
        EXPECT_EQ(compiler->Initialise(), 1);
        EXPECT_EQ(compiler->Connect(), 1);
        registers = static_cast<RoutineRegisters*>(platform::LowAllocate(sizeof(RoutineRegisters), platform::LowPool::ReadWrite));
        trampolines = static_cast<uint8_t*>(platform::LowAllocate(4096, platform::LowPool::ReadWriteExecute));
    }
    ~TranslatedMachine()
    {
        platform::LowFree(registers);
        platform::LowFree(trampolines);
    }
    TranslatedMachine(const TranslatedMachine&) = delete;
    TranslatedMachine& operator=(const TranslatedMachine&) = delete;

    ArmState& S() { return machine.S(); }

    // Calls the routine with *registers loaded; `misalign` pushes one more word first.
    void Call(uint8_t* routine, bool misalign = false)
    {
        using namespace x86;
        RoutineRegisters& r = *registers;
        BeginBlock(trampolines, trampolines + 4096);
        Push(EBP);
        Push(EBX);
        if (misalign)
            Push(EAX);
        const std::pair<uint32_t*, Reg> loads[] = {{&r.eax, EAX}, {&r.ebx, EBX}, {&r.ecx, ECX}, {&r.edx, EDX},
                                                   {&r.esi, ESI}, {&r.edi, EDI}, {&r.ebp, EBP}};
        for (const auto& [field, reg] : loads)
            Mov(reg, Abs(field));
        MovPointer(Abs(&r.rsp_before), ESP);
        x86::Call(routine);
        MovPointer(Abs(&r.rsp_after), ESP);
        for (const auto& [field, reg] : loads)
            Mov(Abs(field), reg);
        Pushfq();
        Pop(EAX);
        Mov(Abs(&r.flags), EAX);
        if (misalign)
            Pop(EAX);
        Pop(EBX);
        Pop(EBP);
        Ret();
        ASSERT_FALSE(Failed());
        reinterpret_cast<void (*)()>(trampolines)();
    }

    // Runs from pc until a stop: translated code where the page can hold it, the
    // interpreter core for words that have no translation yet and pages that cannot.
    void Run(uint32_t pc)
    {
        ArmState& s = S();
        machine.stop_pcs.clear();
        for (int steps = 0; steps < 100000; ++steps) {
            if (s.Signal(ArmSignal::STOP_REQUEST) != 0)
                break;
            uint8_t* host = nullptr;
            if (uint32_t* table = (pc & 3) == 0 ? cache->GetEntryTable(pc) : nullptr) {
                uint32_t& entry = table[(pc & 0xFFC) / 4];
                if (entry <= ENTRY_VISIT_LIMIT)
                    compiler->CompilePage(pc);
                if (entry > ENTRY_VISIT_LIMIT)
                    host = static_cast<uint8_t*>(platform::FromLowAddress(entry));
            }
            if (host != nullptr) {
                ArmCompiler::FlagsToBytes(s);
                pc = compiler->EnterTranslated(host, pc);
                ArmCompiler::BytesToFlags(s);
                ++translated_runs;
            } else {
                pc = machine.processor->RunFrom(pc);
                ++interpreted_runs;
            }
        }
        s.SetSignal(ArmSignal::STOP_REQUEST, 0);
    }

    TestCpu m_cpu;
    CoreMachine machine;
    DynCache* cache = nullptr;
    ArmCompiler* compiler = nullptr;
    RoutineRegisters* registers = nullptr;
    uint8_t* trampolines = nullptr;
    int translated_runs = 0;
    int interpreted_runs = 0;

private:
    static TestCpu WithCodeCache(TestCpu cpu)
    {
        g_make_test_cache = [](uint32_t width) -> ArmCache* { return new DynCache(width); };
        return cpu;
    }
};

// What a run leaves that the two engines must agree on.
struct RunResult : RegisterFile {
    std::vector<uint8_t> ram;

    static RunResult Of(CoreMachine& m) { return Of(m.S(), m.ram->Memory()); }

    static RunResult Of(const ArmState& s, const uint8_t* memory)
    {
        RunResult r{};
        static_cast<RegisterFile&>(r) = RegisterFile::Of(s);
        r.ram.assign(memory, memory + CoreMachine::RAM_SIZE);
        return r;
    }
};

// Both register files side by side on a mismatch, and the memory.
inline void ExpectSameRun(const RunResult& interpreted, const RunResult& translated)
{
    ExpectSameRegisters(interpreted, translated);
    EXPECT_TRUE(interpreted.ram == translated.ram) << "memory differs";
}
