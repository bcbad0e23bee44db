// Single instructions translated against the interpreter core of the same machine: each
// word, followed by the stop SWI, runs once interpreted and once translated (translated
// at the first visit) from the same state; every mode's registers, the PSR and the SPSR
// must agree, and so must where the run stopped. Tables per class with the edge operands,
// every shift type and amount, S and not S, Rd = 15, PC operands, 26-bit and 32-bit modes,
// user and privileged. What the two engines may legitimately differ on is kept out of the
// tables by the skip list below. The named instructions are assembled from
// programs/single_instructions.s, which names each row by its instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../arm/StrongArmMachine.h"
#include "StopBenchMachine.h"
#include "TranslatedMachine.h"
#include "translator/JitProcessors.h"

namespace {

constexpr uint32_t CODE = 0x8000;
constexpr uint32_t TARGET = 0x9000;  // where the Rd = 15 forms go
constexpr uint32_t STOP_WORD = 0xEF000000 | STOP_SWI;

// The transfer tables' memory: pattern-filled data, pages the memory controller refuses
// (all accesses, writes, user-mode accesses), and words that hold addresses of stop
// SWIs (loads into the PC). Everything from DATA_LOW to DATA_HIGH is compared.
constexpr uint32_t DATA = 0x20000;
constexpr uint32_t REFUSED = 0x30000;
constexpr uint32_t WRITE_REFUSED = 0x31000;
constexpr uint32_t USER_REFUSED = 0x32000;
constexpr uint32_t LANDING = 0x40000;
constexpr uint32_t DATA_LOW = 0x1C000;
constexpr uint32_t DATA_HIGH = 0x41000;
constexpr uint32_t HIGH = 0x4000100;  // beyond the 26-bit data space

template <typename WordAt>
void FillData(WordAt word)
{
    for (uint32_t a = DATA_LOW; a < LANDING; a += 4)
        word(a) = (a * 0x9E3779B1u) ^ 0xD00F00D0u;
    for (uint32_t a = LANDING; a < DATA_HIGH; a += 4)
        word(a) = 0x50000 + (a & 0xFFC);
}

template <typename WordAt>
void SetLiterals(WordAt word)
{
    // Literals in the code page (which is otherwise stop SWIs): condition NV, because
    // a translated run goes on over the words after the stop until it notices it.
    word(CODE + 0x80) = 0xF0050080;
    word(CODE + 0x84) = 0xF0FF7F01;
}

// Skip list: forms the tables never generate, and why.
//  - Rs = 15 in a register-specified shift: unpredictable on every ARM.
//  - MSR writing a mode number the processor does not have: the cores' mode tables leave
//    it to the implementation; only the modes of each processor are written.
//  - an unaligned value written to the PC in a 32-bit mode (ADCS pc with the carry set):
//    unpredictable; translated code aligns it, the interpreter keeps the low bits.
//  - Rd = 15 results outside the RAM in 32-bit modes: the PC keeps every bit there and
//    a fetch from unmapped space is the memory system's business, not the translator's.
//  - a store into the two words after the instruction (STM with r15 as the base): the
//    interpreters have fetched them already and run them as they were; translated code
//    runs them as they are now (a self-modifying store leaves for the run loop, which
//    translates the next instruction afresh).

struct State {
    uint32_t mode;
    uint32_t nzcv;
    uint32_t r1, r2, r3, r14;
    uint32_t spsr;
};

struct Outcome : RegisterFile {
    std::vector<uint32_t> stops;
    std::vector<uint32_t> observed;  // what the test's `observe` saw (devices, memory)
    std::vector<uint32_t> data;  // DATA_LOW to DATA_HIGH
};

// Both outcomes side by side; false (with a report) when they differ.
bool CompareOutcomes(const char* cpu, uint32_t word, const State& st, const Outcome& a, const Outcome& b)
{
    SideBySide rows;
    rows.Registers(a, b);
    // Either engine may run on over a few more stop SWIs before it notices the
    // request; the first stop is where the instruction went.
    rows.Row("stop", a.stops.empty() ? 0 : a.stops.front(), b.stops.empty() ? 0 : b.stops.front());
    rows.Row("seen", static_cast<uint32_t>(a.observed.size()), static_cast<uint32_t>(b.observed.size()));
    for (size_t i = 0; i < a.observed.size() && i < b.observed.size(); ++i)
        rows.Row("seen" + std::to_string(i), a.observed[i], b.observed[i]);
    for (size_t i = 0; a.data != b.data && i < a.data.size() && i < b.data.size(); ++i) {
        if (a.data[i] != b.data[i]) {
            rows.Row("@" + std::to_string(i), 0, 1);
            char line[96];
            std::snprintf(line, sizeof line, "memory at %08X: %08X %08X\n", DATA_LOW + 4 * static_cast<uint32_t>(i),
                          a.data[i], b.data[i]);
            rows.table += line;
            break;
        }
    }
    if (!rows.same) {
        ADD_FAILURE() << cpu << std::hex << " word " << word << " mode " << st.mode << " nzcv " << st.nzcv << " r1 "
                      << st.r1 << " r2 " << st.r2 << " r3 " << st.r3 << " r14 " << st.r14 << " spsr " << st.spsr
                      << "\n       interp   translated\n"
                      << rows.table;
    }
    return rows.same;
}

class Bench {
public:
    explicit Bench(TestCpu cpu) : t(cpu), m_cpu(cpu)
    {
        for (uint32_t a = 0; a < CoreMachine::RAM_SIZE; a += 4)
            t.machine.Word(a) = STOP_WORD;
        t.machine.clock->watchdog = 1000;
        // Before any access, so that no translation of these pages is cached.
        t.machine.memc->refused.insert(REFUSED >> 12);
        t.machine.memc->refused_writes.insert(WRITE_REFUSED >> 12);
        t.machine.memc->user_refused.insert(USER_REFUSED >> 12);
        FillData([this](uint32_t a) -> uint32_t& { return t.machine.Word(a); });
        const auto* data = reinterpret_cast<const uint32_t*>(t.machine.ram->Memory() + DATA_LOW);
        m_pristine.assign(data, data + (DATA_HIGH - DATA_LOW) / 4);
    }

