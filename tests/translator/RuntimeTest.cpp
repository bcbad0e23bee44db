// The runtime routines called directly through a trampoline that loads the registers
// from a record, calls the routine and stores every register and the flags back.
#include <gtest/gtest.h>

#include "TranslatedMachine.h"

namespace {

constexpr uint32_t FAST = 0x10000;     // a RAM page whose entry is resolved
constexpr uint32_t SLOW = 0x11000;     // a RAM page not touched yet
constexpr uint32_t REFUSED = 0x21000;  // refused by the MMU
// Positive, so set_pc does not turn to the clock while edi still holds it, and unusual enough that
// a routine which clobbers edi shows up in the checks after the call.
constexpr uint32_t BUDGET = 0x5A5A;

// Google Test builds a new fixture for each test, so the resolved entries, the clock's counts and
// the mode changes of one test do not reach the next.
class RuntimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        m.machine.memc->refused.insert(REFUSED >> 12);
        uint32_t word = 0;
        // One guest read and one guest write resolve both directions of FAST. They come before the
        // fill below, which overwrites the zero stored here.
        ASSERT_TRUE(ReadGuestWord(m.cache, FAST, word));
        ASSERT_TRUE(WriteGuestWord(m.cache, FAST, 0));
        // The page number goes into each word so that an access to the wrong page shows. Word 2 of
        // FAST is 0xA0B0C000 + 0x22 + 0x10 = 0xA0B0C032, and the same word of SLOW ends in 0x33.
        for (uint32_t a : {FAST, SLOW})
            for (uint32_t i = 0; i < 16; ++i)
                Word(a + 4 * i) = 0xA0B0C000u + i * 0x11u + (a >> 12);
    }

    // Reaches the machine's RAM without a guest access, so filling or checking SLOW leaves its
    // entry unresolved.
    uint32_t& Word(uint32_t address) { return m.machine.Word(address); }
    RoutineRegisters& R() { return *m.registers; }

    // Loads the registers with distinct values, edi the budget.
    void Load(uint32_t eax, uint32_t ebx)
    {
        // ecx, edx, esi and ebp each get their own pattern, so a lost or swapped register can be
        // told from the value found. The last three fields start at zero and are filled in by the
        // trampoline.
        R() = RoutineRegisters{eax, ebx, 0x0C0C0C0C, 0x0D0D0D0D, 0x05050505, BUDGET, 0x0B0B0B0B, 0, 0, 0};
    }

    TranslatedMachine m{TestCpu::Arm7};
};

