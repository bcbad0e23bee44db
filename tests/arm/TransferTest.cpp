// Single data transfers, swaps and coprocessor data transfers on every core: rotation,
// the stored PC, write-back order, the 26-bit address exception, data aborts under both
// abort models, the T forms' table switch, and LDC/STC through a test coprocessor.
#include <gtest/gtest.h>

#include "TransferMachine.h"

namespace {

// One way to run a test: a core and the mode it is put in with EnterMode. pc26 decides how the
// stored PC, the link and the exception mode are checked, data26 whether 0x4000000 lies beyond the
// data space. The two agree in every row of CORES, yet they answer different questions, so a new
// check should use the one it depends on.
struct CoreCase {
    const char* name;
    TestCpu cpu;
    uint32_t mode;
    bool pc26;
    bool data26;  // 26-bit data space after reset
};

const CoreCase CORES[] = {
    {"Arm2Core", TestCpu::Arm2, ArmMode::SVC26, true, true},
    {"Arm3Core", TestCpu::Arm3, ArmMode::SVC26, true, true},
    {"Arm7Core26", TestCpu::Arm7, ArmMode::SVC26, true, true},
    {"Arm7Core32", TestCpu::Arm7, ArmMode::SVC32, false, false},
};

constexpr uint32_t STOPPED = 4;  // a snippet of one instruction stops 4 bytes on
// RunAt returns the address where the run stopped, so comparing its result with one of these shows
// which exception was taken.
const uint32_t UNDEFINED = TransferMachine::Handler(ArmVector::UNDEFINED);
const uint32_t DATA_ABORT = TransferMachine::Handler(ArmVector::DATA_ABORT);
const uint32_t ADDRESS_EXCEPTION = TransferMachine::Handler(ArmVector::ADDRESS_EXCEPTION);

// The word expected at an address from 0x20000 up that no test has written. It contains its own
// address, so a load from the wrong place gives a different value: Pattern(0x20010) is 0xD0020010.
uint32_t Pattern(uint32_t address)
{
    return 0xD0000000 | address;
}

// The link of an exception taken by the instruction at `at` (+8), without status bits.
uint32_t Link(const ArmState& s, bool pc26)
{
    // In the 26-bit modes R14 also carries the flags in bits 31-26 and the mode in bits 1-0. The
    // mask keeps bits 25-2, the address alone.
    return pc26 ? s.regs[14] & 0x3FFFFFC : s.regs[14];
}

TEST(SingleTransferTest, WordAndByteAccesses)
{
    // The rotation moves the addressed byte into bits 7-0: 0x44332211 read at 0x8001 is turned
    // right by 8 and gives 0x11443322. Stores do not rotate, and STRB takes the low byte 0xDD of
    // R0 and leaves the other three bytes of the word alone.
    struct Row {
        const char* name;
        uint32_t snippet;
        uint32_t r1;
        // In the store rows this is the value R0 had before, since a store must not change its
        // source.
        uint32_t r0_after;    // expected r0
        uint32_t word_after;  // expected word at 0x8000
    } rows[] = {
        {"LDR aligned", 0, 0x8000, 0x44332211, 0x44332211},
        {"LDR low bits 01 rotate by 8", 0, 0x8001, 0x11443322, 0x44332211},
        {"LDR low bits 10 rotate by 16", 0, 0x8002, 0x22114433, 0x44332211},
        {"LDR low bits 11 rotate by 24", 0, 0x8003, 0x33221144, 0x44332211},
        {"LDRB zero-extends", 1, 0x8003, 0x44, 0x44332211},
        {"STR unaligned writes the aligned word unrotated", 2, 0x8003, 0xAABBCCDD, 0xAABBCCDD},
        {"STRB writes one byte", 4, 0x8000, 0xAABBCCDD, 0xDD332211},
    };
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            // The rows share one machine, so the word and both registers are set again for each
            // row; otherwise a store row would change what the next one starts from.
            m.Word(0x8000) = 0x44332211;
            m.S().regs[0] = 0xAABBCCDD;
            m.S().regs[1] = r.r1;
            const uint32_t at = TransferMachine::Snippet(r.snippet);
            EXPECT_EQ(m.RunAt(at), at + STOPPED);
            EXPECT_EQ(m.S().regs[0], r.r0_after);
            EXPECT_EQ(m.S().regs[1], r.r1);
            EXPECT_EQ(m.Word(0x8000), r.word_after);
        }
    }
}