    // The data area and the code page's literals as they were made.
    void Restore()
    {
        std::memcpy(t.machine.ram->Memory() + DATA_LOW, m_pristine.data(), m_pristine.size() * 4);
        SetLiterals([this](uint32_t a) -> uint32_t& { return t.machine.Word(a); });
    }

    void Set(const State& st)
    {
        ArmState& s = t.S();
        PatternRegisters(s);
        s.regs[1] = st.r1;
        s.regs[2] = st.r2;
        s.regs[3] = st.r3;
        s.regs[14] = st.r14;
        s.mode = st.mode;
        if ((st.mode & 3) != 0)
            ArmCache::SelectPrivilegedTables();
        else
            ArmCache::SelectUserTables();
        s.SPSR = st.spsr;
        s.NZCV = st.nzcv;
        QuietStart(s);
        s.PROG32 = m_cpu == TestCpu::Arm7 ? 1 : 0;
        if (prepare)
            prepare();
        // Every check starts with the same budget and a fresh watchdog.
        s.cycle_budget = 10000;
        t.machine.clock->budgets_left.clear();
    }

    Outcome Capture()
    {
        Outcome o{};
        static_cast<RegisterFile&>(o) = RegisterFile::Of(t.S());
        o.stops = t.machine.stop_pcs;
        if (observe)
            o.observed = observe();
        const auto* data = reinterpret_cast<const uint32_t*>(t.machine.ram->Memory() + DATA_LOW);
        o.data.assign(data, data + (DATA_HIGH - DATA_LOW) / 4);
        return o;
    }

    // Runs the word both ways; false (with a report) when the two disagree. Under the
    // sanitizers, where a check costs some ten times as much, one check in SANITIZED_STRIDE
    // runs, the choice rotating so that each form still meets different operands and
    // modes; the main build runs every check.
    bool Check(uint32_t word, const State& st)
    {
#if defined(__SANITIZE_ADDRESS__)
        if ((m_checks++ + word % 7) % SANITIZED_STRIDE != 0)
            return true;
#endif
        t.machine.Word(CODE) = word;
        Restore();
        Set(st);
        t.machine.stop_pcs.clear();
        t.machine.Jump(CODE);
        t.machine.Run();
        const Outcome interpreted = Capture();

        t.cache->FlushAllCachePages();
        Restore();
        Set(st);
        const int before = t.translated_runs;
        t.Run(CODE);
        const Outcome translated = Capture();
        t.machine.Word(CODE) = STOP_WORD;
        EXPECT_GT(t.translated_runs, before);
        return CompareOutcomes(CpuName(m_cpu), word, st, interpreted, translated);
    }

    TranslatedMachine t;
    // Sets up the rest of the machine before each run; reads what the two runs must
    // also agree on.
    std::function<void()> prepare;
    std::function<std::vector<uint32_t>()> observe;

private:
    static constexpr uint32_t SANITIZED_STRIDE = 3;
    TestCpu m_cpu;
    std::vector<uint32_t> m_pristine;
    [[maybe_unused]] uint32_t m_checks = 0;
};

const TestCpu CPUS[] = {TestCpu::Arm2, TestCpu::Arm3, TestCpu::Arm7};

// The mode the general tables run in, per processor (user and privileged, both widths).
uint32_t TableMode(TestCpu cpu, uint32_t n)
{
    if (cpu == TestCpu::Arm7)
        return n % 2 == 0 ? ArmMode::USR32 : ArmMode::SVC26;
    return n % 2 == 0 ? ArmMode::USR26 : ArmMode::SVC26;
}

std::vector<uint32_t> ModesOf(TestCpu cpu)
{
    if (cpu == TestCpu::Arm7)
        return {ArmMode::USR26, ArmMode::SVC26, ArmMode::USR32, ArmMode::IRQ32, ArmMode::SVC32};
    return {ArmMode::USR26, ArmMode::FIQ26, ArmMode::IRQ26, ArmMode::SVC26};
}

constexpr uint32_t EDGES[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
constexpr uint32_t PAIRS[][2] = {{0, 0},
                                 {1, 0xFFFFFFFF},
                                 {0x7FFFFFFF, 1},
                                 {0x80000000, 0x80000000},
                                 {0xFFFFFFFF, 0x7FFFFFFF},
                                 {0x80000000, 1},
                                 {0x7FFFFFFF, 0xFFFFFFFF},
                                 {0, 0x80000000},
                                 {0xFFFFFFFF, 0xFFFFFFFF}};
constexpr uint32_t REGISTER_AMOUNTS[] = {0, 1, 4, 31, 32, 33, 63, 64, 255, 0x104};
constexpr uint32_t IMMEDIATES[] = {0x004, 0x102, 0x4FF, 0xF01, 0x800, 0x0FF};

// Rd = r0, Rn = r1, Rm = r2, Rs = r3.
uint32_t DataWord(uint32_t opcode, uint32_t s, uint32_t op2)
{
    return 0xE0000000 | opcode << 21 | s << 20 | 1u << 16 | op2;
}

TEST(SingleInstructionTest, DataProcessingEveryOperationAndOperandForm)
{
    int failures = 0;
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        Bench bench(cpu);
        uint32_t n = 0;
        for (uint32_t opcode = 0; opcode < 16; ++opcode) {
            for (uint32_t s = 0; s < 2; ++s) {
                if (opcode >= 8 && opcode <= 11 && s == 0)
                    continue;  // PSR transfer space
                std::vector<uint32_t> words;
                for (uint32_t field : IMMEDIATES)
                    words.push_back(DataWord(opcode, s, 1u << 25 | field));
                for (uint32_t type = 0; type < 4; ++type) {
                    for (uint32_t amount : {0u, 1u, 2u, 31u})
                        words.push_back(DataWord(opcode, s, amount << 7 | type << 5 | 2));
                }
                for (uint32_t word : words) {
                    for (const auto& pair : PAIRS) {
                        const uint32_t nzcv = (n & 1) != 0 ? 0x2 : 0xD;
                        const State st{TableMode(cpu, n++), nzcv, pair[0], pair[1], 0, 0xE0, 0};
                        if (!bench.Check(word, st) && ++failures > 20)
                            return;
                    }
                }
                for (uint32_t type = 0; type < 4; ++type) {
                    const uint32_t word = DataWord(opcode, s, 3u << 8 | type << 5 | 0x10 | 2);
                    for (uint32_t k = 0; k < 5; ++k) {
                        for (uint32_t amount : REGISTER_AMOUNTS) {
                            const uint32_t nzcv = (n & 1) != 0 ? 0x2 : 0xD;
                            const State st{TableMode(cpu, n++), nzcv, PAIRS[k][0], PAIRS[k][1], amount, 0xE0, 0};
                            if (!bench.Check(word, st) && ++failures > 20)
                                return;
                        }
                    }
                }
            }
        }
    }
}

// MOVS through every shift type and amount: immediate 0-31, register 0-255 (and a value
// above 255 whose low byte counts).
TEST(SingleInstructionTest, ShifterEveryTypeAndAmount)
{
    int failures = 0;
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        Bench bench(cpu);
        uint32_t n = 0;
        for (uint32_t s = 0; s < 2; ++s) {
            for (uint32_t type = 0; type < 4; ++type) {
                for (uint32_t amount = 0; amount < 32; ++amount) {
                    const uint32_t word = 0xE1A00000 | s << 20 | amount << 7 | type << 5 | 2;
                    for (uint32_t value : EDGES) {
                        for (uint32_t nzcv : {0x2u, 0xDu}) {
                            const State st{TableMode(cpu, n++), nzcv, 0, value, 0, 0xE0, 0};
                            if (!bench.Check(word, st) && ++failures > 20)
                                return;
                        }
                    }
                }
                const uint32_t word = 0xE1A00000 | s << 20 | 3u << 8 | type << 5 | 0x10 | 2;
                for (uint32_t amount = 0; amount < 0x102; ++amount) {
                    for (uint32_t value : {0x80000001u, 0x7FFFFFFEu}) {
                        const State st{TableMode(cpu, n), (n & 1) != 0 ? 0x2u : 0xDu, 0, value, amount, 0xE0, 0};
                        ++n;
                        if (!bench.Check(word, st) && ++failures > 20)
                            return;
                    }
                }
            }
        }
    }
}