TEST_F(RuntimeTest, MemoryRoutinesFastSlowAndRefused)
{
    // Addresses are unaligned on purpose: a word access drops bits 1-0, so SLOW + 0xB reads the
    // word at SLOW + 8. Narrow accesses are little-endian: the half at FAST + 0xA is the upper
    // half of 0xA0B0C032, 0xA0B0. A narrow store must leave the rest of its word alone: FAST +
    // 0x26 turns 0xA0B0C0A9 into 0x7777C0A9.
    struct Case {
        const char* name;
        uint8_t* RuntimeSlots::*routine;
        uint32_t address, value;
        bool write, aborts;
        uint32_t expected;  // the value read, or the word in memory after a write
    } cases[] = {
        {"word, fast", &RuntimeSlots::ReadWord, FAST + 8, 0, false, false, 0xA0B0C032},
        {"word, slow (the first access of the page)", &RuntimeSlots::ReadWord, SLOW + 0xB, 0, false, false, 0xA0B0C033},
        {"word, refused", &RuntimeSlots::ReadWord, REFUSED, 0, false, true, 0},
        {"half, fast", &RuntimeSlots::ReadHalf, FAST + 0xA, 0, false, false, 0xA0B0},
        {"half, slow", &RuntimeSlots::ReadHalf, SLOW + 0x8, 0, false, false, 0xC033},
        {"byte, fast", &RuntimeSlots::ReadByte, FAST + 0x9, 0, false, false, 0xC0},
        {"byte, slow", &RuntimeSlots::ReadByte, SLOW + 0xA, 0, false, false, 0xB0},
        {"byte, refused", &RuntimeSlots::ReadByte, REFUSED + 3, 0, false, true, 0},
        {"store word, fast", &RuntimeSlots::WriteWord, FAST + 0x13, 0x12345678, true, false, 0x12345678},
        {"store word, slow", &RuntimeSlots::WriteWord, SLOW + 0x20, 0x9ABCDEF0, true, false, 0x9ABCDEF0},
        {"store word, refused", &RuntimeSlots::WriteWord, REFUSED, 1, true, true, 0},
        {"store half, fast", &RuntimeSlots::WriteHalf, FAST + 0x26, 0xFFFF7777, true, false, 0x7777C0A9},
        {"store byte, slow", &RuntimeSlots::WriteByte, SLOW + 0x2C, 0x1EE, true, false, 0xA0B0C0EE},
        {"store half, refused", &RuntimeSlots::WriteHalf, REFUSED, 1, true, true, 0},
    };
    // The rows share one machine and run in order. The SLOW + 0xB row has to stay the first read
    // of its page, because its check below counts on an entry that is still unresolved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *ReadResult = 7;
        // The routines take the address in ebx and the value to store in eax, where a read also
        // returns its result.
        Load(c.value, c.address);
        m.Call(g_runtime.*(c.routine));
        // The zero flag is how a routine tells translated code of an abort: set when the access
        // was refused, clear when it went through.
        EXPECT_EQ(R().ZeroFlag(), c.aborts);
        EXPECT_EQ(R().rsp_after, R().rsp_before);
        EXPECT_EQ(R().ebx, c.address) << "the address survives";
        EXPECT_EQ(R().esi, 0x05050505u) << "esi survives (the transfers keep their base there)";
        EXPECT_EQ(R().edi, BUDGET);
        EXPECT_EQ(R().ebp, 0x0B0B0B0Bu);
        if (!c.write) {
            if (!c.aborts) {
                EXPECT_EQ(R().eax, c.expected);
            }
            // ReadResult was preset to 7, which is neither outcome, so a 0 or 1 here must have
            // been written during the call.
            if (c.aborts || c.address == SLOW + 0xB) {  // the slow path was taken
                EXPECT_EQ(*ReadResult, c.aborts ? 0u : 1u);
            }
        } else if (!c.aborts) {
            EXPECT_EQ(Word(c.address & ~3u), c.expected);
        }
    }
}

TEST_F(RuntimeTest, LongJumpRunsTranslatedCodeOrLeaves)
{
    ArmState& s = m.S();
    // The entry table has one entry for each guest word of the page: 0x6008 is entry 2, 0x600C
    // entry 3, and 0x6010 the untouched entry 4.
    CachePage* page = m.cache->GetCachePage(0x6000);
    ASSERT_NE(page, nullptr);
    uint8_t* code = page->ReserveCode(nullptr, 32);
    x86::BeginBlock(code, page->CodeEnd());
    // leave_code stores eax as r15, so finding 0x4321 there proves that this block ran; no row
    // uses that value as an address.
    x86::Mov(x86::EAX, uint32_t{0x4321});
    x86::Jmp(g_runtime.leave_code);
    page->EntryTable()[2] = platform::LowAddress(code);
    // An entry holds either a code address or a visit count. Even the largest count must not be
    // taken for code and jumped to, so this row has to leave with r15 at its own address.
    page->EntryTable()[3] = ENTRY_VISIT_LIMIT;  // the highest visit count

    struct Case {
        const char* name;
        uint32_t address, r15;
    } cases[] = {
        {"translated word", 0x6008, 0x4321},
        {"a visit count of 1024", 0x600C, 0x600C},
        {"no translation", 0x6010, 0x6010},
        {"beyond the address space of the tables", 0xFFFFFFF0, 0xFFFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.address, 0);
        m.Call(g_runtime.long_jump);
        EXPECT_EQ(s.regs[15], c.r15);
        // The page base is set whether or not translated code was found, also for the last row,
        // where it is 0xFFFFF000.
        EXPECT_EQ(s.PC_pagebase, c.address & ~0xFFFu);
        EXPECT_EQ(R().rsp_after, R().rsp_before);
        EXPECT_EQ(R().edi, BUDGET);
    }
}