TEST(SingleTransferTest, StoredR15CarriesTheStatusInTheNarrowCores)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        m.S().NZCV = 4;  // Z only
        m.S().I_flag = 1;
        m.S().F_flag = 0;
        m.S().regs[1] = 0x8000;
        const uint32_t at = TransferMachine::Snippet(3);  // STR R15, [R1]
        EXPECT_EQ(m.RunAt(at), at + STOPPED);
        // A store sees R15 as 12 bytes past its own instruction, not the 8 bytes seen when R15 is
        // used as an address.
        const uint32_t pc = at + 12;
        if (c.pc26) {
            // Z (30) and I (27) set, N, C, V and F clear, SVC26 in bits 1-0.
            EXPECT_EQ(m.Word(0x8000), pc | 0x40000000u | 0x08000000u | 3u);
        } else {
            EXPECT_EQ(m.Word(0x8000), pc);
        }
    }
}

TEST(SingleTransferTest, BaseEqualToDestination)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        // LDR R1, [R1, #4]!: the loaded word wins over the written-back base.
        m.Word(0x8004) = 0x12345678;
        m.S().regs[1] = 0x8000;
        // The load address is 0x8000 + 4 = 0x8004. If the base were written back after the load,
        // R1 would end as 0x8004 instead of the loaded word.
        uint32_t at = TransferMachine::Snippet(5);
        EXPECT_EQ(m.RunAt(at), at + STOPPED);
        EXPECT_EQ(m.S().regs[1], 0x12345678u);
        // STR R1, [R1], #4: the old base is stored, then 4 is added.
        m.S().regs[1] = 0x8000;
        at = TransferMachine::Snippet(6);
        EXPECT_EQ(m.RunAt(at), at + STOPPED);
        // The stored value equals the address it is stored at. A core that updated R1 before the
        // store would leave 0x8004 here.
        EXPECT_EQ(m.Word(0x8000), 0x8000u);
        EXPECT_EQ(m.S().regs[1], 0x8004u);
    }
}

TEST(SingleTransferTest, RegisterOffsets)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        // LDR R0, [R1, R2, LSL #2]!
        m.S().regs[1] = 0x20000;
        // The offset is 4 shifted left by 2, which is 16, so both the load address and the
        // written-back base are 0x20010.
        m.S().regs[2] = 4;
        uint32_t at = TransferMachine::Snippet(21);
        EXPECT_EQ(m.RunAt(at), at + STOPPED);
        EXPECT_EQ(m.S().regs[0], Pattern(0x20010));
        EXPECT_EQ(m.S().regs[1], 0x20010u);
        // LDRB R0, [R1], -R2
        m.S().regs[1] = 0x20002;
        m.S().regs[2] = 1;
        at = TransferMachine::Snippet(23);
        EXPECT_EQ(m.RunAt(at), at + STOPPED);
        // Post-indexing reads at the old base 0x20002. The word there is 0xD0020000 and its byte 2
        // is 0x02; subtracting R2 first would read byte 1, which is 0.
        EXPECT_EQ(m.S().regs[0], 0x02u);
        EXPECT_EQ(m.S().regs[1], 0x20001u);
    }
}

TEST(SingleTransferTest, PostIndexedAddressExceptionLeavesTheBase)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        m.S().regs[0] = 0x55;
        // This is the first address that does not fit in 26 bits.
        m.S().regs[1] = 0x4000000;
        const uint32_t at = TransferMachine::Snippet(7);  // LDR R0, [R1], #4
        const uint32_t stop = m.RunAt(at);
        // The address is tested before anything is transferred or written back, so R0 and the base
        // keep their values. With a 32-bit data space the same instruction completes and the
        // post-index adds 4.
        if (c.data26) {
            EXPECT_EQ(stop, ADDRESS_EXCEPTION);
            EXPECT_EQ(m.S().regs[0], 0x55u);
            EXPECT_EQ(m.S().regs[1], 0x4000000u);
            EXPECT_EQ(m.S().mode, ArmMode::SVC26);
            EXPECT_EQ(Link(m.S(), true), at + 8);
        } else {
            EXPECT_EQ(stop, at + STOPPED);  // an ordinary access of nothing mapped
            EXPECT_EQ(m.S().regs[0], 0xFFFFFFFFu);
            EXPECT_EQ(m.S().regs[1], 0x4000004u);
        }
    }
}

