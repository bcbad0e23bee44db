// StrongArmCore32 against an independent model of the SA-1110 (Unicorn): random
// instructions of each class, each run once on both from the same random state (every
// mode's registers, flags, masks and a page of data), then the visible registers, the
// PSR, the SPSR and the data page compared. Fixed seeds; what the architecture leaves
// unpredictable, and what this processor defines its own way, is kept out by the skip
// list below (each entry with its reason). A mismatch prints the instruction, its
// disassembly and both register files side by side; the instruction and the printed
// starting state reproduce it alone.
#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ProcessorMachine.h"
#include "RandomStream.h"
#include "StrongArmMachine.h"

namespace {

// The code starts well below the data page, which runs from 0x8000 to 0x8FFF, so the longest
// stream with its stop word cannot reach the bytes that are compared.
constexpr uint32_t CODE = 0x1000;
constexpr uint32_t DATA = 0x8000;
constexpr uint32_t DATA_SIZE = 0x1000;
// The condition is AL (0xE in the top four bits), so the stop is taken whatever flags the tested
// instruction leaves; the SWI number sits in the low 24 bits.
constexpr uint32_t STOP_WORD = 0xEF000000 | STOP_SWI;  // swi STOP
constexpr uint32_t UC_MEMORY = 0x100000;
constexpr uint32_t SEEDS[] = {0x5A110, 0xC0DE5, 0x1F00D};
constexpr int PER_SEED = 2000;  // instructions per class and seed

// The 32-bit modes and where their registers live.
const uint32_t MODES[] = {ArmMode::USR32, ArmMode::FIQ32, ArmMode::IRQ32, ArmMode::SVC32,
                          ArmMode::ABT32, ArmMode::UND32, ArmMode::SYS32};

bool HasSpsr(uint32_t mode)
{
    return mode != ArmMode::USR32 && mode != ArmMode::SYS32;
}

// A whole register state: r0-r7, the user and FIQ r8-r14, r13/r14 and SPSR per mode.
struct RegisterFile {
    // These eight are not banked: every mode sees the same ones.
    uint32_t low[8];
    // Seen as a whole by USR and SYS. IRQ, SVC, ABT and UND share r8-r12 with them and replace
    // only r13 and r14.
    uint32_t usr[7];  // r8-r14
    uint32_t fiq[7];
    uint32_t banked[4][2];  // IRQ, SVC, ABT, UND: r13, r14
    // The order must match SpsrIndex, just as the rows of `banked` must match BankedIndex.
    uint32_t spsr[5];       // FIQ, IRQ, SVC, ABT, UND
    uint32_t cpsr;          // flags, I, F, mode
};

// Gives the row in RegisterFile::banked, or -1 for a mode without a row there: USR and SYS use
// `usr`, and FIQ has its own seven registers. Callers test the sign before indexing.
int BankedIndex(uint32_t mode)
{
    switch (mode) {
    case ArmMode::IRQ32: return 0;
    case ArmMode::SVC32: return 1;
    case ArmMode::ABT32: return 2;
    case ArmMode::UND32: return 3;
    default: return -1;
    }
}

// FIQ is 0 and the others follow BankedIndex shifted by one, so IRQ is 1 and UND is 4. USR and SYS
// also come out as 0, which is FIQ's slot, so HasSpsr has to be asked first.
int SpsrIndex(uint32_t mode)
{
    return mode == ArmMode::FIQ32 ? 0 : BankedIndex(mode) + 1;
}

// Register r of the given mode in the file.
uint32_t& RegisterOf(RegisterFile& f, uint32_t mode, uint32_t r)
{
    // r must be 0 to 14, as the file holds no R15. The tests go from the most widely shared
    // registers to the least: in SVC, r13 is banked[1][0], while r9 falls through to usr[1].
    if (r < 8)
        return f.low[r];
    if (mode == ArmMode::FIQ32)
        return f.fiq[r - 8];
    if (r >= 13 && BankedIndex(mode) >= 0)
        return f.banked[BankedIndex(mode)][r - 13];
    return f.usr[r - 8];
}

// What one run leaves: the visible registers, the PSR, the SPSR and the data page.
struct Outcome {
    // r0-r14 as seen in the mode the run ended in, which after an MSR can differ from the starting
    // mode. R15 is not compared.
    uint32_t regs[15];
    uint32_t cpsr;
    uint32_t spsr;
    uint8_t data[DATA_SIZE];
};

// ---------------------------------------------------------------------------------------
// The two machines

class Reference {
public:
    Reference()
    {
        uc_open(UC_ARCH_ARM, UC_MODE_ARM, &m_uc);
        // The model is chosen before memory is mapped, because Unicorn sets up its CPU on the
        // first call that needs it and accepts no other model after that.
        uc_ctl_set_cpu_model(m_uc, UC_CPU_ARM_SA1110);
        uc_mem_map(m_uc, 0, UC_MEMORY, UC_PROT_ALL);
    }
    ~Reference() { uc_close(m_uc); }

    // Loads the code, the data page and every mode's registers, then runs exactly the stream. With
    // one instruction, `end` is 0x1004: Unicorn stops on reaching that address, so the stop word
    // is never executed here, only on the other machine. Returns false with Unicorn's message in
    // `error`, and leaves `out` unfilled, if the run fails.
    bool Run(const RegisterFile& f, const uint8_t* data, const std::vector<uint32_t>& stream, Outcome& out,
             std::string& error)
    {
        std::vector<uint32_t> code = stream;
        code.push_back(STOP_WORD);
        const uint32_t end = CODE + 4 * static_cast<uint32_t>(stream.size());
        uc_mem_write(m_uc, CODE, code.data(), 4 * code.size());
        // Each run puts new code at the same address. Unicorn keeps translated blocks, so without
        // this it could execute the translation of an earlier instruction instead of the one just
        // written.
        uc_ctl_remove_cache(m_uc, CODE, end + 4);
        uc_mem_write(m_uc, DATA, data, DATA_SIZE);
        // RegisterOf hands out a writable reference, so it needs a file that is not const.
        RegisterFile copy = f;
        // Banked registers can only be reached from their own mode, so the CPSR is switched first
        // and r8-r14 are written through it. Storage shared between modes is written several
        // times, each time with the same value, since RegisterOf maps those modes to the same
        // field.
        for (uint32_t mode : MODES) {
            Write(UC_ARM_REG_CPSR, 0xC0 | mode);
            for (uint32_t r = 8; r < 15; ++r)
                Write(RegisterId(r), RegisterOf(copy, mode, r));
            if (HasSpsr(mode))
                Write(UC_ARM_REG_SPSR, copy.spsr[SpsrIndex(mode)]);
        }
        // The loop leaves the CPU in the last mode of MODES with cleared flags, so the real
        // starting PSR has to be written after it.
        Write(UC_ARM_REG_CPSR, f.cpsr);
        for (uint32_t r = 0; r < 8; ++r)
            Write(RegisterId(r), f.low[r]);
        const uc_err e = uc_emu_start(m_uc, CODE, end, 0, stream.size());
        if (e != UC_ERR_OK) {
            error = uc_strerror(e);
            return false;
        }
        for (uint32_t r = 0; r < 15; ++r)
            out.regs[r] = Read(RegisterId(r));
        out.cpsr = Read(UC_ARM_REG_CPSR);
        // The mode is taken from the resulting CPSR, since the instruction may have changed it.
        // Without an SPSR the field is 0, and Ours::Run uses the same convention so that the two
        // outcomes compare equal.
        out.spsr = HasSpsr(out.cpsr & 0x1F) ? Read(UC_ARM_REG_SPSR) : 0;
        uc_mem_read(m_uc, DATA, out.data, DATA_SIZE);
        return true;
    }

private:
    // R0-R12 are consecutive in Unicorn's numbering; SP and LR are not.
    static int RegisterId(uint32_t r)
    {
        return r == 13 ? UC_ARM_REG_SP : r == 14 ? UC_ARM_REG_LR : UC_ARM_REG_R0 + static_cast<int>(r);
    }
    void Write(int reg, uint32_t value) { uc_reg_write(m_uc, reg, &value); }
    uint32_t Read(int reg)
    {
        uint32_t value = 0;
        uc_reg_read(m_uc, reg, &value);
        return value;
    }