TEST_F(RuntimeTest, SetPcMasksChecksTheBudgetAndTheSignals)
{
    ArmState& s = m.S();
    s.mode = ArmMode::SVC26;
    // The new PC goes in ebx. In a 26-bit mode bits 31-26 and 1-0 of r15 belong to the PSR, so
    // 0xFC001237 & 0x03FFFFFC leaves 0x1234; in SVC32 below the same value is kept whole.
    Load(0, 0xFC001237);
    m.Call(g_runtime.set_pc);
    EXPECT_EQ(s.regs[15], 0x1234u) << "26-bit: PSR bits cleared";
    EXPECT_TRUE(m.machine.clock->budgets_left.empty());

    s.mode = ArmMode::SVC32;
    m.machine.clock->slice = 777;
    Load(0, 0xFC001237);
    // An overdrawn budget must reach the clock as the signed -3, not as a large unsigned number,
    // and edi then takes the slice the clock hands back.
    R().edi = static_cast<uint32_t>(-3);
    m.Call(g_runtime.set_pc);
    EXPECT_EQ(s.regs[15], 0xFC001237u);
    ASSERT_EQ(m.machine.clock->budgets_left.size(), 1u);
    EXPECT_EQ(m.machine.clock->budgets_left[0], -3);
    EXPECT_EQ(R().edi, 777u) << "the new slice";

    s.SetSignal(ArmSignal::STOP_REQUEST, 1);
    Load(0, 0x8000);
    m.Call(g_runtime.set_pc);
    EXPECT_EQ(s.regs[15], 0x8000u) << "a stop leaves at the new PC";
    EXPECT_EQ(R().rsp_after, R().rsp_before);
}

TEST_F(RuntimeTest, SignalHandlerTakesFiqBeforeIrqThenMessagesThenStops)
{
    ArmState& s = m.S();
    s.mode = ArmMode::SVC26;
    s.I_flag = 0;
    s.F_flag = 0;
    s.N_flag = 1;
    // Both interrupts are pending and unmasked, so the order in which the handler looks at them
    // decides the outcome.
    s.SetSignal(ArmSignal::IRQ_PENDING, 1);
    s.SetSignal(ArmSignal::FIQ_PENDING, 1);
    Load(0x7000, 0);
    m.Call(g_runtime.signal_handler);
    EXPECT_EQ(s.mode, ArmMode::FIQ26);
    // r14 in a 26-bit mode holds the return address and the old PSR together: 0x7004, N in bit 31
    // and mode 3 give 0x80007007. The extra 4 is what the usual SUBS PC, r14, #4 takes off to
    // resume at 0x7000.
    EXPECT_EQ(s.regs[14], 0x7004u | 0x80000000u | ArmMode::SVC26);
    EXPECT_EQ(s.regs[15], 0x1Cu) << "at the FIQ vector";
    EXPECT_EQ(s.F_flag, 1u);
    // FIQ entry masks IRQ as well, which is why the IRQ signal is down too although no IRQ was
    // taken. Both masks stay set for the steps below.
    EXPECT_EQ(s.I_flag, 1u);
    EXPECT_EQ(s.Signal(ArmSignal::FIQ_PENDING), 0u);
    EXPECT_EQ(s.Signal(ArmSignal::IRQ_PENDING), 0u);
    EXPECT_EQ(R().rsp_after, R().rsp_before);

    s.SetSignal(ArmSignal::MESSAGE_PENDING, 1);
    Load(0x7100, 0);
    m.Call(g_runtime.signal_handler);
    EXPECT_EQ(m.machine.clock->dispatches, 1);
    EXPECT_EQ(s.regs[15], 0x7100u) << "continues where it was";

    // The dispatch left the signal up, so it is lowered here; the count must then stay at 1 when
    // the stop is handled.
    s.SetSignal(ArmSignal::MESSAGE_PENDING, 0);
    s.SetSignal(ArmSignal::STOP_REQUEST, 1);
    Load(0x7200, 0);
    m.Call(g_runtime.signal_handler);
    EXPECT_EQ(s.regs[15], 0x7200u) << "a stop leaves at the next instruction";
    EXPECT_EQ(m.machine.clock->dispatches, 1);
}