TEST(SingleTransferTest, Arm7Core26FollowsTheAddressMask)
{
    // The exception depends on address_mask and not on the program mode. 0x10000000 has a bit in
    // common with 0xFC000000 and traps; with a mask of 0 no address can, although the core still
    // runs in a 26-bit mode.
    for (uint32_t mask : {0xFC000000u, 0u}) {
        SCOPED_TRACE(mask);
        TransferMachine m(TestCpu::Arm7);
        m.S().address_mask = mask;
        m.S().regs[0] = 0x55;
        m.S().regs[1] = 0x10000000;
        const uint32_t at = TransferMachine::Snippet(0);  // LDR R0, [R1]
        const uint32_t stop = m.RunAt(at);
        if (mask != 0) {
            EXPECT_EQ(stop, ADDRESS_EXCEPTION);
            EXPECT_EQ(m.S().regs[0], 0x55u);
        } else {
            EXPECT_EQ(stop, at + STOPPED);
            EXPECT_EQ(m.S().regs[0], 0xFFFFFFFFu);
        }
        EXPECT_EQ(m.S().mode, ArmMode::SVC26);
    }
}

TEST(SingleTransferTest, DataAbortUnderBothAbortModels)
{
    // The early model leaves the base as it was before the aborted instruction; the late model
    // keeps the updated one. In the pre-indexed rows 0x20FFC + 4 = 0x21000 is the refused address,
    // so late leaves 0x21000 in R1 and early leaves 0x20FFC. Without write-back the late model has
    // nothing to change.
    struct Row {
        const char* name;
        uint32_t snippet;
        uint32_t r1;
        uint32_t late;
        uint32_t r1_after;
    } rows[] = {
        {"LDR pre-indexed write-back, early", 8, 0x20FFC, 0, 0x20FFC},
        {"LDR pre-indexed write-back, late", 8, 0x20FFC, 1, 0x21000},
        {"STR post-indexed, early", 6, 0x21000, 0, 0x21000},
        {"STR post-indexed, late", 6, 0x21000, 1, 0x21004},
        {"LDR without write-back, late", 0, 0x21000, 1, 0x21000},
    };
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            // The late model exists only on the ARM7.
            if (r.late != 0 && c.cpu != TestCpu::Arm7)
                continue;
            // Each row needs a new machine, because the abort it ends in changes the link and, in
            // the 32-bit case, the mode.
            TransferMachine m(c.cpu);
            m.memc->refused.insert(TransferMachine::REFUSED_PAGE);
            m.EnterMode(c.mode);
            m.S().late_abort = r.late;
            m.S().regs[0] = 0x55;
            m.S().regs[1] = r.r1;
            const uint32_t at = TransferMachine::Snippet(r.snippet);
            EXPECT_EQ(m.RunAt(at), DATA_ABORT);
            EXPECT_EQ(m.S().regs[1], r.r1_after);
            // The 26-bit modes have no separate abort mode, so the abort is taken in supervisor
            // mode there.
            EXPECT_EQ(m.S().mode, c.pc26 ? ArmMode::SVC26 : ArmMode::ABT32);
            EXPECT_EQ(Link(m.S(), c.pc26), at + 8);
            // Snippet 6 stores R1 and loads nothing, so R0 is no destination in those rows.
            if (r.snippet != 6) {
                EXPECT_EQ(m.S().regs[0], 0x55u);  // the destination is never written
            }
        }
    }
}

