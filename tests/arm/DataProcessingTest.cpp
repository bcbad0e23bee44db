// Data processing on every core: the barrel shifter, the flag rules, multiply, R15 as an
// operand and as a destination, and the PSR-writing compare forms.
#include <gtest/gtest.h>

#include "CoreMachine.h"

namespace {

// The mode selects the interpreter as well as the privilege: on an Arm7, TestProcessor runs core26
// for modes below 4 and core32 for the rest. That is why two entries of CORES share TestCpu::Arm7.
struct CoreCase {
    const char* name;
    TestCpu cpu;
    uint32_t mode;
};

const CoreCase CORES[] = {
    {"Arm2Core", TestCpu::Arm2, ArmMode::SVC26},
    {"Arm3Core", TestCpu::Arm3, ArmMode::SVC26},
    {"Arm7Core26", TestCpu::Arm7, ArmMode::SVC26},
    {"Arm7Core32", TestCpu::Arm7, ArmMode::SVC32},
};

// Runs case k of a program made of three-word cases, from the given registers and flags.
void RunCase(CoreMachine& m, uint32_t k, uint32_t nzcv)
{
    // A case is 12 bytes long, so case 2 starts at address 24. Registers, mode and masks carry
    // over from the previous run; callers set those that matter, and only the flags are set here.
    m.S().NZCV = nzcv;
    m.Jump(12 * k);
    // The machine is reused between cases, so the count is compared with its value before the run.
    // The clock's watchdog can also end Run(), and then the count has not moved.
    const int stops = m.stops;
    m.Run();
    ASSERT_EQ(m.stops, stops + 1) << "the case did not reach its stop";
}

constexpr int KEEP = -1;  // the carry is left as it was
constexpr int RRX = -2;   // the value is the rotate through the old carry

TEST(DataProcessingTest, ShifterTable)
{
    // v1 has its two top and two bottom bits set, while v2 has bits 31 and 0 clear. The last bit
    // shifted out by 1 or by 32 is therefore 1 for v1 and 0 for v2, which shows where the carry
    // comes from.
    const uint32_t v1 = 0xC0000003;
    const uint32_t v2 = 0x7FFFFFFE;
    struct Row {
        uint32_t k;  // case with S; the case without S is k + 19
        uint32_t v, amount;
        // Wider than a register, so that the negative RRX marker cannot be confused with a real
        // result such as 0xFFFFFFFF.
        int64_t value;
        int carry;
    } rows[] = {
        // LSL, LSR, ASR, ROR by register: 0, 1, 31, 32, 33 and 0x100 (low byte 0)
        {0, v1, 0, v1, KEEP}, {0, v1, 1, 0x80000006, 1}, {0, v1, 31, 0x80000000, 1},
        {0, v1, 32, 0, 1}, {0, v1, 33, 0, 0}, {0, v1, 0x100, v1, KEEP},
        {0, v2, 32, 0, 0}, {0, v2, 1, 0xFFFFFFFC, 0},
        {1, v1, 0, v1, KEEP}, {1, v1, 1, 0x60000001, 1}, {1, v1, 31, 1, 1},
        {1, v1, 32, 0, 1}, {1, v1, 33, 0, 0}, {1, v1, 0x100, v1, KEEP},
        {1, v2, 32, 0, 0}, {1, v2, 1, 0x3FFFFFFF, 0},
        {2, v1, 0, v1, KEEP}, {2, v1, 1, 0xE0000001, 1}, {2, v1, 31, 0xFFFFFFFF, 1},
        {2, v1, 32, 0xFFFFFFFF, 1}, {2, v1, 33, 0xFFFFFFFF, 1}, {2, v1, 0x100, v1, KEEP},
        {2, v2, 33, 0, 0}, {2, v2, 31, 0, 1},
        {3, v1, 0, v1, KEEP}, {3, v1, 1, 0xE0000001, 1}, {3, v1, 31, 0x80000007, 1},
        {3, v1, 32, v1, 1}, {3, v1, 33, 0xE0000001, 1}, {3, v1, 0x100, v1, KEEP},
        {3, v2, 32, v2, 0}, {3, v2, 1, 0x3FFFFFFF, 0},
        // by immediate: LSL #0, #1, #31; LSR #1, #31, #32; ASR #1, #31, #32; ROR #1, #31; RRX
        {4, v1, 0, v1, KEEP},
        {5, v1, 0, 0x80000006, 1}, {5, v2, 0, 0xFFFFFFFC, 0},
        {6, v1, 0, 0x80000000, 1}, {6, v2, 0, 0, 1},
        {7, v1, 0, 0x60000001, 1},
        {8, v1, 0, 1, 1}, {8, v2, 0, 0, 1},
        {9, v1, 0, 0, 1}, {9, v2, 0, 0, 0},
        {10, v1, 0, 0xE0000001, 1},
        {11, v1, 0, 0xFFFFFFFF, 1},
        {12, v1, 0, 0xFFFFFFFF, 1}, {12, v2, 0, 0, 0},
        {13, v1, 0, 0xE0000001, 1},
        {14, v1, 0, 0x80000007, 1},
        {15, v1, 0, RRX, 1}, {15, v2, 0, RRX, 0},
        // rotated immediates: rotate 0 keeps C, otherwise C = bit 31
        {16, 0, 0, 0xFF, KEEP}, {17, 0, 0, 0xFF000000, 1}, {18, 0, 0, 0x3FC, 0},
    };
    for (const CoreCase& c : CORES) {
        CoreMachine m(c.cpu);
        m.Load("shifter");
        // Reset leaves the machine in SVC26, so the Arm7Core32 entry needs this write to reach the
        // 32-bit core.
        m.S().mode = c.mode;
        for (const Row& r : rows) {
            // Both carry values are tried, because a KEEP row with a single one could not tell a
            // preserved carry from a constant.
            for (uint32_t carry_in = 0; carry_in < 2; ++carry_in) {
                SCOPED_TRACE(testing::Message() << c.name << " case " << r.k << " v=" << std::hex << r.v
                                                << " amount=" << r.amount << " C=" << carry_in);
                // For v1 with the carry set, RRX gives 0x60000001 | 0x80000000 = 0xE0000001, and
                // bit 0 of v1 becomes the new carry. With the carry clear the value is 0x60000001.
                const uint32_t value = r.value == RRX ? (r.v >> 1) | (carry_in << 31) : uint32_t(r.value);
                const uint32_t carry = r.carry == KEEP ? carry_in : uint32_t(r.carry);
                m.S().regs[1] = r.v;
                m.S().regs[2] = r.amount;
                // With S: N and Z from the value, C from the shifter, V kept.
                RunCase(m, r.k, (carry_in << 1) | 1);
                EXPECT_EQ(m.S().regs[0], value);
                // NZCV is packed as N = 8, Z = 4, C = 2, V = 1, so the shift by 28 brings bit 31
                // down to N. For v1 LSL 32 the value is 0 and the carry 1, which makes 4 + 2 + 1 =
                // 7.
                EXPECT_EQ(m.S().NZCV, ((value >> 28) & 8) | (value == 0 ? 4 : 0) | (carry << 1) | 1);
                // Without S: the same value, no flag changes.
                m.S().regs[0] = 0;
                // N and Z are both set going in, a pair no single result can produce, so a stray
                // flag update shows up whatever the value is. V is clear here, the opposite of the
                // run with S.
                RunCase(m, r.k + 19, 0xC | (carry_in << 1));
                EXPECT_EQ(m.S().regs[0], value);
                EXPECT_EQ(m.S().NZCV, 0xC | (carry_in << 1));
            }
        }
    }
}

TEST(DataProcessingTest, AluAndMultiplyFlags)
{
    constexpr int64_t UNCHANGED = -1;  // r0 keeps its sentinel
    // After a subtraction C means "no borrow", and a clear C on entry takes off one more: SBCS of
    // 5 and 3 with C clear gives 5 - 3 - 1 = 1 and leaves C set, 0x2. Logical and multiply rows
    // keep C and V: TST of 1 and 2 enters with 0xB, gives 0 and leaves 0x7.
    struct Row {
        const char* what;
        uint32_t k, r1, r2, r3, nzcv_in;
        int64_t r0;
        uint32_t nzcv;
    } rows[] = {
        {"ADDS overflow", 0, 0x7FFFFFFF, 1, 0, 0, 0x80000000, 0x9},
        {"ADDS carry", 0, 0xFFFFFFFF, 1, 0, 0, 0, 0x6},
        {"SUBS borrow", 1, 0, 1, 0, 0, 0xFFFFFFFF, 0x8},
        {"SUBS overflow", 1, 0x80000000, 1, 0, 0, 0x7FFFFFFF, 0x3},
        {"ADCS carry in", 2, 0xFFFFFFFF, 0, 0, 0x2, 0, 0x6},
        {"SBCS carry clear", 3, 5, 3, 0, 0, 1, 0x2},
        {"RSBS", 4, 1, 0, 0, 0, 0xFFFFFFFF, 0x8},
        {"RSCS", 5, 3, 5, 0, 0, 1, 0x2},
        {"CMP equal", 6, 5, 5, 0, 0, UNCHANGED, 0x6},
        {"CMN", 7, 0xFFFFFFFF, 1, 0, 0, UNCHANGED, 0x6},
        {"ANDS keeps C and V", 8, 0xF0F0F0F0, 0x0F0F0F0F, 0, 0x3, 0, 0x7},
        {"BICS", 9, 0xFFFFFFFF, 0x0000FFFF, 0, 0, 0xFFFF0000, 0x8},
        {"EORS", 10, 0x80000000, 0x80000000, 0, 0x3, 0, 0x7},
        {"ORRS", 11, 0, 0x80000000, 0, 0, 0x80000000, 0x8},
        {"MVNS", 12, 0, 0, 0, 0, 0xFFFFFFFF, 0x8},
        {"TST", 13, 1, 2, 0, 0xB, UNCHANGED, 0x7},
        {"TEQ", 14, 1, 1, 0, 0, UNCHANGED, 0x4},
        {"ADD without S", 15, 0xFFFFFFFF, 1, 0, 0x5, 0, 0x5},
        {"ADDS takes no shifter carry", 16, 1, 0x80000000, 0, 0, 1, 0x0},
        {"ADC", 17, 1, 2, 0, 0x2, 4, 0x2},
        {"SBC", 18, 5, 3, 0, 0, 1, 0},
        {"RSC", 19, 3, 5, 0, 0x2, 2, 0x2},
        {"BIC", 20, 0xFF, 0x0F, 0, 0, 0xF0, 0},
        {"MVN", 21, 0, 0x0F, 0, 0, 0xFFFFFFF0, 0},
        {"MUL", 22, 6, 7, 0, 0xF, 42, 0xF},
        {"MLA", 23, 6, 7, 3, 0, 45, 0},
        {"MULS keeps C and V", 24, 0x10000, 0x10000, 0, 0x3, 0, 0x7},
        {"MUL Rd = Rm", 25, 0, 7, 0, 0, 0, 0},
        {"MULS Rd = Rm", 26, 0, 7, 0, 0xB, 0, 0x7},
        {"MLAS", 27, 0xFFFFFFFF, 1, 0, 0, 0xFFFFFFFF, 0x8},
    };
    for (const CoreCase& c : CORES) {
        CoreMachine m(c.cpu);
        m.Load("alu");
        m.S().mode = c.mode;
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << c.name << " " << r.what);
            // Compares must leave this sentinel alone, and it is written again for each row
            // because earlier rows overwrite R0.
            m.S().regs[0] = 0x5E47;
            m.S().regs[1] = r.r1;
            m.S().regs[2] = r.r2;
            m.S().regs[3] = r.r3;
            RunCase(m, r.k, r.nzcv_in);
            EXPECT_EQ(m.S().regs[0], r.r0 == UNCHANGED ? 0x5E47u : uint32_t(r.r0));
            EXPECT_EQ(m.S().NZCV, r.nzcv);
        }
    }
}