    uc_engine* m_uc = nullptr;
};

// The machine under test: a processor with 1 MB of RAM at 0 whose run of CODE ends at
// the stop SWI after the instruction.
class Subject {
public:
    virtual ~Subject() = default;
    virtual const char* Name() const = 0;
    virtual ArmProcessor* Cpu() = 0;
    virtual uint8_t* Memory() = 0;
    // Runs CODE in the given 32-bit mode; false unless the run stopped at `stop`.
    virtual bool RunCode(uint32_t mode, uint32_t stop) = 0;
};

class StrongArmSubject : public Subject {
public:
    const char* Name() const override { return "StrongArmCore32"; }
    ArmProcessor* Cpu() override { return m.cpu; }
    uint8_t* Memory() override { return m.ram->Memory(); }
    bool RunCode(uint32_t mode, uint32_t stop) override
    {
        // The stop count must rise by exactly one and the stop must be at the expected address, so
        // a run that ended elsewhere counts as a failure and not as a result.
        const int stops = m.stops;
        m.RunAt(CODE, mode);
        return m.stops == stops + 1 && m.StoppedAt() == stop;
    }

private:
    StrongArmMachine m;
};

// The ARM7 in its 32-bit modes runs Arm7Core32. A hook of its own, ahead of the
// machine's, ends the run right after the stop SWI.
class Arm7Subject : public Subject {
public:
    Arm7Subject()
    {
        // Stop is a static function, so the hook's owner field carries this object to it. The hook
        // is filled in completely before it is registered.
        m_hook.head = {sizeof(ArmExceptionHook), "DifferentialStop", this};
        m_hook.next = nullptr;
        m_hook.Handler = &Stop;
        ArmStatusRecord* status = m.processor->StatusInterface();
        status->AddHook(status, ArmVector::SWI, &m_hook);
    }
    const char* Name() const override { return "Arm7Core32"; }
    ArmProcessor* Cpu() override { return m.processor; }
    uint8_t* Memory() override { return m.ram->Memory(); }
    bool RunCode(uint32_t mode, uint32_t stop) override
    {
        ArmState& s = m.S();
        s.mode = mode;
        // The mode was stored directly, so the matching cache tables are selected by hand. Among
        // the 32-bit modes only USR32 (0x10) has its two low bits clear; SVC32 (0x13) and SYS32
        // (0x1F), for example, take the privileged branch.
        if ((mode & 3) != 0)
            ArmCache::SelectPrivilegedTables();
        else
            ArmCache::SelectUserTables();
        s.regs[15] = CODE;
        s.signals[ArmSignal::PIPELINE] = 1;
        // Stop leaves this signal set from the previous run, so it is cleared before the next one.
        s.signals[ArmSignal::END_BATCH] = 0;
        // Zero cannot equal `stop`, which lies above CODE, so a run that never reaches the hook's
        // stop returns false.
        m_stopped_at = 0;
        m.processor->Run();
        return m_stopped_at == stop;
    }

private:
    // Called for SWI exceptions. R15 is 8 ahead of the SWI at this point: for a stop word at
    // 0x1004 it holds 0x100C. Only the 24-bit number is compared; another SWI returns 0 with
    // nothing recorded, while the stop SWI has its address kept for RunCode and returns 1.
    static uint32_t Stop(ArmExceptionHook* hook)
    {
        auto* self = static_cast<Arm7Subject*>(hook->head.owner);
        ArmState& s = self->m.S();
        if ((self->m.Word(s.regs[15] - 8) & 0xFFFFFF) != STOP_SWI)
            return 0;
        self->m_stopped_at = s.regs[15] - 8;
        self->m.processor->RequestStop();
        s.signals[ArmSignal::END_BATCH] = 1;  // stop right after the SWI
        return 1;
    }

    ProcessorMachine m{TestCpu::Arm7};
    ArmExceptionHook m_hook{};
    uint32_t m_stopped_at = 0;
};

// The counterpart of Reference for the processor under test: the same inputs and the same Outcome
// layout, with the differences between the two cores left to Subject. It only refers to the
// subject, which has to outlive it.
class Ours {
public:
    explicit Ours(Subject& subject) : m(subject) {}