TEST(SingleTransferTest, UserTranslationForms)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("LDRT in a privileged mode reads through the user tables");
            TransferMachine m(c.cpu);
            // Only the user tables refuse this page. In a privileged mode the abort can therefore
            // come only from an access that switched tables.
            m.memc->user_refused.insert(TransferMachine::REFUSED_PAGE);
            m.EnterMode(c.mode);
            m.S().regs[1] = 0x21000;
            EXPECT_EQ(m.RunAt(TransferMachine::Snippet(9)), DATA_ABORT);
            // The switch must also be undone when the access aborts, or the handler would run with
            // the user tables.
            EXPECT_EQ(g_memory_path->PrivilegedTables, 1u);
        }
        {
            SCOPED_TRACE("the next instruction runs with the privileged tables again");
            TransferMachine m(c.cpu);
            m.memc->user_refused.insert(TransferMachine::REFUSED_PAGE);
            m.EnterMode(c.mode);
            // The first load uses a page that both sets of tables allow, the second a page refused
            // to the user. The pair completes only if LDRT goes back to the privileged tables
            // before the next instruction.
            m.S().regs[1] = 0x20000;
            m.S().regs[3] = 0x21000;
            const uint32_t at = TransferMachine::Snippet(9);  // LDRT R0, [R1]; LDR R2, [R3]
            EXPECT_EQ(m.RunAt(at), at + 8);
            EXPECT_EQ(m.S().regs[0], Pattern(0x20000));
            EXPECT_EQ(m.S().regs[2], Pattern(0x21000));
            EXPECT_EQ(m.S().regs[1], 0x20000u);  // post-indexed by 0
        }
        {
            SCOPED_TRACE("STRT in a privileged mode writes through the user tables");
            TransferMachine m(c.cpu);
            m.memc->user_refused.insert(TransferMachine::REFUSED_PAGE);
            m.EnterMode(c.mode);
            m.S().regs[1] = 0x21000;
            EXPECT_EQ(m.RunAt(TransferMachine::Snippet(22)), DATA_ABORT);
            // The refused store must leave the memory as it was.
            EXPECT_EQ(m.Word(0x21000), Pattern(0x21000));
        }
        {
            SCOPED_TRACE("LDRT in user mode keeps the user tables");
            TransferMachine m(c.cpu);
            // Going back after LDRT means going back to the set for the current mode. Selecting
            // the privileged tables unconditionally would pass the blocks above and give user code
            // privileged access here.
            m.EnterMode(c.pc26 ? ArmMode::USR26 : ArmMode::USR32);
            m.S().regs[1] = 0x20000;
            m.S().regs[3] = 0x20004;
            const uint32_t at = TransferMachine::Snippet(9);
            EXPECT_EQ(m.RunAt(at), at + 8);
            EXPECT_EQ(m.S().regs[0], Pattern(0x20000));
            EXPECT_EQ(g_memory_path->PrivilegedTables, 0u);
        }
    }
}

TEST(SingleTransferTest, RegisterOffsetWithBit4IsUndefined)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        TransferMachine m(c.cpu);
        m.memc->refused.insert(TransferMachine::REFUSED_PAGE);
        m.EnterMode(c.mode);
        // LDR R0, [R1, R2] with bit 4 set: no mnemonic of these architectures has it.
        const uint32_t at = TransferMachine::Snippet(10);
        // The snippet's own word in guest memory is changed before it runs. Bit 4 is clear in a
        // valid register offset, as the shift amount is then a constant.
        m.Word(at) |= 1u << 4;
        m.S().regs[0] = 0x55;
        m.S().regs[1] = 0x21000;  // an access would abort instead
        m.S().regs[2] = 0;
        // The log is emptied so that the loop below sees only this run. It compares pages and does
        // not demand an empty log, because instruction fetches may be translated too.
        m.memc->calls.clear();
        EXPECT_EQ(m.RunAt(at), UNDEFINED);
        EXPECT_EQ(m.S().regs[0], 0x55u);
        for (const ScriptedMemc::Call& call : m.memc->calls)
            EXPECT_NE(call.page, TransferMachine::REFUSED_PAGE);
        EXPECT_EQ(m.S().mode, c.pc26 ? ArmMode::SVC26 : ArmMode::UND32);
        // The undefined instruction exception links to the next instruction, 4 bytes on, where the
        // data abort and the address exception link 8 bytes on.
        EXPECT_EQ(Link(m.S(), c.pc26), at + 4);
    }
}