// A row of a table of programs/single_instructions.s: its name and its instruction.
struct Listed {
    std::string text;
    uint32_t word;
};

// The rows of the named table of programs/single_instructions.s, in order. The assembled
// file is a list of word-aligned records: the instruction word, a byte, and a name up to
// a zero byte. The byte is 0xFE for a table's header (named by the name), 0xFF for a row
// as assembled, or otherwise the register that takes the place of r9: the one register
// field that holds 9 gets it, and the name says it where the source says "r9". A table's
// words are all different: a second row with the same word has a name that does not
// say what its word does.
std::vector<Listed> AssembledRows(const std::string& table)
{
    const std::string path = std::string(CORVANE_TEST_BIN) + "/arm/single_instructions.bin";
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(f);
    }
    std::vector<Listed> rows;
    bool found = false;
    bool in_table = false;
    for (size_t at = 0; at < bytes.size();) {
        const auto name_end = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5, bytes.size())),
                                        bytes.end(), uint8_t{0});
        if (at + 5 >= bytes.size() || name_end == bytes.end()) {
            ADD_FAILURE() << path << ": a record cut short at " << at;
            return {};
        }
        uint32_t word = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
        const uint8_t kind = bytes[at + 4];
        std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at + 5), name_end);
        at = (static_cast<size_t>(name_end - bytes.begin()) + 4) & ~size_t{3};
        if (kind == 0xFE) {
            in_table = text == table;
            found = found || in_table;
            continue;
        }
        if (!in_table)
            continue;
        if (kind != 0xFF) {
            uint32_t field = 32;
            for (uint32_t shift : {0u, 8u, 12u, 16u}) {
                if ((word >> shift & 15) == 9)
                    field = field == 32 ? shift : 33;
            }
            const size_t r9 = text.find("r9");
            if (kind > 15 || field >= 32 || r9 == std::string::npos || text.find("r9", r9 + 1) != std::string::npos) {
                ADD_FAILURE() << table << ": \"" << text << "\" has no one field and name for r9 to stand in";
                continue;
            }
            word = (word & ~(15u << field)) | static_cast<uint32_t>(kind) << field;
            text.replace(r9, 2, kind == 15 ? "pc" : "r" + std::to_string(kind));
        }
        for (const Listed& l : rows) {
            if (l.word == word)
                ADD_FAILURE() << table << ": \"" << l.text << "\" and \"" << text << "\" are the same word";
        }
        rows.push_back({text, word});
    }
    EXPECT_TRUE(found) << "no table " << table << " in " << path;
    return rows;
}

// Checks each listed word on each processor from the states `states(cpu, row, n)` gives,
// in order; `n` counts from 0 on each processor for the callee to rotate through modes
// and operands. Gives up after 20 failures.
template <typename States>
void CheckListed(std::span<const TestCpu> cpus, std::span<const Listed> words, States states)
{
    int failures = 0;
    for (TestCpu cpu : cpus) {
        SCOPED_TRACE(CpuName(cpu));
        Bench bench(cpu);
        uint32_t n = 0;
        for (const Listed& l : words) {
            SCOPED_TRACE(l.text);
            for (const State& st : states(cpu, l, n)) {
                if (!bench.Check(l.word, st) && ++failures > 20)
                    return;
            }
        }
    }
}

