// Random page-sized instruction streams on each JIT processor and its interpreted twin
// (TwinRig.h): data processing with every operand form, multiplies, loads and stores
// (literal, offset, register offset, write-back, T forms, halfword and signed), swaps,
// LDM and STM, MRS and MSR, the P forms, SWIs that the vector returns from,
// conditional forward branches and counted backward ones, from fixed seeds. Both engines
// run each stream from the same state; every mode's registers, the PSR, the SPSRs, where
// the run stopped and the RAM must agree. On a mismatch the stream is shrunk to a short
// one that still differs, and printed.
//
// Layout: the stream fills the page at CODE; the stop SWI fills the RAM around it, so a
// run ends at the end of the stream, at a branch past it, or at an exception vector
// (except SWI, whose vector returns with MOVS pc, lr, and the data abort and address
// exception vectors, which return after the aborted word with SUBS pc, lr, #4). r11 and
// r13 (in every mode) are the bases of most transfers, in the middle of a 128 KB data
// area; r9 lies just below the first address that aborts (64 MB on the 26-bit data
// path, below which the ARM7's MMU faults too; the end of the first megabyte with the
// StrongARM's MMU on), so its single and block transfers abort, some in the middle of
// the block; r10 is a small register
// offset; r12 (in every bank) counts backward branches down.
//
// Skip list: what the generator never makes, and why.
//  - condition NV: unpredictable on the StrongARM.
//  - Rd = 15 in data processing, loads and multiplies; Rs = 15; r15 as a base with
//    write-back or for a store: the stream would leave its page or rewrite its own code
//    (the program cases and the self-modifying code tests cover those).
//  - r9-r13 as destinations, in load lists or as a swap's registers: they hold the
//    bases, the offset and the loop counter.
//  - backward branches other than SUBS r12,r12,#1 / BPL: a loop without end would be
//    stopped by the clock's watchdog, at different points in the two engines.
//  - MSR writing a mode number the processor does not have, or a 32-bit mode in a 26-bit
//    stream (and the reverse): the modes of each processor and width only.
//  - MSR SPSR: the SPSR of 32-bit user mode does not exist, and the streams' PSR
//    restores (the P forms, MOVS pc, lr at the SWI vector) rely on the SPSRs they start
//    with.
//  - coprocessor instructions: the system-control coprocessor would remap the memory
//    under the stream; the program cases cover them.
//  - LDM with the S bit and r15 in the list: covered by the program cases (it restores
//    the PSR from an SPSR the stream does not control).
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "../arm/RandomStream.h"
#include "TwinRig.h"

namespace {

constexpr uint32_t CODE = 0x8000;
constexpr uint32_t WORDS = 1024;  // a page
constexpr uint32_t DATA = 0x20000;
constexpr uint32_t DATA_SIZE = 0x20000;
constexpr uint32_t STOP_WORD = 0xEF000000 | STOP_SWI;
constexpr uint32_t MOVS_PC_LR = 0xE1B0F00E;
constexpr uint32_t SUBS_PC_LR_4 = 0xE25EF004;

// A stream item: one word, or the two words of a counted backward branch; branch
// offsets are in words and resolved where the item lands.
struct Item {
    enum Kind { WORD, FORWARD, BACKWARD } kind;
    uint32_t word;    // for branches: condition and link bit only
    uint32_t words;   // branch distance
};

class Generator {
public:
    Generator(uint32_t seed, Twin twin, bool wide) : m_random(seed), m_twin(twin), m_wide(wide) {}

    uint32_t Bits(uint32_t n) { return n >= 32 ? m_random() : m_random() & ((1u << n) - 1); }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

    // r0-r8 and r14.
    uint32_t Destination()
    {
        const uint32_t r = Below(10);
        return r == 9 ? 14 : r;
    }
    uint32_t AnyRegister() { return Below(16); }
    uint32_t NotPc() { return Below(15); }
    uint32_t Base() { return Chance(50) ? 11 : 13; }
    uint32_t Condition() { return Chance(50) ? 0xE : Below(15); }

    std::vector<Item> Stream()
    {
        std::vector<Item> items;
        uint32_t words = 0;
        while (words < WORDS - 1) {
            Item item = Next(words);
            words += item.kind == Item::BACKWARD ? 2 : 1;
            items.push_back(item);
        }
        return items;
    }