TEST(SingleTransferTest, LoadIntoR15)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        const uint32_t landing = TransferMachine::Snippet(60);
        // Status bits in the loaded word (26-bit), a low bit set (32-bit).
        m.Word(0x8000) = c.pc26 ? 0xFC000003 | landing : landing | 1;
        m.S().regs[1] = 0x8000;
        const uint32_t stop = m.RunAt(TransferMachine::Snippet(13));
        if (c.pc26) {
            EXPECT_EQ(stop, landing);
            // The loaded word has N, Z, C and V set, so NZCV staying 0 shows that only the address
            // part reached R15. The I, F and mode bits in that word equal the expected state and
            // could not show a difference.
            EXPECT_EQ(m.S().NZCV, 0u);
            EXPECT_EQ(m.S().mode, ArmMode::SVC26);
            EXPECT_EQ(m.S().I_flag, 1);
            EXPECT_EQ(m.S().F_flag, 1);
        } else {
            EXPECT_EQ(stop, landing | 1);  // the whole word
        }
    }
}

TEST(SwapTest, Swaps)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        // The Arm2 has no swap: both snippets are expected to run through there with registers and
        // memory unchanged, not to trap as undefined.
        const bool has_swap = c.cpu != TestCpu::Arm2;
        TransferMachine m(c.cpu);
        // Reads of this page still work, so a swap there gets through its load and fails at its
        // store.
        m.memc->refused_writes.insert(TransferMachine::REFUSED_PAGE);
        m.EnterMode(c.mode);
        {
            SCOPED_TRACE("SWP at an unaligned address");
            m.Word(0x8000) = 0x44332211;
            m.S().regs[0] = 0x55;
            m.S().regs[1] = 0x8001;
            m.S().regs[2] = 0xCAFEF00D;
            const uint32_t at = TransferMachine::Snippet(11);
            EXPECT_EQ(m.RunAt(at), at + STOPPED);
            EXPECT_EQ(m.S().regs[0], has_swap ? 0x44332211u : 0x55u);
            EXPECT_EQ(m.Word(0x8000), has_swap ? 0xCAFEF00Du : 0x44332211u);
        }
        {
            SCOPED_TRACE("SWPB");
            m.Word(0x8000) = 0x44332211;
            m.S().regs[0] = 0x55;
            m.S().regs[1] = 0x8001;
            // Only the low byte 0xFF of R2 is stored. It replaces byte 1 of 0x44332211, giving
            // 0x4433FF11, and R0 receives the old byte 0x22.
            m.S().regs[2] = 0x1FF;
            const uint32_t at = TransferMachine::Snippet(12);
            EXPECT_EQ(m.RunAt(at), at + STOPPED);
            EXPECT_EQ(m.S().regs[0], has_swap ? 0x22u : 0x55u);
            EXPECT_EQ(m.Word(0x8000), has_swap ? 0x4433FF11u : 0x44332211u);
        }
        // This block comes last because the abort changes the state of the machine the blocks
        // share. R0 must keep 0x55 although the read succeeded, so a core may write the
        // destination only after the store has gone through.
        if (has_swap) {
            SCOPED_TRACE("SWP whose write is refused");
            m.S().regs[0] = 0x55;
            m.S().regs[1] = 0x21000;
            m.S().regs[2] = 0xCAFEF00D;
            const uint32_t at = TransferMachine::Snippet(11);
            EXPECT_EQ(m.RunAt(at), DATA_ABORT);
            EXPECT_EQ(m.S().regs[0], 0x55u);
            EXPECT_EQ(m.Word(0x21000), Pattern(0x21000));
            EXPECT_EQ(Link(m.S(), c.pc26), at + 8);
        }
    }
}

TEST(SwapTest, R15AsAddressTakesTheStatusBitsInTheNarrowCores)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        // The Arm2 has no swap to test, and in a 32-bit mode R15 holds no status bits.
        if (c.cpu == TestCpu::Arm2 || !c.pc26)
            continue;
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        // SWP R0, R2, [R1] made SWP R0, R2, [R15]: the assembler refuses R15 here.
        const uint32_t at = TransferMachine::Snippet(11);
        // Bits 19-16 name the base register; setting all four turns R1 into R15.
        m.Word(at) |= 0xF0000;
        // N is bit 31 of R15 in a 26-bit mode. Used as an address, that bit lies outside the
        // 26-bit space and raises the exception.
        m.S().NZCV = 8;
        m.S().regs[0] = 0x55;
        EXPECT_EQ(m.RunAt(at), ADDRESS_EXCEPTION);
        EXPECT_EQ(m.S().regs[0], 0x55u);
    }
}