    bool Run(const RegisterFile& f, const uint8_t* data, const std::vector<uint32_t>& stream, Outcome& out,
             std::string& error)
    {
        ArmState& s = *m.Cpu()->state;
        const uint32_t end = CODE + 4 * static_cast<uint32_t>(stream.size());
        // The instructions go straight into RAM, followed by the stop word, which this machine
        // does execute to end the run.
        for (size_t i = 0; i < stream.size(); ++i)
            Word(CODE + 4 * static_cast<uint32_t>(i)) = stream[i];
        Word(end) = STOP_WORD;
        std::memcpy(m.Memory() + DATA, data, DATA_SIZE);
        RegisterFile copy = f;
        const uint32_t mode = f.cpsr & 0x1F;
        // s.regs and s.SPSR belong to the current mode, as the read-back below relies on, so the
        // starting mode is in place before registers are set mode by mode.
        s.mode = mode;
        for (uint32_t each : MODES) {
            for (uint8_t r = 8; r < 15; ++r)
                m.Cpu()->SetRegister(static_cast<uint8_t>(each), r, RegisterOf(copy, each, r));
            // Register number 16 addresses the SPSR of the given mode.
            if (HasSpsr(each))
                m.Cpu()->SetRegister(static_cast<uint8_t>(each), 16, copy.spsr[SpsrIndex(each)]);
        }
        for (uint32_t r = 0; r < 8; ++r)
            s.regs[r] = f.low[r];
        // The PSR is kept here in separate fields. A cpsr of 0x600000D3 becomes NZCV = 6 (Z and
        // C), I = 1, F = 1 and mode 0x13.
        s.NZCV = f.cpsr >> 28;
        s.I_flag = (f.cpsr >> 7) & 1;
        s.F_flag = (f.cpsr >> 6) & 1;
        s.SetSignal(ArmSignal::IRQ_PENDING, 0);
        s.SetSignal(ArmSignal::FIQ_PENDING, 0);
        // On failure `out` keeps whatever it held before.
        if (!m.RunCode(mode, end)) {
            error = "the run did not reach the stop SWI after the instruction";
            return false;
        }
        for (uint32_t r = 0; r < 15; ++r)
            out.regs[r] = s.regs[r];
        // Rebuilds the PSR from its fields with bits 27-8 and bit 5 zero. It can only match the
        // reference if no instruction sets those bits there, which is why MSR operands come from
        // Psr or from restricted immediates.
        out.cpsr = (s.NZCV << 28) | (uint32_t{s.I_flag} << 7) | (uint32_t{s.F_flag} << 6) | s.mode;
        out.spsr = HasSpsr(s.mode) ? s.SPSR : 0;
        std::memcpy(out.data, m.Memory() + DATA, DATA_SIZE);
        return true;
    }

    const char* Name() const { return m.Name(); }

private:
    // RAM begins at address 0, so the address is also the offset into it. Addresses passed here
    // are word-aligned.
    uint32_t& Word(uint32_t address) { return *reinterpret_cast<uint32_t*>(m.Memory() + address); }

    Subject& m;
};

// ---------------------------------------------------------------------------------------
// Random instructions

struct Generated {
    // The instruction and its state belong together: the makers choose register values to suit the
    // encoding, such as a base that keeps the access in the data page.
    uint32_t instruction;
    RegisterFile state;
};

class Generator {
public:
    explicit Generator(uint32_t seed) : m_random(seed) {}

    // The full width is a case of its own because shifting a 32-bit value by 32 is undefined in
    // C++.
    uint32_t Bits(uint32_t n) { return n >= 32 ? m_random() : m_random() & ((1u << n) - 1); }
    // n must not be zero.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }
    bool Coin() { return (m_random() & 1) != 0; }
    uint32_t Register() { return Below(15); }  // never R15
    uint32_t Condition() { return Below(15) << 28; }  // never NV

    // A value that often sits on an edge.
    uint32_t Value()
    {
        // Signed and unsigned limits for carry and overflow, and 31 to 33 for shift amounts around
        // the word size.
        static const uint32_t EDGES[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 31, 32, 33};
        // One value in four is an edge, one in four fits a byte, and the other half are full
        // random words.
        switch (Below(4)) {
        case 0: return EDGES[Below(10)];
        case 1: return Bits(8);
        default: return Bits(32);
        }
    }

    // A state with every register random, in `mode` with random flags and masks.
    RegisterFile State(uint32_t mode)
    {
        // The file starts uninitialised and is filled field by field, so a field added to
        // RegisterFile needs a line here too.
        RegisterFile f;
        for (uint32_t& r : f.low) r = Value();
        for (uint32_t& r : f.usr) r = Value();
        for (uint32_t& r : f.fiq) r = Value();
        for (auto& pair : f.banked)
            for (uint32_t& r : pair) r = Value();
        // SPSRs are drawn as valid PSR values, so that the mode in them is a 32-bit one.
        for (uint32_t& spsr : f.spsr) spsr = Psr();
        f.cpsr = (Bits(4) << 28) | (Bits(2) << 6) | mode;
        return f;
    }

    // A PSR value this processor can hold: flags, I, F and a 32-bit mode.
    uint32_t Psr() { return (Bits(4) << 28) | (Bits(2) << 6) | MODES[Below(7)]; }
    // One unprivileged mode without an SPSR and one privileged mode with its own r13, r14 and
    // SPSR. StatusTransfer draws from all seven modes instead.
    uint32_t Mode() { return Coin() ? ArmMode::SVC32 : ArmMode::USR32; }