// Whatever the stack depth it is called at, the C++ behind a thunk gets an aligned
// stack; a hook that claims the SWI continues at the following instruction.
uintptr_t s_alignment = 1;
uint32_t AlignmentHook(ArmExceptionHook*)
{
    alignas(16) volatile uint8_t local[16] = {};
    local[0] = 1;
    s_alignment = reinterpret_cast<uintptr_t>(&local[0]) % 16;
    return 1;
}

TEST_F(RuntimeTest, ThunksAlignTheStackAndPreserveRegisters)
{
    ArmState& s = m.S();
    ArmExceptionHook hook{{sizeof(ArmExceptionHook), "Alignment", nullptr}, nullptr, &AlignmentHook};
    ArmStatusRecord* status = m.machine.processor->StatusInterface();
    status->AddHook(status, ArmVector::SWI, &hook);
    s.PC_pagebase = 0x8000;
    for (bool misalign : {false, true}) {
        SCOPED_TRACE(misalign);
        // Reset to a failing value each time round, so that a hook which was not called cannot
        // pass on the previous result.
        s_alignment = 1;
        // eax is the offset of the instruction after the SWI within the page at PC_pagebase:
        // 0x8000 + 0x20 = 0x8020.
        Load(0x20, 0);
        m.Call(g_runtime.swi_handler, misalign);
        EXPECT_EQ(s_alignment, 0u);
        EXPECT_EQ(s.regs[15], 0x8020u) << "continued after the SWI";
        EXPECT_EQ(R().edi, BUDGET);
        EXPECT_EQ(R().ebp, 0x0B0B0B0Bu);
        EXPECT_EQ(R().esi, 0x05050505u) << "rsi saved by the thunk";
        EXPECT_EQ(R().rsp_after, R().rsp_before);
    }
    // The hook is a local, while the fixture's machine outlives the test body, so it has to be
    // unhooked before returning.
    status->RemoveHook(status, ArmVector::SWI, &hook);
}

TEST_F(RuntimeTest, PsrRoutines)
{
    ArmState& s = m.S();
    s.mode = ArmMode::IRQ32;
    s.PROG32 = 0;
    s.SPSR = 0xA00000D3;  // N, C, I, F, SVC32
    s.irq_line = 1;
    // Both argument registers are zero, so the flags found afterwards can come from SPSR alone.
    // Its mode bits 0x13 are cut to 3, a privileged mode, hence the privileged tables.
    Load(0, 0);
    m.Call(g_runtime.set_psr);
    EXPECT_EQ(s.N_flag, 1u);
    EXPECT_EQ(s.C_flag, 1u);
    EXPECT_EQ(s.Z_flag, 0u);
    EXPECT_EQ(s.I_flag, 1u);
    EXPECT_EQ(s.mode, 3u) << "without PROG32 the mode keeps bits 1-0";
    EXPECT_EQ(g_memory_path->PrivilegedTables, 1u);

    s.mode = ArmMode::USR32;
    s.N_flag = 0;
    // N is set in ebx and also in SPSR, still 0xA00000D3, so a write from either source would
    // show.
    Load(0, 0xF0000000);
    m.Call(g_runtime.set_psr);
    EXPECT_EQ(s.N_flag, 0u) << "USR32 changes nothing";

    s.mode = ArmMode::SVC26;
    Load(0, 0x40000000 | 0x08000000);  // Z, I, USR26
    m.Call(g_runtime.set_psr26);
    EXPECT_EQ(s.Z_flag, 1u);
    EXPECT_EQ(s.mode, ArmMode::USR26);
    EXPECT_EQ(g_memory_path->PrivilegedTables, 0u);
    m.Call(g_runtime.get_psr);
    EXPECT_EQ(R().eax, 0x48000000u);
    EXPECT_EQ(R().rsp_after, R().rsp_before);
}

