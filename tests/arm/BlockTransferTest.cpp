// Block transfers on every core: the address modes, base write-back with the base in
// the list, empty lists, aborts at the first and a middle register through a memory
// controller that refuses a page, the S forms with the user bank and the status
// restore, R15 in the list, and the 26-bit address check of the start address.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "TransferMachine.h"

namespace {

// One processor and mode to run every case in. With pc26 set, R15 holds the status bits beside a
// 26-bit program counter and a data abort enters SVC26; otherwise the status is separate and the
// abort enters ABT32. Arm7 is listed twice because it can run either way.
struct CoreCase {
    const char* name;
    TestCpu cpu;
    uint32_t mode;
    bool pc26;
};

const CoreCase CORES[] = {
    {"Arm2Core", TestCpu::Arm2, ArmMode::SVC26, true},
    {"Arm3Core", TestCpu::Arm3, ArmMode::SVC26, true},
    {"Arm7Core26", TestCpu::Arm7, ArmMode::SVC26, true},
    {"Arm7Core32", TestCpu::Arm7, ArmMode::SVC32, false},
};

const uint32_t DATA_ABORT = TransferMachine::Handler(ArmVector::DATA_ABORT);
const uint32_t ADDRESS_EXCEPTION = TransferMachine::Handler(ArmVector::ADDRESS_EXCEPTION);
// A marker, not an address: the tests translate it to the instruction after the snippet, which
// differs from row to row.
constexpr uint32_t DONE = 0;  // the snippet's own stop

// The word that the tests expect to find at an untouched address from 0x20000 up. It contains its
// own address, for example 0xD0020004 at 0x20004, so a load from the wrong place shows up in the
// value.
uint32_t Pattern(uint32_t address)
{
    return 0xD0000000 | address;
}

using Values = std::vector<std::pair<uint32_t, uint32_t>>;

// Runs each row on each core with a new machine. The refused rows fix what survives an abort:
// transfers before the refused one stay done, later registers keep their values, and the
// write-back still happens in full. With R13 = 0x21008, STMDB of four registers starts at 0x21008
// - 16 = 0x20FF8, stores two words, is refused at 0x21000, and leaves R13 at 0x20FF8.
TEST(BlockTransferTest, EdgeCases)
{
    struct Row {
        const char* name;
        uint32_t snippet;
        Values regs;         // register, value before
        bool clear_list;     // run the instruction with an empty list
        // Where the run must end: DONE for normal completion, or the address of an exception
        // handler.
        uint32_t stop;
        Values regs_after;   // register, value after
        Values words_after;  // address, word after
    } rows[] = {
        {"STMIA R0!, {R0, R1} stores the old base", 32, {{0, 0x8000}, {1, 0x11}}, false, DONE,
         {{0, 0x8008}}, {{0x8000, 0x8000}, {0x8004, 0x11}}},
        {"STMIA R1!, {R0, R1} stores the written-back base", 33, {{0, 0x22}, {1, 0x8000}}, false, DONE,
         {{1, 0x8008}}, {{0x8000, 0x22}, {0x8004, 0x8008}}},
        {"LDMIA R0!, {R0, R1} ends with the loaded word", 34, {{0, 0x20000}}, false, DONE,
         {{0, Pattern(0x20000)}, {1, Pattern(0x20004)}}, {}},
        {"an empty list transfers nothing and keeps the base", 35, {{0, 0x8000}}, true, DONE,
         {{0, 0x8000}}, {{0x8000, 0x77}}},
        {"STMIB R0!", 46, {{0, 0x8000}, {1, 0xA1}, {2, 0xA2}}, false, DONE,
         {{0, 0x8008}}, {{0x8000, 0x77}, {0x8004, 0xA1}, {0x8008, 0xA2}}},
        {"STMDA R0!", 47, {{0, 0x8008}, {1, 0xA1}, {2, 0xA2}}, false, DONE,
         {{0, 0x8000}}, {{0x8004, 0xA1}, {0x8008, 0xA2}}},
        {"LDMDB R0!", 48, {{0, 0x20008}}, false, DONE,
         {{0, 0x20000}, {1, Pattern(0x20000)}, {2, Pattern(0x20004)}}, {}},
        {"STMDB R13!, {R0-R3}, third store refused", 36,
         {{13, 0x21008}, {0, 0xA0}, {1, 0xA1}, {2, 0xA2}, {3, 0xA3}}, false, DATA_ABORT,
         {{13, 0x20FF8}}, {{0x20FF8, 0xA0}, {0x20FFC, 0xA1}, {0x21000, Pattern(0x21000)}}},
        {"STMIA R0!, first store refused", 32, {{0, 0x21000}, {1, 0x11}}, false, DATA_ABORT,
         {{0, 0x21008}}, {{0x21000, Pattern(0x21000)}}},
        {"LDMIA R0, {R1-R4}, third load refused", 37,
         {{0, 0x20FF8}, {1, 0xB1}, {2, 0xB2}, {3, 0xB3}, {4, 0xB4}}, false, DATA_ABORT,
         {{0, 0x20FF8}, {1, Pattern(0x20FF8)}, {2, Pattern(0x20FFC)}, {3, 0xB3}, {4, 0xB4}}, {}},
        {"LDMIA R0!, first load refused", 44, {{0, 0x21000}, {1, 0xB1}, {2, 0xB2}}, false, DATA_ABORT,
         {{0, 0x21008}, {1, 0xB1}, {2, 0xB2}}, {}},
        {"LDMIA R0!, second load refused", 44, {{0, 0x20FFC}, {1, 0xB1}, {2, 0xB2}}, false, DATA_ABORT,
         {{0, 0x21004}, {1, Pattern(0x20FFC)}, {2, 0xB2}}, {}},
    };
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            TransferMachine m(c.cpu);
            // Refused for all rows, but it matters only to those whose addresses reach 0x21000.
            m.memc->refused.insert(TransferMachine::REFUSED_PAGE);
            m.EnterMode(c.mode);
            // A known word under the base. The empty list and STMIB, whose first store goes to
            // 0x8004, must both leave it in place.
            m.Word(0x8000) = 0x77;
            for (const auto& [reg, value] : r.regs)
                m.S().regs[reg] = value;
            const uint32_t at = TransferMachine::Snippet(r.snippet);
            // The low 16 bits of a block transfer are the register list, one bit for each
            // register. Clearing them keeps the condition, address mode and base.
            if (r.clear_list)
                m.Word(at) &= 0xFFFF0000u;
            EXPECT_EQ(m.RunAt(at), r.stop == DONE ? at + 4 : r.stop);
            // An abort entry into ABT32 banks the supervisor R13 and R14.
            for (const auto& [reg, value] : r.regs_after) {
                // On the 32-bit core the abort leaves SVC32 for ABT32, so the supervisor R13 must
                // be read from its bank. The 26-bit cores abort into SVC26, the mode they were
                // already in, and R13 is still live.
                const bool banked = reg >= 13 && m.S().mode != c.mode;
                EXPECT_EQ(banked ? m.S().banks[BANK_SVC][reg] : m.S().regs[reg], value) << "r" << reg;
            }
            for (const auto& [address, value] : r.words_after)
                EXPECT_EQ(m.Word(address), value) << std::hex << address;
            if (r.stop == DATA_ABORT) {
                EXPECT_EQ(m.S().mode, c.pc26 ? ArmMode::SVC26 : ArmMode::ABT32);
                // The link value is the aborted instruction plus 8. In 26-bit mode R14 also
                // carries flags, masks and mode, so only bits 2 to 25 are compared.
                EXPECT_EQ(m.S().regs[14] & (c.pc26 ? 0x3FFFFFCu : 0xFFFFFFFFu), at + 8);
            }
        }
    }
}