    // The modes MSR and the P forms may enter.
    std::vector<uint32_t> Modes() const
    {
        if (!m_wide)
            return {ArmMode::USR26, ArmMode::FIQ26, ArmMode::IRQ26, ArmMode::SVC26};
        std::vector<uint32_t> modes = {ArmMode::USR32, ArmMode::FIQ32, ArmMode::IRQ32,
                                       ArmMode::SVC32, ArmMode::ABT32, ArmMode::UND32};
        if (m_twin == Twin::StrongArm)
            modes.push_back(ArmMode::SYS32);
        return modes;
    }

    std::mt19937& Random() { return m_random; }

private:
    Item Word(uint32_t w) { return {Item::WORD, w, 0}; }

    uint32_t Operand2(uint32_t& word)
    {
        switch (Below(3)) {
        case 0:  // immediate
            word |= 1u << 25;
            return Bits(12);
        case 1:  // register, immediate shift
            return AnyRegister() | Bits(2) << 5 | Bits(5) << 7;
        default:  // register, register shift
            return AnyRegister() | 1u << 4 | Bits(2) << 5 | NotPc() << 8;
        }
    }

    Item Next(uint32_t at)
    {
        const uint32_t cond = Condition() << 28;
        const uint32_t pick = Below(100);
        if (pick < 34) {  // data processing
            const uint32_t op = Below(16);
            uint32_t w = cond | op << 21;
            const bool test = op >= 8 && op <= 11;
            const bool s = test || Chance(50);
            w |= (s ? 1u : 0) << 20;
            w |= Operand2(w);
            if (op != 13 && op != 15)
                w |= AnyRegister() << 16;
            if (test) {
                // The P forms (Rd = 15): in 32-bit modes they restore the CPSR from the
                // SPSR (the flags only in user mode).
                if (Chance(15))
                    w |= 15u << 12;
            } else {
                w |= Destination() << 12;
            }
            return Word(w);
        }
        if (pick < 39) {  // MUL, MLA
            const uint32_t w = cond | Bits(2) << 20 | Destination() << 16 | NotPc() << 12 | NotPc() << 8 | 0x90 | NotPc();
            return Word(w);
        }
        if (pick < 42) {  // long multiplies: RdHi, RdLo distinct
            const uint32_t hi = Destination();
            uint32_t lo = Destination();
            while (lo == hi)
                lo = Destination();
            return Word(cond | 0x00800090 | Bits(3) << 20 | hi << 16 | lo << 12 | NotPc() << 8 | NotPc());
        }
        if (pick < 58) {  // LDR, STR, LDRB, STRB
            const bool load = Chance(50);
            uint32_t w = cond | 0x04000000 | (load ? 1u : 0) << 20 | Bits(1) << 22 | Bits(1) << 23;
            if (load && Chance(10)) {
                // A literal: PC-relative, pre-indexed, no write-back.
                return Word(w | 1u << 24 | 15u << 16 | Destination() << 12 | Bits(8));
            }
            w |= Base() << 16 | (load ? Destination() : AnyRegister()) << 12;
            w |= Bits(1) << 24 | Bits(1) << 21;  // P, W (P clear and W set: the T forms)
            if (Chance(60))
                w |= Bits(8);
            else
                w |= 1u << 25 | 10 | (Chance(70) ? Below(3) << 7 : (1u << 5 | (1 + Below(3)) << 7));  // r10 LSL/LSR
            return Word(w);
        }
        if (pick < 63) {  // halfword and signed transfers
            const bool load = Chance(60);
            const uint32_t sh = load ? 1 + Below(3) : 1;
            // Rd among the destinations for stores too: the cores before ARMv4 decode
            // these words as other instructions, some of which write Rd.
            uint32_t w = cond | (load ? 1u : 0) << 20 | Base() << 16 | Destination() << 12 | 0x90 | sh << 5 | Bits(1) << 23 | 1u << 24 | Bits(1) << 21;
            if (Chance(60)) {
                const uint32_t offset = Bits(8);
                w |= 1u << 22 | (offset & 0xF0) << 4 | (offset & 0xF);
            } else {
                w |= 10;
            }
            return Word(w);
        }
        if (pick < 65)  // SWP, SWPB
            return Word(cond | 0x01000090 | Bits(1) << 22 | Base() << 16 | Destination() << 12 | Destination());
        if (pick < 73) {  // LDM, STM
            const bool load = Chance(50);
            uint32_t list = 0;
            while (list == 0) {
                for (uint32_t r = 0; r < 16; ++r) {
                    if (Chance(30))
                        list |= 1u << r;
                }
                if (load)
                    list &= 0x41FF;  // r0-r8, r14
            }
            uint32_t w = cond | 0x08000000 | (load ? 1u : 0) << 20 | Bits(2) << 23 | Bits(1) << 21 | Base() << 16 | list;
            if (Chance(10))
                w |= 1u << 22;  // the user bank (S bit without r15)
            return Word(w);
        }
        if (pick < 75) {
            // Through r9, near the end of what the memory system maps: the access, or
            // the last words of a block, abort (an address exception on the 26-bit data
            // path, a data abort with the MMU on); the vectors return after the word.
            const bool load = Chance(50);
            if (Chance(60))
                return Word(cond | 0x05800000 | (load ? 1u : 0) << 20 | Bits(1) << 22 | 9u << 16 |
                            (load ? Destination() : NotPc()) << 12 | Bits(8));
            uint32_t list = Bits(16) & (load ? 0x41FFu : 0xFFFFu);
            if (list == 0)
                list = 1;
            return Word(cond | 0x08800000 | (load ? 1u : 0) << 20 | Bits(1) << 24 | 9u << 16 | list);
        }
        if (pick < 77)  // MRS
            return Word(cond | 0x010F0000 | Bits(1) << 22 | Destination() << 12);
        if (pick < 81) {  // MSR
            if (Chance(50)) {
                // MSR CPSR_f, #imm: the flags.
                return Word(cond | 0x0328F000 | Below(16) << 8 | Bits(8));
            }
            if (Chance(50)) {
                // MSR CPSR_c or _fc, #imm: an existing mode, I and F at random.
                const std::vector<uint32_t> modes = Modes();
                uint32_t value = modes[Below(static_cast<uint32_t>(modes.size()))] | Bits(2) << 6;
                return Word(cond | 0x0321F000 | Bits(1) << 19 | value);
            }
            return Word(cond | 0x0128F000 | NotPc());  // MSR CPSR_f, Rm
        }
        if (pick < 84) {  // SWI, never the stop number
            uint32_t number = Bits(24);
            if (number == STOP_SWI)
                number = 0x11;
            return Word(cond | 0x0F000000 | number);
        }
        const uint32_t left = WORDS - 1 - at;
        if (pick < 94 || at < 4)  // forward B, BL
            return {Item::FORWARD, cond | 0x0A000000 | Bits(1) << 24, 1 + Below(std::min<uint32_t>(64, left))};
        return {Item::BACKWARD, 0, 1 + Below(std::min<uint32_t>(32, at))};
    }