// The T forms' table switches: the user tables and back, every register kept.
TEST_F(RuntimeTest, TableSwitchesKeepEveryRegister)
{
    const MemoryPathGlobals& g = *g_memory_path;
    ArmCache::SelectPrivilegedTables();
    // g is a live view of the globals, so the privileged table's address is copied before the
    // switch changes it.
    const uint32_t privileged_read = g.ReadPageTable;
    Load(0x1234, 0x5678);
    m.Call(g_runtime.select_user_tables);
    EXPECT_EQ(g.PrivilegedTables, 0u);
    EXPECT_EQ(g.WritePageTable, g.UserWritePageTable);
    EXPECT_NE(g.ReadPageTable, privileged_read);
    EXPECT_EQ(R().eax, 0x1234u);
    EXPECT_EQ(R().ebx, 0x5678u);
    EXPECT_EQ(R().ecx, 0x0C0C0C0Cu);
    EXPECT_EQ(R().edx, 0x0D0D0D0Du);
    EXPECT_EQ(R().esi, 0x05050505u);
    EXPECT_EQ(R().edi, BUDGET);
    // Called without a new Load: the registers stored back by the first call go in again, so eax
    // must survive both switches.
    m.Call(g_runtime.select_privileged_tables);
    EXPECT_EQ(g.PrivilegedTables, 1u);
    EXPECT_EQ(g.ReadPageTable, privileged_read);
    EXPECT_EQ(g.WritePageTable, g.PrivilegedWritePageTable);
    EXPECT_EQ(R().eax, 0x1234u);
    EXPECT_EQ(R().rsp_after, R().rsp_before);
}

// A SWI hook called from translated code sees the flags as the interpreters keep them,
// and what it sets (a V flag for an error, say) reaches translated code.
uint32_t s_seen_flags = 0;
uint32_t FlagHook(ArmExceptionHook* hook)
{
    ArmState& s = *static_cast<ArmState*>(hook->head.owner);
    s_seen_flags = s.NZCV;
    // NZCV packs N in bit 3 down to V in bit 0, so this sets V and clears the other three.
    s.NZCV = 0x1;
    return 1;
}

TEST_F(RuntimeTest, SwiHookSeesAndSetsTheFlags)
{
    ArmState& s = m.S();
    ArmExceptionHook hook{{sizeof(ArmExceptionHook), "Flags", &s}, nullptr, &FlagHook};
    ArmStatusRecord* status = m.machine.processor->StatusInterface();
    status->AddHook(status, ArmVector::SWI, &hook);
    s.PC_pagebase = 0x8000;
    // Zeroed so that the 0xA the hook sees (N is 8, C is 2) must have been packed from the
    // separate flag fields during the call. Afterwards the hook's 0x1 has to be spread back over
    // those fields.
    s.NZCV = 0;
    s.N_flag = 1;
    s.Z_flag = 0;
    s.C_flag = 1;
    s.V_flag = 0;
    Load(0x20, 0);
    m.Call(g_runtime.swi_handler);
    EXPECT_EQ(s_seen_flags, 0xAu);
    EXPECT_EQ(s.N_flag, 0u);
    EXPECT_EQ(s.C_flag, 0u);
    EXPECT_EQ(s.V_flag, 1u);
    EXPECT_EQ(s.regs[15], 0x8020u) << "continued after the SWI";
    status->RemoveHook(status, ArmVector::SWI, &hook);
}

} // namespace