// The PC as an operand and as the destination, the PSR-writing forms, conditions,
// PSR transfer and BX, in every mode of each processor.
TEST(SingleInstructionTest, PcPsrTransferAndConditionsInEveryMode)
{
    const std::vector<Listed> words = AssembledRows("pc_psr");
    ASSERT_EQ(words.size(), 38u);
    // The rows that jump through r2 (the last through its complement), which must then hold
    // an address in the RAM in 32-bit modes, and the one that may leave an unaligned PC there.
    const std::string through_r2[] = {"mov pc, r2", "movhi pc, r2", "bx r2", "mvns pc, r2"};
    const std::string& through_not_r2 = through_r2[3];
    const std::string adds_the_carry = "adcs pc, r14, #0";
    const auto listed = [&words](const std::string& name) {
        return std::ranges::any_of(words, [&name](const Listed& l) { return l.text == name; });
    };
    for (const std::string& name : through_r2)
        ASSERT_TRUE(listed(name)) << name;
    ASSERT_TRUE(listed(adds_the_carry)) << adds_the_carry;
    CheckListed(CPUS, words, [&](TestCpu cpu, const Listed& l, uint32_t&) {
        std::vector<State> states;
        const bool jumps_through_r2 = std::ranges::count(through_r2, l.text) != 0;
        for (uint32_t mode : ModesOf(cpu)) {
            const bool wide = mode > 3;
            for (uint32_t nzcv : {0x0u, 0x6u, 0x9u, 0xFu}) {
                // r2 and r14: jump targets (with status bits in 26-bit modes) and
                // PSR images of this processor's modes.
                const uint32_t r2 = wide ? (mode == ArmMode::USR32 ? 0x600000D3 : 0x800000D2) : 0xFC009003;
                const uint32_t r14 = wide ? TARGET + 4 : 0xF0009007 ^ (nzcv << 26);
                const uint32_t spsr = nzcv & 1 ? 0x600000D3 : 0x80000010;
                State st{mode, nzcv, 0x80000003, r2, 0x100, r14, spsr};
                // A jump through r2 must land in RAM in 32-bit modes.
                if (wide && jumps_through_r2)
                    st.r2 = l.text == through_not_r2 ? ~(TARGET + 8) : TARGET + 8;
                if (wide && l.text == adds_the_carry && (nzcv & 2) != 0)
                    continue;  // skip list: unaligned PC in a 32-bit mode
                states.push_back(st);
            }
        }
        return states;
    });
}

// Coprocessor 6 of the tests: sixteen registers; CDP adds two of them; CRd 15 (CDP) and
// CRn 15 (MCR, MRC) refuse; MRC from c14 answers without writing. LDC and STC move
// 1 + (CRd & 3) words through the coprocessor bus into and out of the registers from
// CRd on, refusing for CRd 15 and at the first word that does not move. Every call is
// logged.
struct RegisterCoproc {
    static constexpr uint8_t NUMBER = 6;
    ArmCoprocRecord record{};
    ArmCoprocBusRecord* bus = nullptr;
    uint32_t regs[16] = {};
    std::vector<uint32_t> log;

    RegisterCoproc()
    {
        record.head = {sizeof record, "ArmCoproc", this};
        record.Cdp = &Cdp;
        record.Mcr = &Mcr;
        record.Mrc = &Mrc;
        record.Ldc = &Ldc;
        record.Stc = &Stc;
    }
    static RegisterCoproc& Of(ArmCoprocRecord* r) { return *static_cast<RegisterCoproc*>(r->head.owner); }
    static uint32_t Cdp(ArmCoprocRecord* r, uint32_t word)
    {
        RegisterCoproc& c = Of(r);
        c.log.push_back(word);
        if ((word >> 12 & 15) == 15)
            return 0;
        c.regs[word >> 12 & 15] = c.regs[word >> 16 & 15] + c.regs[word & 15] + (word >> 20 & 15);
        return 1;
    }
    static uint32_t Mcr(ArmCoprocRecord* r, uint32_t word, uint32_t value)
    {
        RegisterCoproc& c = Of(r);
        c.log.push_back(word);
        c.log.push_back(value);
        if ((word >> 16 & 15) == 15)
            return 0;
        c.regs[word >> 16 & 15] = value;
        return 1;
    }
    static uint32_t Mrc(ArmCoprocRecord* r, uint32_t word, uint32_t* out)
    {
        RegisterCoproc& c = Of(r);
        c.log.push_back(word);
        c.log.push_back(*out);
        const uint32_t crn = word >> 16 & 15;
        if (crn == 15)
            return 0;
        if (crn != 14)
            *out = c.regs[crn];
        return 1;
    }
    static uint32_t Ldc(ArmCoprocRecord* r, uint32_t word)
    {
        RegisterCoproc& c = Of(r);
        c.log.push_back(word);
        c.log.push_back(r->transfer_address);
        const uint32_t crd = word >> 12 & 15;
        if (crd == 15)
            return 0;
        for (uint32_t i = 0; i <= (crd & 3); ++i) {
            if (c.bus->ReadNextWord(c.bus, r, &c.regs[(crd + i) & 15]) == 0)
                return 0;
        }
        return 1;
    }
    static uint32_t Stc(ArmCoprocRecord* r, uint32_t word)
    {
        RegisterCoproc& c = Of(r);
        c.log.push_back(word);
        c.log.push_back(r->transfer_address);
        const uint32_t crd = word >> 12 & 15;
        if (crd == 15)
            return 0;
        for (uint32_t i = 0; i <= (crd & 3); ++i) {
            if (c.bus->WriteNextWord(c.bus, r, c.regs[(crd + i) & 15] ^ i) == 0)
                return 0;
        }
        return 1;
    }
};