// With these inputs the add gives 100 + (3 << 4) = 148. R1 is checked too, since a long multiply
// writes two result registers whereas the add only reads R1.
TEST(DataProcessingTest, LongMultiplyEncodingIsAnAdd)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        CoreMachine m(c.cpu);
        m.Load("longmul");
        m.S().mode = c.mode;
        m.S().regs[1] = 100;
        m.S().regs[2] = 3;
        m.S().regs[3] = 4;
        RunCase(m, 0, 0);
        EXPECT_EQ(m.S().regs[0], 148u);  // r1 + (r2 << r3)
        EXPECT_EQ(m.S().regs[1], 100u);
    }
}

// The 26-bit status bits used below: N clear, Z set, C clear, V set, IRQ masked, FIQ
// enabled, SVC26.
constexpr uint32_t STATUS_26 = 0x58000003;

// Sets the fields behind STATUS_26: flags 0x5 and the IRQ mask give 0x58000000, and mode 3
// completes it. In SVC32 the same flags are set, but the tests expect R15 to read as a plain
// address.
void SetSvcStatus(ArmState& s, uint32_t mode)
{
    s.mode = mode;
    s.NZCV = 0x5;
    s.I_flag = 1;
    s.F_flag = 0;
}

TEST(DataProcessingTest, R15AsOperand)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        const bool pc26 = c.mode < 4;
        CoreMachine m(c.cpu);
        m.Load("r15");
        SetSvcStatus(m.S(), c.mode);
        // With R1 and R2 at zero, R0 ends up holding just what the core supplied for R15. In
        // 26-bit mode case 2 reads 0x58000003 | 32 = 0x58000023, and case 3 reads 0x5800002F + 4 =
        // 0x58000033.
        m.S().regs[1] = 0;
        m.S().regs[2] = 0;
        RunCase(m, 0, 0x5);
        EXPECT_EQ(m.S().regs[0], 0u + 8);  // Rn: the address + 8, never status bits
        RunCase(m, 1, 0x5);
        EXPECT_EQ(m.S().regs[0], 12u + 12);  // + 12 with a register-specified shift
        RunCase(m, 2, 0x5);
        EXPECT_EQ(m.S().regs[0], pc26 ? STATUS_26 | (24 + 8) : 24u + 8);
        RunCase(m, 3, 0x5);
        EXPECT_EQ(m.S().regs[0], pc26 ? (STATUS_26 | (36 + 8)) + 4 : 36u + 12);
    }
}