TEST(BlockTransferTest, R15InTheList)
{
    const uint32_t landing = TransferMachine::Snippet(60);
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("LDM without S loads only the program counter");
            TransferMachine m(c.cpu);
            m.EnterMode(c.mode);
            // The 26-bit word has all its status bits set, so any leak into the flags would make
            // NZCV nonzero. On the 32-bit core the two low bits are part of the loaded value, and
            // the expected stop keeps them.
            m.Word(0x8000) = c.pc26 ? 0xFC000003 | landing : landing | 3;
            m.S().regs[0] = 0x8000;
            EXPECT_EQ(m.RunAt(TransferMachine::Snippet(38)), c.pc26 ? landing : landing | 3);
            EXPECT_EQ(m.S().NZCV, 0u);
            EXPECT_EQ(m.S().mode, c.mode);
            EXPECT_EQ(m.S().I_flag, 1);
            EXPECT_EQ(m.S().F_flag, 1);
        }
        {
            SCOPED_TRACE("STM stores the program counter + 12");
            TransferMachine m(c.cpu);
            m.EnterMode(c.mode);
            m.S().NZCV = 2;
            m.S().regs[0] = 0x8000;
            m.S().regs[1] = 0x11;
            const uint32_t at = TransferMachine::Snippet(43);  // STMIA R0!, {R1, R15}
            EXPECT_EQ(m.RunAt(at), at + 4);
            EXPECT_EQ(m.Word(0x8000), 0x11u);
            EXPECT_EQ(m.Word(0x8004), c.pc26 ? (at + 12) | 0x2C000003u : at + 12);
            EXPECT_EQ(m.S().regs[0], 0x8008u);
        }
    }
}