// CDP, MCR and MRC to a fitted coprocessor (handled and refused) and to an unfitted one
// (the undefined-instruction exception), and SWI, in every mode of each processor.
TEST(SingleInstructionTest, CoprocessorAndSwiInEveryMode)
{
    const std::vector<Listed> words = AssembledRows("coprocessor");
    ASSERT_EQ(words.size(), 21u);
    int failures = 0;
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        Bench bench(cpu);
        RegisterCoproc coproc;
        ArmCoprocBusRecord& bus = bench.t.S().coproc_bus;
        ASSERT_NE(bus.Attach(&bus, &coproc.record, RegisterCoproc::NUMBER), 0u);
        bench.prepare = [&] {
            for (uint32_t r = 0; r < 16; ++r)
                coproc.regs[r] = 0x5A5A0000u * (r & 1) ^ (0xC0 + r) << 24 ^ r;
            coproc.log.clear();
        };
        bench.observe = [&] {
            std::vector<uint32_t> seen(coproc.regs, coproc.regs + 16);
            seen.insert(seen.end(), coproc.log.begin(), coproc.log.end());
            return seen;
        };
        for (const Listed& l : words) {
            SCOPED_TRACE(l.text);
            for (uint32_t mode : ModesOf(cpu)) {
                for (uint32_t nzcv : {0x0u, 0x6u, 0x9u, 0xFu}) {
                    const State st{mode, nzcv, 0x80000003, 0x12345678 ^ nzcv, 0x100, 0xFEDC0000 | mode, 0x600000D3};
                    if (!bench.Check(l.word, st) && ++failures > 20)
                        return;
                }
            }
        }
        EXPECT_NE(bus.Detach(&bus, &coproc.record, RegisterCoproc::NUMBER), 0u);
    }
}

// ---------------------------------------------------------------------------------
// Memory transfers and multiplies

// Skip list of the transfer tables, besides the one above:
//  - write-back to the PC with the late-abort model when the access aborts: the
//    interpreters write the PC before the abort and link the abort from there;
//    unpredictable on the hardware.
//  - loads into the PC in 32-bit modes of values outside the RAM or unaligned (the rule
//    of the data-processing tables).
//  - swaps and transfers whose base is the PC in a 32-bit mode: they write into the
//    running code page, which is the stale-code check's business.

// The modes a transfer table runs in, rotated through by a counter.
uint32_t TransferMode(TestCpu cpu, uint32_t n)
{
    static constexpr uint32_t OLD[] = {ArmMode::USR26, ArmMode::SVC26, ArmMode::IRQ26};
    static constexpr uint32_t ARM7[] = {ArmMode::USR26, ArmMode::SVC26, ArmMode::USR32, ArmMode::SVC32, ArmMode::ABT32};
    return cpu == TestCpu::Arm7 ? ARM7[n % 5] : OLD[n % 3];
}

// LDC and STC to the fitted coprocessor 6 and to an unfitted one: every P, U, W, L form,
// offsets 0 and 8, transfers of one, two and four words and a refusing one, from bases in
// the data, across into a refused page (a word aborts in the middle: the coprocessor
// refuses), refused for writes, refused to user mode (the forms with P clear and W set
// run with the user tables), beyond 26 bits (the address exception); r15 as the base,
// with write-back a jump.
TEST(SingleInstructionTest, CoprocessorTransfersEveryFormBaseAndMode)
{
    std::vector<uint32_t> words;
    for (uint32_t form = 0; form < 16; ++form) {  // P U W L
        const uint32_t bits = (form & 12) << 21 | (form & 3) << 20;
        for (uint32_t crd : {1u, 3u, 15u}) {
            for (uint32_t offset : {0u, 2u})
                words.push_back(0xEC000600 | bits | 1u << 16 | crd << 12 | offset);
        }
        words.push_back(0xEC000700 | bits | 1u << 16 | 1u << 12 | 2);  // p7, not fitted
    }
    const std::vector<Listed> pc_base = AssembledRows("coprocessor_pc_base");  // LDC with r15 as the base
    ASSERT_EQ(pc_base.size(), 5u);
    for (const Listed& l : pc_base)
        words.push_back(l.word);
    const uint32_t bases[] = {DATA + 0x100, REFUSED - 8, WRITE_REFUSED + 0x40, USER_REFUSED + 0x20, HIGH};
    int failures = 0;
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        Bench bench(cpu);
        RegisterCoproc coproc;
        ArmCoprocBusRecord& bus = bench.t.S().coproc_bus;
        coproc.bus = &bus;
        ASSERT_NE(bus.Attach(&bus, &coproc.record, RegisterCoproc::NUMBER), 0u);
        bench.prepare = [&] {
            for (uint32_t r = 0; r < 16; ++r)
                coproc.regs[r] = 0xC0C00000 | r;
            coproc.log.clear();
        };
        bench.observe = [&] {
            std::vector<uint32_t> seen(coproc.regs, coproc.regs + 16);
            seen.insert(seen.end(), coproc.log.begin(), coproc.log.end());
            // The page tables in force after the run: the privileged ones come back.
            seen.push_back(g_memory_path->ReadPageTable);
            seen.push_back(g_memory_path->WritePageTable);
            return seen;
        };
        uint32_t n = 0;
        for (uint32_t word : words) {
            for (uint32_t base : bases) {
                for (uint32_t k = 0; k < 2; ++k) {
                    const uint32_t mode = TransferMode(cpu, n++);
                    if (mode > 3 && base == HIGH)
                        continue;  // 32-bit modes: no address exception, unmapped space
                    const State st{mode, n % 16, base, 2, 3, 0xE0, 0};
                    if (!bench.Check(word, st) && ++failures > 20)
                        return;
                }
            }
        }
        EXPECT_NE(bus.Detach(&bus, &coproc.record, RegisterCoproc::NUMBER), 0u);
    }
}

// LDR/STR{B}{T} Rd, [Rn, <offset>]: P, U, B, W, L.
uint32_t TransferWord(uint32_t bits, uint32_t rd, uint32_t rn, uint32_t offset)
{
    return 0xE4000000 | bits << 20 | rn << 16 | rd << 12 | offset;
}