    std::mt19937 m_random;
    Twin m_twin;
    bool m_wide;
};

// The stream's words at CODE: at most a page less one word, then the stop SWI. No branch
// lands on the BPL of a counted pair, so that every BPL follows its SUBS and the stream
// ends whatever its branches do.
std::vector<uint32_t> Assemble(const std::vector<Item>& items)
{
    std::vector<uint32_t> at;  // where each item starts
    std::vector<bool> bpl(2 * items.size() + 2, false);
    uint32_t position = 0;
    for (const Item& item : items) {
        at.push_back(position);
        if (item.kind == Item::BACKWARD)
            bpl[position + 1] = true;
        position += item.kind == Item::BACKWARD ? 2 : 1;
    }
    auto offset = [&](uint32_t from, int64_t target) {
        while (target >= 0 && target < static_cast<int64_t>(bpl.size()) && bpl[static_cast<size_t>(target)])
            ++target;
        return static_cast<uint32_t>(target - from - 2) & 0xFFFFFF;
    };
    std::vector<uint32_t> words;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const uint32_t here = at[i];
        if (item.kind == Item::WORD) {
            words.push_back(item.word);
        } else if (item.kind == Item::FORWARD) {
            words.push_back(item.word | offset(here, int64_t{here} + item.words));
        } else {
            words.push_back(0xE25CC001);  // SUBS r12, r12, #1
            words.push_back(0x5A000000 | offset(here + 1, int64_t{here} - item.words));  // BPL
        }
    }
    if (words.size() > WORDS - 1)
        words.resize(WORDS - 1);
    words.push_back(STOP_WORD);
    return words;
}