    // One sequence feeds the instructions, the states and the data pages, so an added or removed
    // draw changes everything that follows it for that seed.
    std::mt19937 m_random;
};

// Registers an instruction reads as an address or offset get values that keep every
// access inside the data page; `Set` writes them into the state for the current mode.
void Set(RegisterFile& f, uint32_t r, uint32_t value)
{
    // The bank follows the mode in f.cpsr, so the state must be drawn before any register is
    // placed.
    RegisterOf(f, f.cpsr & 0x1F, r) = value;
}
uint32_t Get(RegisterFile& f, uint32_t r)
{
    return RegisterOf(f, f.cpsr & 0x1F, r);
}

// The shifted-register offset as the architecture defines it (shift by immediate).
uint32_t ShiftImmediate(uint32_t v, uint32_t type, uint32_t n, uint32_t carry)
{
    // An immediate amount of 0 has a special meaning except for LSL: LSR and ASR then shift by 32,
    // giving 0 or a word full of sign bits, and ROR becomes RRX, which shifts right by one with
    // the carry entering at bit 31. RRX of 3 with carry set gives 0x80000001. The separate
    // branches also avoid shifting by 32 in C++.
    switch (type) {
    case 0: return n == 0 ? v : v << n;
    case 1: return n == 0 ? 0 : v >> n;
    case 2: return n == 0 ? static_cast<uint32_t>(static_cast<int32_t>(v) >> 31)
                          : static_cast<uint32_t>(static_cast<int32_t>(v) >> n);
    default: return n == 0 ? (carry << 31) | (v >> 1) : (v >> n) | (v << (32 - n));
    }
}

// Places base and offset so that the access lands at an address of the data page
// aligned to `align`, `span` bytes long. pre: the address is base +/- offset.
uint32_t PlaceBase(Generator& g, uint32_t offset, bool up, bool pre, uint32_t align, uint32_t span)
{
    // With align 4 and span 4 the index is at most 1022, so the last address is 0x8FF8 and the
    // access ends inside the page.
    const uint32_t address = DATA + (g.Below((DATA_SIZE - span) / align) * align);
    // A post-indexed access uses the base unchanged; the offset only enters the write-back.
    if (!pre)
        return address;
    // The processor's own addition undoes this modulo 2^32, so even a huge offset works: address
    // 0x8004 with offset 0xFFFFFFFF gives base 0x8005, and 0x8005 + 0xFFFFFFFF wraps back to
    // 0x8004.
    return up ? address - offset : address + offset;
}

using Maker = std::function<Generated(Generator&)>;

Generated DataProcessing(Generator& g)
{
    Generated out{};
    out.state = g.State(g.Mode());
    const uint32_t op = g.Bits(4);
    // Opcodes 8 to 11 are TST, TEQ, CMP and CMN. They need S = 1, because the same opcodes with S
    // = 0 encode status transfers and other instructions.
    const bool compare = op >= 8 && op <= 11;
    const uint32_t s = compare ? 1 : g.Bits(1);
    const uint32_t rn = op == 13 || op == 15 ? 0 : g.Register();  // MOV, MVN: Rn should be zero
    const uint32_t rd = compare ? 0 : g.Register();                // compares: Rd should be zero
    uint32_t i = g.Condition() | (op << 21) | (s << 20) | (rn << 16) | (rd << 12);
    switch (g.Below(3)) {
    case 0:  // immediate
        // Twelve random bits cover both the 8-bit constant and its 4-bit rotation.
        i |= (1u << 25) | g.Bits(12);
        break;
    case 1:  // Rm shifted by an immediate amount
        i |= (g.Bits(5) << 7) | (g.Bits(2) << 5) | g.Register();
        break;
    default: {  // Rm shifted by Rs; amounts around 0, 32 and above
        const uint32_t rs = g.Register();
        i |= (rs << 8) | (g.Bits(2) << 5) | (1u << 4) | g.Register();
        // Only the bottom byte of Rs is the shift amount. It becomes 0 to 69 here, with random
        // bits above it that must be ignored: 0x12345620 shifts by 32. Otherwise Rs keeps its
        // value from State.
        if (g.Coin())
            Set(out.state, rs, (g.Bits(24) << 8) | g.Below(70));
        break;
    }
    }
    out.instruction = i;
    return out;
}

Generated Multiply(Generator& g)
{
    Generated out{};
    out.state = g.State(g.Mode());
    // Rd is redrawn against Rm only; Rd may still equal Rs or the accumulator.
    uint32_t rd = g.Register(), rm = g.Register();
    while (rm == rd)
        rm = g.Register();
    const uint32_t accumulate = g.Bits(1);
    const uint32_t rn = accumulate != 0 ? g.Register() : 0;  // MUL: Rn should be zero
    // Multiplies place their registers differently from data processing: Rd is in bits 19-16, the
    // accumulator Rn in bits 15-12, Rs in bits 11-8 and Rm in bits 3-0.
    out.instruction = g.Condition() | (accumulate << 21) | (g.Bits(1) << 20) | (rd << 16) | (rn << 12) |
                      (g.Register() << 8) | 0x90 | rm;
    return out;
}

Generated MultiplyLong(Generator& g)
{
    Generated out{};
    out.state = g.State(g.Mode());
    const uint32_t hi = g.Register();
    uint32_t lo = g.Register(), rm = g.Register();
    while (lo == hi)
        lo = g.Register();
    while (rm == hi || rm == lo)
        rm = g.Register();
    // The three random bits from bit 20 up are S, accumulate and signed, so UMULL, UMLAL, SMULL
    // and SMLAL are all drawn, with and without flags. The accumulating forms add to the random
    // RdHi and RdLo of the state.
    out.instruction = g.Condition() | 0x00800090 | (g.Bits(3) << 20) | (hi << 16) | (lo << 12) |
                      (g.Register() << 8) | rm;
    return out;
}

Generated WordOrByte(Generator& g)
{
    Generated out{};
    out.state = g.State(g.Mode());
    // The five bits are independent, so P = 0 with W = 1 occurs as well, which encodes the
    // user-mode access forms LDRT, LDRBT, STRT and STRBT.
    const bool p = g.Coin(), u = g.Coin(), b = g.Coin(), w = g.Coin(), l = g.Coin();
    const bool reg = g.Coin();
    const uint32_t rn = g.Register();
    uint32_t rd = g.Register();
    while (rd == rn)
        rd = g.Register();
    uint32_t i = g.Condition() | (1u << 26) | (p << 24) | (u << 23) | (b << 22) | (w << 21) | (l << 20) | (rn << 16) |
                 (rd << 12);
    uint32_t offset = 0;
    if (reg) {
        uint32_t rm = g.Register();
        // Rm must differ from Rn because both get a value below, and setting the base would
        // overwrite the offset it was computed from.
        while (rm == rn || rm == rd)
            rm = g.Register();
        const uint32_t type = g.Bits(2), amount = g.Bits(5);
        i |= (1u << 25) | (amount << 7) | (type << 5) | rm;
        // Half the offsets are small and half span the full range, edges included; PlaceBase copes
        // with both because the address wraps.
        const uint32_t value = g.Coin() ? g.Bits(12) : g.Value();
        Set(out.state, rm, value);
        // Bit 29 is the carry of the starting state, which RRX shifts into the offset. The
        // instruction does not change it before its address is formed.
        offset = ShiftImmediate(value, type, amount, (out.state.cpsr >> 29) & 1);
    } else {
        offset = g.Bits(12);
        i |= offset;
    }
    const uint32_t align = b ? 1 : 4;
    // The base is set last, once the offset is known. A span of 4 is more than a byte access needs
    // and keeps it in the page too.
    Set(out.state, rn, PlaceBase(g, offset, u, p, align, 4));
    out.instruction = i;
    return out;
}

Generated HalfOrSigned(Generator& g)
{
    Generated out{};
    out.state = g.State(g.Mode());
    // 1 is an unsigned halfword, 2 a signed byte and 3 a signed halfword. Only the first has a
    // store form, so the signed ones are always loads.
    const uint32_t sh = 1 + g.Below(3);
    const bool l = sh == 1 ? g.Coin() : true;
    const bool p = g.Coin(), u = g.Coin(), imm = g.Coin();
    // Post-indexing writes the base back anyway, and W must be 0 with it.
    const bool w = p ? g.Coin() : false;
    const uint32_t rn = g.Register();
    uint32_t rd = g.Register();
    while (rd == rn)
        rd = g.Register();
    uint32_t i = g.Condition() | (p << 24) | (u << 23) | (imm << 22) | (w << 21) | (l << 20) | (rn << 16) | (rd << 12) |
                 0x90 | (sh << 5);
    uint32_t offset = 0;
    if (imm) {
        offset = g.Bits(8);
        // The 8-bit offset is split in the encoding: 0xAB puts 0xA in bits 11-8 and 0xB in bits
        // 3-0.
        i |= ((offset & 0xF0) << 4) | (offset & 0xF);
    } else {
        uint32_t rm = g.Register();
        while (rm == rn || rm == rd)
            rm = g.Register();
        i |= rm;
        offset = g.Coin() ? g.Bits(8) : g.Value();
        Set(out.state, rm, offset);
    }
    // Signed bytes may lie at any address, halfwords only at even ones.
    Set(out.state, rn, PlaceBase(g, offset, u, p, sh == 2 ? 1 : 2, 2));
    out.instruction = i;
    return out;
}

Generated SwapForms(Generator& g)
{
    Generated out{};
    out.state = g.State(g.Mode());
    const bool byte = g.Coin();
    const uint32_t rn = g.Register();
    uint32_t rd = g.Register(), rm = g.Register();
    while (rd == rn)
        rd = g.Register();
    while (rm == rn)
        rm = g.Register();
    // A swap has no offset, so the base is the address itself. Rn differs from Rd and Rm, but
    // those two may be the same register.
    Set(out.state, rn, PlaceBase(g, 0, true, false, byte ? 1 : 4, 4));
    out.instruction = g.Condition() | 0x01000090 | (byte << 22) | (rn << 16) | (rd << 12) | rm;
    return out;
}

Generated Block(Generator& g)
{
    Generated out{};
    out.state = g.State(g.Mode());
    const bool p = g.Coin(), u = g.Coin(), w = g.Coin(), l = g.Coin();
    const uint32_t rn = g.Register();
    uint32_t list = 0;
    // Bits(15) leaves R15 out and the mask removes the base; the draw is repeated if nothing
    // remains.
    while (list == 0)
        list = g.Bits(15) & ~(1u << rn);
    const uint32_t bytes = 4 * static_cast<uint32_t>(std::popcount(list));
    // The lowest address transferred is chosen first and the base worked out from it, because
    // registers always occupy ascending addresses whichever way the base moves.
    const uint32_t lowest = DATA + 4 * g.Below((DATA_SIZE - bytes) / 4);
    uint32_t base = 0;
    // For three registers at 0x8010 to 0x8018 the base is 0x8010 for increment after, 0x800C for
    // increment before, 0x801C for decrement before and 0x8018 for decrement after.
    if (u)
        base = p ? lowest - 4 : lowest;
    else
        base = p ? lowest + bytes : lowest + bytes - 4;
    Set(out.state, rn, base);
    out.instruction = g.Condition() | (4u << 25) | (p << 24) | (u << 23) | (w << 21) | (l << 20) | (rn << 16) | list;
    return out;
}

Generated StatusTransfer(Generator& g)
{
    Generated out{};
    // All seven modes are used here, so that reads and writes of each mode's SPSR and switches
    // between the register banks are covered.
    const uint32_t mode = MODES[g.Below(7)];
    out.state = g.State(mode);
    const bool spsr = HasSpsr(mode) && g.Coin();
    const uint32_t r = spsr ? 1u << 22 : 0;
    if (g.Below(3) == 0) {  // MRS
        out.instruction = g.Condition() | 0x010F0000 | r | (g.Register() << 12);
        return out;
    }
    uint32_t fields = g.Bits(4);
    if (g.Coin()) {  // MSR, immediate: flags as rotated immediates, or I, F and a mode
        const bool flags = g.Coin();
        if (flags)
            fields &= ~1u;  // the c field would write mode 0, a 26-bit mode
        // 0x400 is a rotate field of 4, a rotation right by 8 bits, which brings the top of the
        // 8-bit constant to the flags: a draw of 6 gives 0x460, that is 0x60 rotated to
        // 0x60000000, Z and C. The other form has no rotation and gives I, F and a valid mode.
        const uint32_t imm = flags ? (0x400 | (g.Bits(4) << 4)) : ((g.Bits(2) << 6) | MODES[g.Below(7)]);
        out.instruction = g.Condition() | 0x0320F000 | r | (fields << 16) | imm;
    } else {
        const uint32_t rm = g.Register();
        // Any field mask may be drawn, so the operand has to be a valid PSR value as a whole,
        // above all in its mode bits.
        Set(out.state, rm, g.Psr());
        out.instruction = g.Condition() | 0x0120F000 | r | (fields << 16) | rm;
    }
    return out;
}

// The skip list: what the comparison leaves out, each with its reason. Entries with a
// predicate are drawn again when a generator produces them; the others the generators
// never produce by construction (their names say how).
struct Skip {
    const char* what;
    const char* reason;
    // Null marks an entry that only documents what the generators avoid; Skipped passes over it.
    bool (*matches)(uint32_t instruction);
};

// The stream list refers to the multiply entry by its position, SKIPS[5], so an entry inserted
// before it means changing that index.
const Skip SKIPS[] = {
    {"condition NV", "unpredictable before ARMv5; the reference undefines it",
     [](uint32_t i) { return (i >> 28) == 15; }},
    {"R15 as any register (Generator::Register never picks it)",
     "this processor defines R15 reads (+8 everywhere) and writes (refill) its own way", nullptr},
    {"BX, SWI, the PSR-writing compare forms, coprocessor instructions (not generated)",
     "defined by this processor its own way or tested by the core tests", nullptr},
    {"unaligned word and odd halfword addresses (PlaceBase aligns)",
     "this processor rotates and rounds its own way", nullptr},
    {"aborts (every access lies in the mapped data page)", "entered by this processor its own way", nullptr},
    {"MUL with Rd = Rm; long multiplies whose RdHi, RdLo and Rm are not distinct",
     "unpredictable", [](uint32_t i) {
         // MUL and MLA, with Rd in bits 19-16 and Rm in bits 3-0: 0xE0010291 has 1 in both and is
         // skipped.
         if ((i & 0x0F8000F0) == 0x00000090)
             return ((i >> 16) & 15) == (i & 15);
         if ((i & 0x0F8000F0) == 0x00800090) {
             const uint32_t hi = (i >> 16) & 15, lo = (i >> 12) & 15, m = i & 15;
             return hi == lo || hi == m || lo == m;
         }
         return false;
     }},
    {"single transfers with Rd = Rn, or with Rm = Rn (not generated)", "unpredictable with write-back", nullptr},
    {"LDM/STM with the base listed, an empty list or the S bit (not generated)", "unpredictable", nullptr},
    {"halfword forms with P = 0 and W = 1, stores of the signed forms (not generated)",
     "unpredictable; doubleword transfers on later cores", nullptr},
    {"MRS and MSR of the SPSR in user and system mode (not generated)", "there is no SPSR", nullptr},
    {"MSR operands with bits 27-8 or bit 5 set (Generator::Psr)",
     "the reference keeps A, IL and T bits this processor does not have", nullptr},
    {"the 26-bit modes, also as MSR results (not generated)", "the reference has none", nullptr},
    {"nonzero should-be-zero fields: Rn of MOV, MVN and MUL, Rd of the compares (not generated)",
     "unpredictable; the reference undefines them", nullptr},
};

// What the ARM7's 32-bit core adds to the skip list.
const Skip ARM7_SKIPS[] = {
    {"long multiplies, halfword and signed transfers (no Arm7Core32 test draws them)",
     "ARMv4 encodings: this ARMv3 core runs them as multiplies and data processing", nullptr},
};

// True if a predicate of the common list or of the core's own list matches.
bool Skipped(uint32_t instruction, std::span<const Skip> extra)
{
    for (std::span<const Skip> list : {std::span<const Skip>(SKIPS), extra}) {
        for (const Skip& s : list) {
            if (s.matches != nullptr && s.matches(instruction))
                return true;
        }
    }
    return false;
}

// Returns "?" if Capstone cannot be opened or does not recognise the word, so a report is still
// produced. The instruction list is freed only when one was returned.
std::string Disassemble(uint32_t instruction)
{
    csh handle = 0;
    std::string text = "?";
    if (cs_open(CS_ARCH_ARM, CS_MODE_ARM, &handle) != CS_ERR_OK)
        return text;
    cs_insn* insn = nullptr;
    if (cs_disasm(handle, reinterpret_cast<const uint8_t*>(&instruction), 4, CODE, 1, &insn) == 1) {
        text = std::string(insn->mnemonic) + " " + insn->op_str;
        cs_free(insn, 1);
    }
    cs_close(&handle);
    return text;
}

std::string Report(const char* core, const Generated& gen, const Outcome& ours, const Outcome& ref,
                   const std::string& what)
{
    std::ostringstream o;
    char line[160];
    std::snprintf(line, sizeof line, "%s\ninstruction 0x%08" PRIX32 " (%s) at 0x%X, mode %u\n", what.c_str(),
                  gen.instruction, Disassemble(gen.instruction).c_str(), CODE, gen.state.cpsr & 0x1F);
    o << line;
    // The start column shows the registers of the starting mode, the other two those of the mode
    // each run ended in. After a mode change r8-r14 can therefore differ from the start without
    // being wrong; the arrow marks only a difference between the two machines.
    RegisterFile start = gen.state;
    std::snprintf(line, sizeof line, "       start       %-16s reference\n", core);
    o << line;
    for (uint32_t r = 0; r < 15; ++r) {
        std::snprintf(line, sizeof line, "r%-2u    %08" PRIX32 "    %08" PRIX32 "         %08" PRIX32 "%s\n", r,
                      Get(start, r), ours.regs[r], ref.regs[r], ours.regs[r] != ref.regs[r] ? "  <--" : "");
        o << line;
    }
    std::snprintf(line, sizeof line, "cpsr   %08" PRIX32 "    %08" PRIX32 "         %08" PRIX32 "%s\n", start.cpsr,
                  ours.cpsr, ref.cpsr, ours.cpsr != ref.cpsr ? "  <--" : "");
    o << line;
    std::snprintf(line, sizeof line, "spsr   %8s    %08" PRIX32 "         %08" PRIX32 "%s\n", "", ours.spsr, ref.spsr,
                  ours.spsr != ref.spsr ? "  <--" : "");
    o << line;
    // Only differing words of the data page are printed, with their full address.
    for (uint32_t a = 0; a < DATA_SIZE; a += 4) {
        uint32_t x = 0, y = 0;
        std::memcpy(&x, ours.data + a, 4);
        std::memcpy(&y, ref.data + a, 4);
        if (x != y) {
            std::snprintf(line, sizeof line, "[%05X]             %08" PRIX32 "         %08" PRIX32 "  <--\n",
                          DATA + a, x, y);
            o << line;
        }
    }
    return o.str();
}

// Runs PER_SEED instructions of one class per seed on the subject and the reference;
// stops at the first mismatch.
void Compare(Subject& subject, std::span<const Skip> skips, const char* name, const Maker& make)
{
    // Both machines are kept for the whole comparison. This works because each run rewrites the
    // code, the registers of every mode and the data page.
    Reference reference;
    Ours ours(subject);
    Outcome mine{}, theirs{};
    uint8_t data[DATA_SIZE];
    for (uint32_t seed : SEEDS) {
        // Mixing in the class name gives each class its own sequence from the same seeds.
        Generator g(seed ^ static_cast<uint32_t>(std::hash<std::string>{}(name)));
        for (int n = 0; n < PER_SEED; ++n) {
            Generated gen = make(g);
            if (Skipped(gen.instruction, skips)) {
                // A skipped word does not count, so PER_SEED instructions are really run. A maker
                // whose words were all skipped would never finish.
                --n;
                continue;
            }
            // The page is filled anew for each instruction, after the instruction is drawn and
            // from the same generator.
            for (uint32_t k = 0; k < DATA_SIZE; k += 4) {
                const uint32_t w = g.Bits(32);
                std::memcpy(data + k, &w, 4);
            }
            std::string error;
            // The reference runs first, so its outcome is already there for the report if the
            // subject fails.
            if (!reference.Run(gen.state, data, {gen.instruction}, theirs, error)) {
                ADD_FAILURE() << name << " seed " << seed << " #" << n << ": the reference refused 0x" << std::hex
                              << gen.instruction << " (" << Disassemble(gen.instruction) << "): " << error;
                return;
            }
            if (!ours.Run(gen.state, data, {gen.instruction}, mine, error)) {
                ADD_FAILURE() << name << " seed " << seed << " #" << n << ": " << error << "\n"
                              << Report(ours.Name(), gen, mine, theirs, "run failed");
                return;
            }
            const bool same = std::memcmp(mine.regs, theirs.regs, sizeof mine.regs) == 0 &&
                              mine.cpsr == theirs.cpsr && mine.spsr == theirs.spsr &&
                              std::memcmp(mine.data, theirs.data, DATA_SIZE) == 0;
            if (!same) {
                std::ostringstream what;
                what << name << ", seed 0x" << std::hex << seed << std::dec << ", instruction #" << n;
                ADD_FAILURE() << Report(ours.Name(), gen, mine, theirs, what.str());
                return;
            }
        }
    }
}

// A new subject is built for each test, so no processor state passes from one class to the next.
void CompareStrongArm(const char* name, const Maker& make)
{
    StrongArmSubject subject;
    Compare(subject, {}, name, make);
}

void CompareArm7(const char* name, const Maker& make)
{
    Arm7Subject subject;
    Compare(subject, ARM7_SKIPS, name, make);
}

TEST(StrongArmDifferentialTest, DataProcessing) { CompareStrongArm("data processing", DataProcessing); }
TEST(StrongArmDifferentialTest, Multiply) { CompareStrongArm("multiply", Multiply); }
TEST(StrongArmDifferentialTest, MultiplyLong) { CompareStrongArm("long multiply", MultiplyLong); }
TEST(StrongArmDifferentialTest, WordAndByteTransfers) { CompareStrongArm("word and byte transfers", WordOrByte); }
TEST(StrongArmDifferentialTest, HalfwordAndSignedTransfers)
{
    CompareStrongArm("halfword and signed transfers", HalfOrSigned);
}
TEST(StrongArmDifferentialTest, Swaps) { CompareStrongArm("swaps", SwapForms); }
TEST(StrongArmDifferentialTest, BlockTransfers) { CompareStrongArm("block transfers", Block); }
TEST(StrongArmDifferentialTest, StatusTransfers) { CompareStrongArm("status transfers", StatusTransfer); }

// The ARM7's 32-bit core on the classes where an ARMv3 core and the reference's ARMv4
// agree; long multiplies and halfword transfers are left out (see ARM7_SKIPS).
TEST(Arm7Core32DifferentialTest, DataProcessing) { CompareArm7("data processing", DataProcessing); }
TEST(Arm7Core32DifferentialTest, Multiply) { CompareArm7("multiply", Multiply); }
TEST(Arm7Core32DifferentialTest, WordAndByteTransfers) { CompareArm7("word and byte transfers", WordOrByte); }
TEST(Arm7Core32DifferentialTest, Swaps) { CompareArm7("swaps", SwapForms); }
TEST(Arm7Core32DifferentialTest, BlockTransfers) { CompareArm7("block transfers", Block); }
TEST(Arm7Core32DifferentialTest, StatusTransfers) { CompareArm7("status transfers", StatusTransfer); }

// ---------------------------------------------------------------------------------------
// Streams drawn from the dispatch rows

// What the streams leave out or reshape for the reference, beyond SKIPS (which the class
// tests above follow too). R11 holds the register offset and R12 and R13 the bases,
// placed so that every access stays in the data page.
uint32_t Nibble(uint32_t w, uint32_t at) { return (w >> at) & 15; }
// v must fit in four bits. WithNibble(0xE0812003, 16, 12) gives 0xE08C2003, with Rn changed from
// R1 to R12.
uint32_t WithNibble(uint32_t w, uint32_t at, uint32_t v) { return (w & ~(15u << at)) | (v << at); }
// Draws from r0-r10 and r14; a draw of 11 stands for r14. That keeps clear of R11-R13, which hold
// the offset and bases, and of R15.
uint32_t FreeRegister(std::mt19937& random)
{
    const uint32_t r = random() % 12;
    return r == 11 ? 14 : r;
}
// Bits 27-25 clear with bits 7 and 4 set: the space shared by multiplies, swaps and halfword
// transfers, which would otherwise look like data processing.
bool IsExtension(uint32_t w) { return (w & 0x0E000090) == 0x00000090; }
bool IsMultiplyForm(uint32_t w) { return (w & 0x0FC000F0) == 0x00000090; }
bool IsLongMultiply(uint32_t w) { return (w & 0x0F8000F0) == 0x00800090; }
bool IsSwapForm(uint32_t w) { return (w & 0x0FB000F0) == 0x01000090; }
bool IsHalfForm(uint32_t w) { return IsExtension(w) && (w & 0x60) != 0; }
// The compare opcodes with S = 0, in register or immediate form; this takes in BX as well as MRS
// and MSR.
bool IsStatusForm(uint32_t w) { return (w & 0x0D900000) == 0x01000000 && !IsExtension(w); }
// Excludes a register offset with bit 4 set, which is an undefined encoding.
bool IsWordOrByte(uint32_t w) { return (w & 0x0C000000) == 0x04000000 && (w & 0x02000010) != 0x02000010; }
bool IsBlockForm(uint32_t w) { return (w & 0x0E000000) == 0x08000000; }

// These predicates work the other way round from Skip::matches: true keeps the word, false rejects
// it, and the word may be altered on the way. The check for distinct multiply registers stands
// last because the entries above can put a new register in a field and so create a clash that was
// not drawn.
const StreamSkip STREAM_SKIPS[] = {
    {"condition NV", "unpredictable before ARMv5; the reference undefines it",
     [](uint32_t& w, std::mt19937&) { return (w >> 28) != 15; }},
    {"branches, BX, SWI, undefined and coprocessor encodings, MRS and MSR",
     "a stream for the reference runs straight through; these are compared one by one by the class tests above "
     "or defined by this processor its own way",
     [](uint32_t& w, std::mt19937&) {
         // The undefined words are a register offset with bit 4 set and the store forms of the
         // signed transfers.
         const bool undefined = (w & 0x0E000010) == 0x06000010 || (IsHalfForm(w) && (w & 0x40) != 0 && (w & (1u << 20)) == 0);
         return (w & 0x0E000000) != 0x0A000000 && (w & 0x0C000000) != 0x0C000000 && !undefined &&
                !IsStatusForm(w) && (w & 0x0FB00000) != 0x03000000;
     }},
    {"R15 in any register field; R11, R12 and R13 as a destination",
     "this processor defines R15 its own way (see SKIPS); R11-R13 hold the offset and the bases",
     [](uint32_t& w, std::mt19937& random) {
         // The four fields are tested whatever the encoding uses them for; where they are part of
         // a constant or a register list, the change merely gives another valid word.
         for (uint32_t at : {0u, 8u, 12u, 16u}) {
             if (Nibble(w, at) == 15)
                 w = WithNibble(w, at, FreeRegister(random));
         }
         // Multiplies have their destination in bits 19-16, where other instructions have a base
         // or first operand.
         if (IsMultiplyForm(w) || IsLongMultiply(w)) {
             if (Nibble(w, 16) >= 11 && Nibble(w, 16) != 14)
                 w = WithNibble(w, 16, FreeRegister(random));
         }
         // In MUL and MLA bits 15-12 are a source, so R11-R13 may stay there. In the long
         // multiplies they are RdLo, which is written, so those are included.
         if (!IsMultiplyForm(w) && Nibble(w, 12) >= 11 && Nibble(w, 12) != 14)
             w = WithNibble(w, 12, FreeRegister(random));
         return true;
     }},
    {"bases other than R12 and R13, write-back and post-indexing, offsets beyond 0x1FC, register offsets other "
     "than R11 LSL #0-#3, unaligned word and odd halfword offsets",
     "every access stays in the compared data page, aligned (SKIPS: this processor rotates and rounds its own way)",
     [](uint32_t& w, std::mt19937& random) {
         const uint32_t base = 12 + random() % 2;
         if (IsWordOrByte(w)) {
             // P set and W clear make this a plain offset access, so the base keeps its value for
             // the rest of the stream.
             w = WithNibble(w, 16, base) | (1u << 24);
             w &= ~(1u << 21);
             const bool byte = (w & (1u << 22)) != 0;
             // The offset becomes R11 shifted left by 0 to 3, with the amount in bits 11-7. R11 is
             // a multiple of 4, so word accesses stay aligned.
             if ((w & (1u << 25)) != 0)
                 w = (w & ~0xFFFu) | ((random() % 4) << 7) | 11;
             else
                 w = (w & ~0xFFFu) | (random() & (byte ? 0x1FF : 0x1FC));
         } else if (IsHalfForm(w)) {
             w = WithNibble(w, 16, base) | (1u << 24);
             // Clears W and both halves of the offset field; in the register form the lower half
             // then receives R11.
             w &= ~((1u << 21) | 0xF0Fu);
             if ((w & (1u << 22)) != 0) {
                 // Signed bytes take any offset, the halfword forms only even ones.
                 const uint32_t offset = random() & ((w & 0x60) == 0x40 ? 0xFF : 0xFE);
                 w |= ((offset & 0xF0) << 4) | (offset & 0xF);
             } else {
                 w |= 11;
             }
         } else if (IsBlockForm(w)) {
             w = WithNibble(w, 16, base);
             // Removes write-back, the S bit and R11, R12, R13 and R15 from the list. A list that
             // held only those would be empty, so r0 is put in: 0x3800 becomes 0x0001.
             w &= ~((1u << 21) | (1u << 22) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 15));
             if ((w & 0xFFFF) == 0)
                 w |= 1;
         } else if (IsSwapForm(w)) {
             w = WithNibble(w, 16, base) & ~0xF00u;
         }
         return true;
     }},
    {"nonzero should-be-zero fields: Rn of MOV, MVN and MUL, Rd of the compares",
     "unpredictable; the reference undefines them (as in SKIPS)",
     [](uint32_t& w, std::mt19937&) {
         // Data processing only; the status transfers that share these opcodes with S = 0 are
         // rejected by an earlier entry.
         if ((w & 0x0C000000) == 0 && !IsExtension(w)) {
             const uint32_t op = (w >> 21) & 15;
             if (op == 13 || op == 15)
                 w = WithNibble(w, 16, 0);
             if (op >= 8 && op <= 11)
                 w = WithNibble(w, 12, 0);
         }
         if (IsMultiplyForm(w) && (w & (1u << 21)) == 0)
             w = WithNibble(w, 12, 0);
         return true;
     }},
    {"multiply-space words (bits 7-4 = 1001) other than MUL, MLA, the long multiplies, SWP and SWPB",
     "decoded by this processor as the nearest of those or as nothing; unpredictable on the reference",
     [](uint32_t& w, std::mt19937&) {
         return !IsExtension(w) || IsHalfForm(w) || IsMultiplyForm(w) || IsLongMultiply(w) || IsSwapForm(w);
     }},
    {"MUL with Rd = Rm; long multiplies whose RdHi, RdLo and Rm are not distinct", "unpredictable (as in SKIPS)",
     [](uint32_t& w, std::mt19937&) { return !SKIPS[5].matches(w); }},
};