TEST(SingleInstructionTest, SingleTransfersEveryFormBaseAndMode)
{
    // Immediate offsets, and register offsets (Rm = r2) with immediate shifts.
    const uint32_t offsets[] = {0, 4, 1, 0xFFF, 1u << 25 | 2, 1u << 25 | 2u << 7 | 2, 1u << 25 | 1u << 5 | 2,
                                1u << 25 | 2u << 5 | 1u << 7 | 2, 1u << 25 | 3u << 5 | 2, 1u << 25 | 8u << 7 | 3u << 5 | 2};
    // Bases: aligned, unaligned, the end of a page, refused, refused for writes, refused
    // to user mode, beyond 26 bits.
    const uint32_t bases[] = {DATA + 0x100, DATA + 0x103, DATA + 0xFFE, REFUSED + 0x10, WRITE_REFUSED + 8,
                              USER_REFUSED + 0x20, HIGH};
    int failures = 0;
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        Bench bench(cpu);
        uint32_t n = 0;
        for (uint32_t late = 0; late < (cpu == TestCpu::Arm7 ? 2u : 1u); ++late) {
            for (uint32_t bits = 0; bits < 32; ++bits) {
                for (uint32_t offset : offsets) {
                    // Rd = r0 or Rd = Rn = r1; stores of r2 (an edge value).
                    for (const auto& [rd, rn] : {std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{2u, 1u}}) {
                        const uint32_t word = TransferWord(bits, rd, rn, offset);
                        // Two of the bases per word, rotated: each form meets every base
                        // over its offsets.
                        for (uint32_t base : {bases[n % 7], bases[(n + 3) % 7]}) {
                            const uint32_t r2 = EDGES[n % 5] == 0 ? 8 : EDGES[n % 5];
                            const State st{TransferMode(cpu, n++), n % 16, base, offset >= (1u << 25) ? 8 : r2,
                                           0, 0xE0, 0};
                            bench.t.S().late_abort = late;
                            if (!bench.Check(word, st) && ++failures > 20)
                                return;
                        }
                    }
                }
            }
        }
        bench.t.S().late_abort = 0;
    }
}

// The PC as Rd (loads from words that hold addresses of stop SWIs, stores of the R15
// image) and as Rn (literals in the page and beyond it, write-back to the PC).
TEST(SingleInstructionTest, SingleTransfersWithThePc)
{
    const std::vector<Listed> words = AssembledRows("pc_transfers");
    ASSERT_EQ(words.size(), 24u);
    uint32_t checked = 0;  // runs on over the processors
    CheckListed(CPUS, words, [&checked](TestCpu cpu, const Listed& l, uint32_t&) {
        const uint32_t word = l.word;
        const bool loads_pc = (word & 0x0010F000) == 0x0010F000;
        const bool pc_base = (word >> 16 & 15) == 15;
        std::vector<State> states;
        for (uint32_t mode : ModesOf(cpu)) {
            const bool wide = mode > 3;
            if (wide && (pc_base && (word & 0x0010F000) == 0x0010F000))
                continue;  // skip list: a literal outside the RAM as the PC
            for (uint32_t base : {LANDING + 0x100, LANDING + 0x10, REFUSED + 4, USER_REFUSED}) {
                if (loads_pc && base == LANDING + 0x10 && (word & 0x00400000) != 0)
                    continue;  // a byte load: a PC outside the RAM
                // The flags matter to the conditional words and the stored PC only.
                const uint32_t nzcv = (checked++ * 7) % 16;
                states.push_back({mode, nzcv, base, 0x80000001, 8, 0xE0, 0});
            }
        }
        return states;
    });
}

// MUL/MLA with edge operands, S and not S, Rd = Rm, Rd = 15, the PC as an operand; the
// encodings with bits 6-5 set that the older cores take as multiplies too.
TEST(SingleInstructionTest, MultipliesWithEdgeOperands)
{
    const std::vector<Listed> words = AssembledRows("multiplies");
    ASSERT_EQ(words.size(), 14u);
    CheckListed(CPUS, words, [](TestCpu cpu, const Listed&, uint32_t& n) {
        std::vector<State> states;
        for (const auto& pair : PAIRS) {
            for (uint32_t nzcv : {0x3u, 0xCu})
                states.push_back({TableMode(cpu, n++), nzcv, 0x80000001, pair[0], pair[1], 0xE0, 0});
        }
        return states;
    });
}

// SWP and SWPB (not on the ARM2): aligned and unaligned, aborts on the read and on the
// write, the address exception, Rd = Rm, Rd = Rn, the PC as Rm, Rd and Rn.
TEST(SingleInstructionTest, SwapsAndTheirAborts)
{
    const std::vector<Listed> words = AssembledRows("swaps");
    ASSERT_EQ(words.size(), 11u);
    const uint32_t bases[] = {LANDING + 0x100, LANDING + 0x102, REFUSED, WRITE_REFUSED + 0x40, USER_REFUSED, HIGH};
    const TestCpu with_swaps[] = {TestCpu::Arm3, TestCpu::Arm7};
    CheckListed(with_swaps, words, [&bases](TestCpu cpu, const Listed& l, uint32_t& n) {
        const uint32_t word = l.word;
        std::vector<State> states;
        for (uint32_t base : bases) {
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t mode = TransferMode(cpu, n++);
                if (mode > 3 && (word >> 16 & 15) == 15)
                    continue;  // skip list: a swap with the running code
                if (mode > 3 && (word >> 12 & 15) == 15 && base == LANDING + 0x102)
                    continue;  // skip list: an unaligned PC in a 32-bit mode
                states.push_back({mode, k * 5, base, EDGES[k], 0, 0xE0, 0});
            }
        }
        return states;
    });
}