// The registers and data a stream starts from.
struct Setting {
    uint32_t mode;
    uint32_t nzcv;
    uint32_t regs[15];
    uint32_t banked14[BANK_COUNT];
    uint32_t fiq89[2];
    uint32_t data_seed;
};

// Where r9 points: below the first address that aborts. The StrongARM runs with its MMU
// on (the first megabyte mapped); the others' 26-bit data path ends at 64 MB (and the
// ARM7's MMU, on too, faults the last words below it).
uint32_t FarBase(Generator& g, Twin twin)
{
    const uint32_t end = twin == Twin::StrongArm ? 0x100000 : 0x4000000;
    return end - 0x40 - 4 * g.Below(32);
}

Setting MakeSetting(Generator& g, bool wide, Twin twin)
{
    Setting st{};
    st.mode = wide ? (g.Chance(70) ? ArmMode::SVC32 : ArmMode::USR32) : (g.Chance(70) ? ArmMode::SVC26 : ArmMode::USR26);
    st.nzcv = g.Bits(4);
    for (uint32_t r = 0; r < 15; ++r)
        st.regs[r] = g.Chance(20) ? g.Bits(32) : g.Chance(50) ? g.Bits(8) : g.Bits(32) | 0x80000000;
    st.regs[9] = FarBase(g, twin);
    st.regs[10] = g.Bits(6);
    st.regs[11] = DATA + DATA_SIZE / 2 + 4 * g.Below(256) - 512;
    st.regs[12] = 2;
    st.regs[13] = DATA + DATA_SIZE / 2 + 4 * g.Below(256) - 512;
    for (uint32_t& r : st.banked14)
        r = g.Bits(32);
    st.fiq89[0] = g.Bits(32);
    st.fiq89[1] = FarBase(g, twin);
    st.data_seed = g.Bits(32);
    return st;
}

// One machine that runs streams: stop SWIs around the code page, the SWI vector that
// returns, the data area.
class StreamRunner {
public:
    StreamRunner(Twin twin, bool translating) : rig(twin, translating)
    {
        for (uint32_t a = 0; a < TwinRig::RAM_SIZE; a += 4)
            rig.Word(a) = STOP_WORD;
        rig.Word(0x08) = MOVS_PC_LR;
        rig.Word(0x10) = SUBS_PC_LR_4;  // data abort: on after the word
        rig.Word(0x14) = SUBS_PC_LR_4;  // address exception: the same
        if (HasWideModes(twin))
            rig.EnableMmu();
        base_image = TwinState::Base(rig);
        rig.Clock().watchdog = 100;  // a stream runs a few thousand instructions at most
    }

    TwinState Run(const std::vector<uint32_t>& words, const Setting& st)
    {
        std::memcpy(rig.Ram(), base_image.data(), TwinRig::RAM_SIZE);
        std::memcpy(rig.Ram() + CODE, words.data(), 4 * words.size());
        std::mt19937 data(st.data_seed);
        for (uint32_t a = DATA; a < DATA + DATA_SIZE; a += 4)
            rig.Word(a) = data();
        rig.Rewritten();
        const std::vector<uint8_t> base = TwinState::Base(rig);

        ArmState& s = rig.S();
        for (uint32_t b = 0; b < BANK_COUNT; ++b) {
            for (uint32_t w = 0; w < BANK_WORDS; ++w)
                s.banks[b][w] = st.regs[w < 15 ? w : 0];
            s.banks[b][14] = st.banked14[b];
            s.banks[b][BANK_SPSR] = st.mode | 0x60000000u;
        }
        s.banks[BANK_FIQ][8] = st.fiq89[0];
        s.banks[BANK_FIQ][9] = st.fiq89[1];
        std::copy(st.regs, st.regs + 15, s.regs);
        s.SPSR = st.mode | 0x60000000u;
        rig.SetMode(st.mode);
        s.NZCV = st.nzcv;
        QuietStart(s);
        if (rig.Kind() == Twin::Arm7)
            s.PROG32 = 1;
        const bool stopped = rig.RunAt(CODE);
        return TwinState::Of(rig, stopped, base);
    }

    TwinRig rig;
    std::vector<uint8_t> base_image;
};

struct Case {
    std::vector<Item> items;
    Setting setting;
};