TEST(DataProcessingTest, MovToR15)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        CoreMachine m(c.cpu);
        m.Load("r15");
        SetSvcStatus(m.S(), c.mode);
        m.S().regs[0] = 0xFFFFFFFF;
        // RunFrom returns the next address, whereas Run() would need a stop SWI at the target,
        // which lies beyond the 1 MiB of RAM. The 26-bit cores keep bits 2 to 25 of the all-ones
        // value; the 32-bit core keeps every bit. Flags, mode and masks must not pick up the ones.
        const uint32_t next = m.processor->RunFrom(48);
        EXPECT_EQ(next, c.mode < 4 ? 0x3FFFFFCu : 0xFFFFFFFFu);
        EXPECT_EQ(m.S().regs[15], next);
        EXPECT_EQ(m.S().signals[ArmSignal::PIPELINE], 1);
        EXPECT_EQ(m.S().NZCV, 0x5u);
        EXPECT_EQ(m.S().mode, c.mode);
        EXPECT_EQ(m.S().I_flag, 1);
    }
}

TEST(DataProcessingTest, MovsPcLr)
{
    struct Row {
        const char* what;
        TestCpu cpu;
        uint32_t mode, lr, spsr;
        uint32_t pc, nzcv, new_mode, i, f;
    } rows[] = {
        {"26-bit user: flags only", TestCpu::Arm2, 0, 0xA4000002 | 0x1000, 0, 0x1000, 0xA, 0, 0, 0},
        {"26-bit SVC: mode and masks too", TestCpu::Arm2, 3, 0xA4000002 | 0x1000, 0, 0x1000, 0xA, 2, 0, 1},
        {"Arm7Core26 SVC", TestCpu::Arm7, 3, 0xA4000002 | 0x1000, 0, 0x1000, 0xA, 2, 0, 1},
        {"32-bit: the SPSR is restored", TestCpu::Arm7, 19, 0x1002, 0x60000090, 0x1002, 0x6, 16, 1, 0},
        {"32-bit user: flags from the SPSR", TestCpu::Arm7, 16, 0x1000, 0x900000D3, 0x1000, 0x9, 16, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CoreMachine m(r.cpu);
        m.Load("r15");
        ArmState& s = m.S();
        s.mode = r.mode;
        s.I_flag = 0;
        s.F_flag = 0;
        s.NZCV = 0;
        s.regs[14] = r.lr;
        s.SPSR = r.spsr;
        EXPECT_EQ(m.processor->RunFrom(60), r.pc);
        EXPECT_EQ(s.NZCV, r.nzcv);
        EXPECT_EQ(s.mode, r.new_mode);
        EXPECT_EQ(s.I_flag, r.i);
        EXPECT_EQ(s.F_flag, r.f);
    }
}

TEST(DataProcessingTest, PsrWritingCompares)
{
    // The result itself is written to the status bits. 0x5C000003 - 0 yields flags 5, both masks
    // set and mode 3, where an ordinary CMP would have left just C, 0x2.
    struct Row {
        const char* what;
        TestCpu cpu;
        uint32_t mode, k, r1, r2;
        uint32_t nzcv, new_mode, i, f;
    } rows[] = {
        {"TEQP in SVC26", TestCpu::Arm2, 3, 6, 0, 0, 0, 3, 1, 1},
        {"TEQP in USR26: flags only", TestCpu::Arm2, 0, 6, 0, 0, 0, 0, 0, 0},
        {"CMPP takes the difference's top bits", TestCpu::Arm3, 3, 7, 0x5C000003, 0, 0x5, 3, 1, 1},
        {"TSTP enters IRQ26", TestCpu::Arm2, 3, 8, 0xF0000002, 0xFFFFFFFF, 0xF, 2, 0, 0},
        {"TEQP in SVC32 moves to SVC26", TestCpu::Arm7, 19, 6, 0, 0, 0, 3, 1, 1},
        {"TEQP in USR32: flags only", TestCpu::Arm7, 16, 6, 0, 0, 0, 16, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CoreMachine m(r.cpu);
        m.Load("r15");
        ArmState& s = m.S();
        s.mode = r.mode;
        s.I_flag = 0;
        s.F_flag = 0;
        s.regs[1] = r.r1;
        s.regs[2] = r.r2;
        // Marks R13 in the current registers and in the IRQ bank, so that entering IRQ26 has to
        // swap the bank in. SVC32 to SVC26 must leave R13 as it is.
        s.regs[13] = 0x5D;
        s.banks[BANK_IRQ][13] = 0x1D;
        RunCase(m, r.k, 0xF);
        // These checks run after the stop SWI. They still see the compare's result because
        // StopHandler claims that SWI, so no exception entry changes the mode or the masks.
        EXPECT_EQ(s.NZCV, r.nzcv);
        EXPECT_EQ(s.mode, r.new_mode);
        EXPECT_EQ(s.I_flag, r.i);
        EXPECT_EQ(s.F_flag, r.f);
        EXPECT_EQ(s.regs[13], r.new_mode == 2 ? 0x1Du : 0x5Du);
        // The compare wrote no R15: the stop right after it ran.
        ASSERT_FALSE(m.stop_pcs.empty());
        EXPECT_EQ(m.stop_pcs.back(), 12 * r.k + 4);
    }
}

} // namespace

namespace {

// 108 - 256 is -148, or 0xFFFFFF6C, and its low 26 bits are 0x3FFFF6C. RunFrom is enough here, as
// no code has to exist at either target. In 26-bit mode the link is 0x58000003 | 124 = 0x5800007F,
// which is why the status is set first.
TEST(DataProcessingTest, BranchTargetsAndLinks)
{
    for (const CoreCase& c : CORES) {
        SCOPED_TRACE(c.name);
        const bool pc26 = c.mode < 4;
        CoreMachine m(c.cpu);
        m.Load("r15");
        ArmState& s = m.S();
        SetSvcStatus(s, c.mode);
        // B from 108 to 108 - 256: the 26-bit cores wrap into the top of their space.
        EXPECT_EQ(m.processor->RunFrom(108), pc26 ? 0x3FFFF6Cu : 0xFFFFFF6Cu);
        // BL at 120: the link is the next instruction, with the status bits in 26-bit.
        EXPECT_EQ(m.processor->RunFrom(120), 120u + 0x100);
        EXPECT_EQ(s.regs[14], pc26 ? STATUS_26 | 124 : 124u);
    }
}

} // namespace