TEST(CoprocessorTransferTest, LdcAndStc)
{
    constexpr uint32_t NO_CALL = 0xFFFFFFFF;
    // A stop of 0 means that the instruction completes, and NO_CALL that no coprocessor is asked
    // at all. The offset is 8: pre-indexed rows transfer at 0x8008, post-indexed ones at 0x8000,
    // and a transfer that ends as undefined leaves the base alone. A page refused during the
    // transfer also ends as undefined, not as a data abort.
    struct Row {
        const char* name;
        uint32_t snippet;
        uint32_t r1;
        bool refuse_user_page;
        uint32_t stop;  // 0: the snippet's own
        uint32_t r1_after;
        uint32_t call;  // transfer address the coprocessor saw
    } rows[] = {
        {"STC pre-indexed", 14, 0x8000, false, 0, 0x8000, 0x8008},
        {"STC pre-indexed write-back", 15, 0x8000, false, 0, 0x8008, 0x8008},
        {"STC post-indexed", 16, 0x8000, false, 0, 0x8008, 0x8000},
        {"STC post-indexed goes through the user tables", 16, 0x21000, true, UNDEFINED, 0x21000, 0x21000},
        {"STC post-indexed without W writes back", 17, 0x8000, false, 0, 0x8008, 0x8000},
        {"LDC pre-indexed write-back", 18, 0x8000, false, 0, 0x8008, 0x8008},
        {"LDC to an empty coprocessor slot", 19, 0x8000, false, UNDEFINED, 0x8000, NO_CALL},
        {"LDC refused by the coprocessor", 20, 0x8000, false, UNDEFINED, 0x8000, 0x8008},
    };
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            TransferMachine m(c.cpu);
            if (r.refuse_user_page)
                m.memc->user_refused.insert(TransferMachine::REFUSED_PAGE);
            m.EnterMode(c.mode);
            // Two different words at the pre-indexed address, so that an LDC shows both the place
            // and the order of its loads.
            m.Word(0x8008) = 0x1111;
            m.Word(0x800C) = 0x2222;
            m.S().regs[1] = r.r1;
            const uint32_t at = TransferMachine::Snippet(r.snippet);
            EXPECT_EQ(m.RunAt(at), r.stop != 0 ? r.stop : at + STOPPED);
            EXPECT_EQ(m.S().regs[1], r.r1_after);
            if (r.call == NO_CALL) {
                EXPECT_TRUE(m.coproc->calls.empty());
                continue;
            }
            // The coprocessor sees the address even when the transfer then fails, so the call is
            // checked before the rows that trap are left.
            ASSERT_EQ(m.coproc->calls.size(), 1u);
            EXPECT_EQ(m.coproc->calls[0], r.call);
            if (r.stop != 0)
                continue;
            // Snippet 18 is the one LDC row that completes. The other rows that get here are
            // stores, whose two words must lie at the address the coprocessor was given.
            if (r.snippet == 18) {
                EXPECT_EQ(m.coproc->loaded[0], 0x1111u);
                EXPECT_EQ(m.coproc->loaded[1], 0x2222u);
            } else {
                EXPECT_EQ(m.Word(r.call), 0xC0C00001u);
                EXPECT_EQ(m.Word(r.call + 4), 0xC0C00002u);
            }
        }
    }
}

TEST(CoprocessorTransferTest, AddressExceptionComesBeforeTheCoprocessor)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        TransferMachine m(c.cpu);
        m.EnterMode(c.mode);
        m.S().regs[1] = 0x4000000;
        // The transfer address is 0x4000008. On a 26-bit data space the coprocessor must not be
        // called, since it could not take back what it had already done.
        const uint32_t at = TransferMachine::Snippet(18);  // LDC p5, c1, [R1, #8]!
        const uint32_t stop = m.RunAt(at);
        if (c.data26) {
            EXPECT_EQ(stop, ADDRESS_EXCEPTION);
            EXPECT_TRUE(m.coproc->calls.empty());
            EXPECT_EQ(m.S().regs[1], 0x4000000u);
        } else {
            EXPECT_EQ(stop, at + STOPPED);
            EXPECT_EQ(m.coproc->calls.size(), 1u);
            EXPECT_EQ(m.S().regs[1], 0x4000008u);
        }
    }
}

} // namespace
