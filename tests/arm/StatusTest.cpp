// Modes and banked registers, the ARM7 hand-over between its cores, MRS and MSR, the
// exception entries, the SWI hook and the coprocessor register operations.
#include <gtest/gtest.h>

#include "CoreMachine.h"

namespace {

// Fills the live r8-r14 with 0x108 to 0x10E. These belong to whichever mode is current, so set the
// mode first; the values move into a bank only when the program under test leaves that mode.
void SetBankedValues(ArmState& s)
{
    for (uint32_t i = 8; i < 15; ++i)
        s.regs[i] = 0x100 + i;
}

// Runs a program that visits FIQ mode and comes back. SVC's registers must return unchanged while
// the FIQ bank keeps what the program left there. The modes are numbers: 3 and 1 are SVC26 and
// FIQ26, 19 and 17 their 32-bit forms.
TEST(StatusTest, FiqBankRoundTrip)
{
    struct Row {
        const char* name;
        TestCpu cpu;
        const char* program;
        uint32_t mode, fiq_mode;
    } rows[] = {
        {"Arm2Core", TestCpu::Arm2, "modes", 3, 1},
        {"Arm7Core26", TestCpu::Arm7, "modes", 3, 1},
        {"Arm7Core32", TestCpu::Arm7, "modes32", 19, 17},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CoreMachine m(r.cpu);
        m.Load(r.program);
        ArmState& s = m.S();
        // The mode is written directly, without a bank switch, so it has to come before the
        // register values that are to count as this mode's own.
        s.mode = r.mode;
        SetBankedValues(s);
        m.Jump(0);
        m.Run();
        EXPECT_EQ(s.mode, r.mode);
        for (uint8_t i = 8; i < 15; ++i) {
            SCOPED_TRACE(int(i));
            EXPECT_EQ(s.regs[i], 0x100u + i);  // SVC's own (r8-r12 shared with USR)
            // Reads the register as the FIQ mode sees it although SVC is current: r8 gives 0x81,
            // r14 gives 0x87, against the live 0x108 and 0x10E.
            EXPECT_EQ(m.processor->GetRegister(uint8_t(r.fiq_mode), i), 0x81u + i - 8);
        }
        EXPECT_EQ(s.I_flag, 1);
        EXPECT_EQ(s.F_flag, 1);
    }
}

TEST(StatusTest, IrqAndUserBanks)
{
    CoreMachine m(TestCpu::Arm2);
    m.Load("modes");
    ArmState& s = m.S();
    SetBankedValues(s);
    // Seeds the user bank by hand. The run ends in user mode, where r14 still shows the seeded
    // 0x55E, loaded from the bank, while r13 shows the 0xA2 written by the program.
    s.banks[BANK_USR][13] = 0x55D;
    s.banks[BANK_USR][14] = 0x55E;
    m.Jump(0x100);
    m.Run();
    EXPECT_EQ(s.mode, 0u);
    EXPECT_EQ(s.I_flag, 0);
    EXPECT_EQ(s.F_flag, 0);
    EXPECT_EQ(s.regs[13], 0xA2u);
    EXPECT_EQ(s.regs[14], 0x55Eu);
    EXPECT_EQ(m.processor->GetRegister(2, 13), 0x92u);
    EXPECT_EQ(m.processor->GetRegister(2, 14), 0x93u);
    // SVC's r13 and r14 were live at the start, so finding 0x10D and 0x10E here proves they were
    // saved when the program left SVC.
    EXPECT_EQ(m.processor->GetRegister(3, 13), 0x10Du);
    EXPECT_EQ(m.processor->GetRegister(3, 14), 0x10Eu);
    // The last TEQP, in user mode, changed only the flags (to those of the PC: 0).
    EXPECT_EQ(s.NZCV, 0u);
    EXPECT_EQ(g_memory_path->PrivilegedTables, 0u);  // the user map is selected
}

TEST(StatusTest, Arm7HandsOverBetweenItsCores)
{
    CoreMachine m(TestCpu::Arm7);
    m.Load("modes32");
    ArmState& s = m.S();
    m.Jump(0x100);
    m.Run();
    EXPECT_EQ(m.stops, 1);
    EXPECT_EQ(s.regs[0], 3u);         // one add on each side of each switch
    // 0xD3 is 0xC0, both interrupt disable bits, plus 0x13, the number of SVC32.
    EXPECT_EQ(s.regs[1], 0xD3u);      // read by MRS in SVC32
    EXPECT_EQ(s.mode, 3u);
    EXPECT_GE(m.processor->runs32, 1);
    // The run begins and ends in 26-bit mode with a 32-bit stretch between, so the 26-bit core
    // must be entered at least twice.
    EXPECT_GE(m.processor->runs26, 2);
    // LEAVE asks a core to hand over to the other one. It has to be cleared once acted on, or the
    // next core would be told to leave as well.
    EXPECT_EQ(s.signals[ArmSignal::LEAVE], 0);
}

TEST(StatusTest, MoveToAndFromStatus)
{
    // Snippet k starts at BASE + 12 * k, three words apart: k = 4 is at 0x230. The last six
    // columns are the state expected after the run.
    constexpr uint32_t BASE = 0x200;
    struct Row {
        const char* what;
        uint32_t mode, k, r1, spsr;
        uint32_t r0, nzcv, new_mode, i, f, new_spsr;
    } rows[] = {
        {"MRS CPSR in SVC32", 19, 0, 0, 0, 0x60000093, 6, 19, 1, 0, 0},
        {"MRS CPSR in SVC26", 3, 0, 0, 0, 0x60000083, 6, 3, 1, 0, 0},
        {"MRS SPSR", 19, 1, 0, 0x12345678, 0x12345678, 6, 19, 1, 0, 0x12345678},
        {"MSR control from user: nothing", 16, 2, 0xD3, 0, 0, 6, 16, 1, 0, 0},
        {"MSR control from SVC32", 19, 2, 0x10, 0, 0, 6, 16, 0, 0, 0},
        {"MSR flags from user", 16, 3, 0xF0000000, 0, 0, 0xF, 16, 1, 0, 0},
        {"MSR flags and control, bit 5 ignored", 19, 4, 0x900000F1, 0, 0, 9, 17, 1, 1, 0},
        {"MSR SPSR fields narrowed on the ARM7", 19, 5, 0xFFFFFFFF, 0, 0, 6, 19, 1, 0, 0xF00000DF},
        {"MSR flags, immediate", 16, 6, 0, 0, 0, 5, 16, 1, 0, 0},
        {"MSR SPSR control, immediate", 19, 7, 0, 0xF0000000, 0, 6, 19, 1, 0, 0xF000001F},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CoreMachine m(TestCpu::Arm7);
        m.Load("modes32");
        ArmState& s = m.S();
        s.mode = r.mode;
        s.NZCV = 6;
        s.I_flag = 1;
        s.F_flag = 0;
        s.SPSR = r.spsr;
        s.regs[0] = 0;
        s.regs[1] = r.r1;
        m.Jump(BASE + 12 * r.k);
        m.Run();
        EXPECT_EQ(m.stops, 1);
        EXPECT_EQ(s.regs[0], r.r0);
        EXPECT_EQ(s.NZCV, r.nzcv);
        EXPECT_EQ(s.mode, r.new_mode);
        EXPECT_EQ(s.I_flag, r.i);
        EXPECT_EQ(s.F_flag, r.f);
        // The architecture gives each exception mode its own SPSR, so after a mode change the live
        // one is not the one this row set up.
        if (r.new_mode == r.mode) {
            EXPECT_EQ(s.SPSR, r.new_spsr);
        }
    }
}

TEST(StatusTest, PsrTransfersDoNothingBeforeTheArm7)
{
    for (TestCpu cpu : {TestCpu::Arm2, TestCpu::Arm3}) {
        SCOPED_TRACE(CpuName(cpu));
        CoreMachine m(cpu);
        m.Load("modes32");
        ArmState& s = m.S();
        // Set once, outside the snippet loop: a snippet that disturbs the flags or SPSR also fails
        // the checks of those after it.
        s.NZCV = 6;
        s.SPSR = 0x1234;
        for (uint32_t k : {0u, 1u, 3u, 4u, 5u, 6u, 7u}) {
            SCOPED_TRACE(k);
            s.regs[0] = 0x77;
            // All ones in the source register make a stray MSR visible: the flags would go from 6
            // to 15. Likewise a stray MRS would replace the 0x77 in r0.
            s.regs[1] = 0xFFFFFFFF;
            m.Jump(0x200 + 12 * k);
            m.Run();
            EXPECT_EQ(s.regs[0], 0x77u);
            EXPECT_EQ(s.NZCV, 6u);
            EXPECT_EQ(s.mode, 3u);
            EXPECT_EQ(s.SPSR, 0x1234u);
        }
    }
}

// Exception entries taken by real instructions, through RunFrom (which returns at the
// write of the program counter).
TEST(StatusTest, SwiAndUndefinedEntries)
{
    // A 26-bit entry packs the return address, flags and old mode into r14: 0x104 with Z set from
    // SVC26 gives 0x40000107. A 32-bit entry leaves r14 a plain address and puts the status in
    // SPSR.
    struct Row {
        const char* what;
        TestCpu cpu;
        uint32_t prog32, mode;
        uint32_t address;  // 0x100 SWI, 0x104 MCR to an absent coprocessor
        uint32_t vector, new_mode, r14, spsr;
        // Set only where the 26-bit core enters a 32-bit mode, which it cannot go on executing
        // itself.
        uint8_t leave;
    } rows[] = {
        {"SWI, Arm2 user", TestCpu::Arm2, 0, 0, 0x100, 0x08, 3, 0x40000000 | 0x104, 0, 0},
        {"SWI, Arm3 SVC", TestCpu::Arm3, 0, 3, 0x100, 0x08, 3, 0x40000003 | 0x104, 0, 0},
        {"SWI, Arm7Core26", TestCpu::Arm7, 0, 0, 0x100, 0x08, 3, 0x40000000 | 0x104, 0, 0},
        {"SWI, Arm7Core26 with PROG32", TestCpu::Arm7, 1, 3, 0x100, 0x08, 19, 0x104, 0x40000003, 1},
        {"SWI, Arm7Core32", TestCpu::Arm7, 1, 16, 0x100, 0x08, 19, 0x104, 0x40000010, 0},
        {"undefined, Arm2", TestCpu::Arm2, 0, 0, 0x104, 0x04, 3, 0x40000000 | 0x108, 0, 0},
        {"undefined, Arm7Core32", TestCpu::Arm7, 1, 19, 0x104, 0x04, 27, 0x108, 0x40000013, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CoreMachine m(r.cpu);
        m.Load("exceptions");
        ArmState& s = m.S();
        s.PROG32 = r.prog32;
        s.mode = r.mode;
        s.NZCV = 4;  // Z
        s.I_flag = 0;
        s.F_flag = 0;
        EXPECT_EQ(m.processor->RunFrom(r.address), r.vector);
        EXPECT_EQ(s.mode, r.new_mode);
        EXPECT_EQ(s.regs[14], r.r14);
        // Zero marks the 26-bit entries, whose status is checked through r14 instead.
        if (r.spsr != 0) {
            EXPECT_EQ(s.SPSR, r.spsr);
        }
        EXPECT_EQ(s.I_flag, 1);
        EXPECT_EQ(s.F_flag, 0);
        EXPECT_EQ(s.NZCV, 4u);
        EXPECT_EQ(s.signals[ArmSignal::LEAVE], r.leave);
    }
}

// Every entry on every core, called as the transfers and the loop call them.
template <typename Core>
void CheckEntries(const char* name, TestCpu cpu, uint32_t mode, uint32_t prog32, bool entry32)
{
    using Entry = void (*)(ArmState&);
    // R15 is 8 ahead of the instruction, so a link of -4 names the following one: 0x2008 becomes
    // 0x2004. The other entries store R15 as it stands.
    struct Row {
        const char* what;
        Entry enter;
        uint32_t vector, mode26, mode32;
        int32_t link;  // from R15 at the call
        bool fiq;
    } rows[] = {
        {"undefined", &Core::EnterUndefined, 0x04, 3, 27, -4, false},
        {"SWI", &Core::EnterSwi, 0x08, 3, 19, -4, false},
        {"prefetch abort", &Core::EnterPrefetchAbort, 0x0C, 3, 23, 0, false},
        {"data abort", &Core::EnterDataAbort, 0x10, 3, 23, 0, false},
        {"address exception", &Core::EnterAddressException, 0x14, 3, 19, 0, false},
        {"IRQ", &Core::EnterIrq, 0x18, 2, 18, 0, false},
        {"FIQ", &Core::EnterFiq, 0x1C, 1, 17, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << name << " " << r.what);
        CoreMachine m(cpu);
        ArmState& s = m.S();
        s.PROG32 = prog32;
        s.mode = mode;
        s.NZCV = 0x9;
        s.I_flag = 0;
        s.F_flag = 0;
        s.regs[15] = 0x2008;
        s.signals[ArmSignal::PIPELINE] = 12;  // a pending prefetch abort is dropped
        r.enter(s);
        // A negative link wraps correctly in the unsigned sum. The result has its low two bits
        // clear, which leaves room for the 26-bit mode number to be ORed in below.
        const uint32_t link = 0x2008 + r.link;
        EXPECT_EQ(s.regs[15], r.vector);
        EXPECT_EQ(s.signals[ArmSignal::PIPELINE], 1);
        EXPECT_EQ(s.I_flag, 1);
        // Every entry masks IRQ, but FIQ alone masks itself too; the others must leave F as it
        // was.
        EXPECT_EQ(s.F_flag, r.fiq ? 1 : 0);
        if (entry32) {
            EXPECT_EQ(s.mode, r.mode32);
            EXPECT_EQ(s.regs[14], link);
            EXPECT_EQ(s.SPSR, 0x90000000 | mode);
        } else {
            EXPECT_EQ(s.mode, r.mode26);
            EXPECT_EQ(s.regs[14], 0x90000000 | link | mode);
        }
    }
}

TEST(StatusTest, EveryExceptionEntry)
{
    CheckEntries<ArmInterpreter<ArmCoreKind::Arm2>>("Arm2Core", TestCpu::Arm2, 0, 0, false);
    CheckEntries<ArmInterpreter<ArmCoreKind::Arm3>>("Arm3Core", TestCpu::Arm3, 3, 0, false);
    CheckEntries<ArmInterpreter<ArmCoreKind::Arm7_26>>("Arm7Core26", TestCpu::Arm7, 0, 0, false);
    // The same core as the row above, now with PROG32 set: that bit, not the core, decides which
    // form of entry is made.
    CheckEntries<ArmInterpreter<ArmCoreKind::Arm7_26>>("Arm7Core26 PROG32", TestCpu::Arm7, 3, 1, true);
    CheckEntries<ArmInterpreter<ArmCoreKind::Arm7_32>>("Arm7Core32", TestCpu::Arm7, 16, 1, true);
}

TEST(StatusTest, SwiHookClaimsTheSwi)
{
    CoreMachine m(TestCpu::Arm2);
    m.Load("exceptions");
    ArmState& s = m.S();
    m.claim_swis = true;
    s.regs[14] = 0x1414;
    m.Jump(0x200);
    m.Run();
    EXPECT_EQ(s.regs[0], 2u);  // the instruction after the SWI ran
    // An exception entry would have overwritten r14 with the return address. The hook sees two
    // SWIs, the claimed one and the one that stops the run.
    EXPECT_EQ(s.regs[14], 0x1414u);
    EXPECT_EQ(s.mode, 3u);
    EXPECT_EQ(m.swis, 2);
    EXPECT_EQ(m.stops, 1);
}

// A coprocessor that records what it is given and answers MRC with `answer` (or leaves
// the result word alone).
struct TestCoproc {
    ArmCoprocRecord record{};
    uint32_t cdp = 0, mcr = 0, mcr_value = 0, mrc = 0;
    uint32_t answer = 0xA0000000;
    bool write_result = true;

    TestCoproc()
    {
        // The callbacks are plain function pointers without captures, so they find their object
        // through head.owner. A copy would still point at the original; keep the object in place
        // while it is attached.
        record.head = {sizeof(ArmCoprocRecord), "ArmCoproc", this};
        record.Cdp = [](ArmCoprocRecord* r, uint32_t instruction) -> uint32_t {
            static_cast<TestCoproc*>(r->head.owner)->cdp = instruction;
            return 1;
        };
        record.Mcr = [](ArmCoprocRecord* r, uint32_t instruction, uint32_t value) -> uint32_t {
            auto* self = static_cast<TestCoproc*>(r->head.owner);
            self->mcr = instruction;
            self->mcr_value = value;
            return 1;
        };
        record.Mrc = [](ArmCoprocRecord* r, uint32_t instruction, uint32_t* out) -> uint32_t {
            auto* self = static_cast<TestCoproc*>(r->head.owner);
            self->mrc = instruction;
            // The return value still says the transfer was accepted, so the caller has to cope
            // with a result word nobody wrote.
            if (self->write_result)
                *out = self->answer;
            return 1;
        };
    }
};

TEST(StatusTest, CoprocessorDetails)
{
    CoreMachine m(TestCpu::Arm2);
    m.Load("exceptions");
    ArmState& s = m.S();
    TestCoproc cp;
    ArmCoprocBusRecord* bus = m.processor->CoprocBusInterface();
    ASSERT_EQ(bus->Attach(bus, &cp.record, 5), 1u);
    using Core = ArmInterpreter<ArmCoreKind::Arm2>;
    // Runs one instruction through its dispatch handler, without the run loop, so R15 must be set
    // by hand to the address + 8 that handlers expect.
    auto execute = [&](uint32_t address) {
        s.regs[15] = address + 8;
        const uint32_t word = m.Word(address);
        Core::HandlerAt(Core::DispatchIndex(word))(*m.processor->arm2, s, word);
    };

    // CDP and MRC reach the coprocessor with the whole instruction.
    execute(0x108);
    EXPECT_EQ(cp.cdp, m.Word(0x108));
    s.regs[3] = 0;
    execute(0x10C);
    EXPECT_EQ(cp.mrc, m.Word(0x10C));
    EXPECT_EQ(s.regs[3], 0xA0000000u);
    execute(0x118);
    EXPECT_EQ(cp.mcr, m.Word(0x118));
    EXPECT_EQ(cp.mcr_value, s.regs[4]);

    // MRC to R15: only the flags, from bits 31-28.
    s.NZCV = 0x3;
    // The answer 0xA0000000 turns the flags from 3 into 0xA, and R15 must stay at 0x118: no jump
    // is made.
    s.regs[15] = 0x110 + 8;
    EXPECT_EQ(Core::ExecuteMrc(s, m.Word(0x110)), 1u);
    EXPECT_EQ(s.NZCV, 0xAu);
    EXPECT_EQ(s.regs[15], 0x118u);
    // A coprocessor that answers without writing leaves the destination as it was.
    cp.write_result = false;
    s.regs[3] = 0x33;
    EXPECT_EQ(Core::ExecuteMrc(s, m.Word(0x10C)), 1u);
    EXPECT_EQ(s.regs[3], 0x33u);
    EXPECT_EQ(Core::ExecuteMrc(s, m.Word(0x110)), 1u);
    EXPECT_EQ(s.NZCV, 0xAu);

    // MCR from R15: the instruction's address + 8, no status bits.
    s.NZCV = 0xF;
    // Status bits that would show if they leaked: R15 read with them would be 0xF800011F instead
    // of 0x11C.
    s.mode = 3;
    s.I_flag = 1;
    execute(0x114);
    EXPECT_EQ(cp.mcr_value, 0x11Cu);
    EXPECT_EQ(s.mode, 3u);  // nothing refused, no exception

    // The same operations on a number with nothing attached are undefined.
    ASSERT_EQ(bus->Detach(bus, &cp.record, 5), 1u);
    execute(0x108);
    EXPECT_EQ(s.regs[15], 0x04u);
    // The mask keeps bits 25-2, the address part of a 26-bit R15, and drops the status packed
    // around it.
    EXPECT_EQ(s.regs[14] & 0x3FFFFFC, 0x10Cu);
}

} // namespace

namespace {

// Calls ChangeMode directly and uses a distinct value per bank to show which one was loaded. LEAVE
// is expected when bit 4 of the mode number changes, as from 3 (SVC26) to 19 (SVC32), though both
// use one bank.
TEST(StatusTest, ChangeModeMovesOnlyWhatTheBanksDiffer)
{
    using Core = ArmInterpreter<ArmCoreKind::Arm7_26>;
    struct Row {
        const char* what;
        uint32_t from, to;
        bool leave, privileged_map;
        uint32_t r8, r13;  // live afterwards
    } rows[] = {
        {"the same mode", 3, 3, false, true, 0x108, 0x10D},
        {"SVC26 to SVC32: one bank", 3, 19, true, true, 0x108, 0x10D},
        {"USR32 to SYS32: one bank, privileged map", 16, 31, false, true, 0x108, 0x10D},
        {"SVC32 to USR32", 19, 16, false, false, 0x108, 0xD13},
        {"USR26 to FIQ26", 0, 1, false, true, 0xF08, 0xF0D},
        {"FIQ26 to FIQ32: nothing moves", 1, 17, true, true, 0x108, 0x10D},
        {"SVC32 to UND32", 19, 27, false, true, 0x108, 0x2D},
        {"SVC26 to ABT32", 3, 23, true, true, 0x108, 0x1D},
        {"a number without a mode uses the user bank", 19, 5, true, true, 0x108, 0xD13},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CoreMachine m(TestCpu::Arm7);
        ArmState& s = m.S();
        s.mode = r.from;
        // These count as the registers of the mode being left; 0x108 or 0x10D still live
        // afterwards means that register was not exchanged.
        for (uint32_t i = 8; i < 15; ++i)
            s.regs[i] = 0x100 + i;
        s.banks[BANK_FIQ][8] = 0xF08;
        s.banks[BANK_FIQ][13] = 0xF0D;
        s.banks[BANK_USR][13] = 0xD13;
        s.banks[BANK_UND][13] = 0x2D;
        s.banks[BANK_ABT][13] = 0x1D;
        // Starts from the user map even when the old mode is privileged, so a switch to the
        // privileged map, or the lack of one, can be seen.
        ArmCache::SelectUserTables();
        const uint32_t user_map = g_memory_path->PrivilegedTables;
        s.signals[ArmSignal::LEAVE] = 0;
        Core::ChangeMode(s, r.to);
        EXPECT_EQ(s.mode, r.to);
        EXPECT_EQ(s.signals[ArmSignal::LEAVE], r.leave ? 1 : 0);
        EXPECT_EQ(s.regs[8], r.r8);
        EXPECT_EQ(s.regs[13], r.r13);
        // With no change of mode the map stays the user one, although mode 3 is privileged; the
        // row's privileged_map is not consulted.
        if (r.from == r.to) {
            EXPECT_EQ(g_memory_path->PrivilegedTables, user_map);  // not selected again
        } else {
            EXPECT_EQ(g_memory_path->PrivilegedTables, r.privileged_map ? 1u : 0u);
        }
    }
}

} // namespace