// With R15 in the list, the S form also restores the status: from the loaded word on 26-bit cores,
// from SPSR on the 32-bit one. Privilege limits what may change, and an abort must stop the
// restore.
TEST(BlockTransferTest, ReturnWithStatusRestore)
{
    const uint32_t landing = TransferMachine::Snippet(60);
    // LDMFD R13!, {R0, R15}^
    const uint32_t at = TransferMachine::Snippet(39);
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        if (c.pc26) {
            {
                SCOPED_TRACE("from supervisor mode: flags, mode and masks from the word");
                TransferMachine m(c.cpu);
                m.EnterMode(c.mode);
                m.Word(0x8000) = 0x99;
                m.Word(0x8004) = 0x80000000 | landing;  // N, USR26, both interrupts enabled
                m.S().regs[13] = 0x8000;
                EXPECT_EQ(m.RunAt(at), landing);
                EXPECT_EQ(m.S().regs[0], 0x99u);
                EXPECT_EQ(m.S().mode, ArmMode::USR26);
                EXPECT_EQ(m.S().NZCV, 8u);
                EXPECT_EQ(m.S().I_flag, 0);
                EXPECT_EQ(m.S().F_flag, 0);
                // Two words were popped, giving 0x8000 + 8. By now the user R13 is live, so the
                // supervisor's is found in its bank.
                EXPECT_EQ(m.S().banks[BANK_SVC][13], 0x8008u);  // supervisor R13 written back
                // The mode change must reach the memory path too, or accesses after the return
                // would still use the supervisor's rights.
                EXPECT_EQ(g_memory_path->PrivilegedTables, 0u);
            }
            {
                SCOPED_TRACE("from user mode only the flags change");
                TransferMachine m(c.cpu);
                m.EnterMode(ArmMode::USR26);
                m.Word(0x8000) = 0x99;
                // The word asks for mode 3 and clear interrupt masks. User mode may not take
                // either, so the checks below expect USR26 and both masks still set.
                m.Word(0x8004) = 0x80000000 | landing | 3;
                m.S().regs[13] = 0x8000;
                EXPECT_EQ(m.RunAt(at), landing);
                EXPECT_EQ(m.S().mode, ArmMode::USR26);
                EXPECT_EQ(m.S().NZCV, 8u);
                EXPECT_EQ(m.S().I_flag, 1);
                EXPECT_EQ(m.S().F_flag, 1);
                EXPECT_EQ(m.S().regs[13], 0x8008u);
            }
        } else {
            SCOPED_TRACE("32-bit: the whole status from SPSR");
            TransferMachine m(c.cpu);
            m.EnterMode(ArmMode::SVC32);
            // The loaded word is a plain address here, so C and the new mode can only have come
            // from SPSR.
            m.S().SPSR = 0x20000000 | ArmMode::USR32;  // C, both interrupts enabled
            m.Word(0x8000) = 0x99;
            m.Word(0x8004) = landing;
            m.S().regs[13] = 0x8000;
            EXPECT_EQ(m.RunAt(at), landing);
            EXPECT_EQ(m.S().mode, ArmMode::USR32);
            EXPECT_EQ(m.S().NZCV, 2u);
            EXPECT_EQ(m.S().I_flag, 0);
            EXPECT_EQ(m.S().F_flag, 0);
            EXPECT_EQ(m.S().banks[BANK_SVC][13], 0x8008u);
        }
        {
            SCOPED_TRACE("an abort cancels the status restore");
            TransferMachine m(c.cpu);
            m.memc->refused.insert(TransferMachine::REFUSED_PAGE);
            m.EnterMode(c.mode);
            // USR32 is what the 32-bit core would enter if the restore went ahead despite the
            // abort.
            m.S().SPSR = ArmMode::USR32;
            // R0 comes from 0x20FFC and succeeds; R15 comes from 0x21000 and is refused. The base
            // is still written back, as 0x20FFC + 8 = 0x21004.
            m.S().regs[13] = 0x20FFC;  // R15's word lies in the refused page
            EXPECT_EQ(m.RunAt(at), DATA_ABORT);
            EXPECT_EQ(m.S().regs[0], Pattern(0x20FFC));
            EXPECT_EQ(m.S().mode, c.pc26 ? ArmMode::SVC26 : ArmMode::ABT32);
            EXPECT_EQ(c.pc26 ? m.S().regs[13] : m.S().banks[BANK_SVC][13], 0x21004u);
        }
    }
}