// ---------------------------------------------------------------------------------
// The StrongARM: JITStrongArm against itself with translation off (its interpreted
// cores), word by word as above. The MMU maps the first megabyte for everyone, shows it
// again at 0x200000 to privileged modes only and faults everything else.

constexpr uint32_t SA_REFUSED = 0x300000;
constexpr uint32_t SA_USER_REFUSED = 0x200000 + DATA;

class StrongBench {
public:
    StrongBench()
    {
        m = StopBenchMachine(STOP_WORD, hook, this, &Stop);
        jit = dynamic_cast<JITStrongArm*>(m->cpu);
        m->clock->watchdog = 1000;
        FillData([this](uint32_t a) -> uint32_t& { return m->Word(a); });
        const auto* data = reinterpret_cast<const uint32_t*>(m->ram->Memory() + DATA_LOW);
        pristine.assign(data, data + (DATA_HIGH - DATA_LOW) / 4);
    }
    ~StrongBench() { g_jit_translate_at_first_visit = false; }

    bool Check(uint32_t word, const State& st)
    {
        if (jit == nullptr)
            return false;
        m->Word(CODE) = word;
        const Outcome interpreted = Run(st, false);
        jit->dyn_cache->FlushAllCachePages();
        const Outcome translated = Run(st, true);
        uint32_t* table = jit->dyn_cache->GetEntryTable(CODE);
        EXPECT_TRUE(table != nullptr && table[0] > ENTRY_VISIT_LIMIT) << "not translated";
        m->Word(CODE) = STOP_WORD;
        return CompareOutcomes("StrongArm", word, st, interpreted, translated);
    }

    std::unique_ptr<StrongArmMachine> m;
    JITStrongArm* jit = nullptr;

private:
    Outcome Run(const State& st, bool translate)
    {
        std::memcpy(m->ram->Memory() + DATA_LOW, pristine.data(), pristine.size() * 4);
        SetLiterals([this](uint32_t a) -> uint32_t& { return m->Word(a); });
        ArmState& s = m->S();
        PatternRegisters(s);
        s.regs[1] = st.r1;
        s.regs[2] = st.r2;
        s.regs[3] = st.r3;
        s.regs[14] = st.r14;
        s.SPSR = st.spsr;
        s.NZCV = st.nzcv;
        QuietStart(s);
        s.cycle_budget = 10000;
        m->clock->budgets_left.clear();
        stops.clear();
        g_jit_translate_at_first_visit = translate;
        m->RunAt(CODE, st.mode);
        g_jit_translate_at_first_visit = false;
        Outcome o{};
        static_cast<RegisterFile&>(o) = RegisterFile::Of(s);
        o.stops = stops;
        const auto* data = reinterpret_cast<const uint32_t*>(m->ram->Memory() + DATA_LOW);
        o.data.assign(data, data + (DATA_HIGH - DATA_LOW) / 4);
        return o;
    }

    static uint32_t Stop(ArmExceptionHook* h)
    {
        auto* self = static_cast<StrongBench*>(h->head.owner);
        ArmState& s = self->m->S();
        if (self->m->Word(s.regs[15] - 8) != STOP_WORD)
            return 0;
        self->stops.push_back(s.regs[15] - 8);
        self->m->cpu->RequestStop();
        return 1;
    }

    ArmExceptionHook hook{};
    std::vector<uint32_t> stops;
    std::vector<uint32_t> pristine;
};

const uint32_t STRONGARM_MODES[] = {ArmMode::USR26, ArmMode::SVC26, ArmMode::USR32, ArmMode::SVC32, ArmMode::ABT32};

// LDRH, STRH, LDRSB, LDRSH (and the undefined stores of the signed forms): every index
// form, immediate and register offsets, aligned and odd addresses, aborts.
TEST(StrongArmInstructionTest, HalfwordAndSignedTransfers)
{
    StrongBench bench;
    ASSERT_NE(bench.jit, nullptr);
    const uint32_t bases[] = {DATA + 0x100, DATA + 0x101, DATA + 0xFFE, SA_REFUSED, SA_USER_REFUSED};
    uint32_t n = 0;
    int failures = 0;
    for (uint32_t sh = 1; sh < 4; ++sh) {
        for (uint32_t bits = 0; bits < 32; ++bits) {  // P U I W L
            for (uint32_t offset : {0u, 2u, 0x81u, 0x8u /* register r8 or #8 */}) {
                for (const auto& [rd, rn] : {std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{2u, 1u}}) {
                    const bool immediate = (bits & 4) != 0;
                    const uint32_t field = immediate ? (offset >> 4) << 8 | (offset & 15) : 2;
                    if (!immediate && offset != 0)
                        continue;  // one register form per combination
                    const uint32_t word = 0xE0000090 | bits << 20 | rn << 16 | rd << 12 | sh << 5 | field;
                    for (uint32_t base : bases) {
                        const State st{STRONGARM_MODES[n % 5], n % 16, base, EDGES[n % 5], 0, 0xE0, 0x10};
                        ++n;
                        if (!bench.Check(word, st) && ++failures > 20)
                            return;
                    }
                }
            }
        }
    }
}

// Block transfers: every addressing mode with and without write-back and S, loads and
// stores, register lists with the base first, later and absent, r15, the banked
// registers and the empty list, from bases where the fast path may run
// (0xFC4) and where it may not (0xFC8, the block ending at the page end), across into a
// refused page (an abort in the middle, or at the first register) and beyond 26 bits
// (the address exception), in every mode of each processor.
class BlockBench {
public:
    static constexpr uint32_t LOW = 0x1F000;   // the data the transfers may reach
    static constexpr uint32_t HIGH = 0x23000;
    static constexpr uint32_t REFUSED_PAGE = 0x21;