TEST(StrongArmDifferentialTest, StreamsDrawnFromTheDispatchRows)
{
    constexpr size_t LENGTH = 8;
    constexpr int STREAMS = 250;
    const std::vector<StreamRow> rows = StreamRowsOf(ArmInterpreter<ArmCoreKind::StrongArm32>::DispatchRows());
    StrongArmSubject subject;
    Reference reference;
    Ours ours(subject);
    Outcome mine{}, theirs{};
    uint8_t data[DATA_SIZE];
    for (uint32_t seed : SEEDS) {
        RandomStream streams(rows, seed);
        Generator g(seed);
        for (int n = 0; n < STREAMS; ++n) {
            const std::vector<uint32_t> stream = streams.Stream(LENGTH, STREAM_SKIPS);
            // The first word stands in for the stream in the report's instruction line.
            Generated gen{stream[0], g.State(g.Mode())};
            // R11 is at most 124, so shifted by 3 it reaches 0x3E0. With bases from 0x8600 to
            // 0x89FC, accesses start between 0x8220 and 0x8DDC, well inside the page in both
            // directions. Immediate offsets and block transfers move less than that.
            Set(gen.state, 11, 4 * g.Below(32));
            Set(gen.state, 12, DATA + 0x600 + 4 * g.Below(0x100));
            Set(gen.state, 13, DATA + 0x600 + 4 * g.Below(0x100));
            for (uint32_t k = 0; k < DATA_SIZE; k += 4) {
                const uint32_t w = g.Bits(32);
                std::memcpy(data + k, &w, 4);
            }
            std::string error;
            // Runs a stream on both machines from the same state and data. A run that fails counts
            // as a difference, with its message in `error`. Each call overwrites `mine`, `theirs`
            // and `error`.
            auto differs = [&](const std::vector<uint32_t>& s) {
                error.clear();
                if (!reference.Run(gen.state, data, s, theirs, error) || !ours.Run(gen.state, data, s, mine, error))
                    return true;
                return !(std::memcmp(mine.regs, theirs.regs, sizeof mine.regs) == 0 && mine.cpsr == theirs.cpsr &&
                         mine.spsr == theirs.spsr && std::memcmp(mine.data, theirs.data, DATA_SIZE) == 0);
            };
            if (differs(stream)) {
                const std::vector<uint32_t> shortest = ShrinkStream(stream, differs);
                // Shrinking tries several candidates and the last one tried need not be the
                // result, so the shortest stream is run again to make the outcomes and the error
                // message belong to it.
                differs(shortest);
                std::ostringstream what;
                what << "seed 0x" << std::hex << seed << std::dec << ", stream #" << n
                     << "; the shortest stream that still differs:\n"
                     << StreamText(shortest, CODE) << error;
                gen.instruction = shortest[0];
                ADD_FAILURE() << Report(ours.Name(), gen, mine, theirs, what.str());
                return;
            }
        }
        // Checked for each seed: every dispatch row must have been drawn at least once, except
        // those whose words STREAM_SKIPS rejects. The exceptions go by the row's name, so a
        // renamed row has to be changed here too.
        for (size_t r = 0; r < rows.size(); ++r)
            EXPECT_TRUE(streams.Reached()[r] > 0 || std::string(rows[r].name).find('(') == 0 ||
                        std::string(rows[r].name) == "BX" || std::string(rows[r].name).find("MSR") == 0 ||
                        std::string(rows[r].name) == "MRS" || std::string(rows[r].name) == "B, BL" ||
                        std::string(rows[r].name).find("LDC") == 0 || std::string(rows[r].name) == "CDP" ||
                        std::string(rows[r].name).find("MCR") == 0 || std::string(rows[r].name).find("MRC") == 0 ||
                        std::string(rows[r].name) == "SWI")
                << rows[r].name << " was never drawn";
    }
}

} // namespace