std::vector<TwinState> RunAll(Twin twin, bool translating, const std::vector<Case>& cases)
{
    StreamRunner runner(twin, translating);
    std::vector<TwinState> out;
    for (const Case& c : cases)
        out.push_back(runner.Run(Assemble(c.items), c.setting));
    // Each stream starts translated; many end early (an exception, an abort), but at
    // least one item in eight ran translated.
    if (translating) {
        size_t items = 0;
        for (const Case& c : cases)
            items += c.items.size();
        EXPECT_GE(runner.rig.TranslatedInstructions(), items / 8) << "too little ran translated";
    }
    return out;
}

std::string Differences(Twin twin, const std::vector<Item>& items, const Setting& st)
{
    std::vector<TwinState> a, b;
    {
        StreamRunner twin_runner(twin, false);
        a.push_back(twin_runner.Run(Assemble(items), st));
    }
    {
        StreamRunner jit_runner(twin, true);
        b.push_back(jit_runner.Run(Assemble(items), st));
    }
    if (!a[0].stopped) {
        char line[96];
        std::snprintf(line, sizeof line, "the interpreted twin did not stop (next pc %08X, mode %X, r12 %08X)\n",
                      a[0].regs[15], a[0].mode, a[0].regs[12]);
        return line;
    }
    return TwinDifferences(a[0], b[0]);
}

constexpr uint32_t SEEDS[] = {0x5EED0001, 0xC0FFEE42};
constexpr int STREAMS = 12;  // per seed, pair and width

TEST(RandomStreamTest, PageSizedStreamsEndAsOnTheInterpretedTwin)
{
    for (const TwinPair& pair : TWIN_PAIRS) {
        for (bool wide : {false, true}) {
            if (wide && !HasWideModes(pair.twin))
                continue;
            SCOPED_TRACE(std::string(pair.name) + (wide ? " 32-bit" : " 26-bit"));
            for (uint32_t seed : SEEDS) {
                Generator g(seed ^ static_cast<uint32_t>(pair.twin) << 8 ^ (wide ? 0x10000u : 0), pair.twin, wide);
                std::vector<Case> cases;
                for (int n = 0; n < STREAMS; ++n) {
                    Case c;
                    c.items = g.Stream();
                    c.setting = MakeSetting(g, wide, pair.twin);
                    cases.push_back(std::move(c));
                }
                const std::vector<TwinState> twin = RunAll(pair.twin, false, cases);
                const std::vector<TwinState> jit = RunAll(pair.twin, true, cases);
                size_t stopped = 0;
                for (const TwinState& t : twin)
                    stopped += t.stopped ? 1 : 0;
                EXPECT_EQ(stopped, twin.size()) << "streams that did not reach a stop on the interpreted twin";
                for (size_t n = 0; n < cases.size(); ++n) {
                    if (TwinDifferences(twin[n], jit[n]).empty())
                        continue;
                    // Shrink over the items (a counted backward branch stays whole).
                    const Case& c = cases[n];
                    std::vector<uint32_t> indices(c.items.size());
                    for (uint32_t i = 0; i < indices.size(); ++i)
                        indices[i] = i;
                    auto pick = [&](const std::vector<uint32_t>& chosen) {
                        std::vector<Item> items;
                        for (uint32_t i : chosen)
                            items.push_back(c.items[i]);
                        return items;
                    };
                    auto differs = [&](const std::vector<uint32_t>& chosen) {
                        return !Differences(pair.twin, pick(chosen), c.setting).empty();
                    };
                    if (!differs(indices)) {
                        // Only after the streams before it on the same machines: no shrinking.
                        ADD_FAILURE() << "seed " << seed << ", stream " << n
                                      << " differs only after the earlier streams:\n"
                                      << TwinDifferences(twin[n], jit[n]);
                        return;
                    }
                    const std::vector<uint32_t> shortest = ShrinkStream(indices, differs);
                    const std::vector<Item> items = pick(shortest);
                    std::vector<uint32_t> words = Assemble(items);
                    std::ostringstream what;
                    what << std::hex << "seed 0x" << seed << std::dec << ", stream " << n << ", mode "
                         << c.setting.mode << ", NZCV " << c.setting.nzcv << "; registers:";
                    for (uint32_t r = 0; r < 15; ++r)
                        what << " r" << r << "=" << std::hex << c.setting.regs[r] << std::dec;
                    what << "\nthe shortest stream that still differs:\n"
                         << StreamText(words, CODE) << Differences(pair.twin, items, c.setting);
                    ADD_FAILURE() << what.str();
                    return;
                }
            }
        }
    }
}

} // namespace