    explicit BlockBench(TestCpu cpu) : bench(cpu)
    {
        bench.t.machine.memc->refused.insert(REFUSED_PAGE);
        bench.prepare = [this] {
            for (uint32_t a = LOW; a < HIGH; a += 4)
                bench.t.machine.Word(a) = Pattern(a);
            bench.t.S().regs[13] = r13;
        };
        bench.observe = [this] {
            std::vector<uint32_t> changed;
            for (uint32_t a = LOW; a < HIGH; a += 4) {
                if (bench.t.machine.Word(a) != Pattern(a)) {
                    changed.push_back(a);
                    changed.push_back(bench.t.machine.Word(a));
                }
            }
            for (uint32_t a = CODE + 4; a < CODE + 0x40; a += 4)
                changed.push_back(bench.t.machine.Word(a));
            return changed;
        };
    }

    // What the data words hold: in 26-bit modes a PSR image and an address of stop words
    // (a loaded r15 lands there); in 32-bit modes such an address alone.
    uint32_t Pattern(uint32_t a) const
    {
        const uint32_t target = 0x50000 | (a & 0xFFFC);
        return mode > 3 ? target : target | ((a * 0x9E3779B9u) & 0xFC000003u);
    }

    bool Check(uint32_t word, uint32_t m, uint32_t base, uint32_t nzcv)
    {
        mode = m;
        r13 = base;
        const State st{m, nzcv, base, 0x12345678, 0x87654321, 0xE0E0E0E0, 0x600000D3};
        return bench.Check(word, st);
    }

    Bench bench;
    uint32_t mode = 0;
    uint32_t r13 = 0;
};

TEST(SingleInstructionTest, BlockTransfersEveryFormInEveryMode)
{
    // Register lists for base r1, and for base r13 (the banked base of the S forms).
    const uint32_t lists1[] = {0x0004, 0x000C, 0x7FFD, 0x0006, 0x0003, 0x8004, 0x8000, 0x0000, 0x7F00, 0xFFFF, 0x4100};
    const uint32_t lists13[] = {0x000C, 0x7F00, 0x6000, 0x1FFF};
    const uint32_t bases[] = {0x20FC4, 0x20FC8, 0x20FF8, 0x21008, 0x4000000};
    std::vector<uint32_t> words = BlockTransferWords(lists1, lists13);
    // r15 as the base (no write-back): the R15 image, its status bits included. (Not
    // stores: they would rewrite the words right behind the instruction, which the
    // interpreters have fetched already; see the skip list.)
    const std::vector<Listed> pc_base = AssembledRows("block_pc_base");
    ASSERT_EQ(pc_base.size(), 3u);
    for (const Listed& l : pc_base)
        words.push_back(l.word);

    int failures = 0;
    for (TestCpu cpu : CPUS) {
        SCOPED_TRACE(CpuName(cpu));
        BlockBench b(cpu);
        uint32_t n = 0;
        for (uint32_t word : words) {
            for (uint32_t mode : ModesOf(cpu)) {
                if (mode == ArmMode::IRQ26 || mode == ArmMode::IRQ32)
                    continue;  // banked as SVC: nothing of its own to show here
                for (uint32_t base : bases) {
                    if (mode > 3 && base >= 0x4000000)
                        continue;  // 32-bit modes: no address exception, unmapped space
                    if (!b.Check(word, mode, base, ++n % 2 == 0 ? 0x6u : 0x9u) && ++failures > 20)
                        return;
                }
            }
        }
    }
}

// UMULL, UMLAL, SMULL, SMLAL with edge operands (RdLo = r1 and RdHi = r14 carry the
// accumulator), RdLo = RdHi, register 15 as a destination and an operand; MUL and MLA;
// the empty patterns of the space.
TEST(StrongArmInstructionTest, MultipliesAndLongMultiplies)
{
    StrongBench bench;
    ASSERT_NE(bench.jit, nullptr);
    std::vector<uint32_t> words;
    for (uint32_t form = 0; form < 8; ++form)  // signed, accumulate, S
        words.push_back(0xE0800090 | form << 20 | 14u << 16 | 1u << 12 | 3u << 8 | 2);
    const std::vector<Listed> more = AssembledRows("strongarm_multiplies");
    ASSERT_EQ(more.size(), 12u);
    for (const Listed& l : more)
        words.push_back(l.word);
    uint32_t n = 0;
    int failures = 0;
    for (uint32_t word : words) {
        for (const auto& pair : PAIRS) {
            for (const uint32_t acc : {0u, 0xFFFFFFFFu, 0x80000000u}) {
                const State st{STRONGARM_MODES[n % 5], (n * 7) % 16, acc ^ 0x5A, pair[0], pair[1], acc, 0x10};
                ++n;
                if (!bench.Check(word, st) && ++failures > 20)
                    return;
            }
        }
    }
}

// Swaps, and word and byte transfers with the PC, on the StrongARM (R15 reads as the
// instruction + 8 everywhere, but SWPB of the PC stores + 12).
TEST(StrongArmInstructionTest, SwapsAndTransfersWithThePc)
{
    StrongBench bench;
    ASSERT_NE(bench.jit, nullptr);
    const std::vector<Listed> words = AssembledRows("strongarm_pc_transfers");
    ASSERT_EQ(words.size(), 21u);
    const uint32_t bases[] = {LANDING + 0x100, LANDING + 0x102, SA_REFUSED + 8, 0x200000 + LANDING};
    uint32_t n = 0;
    int failures = 0;
    for (const Listed& l : words) {
        SCOPED_TRACE(l.text);
        const uint32_t word = l.word;
        for (uint32_t base : bases) {
            for (uint32_t mode : STRONGARM_MODES) {
                const bool loads_pc = (word & 0x0010F000) == 0x0010F000 || (word & 0x0FF0FFF0) == 0x0100F090;
                if (mode > 3 && loads_pc && (base & 3) != 0)
                    continue;  // skip list: an unaligned PC in a 32-bit mode
                const State st{mode, n % 16, base, EDGES[n % 5], 8, 0xE0, 0x10};
                ++n;
                if (!bench.Check(word, st) && ++failures > 20)
                    return;
            }
        }
    }
}

} // namespace