// Without R15 in a load list, or in any store, the S form moves the user registers while the core
// stays in its own mode. The live registers here are the supervisor's, so the user values are set
// up and checked through BANK_USR.
TEST(BlockTransferTest, UserBankTransfers)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("STMIA R13, {R13, R14}^ stores the user registers");
            TransferMachine m(c.cpu);
            m.EnterMode(c.mode);
            m.S().banks[BANK_USR][13] = 0x1313;
            m.S().banks[BANK_USR][14] = 0x1414;
            // The base must be taken before the user bank is switched in: the words land at the
            // supervisor's 0x8000, not at the user's 0x1313.
            m.S().regs[13] = 0x8000;
            m.S().regs[14] = 0x5555;
            const uint32_t at = TransferMachine::Snippet(40);
            EXPECT_EQ(m.RunAt(at), at + 4);
            EXPECT_EQ(m.Word(0x8000), 0x1313u);
            EXPECT_EQ(m.Word(0x8004), 0x1414u);
            EXPECT_EQ(m.S().regs[13], 0x8000u);
            EXPECT_EQ(m.S().regs[14], 0x5555u);
            EXPECT_EQ(m.S().banks[BANK_USR][13], 0x1313u);
        }
        {
            SCOPED_TRACE("STMDB R13!, {R0}^ writes the new base into the user R13");
            TransferMachine m(c.cpu);
            m.EnterMode(c.mode);
            m.S().banks[BANK_USR][13] = 0x1313;
            m.S().regs[13] = 0x8008;
            m.S().regs[0] = 0xA0;
            const uint32_t at = TransferMachine::Snippet(41);
            EXPECT_EQ(m.RunAt(at), at + 4);
            EXPECT_EQ(m.Word(0x8004), 0xA0u);
            EXPECT_EQ(m.S().regs[13], 0x8008u);
            // The address comes from the supervisor R13, 0x8008 - 4 = 0x8004, but the write-back
            // happens while the user registers are visible. The supervisor R13 therefore keeps
            // 0x8008.
            EXPECT_EQ(m.S().banks[BANK_USR][13], 0x8004u);
        }
        {
            SCOPED_TRACE("LDMIA R0, {R13, R14}^ loads the user registers");
            TransferMachine m(c.cpu);
            m.EnterMode(c.mode);
            m.S().regs[0] = 0x20000;
            // These live values must survive. If the load went to the supervisor registers, the
            // patterns would appear here and not in the user bank.
            m.S().regs[13] = 0x1313;
            m.S().regs[14] = 0x1414;
            const uint32_t at = TransferMachine::Snippet(45);
            EXPECT_EQ(m.RunAt(at), at + 4);
            EXPECT_EQ(m.S().banks[BANK_USR][13], Pattern(0x20000));
            EXPECT_EQ(m.S().banks[BANK_USR][14], Pattern(0x20004));
            EXPECT_EQ(m.S().regs[13], 0x1313u);
            EXPECT_EQ(m.S().regs[14], 0x1414u);
        }
        {
            SCOPED_TRACE("an aborted user-bank load switches the bank back first");
            TransferMachine m(c.cpu);
            m.memc->refused.insert(TransferMachine::REFUSED_PAGE);
            m.EnterMode(c.mode);
            // R1 is read from 0x20FFC and R2 is refused at 0x21000. Abort entry may bank R13 and
            // R14, so the supervisor's registers have to be live again before it runs.
            m.S().regs[0] = 0x20FFC;
            const uint32_t at = TransferMachine::Snippet(49);  // LDMIA R0!, {R1, R2}^
            EXPECT_EQ(m.RunAt(at), DATA_ABORT);
            // R0 and R1 are shared by all modes, so they can be read directly whichever mode the
            // abort entered.
            EXPECT_EQ(m.S().regs[0], 0x21004u);
            EXPECT_EQ(m.S().regs[1], Pattern(0x20FFC));
        }
    }
}

TEST(BlockTransferTest, NarrowCoresCheckOnlyTheStartAddress)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        // The limit belongs to 26-bit addressing, so the 32-bit case has nothing to check.
        if (!c.pc26)
            continue;
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        const uint32_t at = TransferMachine::Snippet(42);  // STMIA R0, {R0-R3}
        // 0x4000000 is 2 to the power 26, the first address outside the range. The exception comes
        // before any change to the base.
        m.S().regs[0] = 0x4000000;
        EXPECT_EQ(m.RunAt(at), ADDRESS_EXCEPTION);
        EXPECT_EQ(m.S().regs[0], 0x4000000u);
        // Starting below the limit and running past it raises no address exception.
        m.EnterMode(c.mode);
        // The last word below the limit. R0 goes there and R1 would go to 0x4000000; the test
        // accepts any outcome other than an address exception.
        m.S().regs[0] = 0x3FFFFFC;
        EXPECT_NE(m.RunAt(at), ADDRESS_EXCEPTION);
    }
}

// On 26-bit cores R15 used as a base brings its status bits along. With C set, the start address
// is at + 8 with bit 29 set, far above the 26-bit limit, so the transfer must end in an address
// exception.
TEST(BlockTransferTest, R15AsBaseTakesTheStatusBitsInTheNarrowCores)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        if (!c.pc26)
            continue;
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        // STMIA R0, {R0-R3} made STMIA R15, {R0-R3}: the assembler refuses R15 here.
        const uint32_t at = TransferMachine::Snippet(42);
        // Bits 16 to 19 select the base register. They are zero for R0, so OR-ing in 0xF0000 makes
        // it R15.
        m.Word(at) |= 0xF0000;
        // With both masks clear, C is the only status bit left above the address range, so it
        // alone causes the exception.
        m.S().I_flag = 0;
        m.S().F_flag = 0;
        m.S().NZCV = 2;  // C in bit 29 of the base
        // If the status bits were dropped from the base, the first store would hit at + 8. Keeping
        // the old word lets the test show that nothing was written there.
        const uint32_t next = m.Word(at + 8);
        EXPECT_EQ(m.RunAt(at), ADDRESS_EXCEPTION);
        EXPECT_EQ(m.Word(at + 8), next);
        EXPECT_EQ(m.S().regs[14] & 0x3FFFFFC, at + 8);
    }
}

} // namespace
