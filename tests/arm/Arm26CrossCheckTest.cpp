// The 26-bit cores have no outside reference (the reference CPU has no 26-bit modes), so
// they are checked against each other and against the 32-bit cores: random streams drawn
// from the dispatch rows run on two cores from the same state, and the registers, mode,
// flags, masks, where the run stopped and the data area must agree. Each pair leaves out,
// through its skip list, what the two cores do differently by design; every entry says
// why. A mismatch is shrunk to a short stream and printed with both outcomes.
#include <gtest/gtest.h>

#include <cinttypes>
#include <memory>
#include <sstream>

#include "CoreMachine.h"
#include "RandomStream.h"
#include "arm/FlatMemc.h"
#include "arm/StrongArmCore26.h"
#include "arm/StrongArmCore32.h"

namespace {

// Must stay a power of two: Stop masks addresses with RAM_SIZE - 4, here 0xFFFFC, to get a word
// address inside the RAM.
constexpr uint32_t RAM_SIZE = 1u << 20;
constexpr uint32_t CODE = 0x1000;
// The top digit E is the "always" condition, so the stop is taken whatever flags the stream
// leaves. Stop recognises it by the low 24 bits.
constexpr uint32_t STOP_WORD = 0xEF000000 | STOP_SWI;
// Every access is made from R12 or R13 (placed in the middle of the area, drifting by
// write-back at most 16 * 4 KB) or PC-relative; R11 is the register offset.
constexpr uint32_t AREA = 0x28000;
// The area ends at 0x60000. Bases start between 0x40000 and 0x47FFC, so a drift of 0x10000 either
// way gives 0x30000 to 0x57FFC, still inside with room for a block transfer.
constexpr uint32_t AREA_SIZE = 0x38000;
constexpr uint32_t BASE_LOW = 0x40000;
// The drift allowed for in AREA and AREA_SIZE counts on 16 instructions; a longer stream needs a
// larger area on both sides of the bases.
constexpr uint32_t STREAM_LENGTH = 16;
constexpr uint32_t STREAMS_PER_SEED = 300;
// Fixed seeds make a failure repeatable. Each pair runs 3 * 300 = 900 streams.
constexpr uint32_t SEEDS[] = {0x26B17, 0xA2C0DE, 0x5EED26};

enum class CoreId { Arm2, Arm3, Arm7_26, StrongArm26, Arm7_32, StrongArm32 };

const char* CoreName(CoreId id)
{
    switch (id) {
    case CoreId::Arm2: return "Arm2Core";
    case CoreId::Arm3: return "Arm3Core";
    case CoreId::Arm7_26: return "Arm7Core26";
    case CoreId::StrongArm26: return "StrongArmCore26";
    case CoreId::Arm7_32: return "Arm7Core32";
    default: return "StrongArmCore32";
    }
}

// The state a stream starts from: r0-r14, flags, masks and a privileged or user mode.
struct Start {
    // R15 is absent because every run starts at CODE.
    uint32_t regs[15];
    uint32_t nzcv;
    uint8_t i_flag;
    uint8_t f_flag;
    bool privileged;
    // Must not be zero: the xorshift in CoreRig::Run would then fill the whole area with zeros.
    // RandomStart sets bit 0 for this reason.
    uint32_t fill;  // seeds the data area
};

// What a run leaves. Modes are compared as 26-bit numbers (USR26 .. SVC26).
struct Outcome {
    uint32_t regs[15];
    uint32_t mode;
    uint32_t nzcv;
    uint32_t masks;
    uint32_t stopped_at;  // 0: never reached a stop
    uint64_t area_hash;

    // Compares every member, so a field added to Outcome takes part in the check without further
    // code.
    bool operator==(const Outcome&) const = default;
};

// A processor with one core of the given class, built as the processor components build
// theirs; the run stops at the SWI STOP_SWI (the vectors all hold one).
template <typename Core>
class RigProcessor : public ArmProcessor {
public:
    explicit RigProcessor(uint32_t width) : m_width(width) {}
    int Initialise() override
    {
        // The cache comes first because the core is given its pointer before being registered. The
        // base class's Initialise runs last, when the core, transfer_cache and the global
        // CurrentArmState are in place.
        cache = new ArmCache(m_width);
        cache->AddSubComponent();
        core = new Core;
        core->cache = cache;
        core->AddSubComponent();
        transfer_cache = cache;
        CurrentArmState = state;
        return ArmProcessor::Initialise();
    }
    int Finalise() override
    {
        // The core goes before the cache, the reverse of the building order, because it holds a
        // pointer to the cache.
        for (Component* c : std::initializer_list<Component*>{core, cache}) {
            c->RemoveSubComponent();
            delete c;
        }
        core = nullptr;
        cache = nullptr;
        return 1;
    }
    void Run() override { core->Run(); }

    ArmCache* cache = nullptr;
    Core* core = nullptr;

private:
    uint32_t m_width;
};

// Hides the core's template type, so that CrossCheck can treat any two cores alike.
class Rig {
public:
    virtual ~Rig() = default;
    virtual Outcome Run(const Start& start, const std::vector<uint32_t>& stream) = 0;
};

// One rig runs many streams in turn. Whatever a stream can change and a later one could notice has
// to be reset in Run, or the result would depend on the streams before it.
template <typename Core>
class CoreRig : public Rig {
public:
    explicit CoreRig(bool is32) : m_is32(is32), m_memory(32)
    {
        m_ram = m_memory.Add(new Ram(0, RAM_SIZE));
        m_memory.Add(new FlatMemc);
        m_clock = m_memory.Add(new ScriptedClock);
        m_processor = m_memory.Add(new RigProcessor<Core>(32));
        m_clock->processor = m_processor;
        // The same figure as the cycle_budget that Run sets; keep the two in step.
        m_clock->slice = 4000;
        m_clock->watchdog = 4;
        m_memory.Start();
        // Stop is static and finds its rig through the owner pointer, so the rig must stay at one
        // address while the hook is registered.
        m_hook.head = {sizeof(ArmExceptionHook), "CrossCheckStop", this};
        m_hook.next = nullptr;
        m_hook.Handler = &Stop;
        ArmStatusRecord* status = m_processor->StatusInterface();
        status->AddHook(status, ArmVector::SWI, &m_hook);
        // Fills the eight vector words 0x00 to 0x1C, so an exception ends the run at its vector.
        // Run does not write them again; it relies on the skip lists keeping stores inside the
        // data area.
        for (uint32_t vector = 0; vector < 0x20; vector += 4)
            Word(vector) = STOP_WORD;
    }

    Outcome Run(const Start& start, const std::vector<uint32_t>& stream) override
    {
        for (size_t i = 0; i < stream.size(); ++i)
            Word(CODE + 4 * static_cast<uint32_t>(i)) = stream[i];
        // A branch in the last of 16 words with offset 3 goes to word 15 + 2 + 3 = 20, and the
        // stops fill words 16 to 23.
        for (uint32_t i = 0; i < 8; ++i)  // short forward branches land on a stop too
            Word(CODE + 4 * static_cast<uint32_t>(stream.size() + i)) = STOP_WORD;
        // The area is filled afresh for each run, so stores of an earlier stream do not show. The
        // same fill value gives both cores the same contents.
        uint32_t x = start.fill;
        for (uint32_t a = AREA; a < AREA + AREA_SIZE; a += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            Word(a) = x;
        }

        ArmState& s = *m_processor->state;
        // Bit 4 turns a 26-bit mode number into its 32-bit twin: USR 0 becomes 0x10 and SVC 3
        // becomes 0x13.
        const uint32_t mode = (start.privileged ? ArmMode::SVC26 : ArmMode::USR26) | (m_is32 ? 0x10 : 0);
        // Banked registers and SPSR left by the previous stream would otherwise come back at a
        // mode change.
        std::memset(s.banks, 0, sizeof s.banks);
        s.SPSR = 0;
        s.mode = mode;
        // The mode was written straight into the state, so the access tables that belong to it
        // have to be selected here as well.
        if (start.privileged)
            ArmCache::SelectPrivilegedTables();
        else
            ArmCache::SelectUserTables();
        for (uint32_t r = 0; r < 15; ++r)
            s.regs[r] = start.regs[r];
        s.NZCV = start.nzcv;
        s.I_flag = start.i_flag;
        s.F_flag = start.f_flag;
        s.regs[15] = CODE;
        s.cycle_budget = 4000;
        s.SetSignal(ArmSignal::IRQ_PENDING, 0);
        s.SetSignal(ArmSignal::FIQ_PENDING, 0);
        s.SetSignal(ArmSignal::STOP_REQUEST, 0);
        s.signals[ArmSignal::END_BATCH] = 0;
        s.signals[ArmSignal::LEAVE] = 0;
        s.signals[ArmSignal::PIPELINE] = 1;
        m_clock->budgets_left.clear();
        // Cleared before the run, so that a stream that uses up its budget reports 0 and not the
        // previous stop.
        m_stopped_at = 0;
        m_processor->Run();
        s.SetSignal(ArmSignal::STOP_REQUEST, 0);

        Outcome out{};
        for (uint32_t r = 0; r < 15; ++r)
            out.regs[r] = s.regs[r];
        out.mode = s.mode & 0x0F;  // USR26/SVC26 and their 32-bit twins alike
        out.nzcv = s.NZCV;
        out.masks = (uint32_t{s.I_flag} << 1) | s.F_flag;
        out.stopped_at = m_stopped_at;
        // Each step is an XOR followed by a multiplication by an odd number, which can be undone
        // modulo 2^64. A difference in a single word therefore always changes the result; several
        // differing words could cancel out, but that is very unlikely.
        out.area_hash = 1469598103934665603ull;
        for (uint32_t a = AREA; a < AREA + AREA_SIZE; a += 4)
            out.area_hash = (out.area_hash ^ Word(a)) * 1099511628211ull;
        return out;
    }

private:
    // The address must be a multiple of 4 below RAM_SIZE; nothing here checks it.
    uint32_t& Word(uint32_t address) { return *reinterpret_cast<uint32_t*>(m_ram->Memory() + address); }

    // Called for every SWI, including those drawn into a stream. For one that is not the stop it
    // returns 0 and changes nothing.
    static uint32_t Stop(ArmExceptionHook* hook)
    {
        auto* self = static_cast<CoreRig*>(hook->head.owner);
        ArmState& s = *self->m_processor->state;
        // R15 is 8 ahead of the SWI. The mask also drops PSR bits at either end of a 26-bit R15:
        // 0x8000104B - 8 = 0x80001043, which becomes 0x1040.
        const uint32_t at = (s.regs[15] - 8) & (RAM_SIZE - 4);
        if ((self->Word(at) & 0xFFFFFF) != STOP_SWI)
            return 0;
        self->m_stopped_at = at;
        self->m_processor->RequestStop();
        s.signals[ArmSignal::END_BATCH] = 1;
        return 1;
    }

    bool m_is32;
    MemoryMachine m_memory;
    Ram* m_ram = nullptr;
    ScriptedClock* m_clock = nullptr;
    RigProcessor<Core>* m_processor = nullptr;
    ArmExceptionHook m_hook{};
    uint32_t m_stopped_at = 0;
};

// Every call builds a whole new machine. Destroy one rig before making the next, since
// CurrentArmState can point at one processor's state at a time.
std::unique_ptr<Rig> MakeRig(CoreId id)
{
    switch (id) {
    case CoreId::Arm2: return std::make_unique<CoreRig<Arm2Core>>(false);
    case CoreId::Arm3: return std::make_unique<CoreRig<Arm3Core>>(false);
    case CoreId::Arm7_26: return std::make_unique<CoreRig<Arm7Core26>>(false);
    case CoreId::StrongArm26: return std::make_unique<CoreRig<StrongArmCore26>>(false);
    case CoreId::Arm7_32: return std::make_unique<CoreRig<Arm7Core32>>(true);
    default: return std::make_unique<CoreRig<StrongArmCore32>>(true);
    }
}

// ---------------------------------------------------------------------------------------
// The skip lists

// Instruction classes by their fixed bits.
// Bits 7 and 4 set in the data-processing space: multiplies, swaps and (ARMv4) long
// multiplies and halfword transfers.
bool IsExtension(uint32_t w) { return (w & 0x0E000090) == 0x00000090; }
// Bits 21 and 20 are left out of the mask, so MUL and MLA match with or without flag setting.
// 0xE0010392, for example, gives 0x90. Rd of these is in bits 19-16, not 15-12.
bool IsMultiply(uint32_t w) { return (w & 0x0FC000F0) == 0x00000090; }
// Bit 22 is left out of the mask, so both SWP and SWPB match.
bool IsSwap(uint32_t w) { return (w & 0x0FB00FF0) == 0x01000090; }
// The compare opcodes with the S bit clear. BX matches too, since its bits 7-4 are 0001, and
// NO_STATUS_26_32 relies on that.
bool IsStatusTransfer(uint32_t w) { return (w & 0x0D900000) == 0x01000000 && !IsSwap(w) && (w & 0x90) != 0x90; }
// What the other tests leave over, which still includes long multiplies and halfword transfers.
// Use IsExtension where those must be told apart.
bool IsDataProcessing(uint32_t w) { return (w & 0x0C000000) == 0 && !IsMultiply(w) && !IsSwap(w) && !IsStatusTransfer(w); }
// Bits 25 and 4 both set mark the undefined space, which IsException picks up instead.
bool IsSingleTransfer(uint32_t w) { return (w & 0x0C000000) == 0x04000000 && (w & 0x02000010) != 0x02000010; }
bool IsBlockTransfer(uint32_t w) { return (w & 0x0E000000) == 0x08000000; }
bool IsBranch(uint32_t w) { return (w & 0x0E000000) == 0x0A000000; }
// SWI, undefined (also the StrongARM's stores of the signed transfers), coprocessor
// instructions (no coprocessor is fitted).
bool IsException(uint32_t w)
{
    // Bit 6 marks a signed transfer and bit 20 a load. Multiplies and swaps have bit 6 clear, so
    // they do not match.
    const bool signed_store = IsExtension(w) && (w & 0x40) != 0 && (w & (1u << 20)) == 0;
    return (w & 0x0C000000) == 0x0C000000 || (w & 0x0E000010) == 0x06000010 || signed_store;
}
bool IsBranchExchange(uint32_t w) { return (w & 0x0FF000F0) == 0x01200010; }

uint32_t Field(uint32_t w, uint32_t at) { return (w >> at) & 15; }
// The value must be below 16, or it spills into the neighbouring field.
uint32_t WithField(uint32_t w, uint32_t at, uint32_t value) { return (w & ~(15u << at)) | (value << at); }
// A register the stream may write: r0-r10 or r14.
uint32_t FreeRegister(std::mt19937& random)
{
    // Draws 0 to 11 and maps 11 to R14, so the twelve results leave out R11, R12, R13 and R15.
    const uint32_t r = random() % 12;
    return r == 11 ? 14 : r;
}
bool Reserved(uint32_t r) { return r >= 11 && r != 14; }

// Each entry holds the words it concerns, the reason, and a function that may rewrite the word in
// place and returns false to refuse it. The entries here repair and always return true, so they do
// not rule out any row. Later entries see the words as earlier ones left them.
const StreamSkip COMMON[] = {
    {"R15, R11, R12 and R13 as a destination (Rd; Rd of MUL/MLA)",
     "a write of R15 leaves the stream (branches come from the branch row instead); R11-R13 hold the "
     "offset and the bases every access is made from",
     [](uint32_t& w, std::mt19937& random) {
         if (IsMultiply(w)) {
             if (Reserved(Field(w, 16)))
                 w = WithField(w, 16, FreeRegister(random));
         } else if (Reserved(Field(w, 12))) {
             // This touches bits 15-12 of every word that is not a multiply. For a single store
             // that is the stored register, so STR of R15 goes too; in a block transfer or a
             // branch, the entries below tidy the bits afterwards.
             w = WithField(w, 12, FreeRegister(random));
         }
         return true;
     }},
    {"R11, R12, R13 and R15 as RdHi or RdLo of a long multiply", "as for Rd",
     [](uint32_t& w, std::mt19937& random) {
         // Among the extension words, bits 6-5 are zero for long multiplies and not zero for
         // halfword and signed transfers.
         if (IsExtension(w) && !IsMultiply(w) && !IsSwap(w) && (w & 0x60) == 0) {
             if (Reserved(Field(w, 16)))
                 w = WithField(w, 16, FreeRegister(random));
             if (Reserved(Field(w, 12)))
                 w = WithField(w, 12, FreeRegister(random));
         }
         return true;
     }},
    {"memory bases other than R12 and R13 (loads also PC-relative), register offsets other than R11 LSL #0-#3",
     "every access stays inside the compared area; a store never writes the code",
     [](uint32_t& w, std::mt19937& random) {
         const uint32_t base = 12 + random() % 2;
         if (IsSingleTransfer(w)) {
             const bool load = (w & (1u << 20)) != 0, pre = (w & (1u << 24)) != 0, wb = (w & (1u << 21)) != 0;
             // R15 is chosen for about one in four of the loads that allow it. Post-indexed and
             // write-back forms are kept off it because they would change R15 and so leave the
             // stream.
             w = WithField(w, 16, load && pre && !wb && random() % 4 == 0 ? 15 : base);
             // Replaces the low 12 bits with R11, LSL #0 to #3. R11 starts at no more than 252, so
             // the offset is at most 252 * 8 = 2016, within the 4 KB step the area allows for.
             if ((w & (1u << 25)) != 0)
                 w = (w & ~0xFFFu) | ((random() % 4) << 7) | 11;
         } else if (IsBlockTransfer(w)) {
             w = WithField(w, 16, base);
             // Takes the offset, both bases and R15 out of the list. If that empties it, R0 is put
             // in, since an empty list has no defined result to compare.
             w &= ~((1u << 11) | (1u << 12) | (1u << 13) | (1u << 15));
             if ((w & 0xFFFF) == 0)
                 w |= 1;
         } else if (IsSwap(w)) {
             w = WithField(w, 16, base);
         } else if (IsExtension(w) && (w & 0x60) != 0) {  // halfword and signed transfers
             w = WithField(w, 16, base);
             // With bit 22 clear the offset is a register, so R11 is put in; with it set the
             // offset is an 8-bit constant and needs no care.
             if ((w & (1u << 22)) == 0)
                 w = WithField(w, 0, 11);
         } else if ((w & 0x0E000000) == 0x0C000000) {
             w = WithField(w, 16, base);  // LDC, STC: undefined here, but keep the base sane
         }
         return true;
     }},
    {"LDM/STM with the S bit", "user-bank and PSR-restoring transfers are checked by the block transfer tests",
     [](uint32_t& w, std::mt19937&) {
         if (IsBlockTransfer(w))
             w &= ~(1u << 22);
         return true;
     }},
    {"branch offsets other than 0 to 3 words forward", "the stream runs straight on to its stops",
     [](uint32_t& w, std::mt19937& random) {
         // Condition and link bits stay. The target is the branch address + 8 + 4 * offset, so
         // offset 0 at 0x1000 goes to 0x1008. No branch goes backwards, so a stream cannot loop.
         if (IsBranch(w))
             w = (w & 0xFF000000) | (random() % 4);
         return true;
     }},
    {"MSR writing the control field", "a mode change between the 26- and 32-bit configurations hands over to "
                                      "the other core; the component tests check it",
     [](uint32_t& w, std::mt19937&) {
         // Bit 21 tells MSR from MRS, and bit 16 selects the control field. The flag field can
         // still be written.
         if (IsStatusTransfer(w) && (w & (1u << 21)) != 0)
             w &= ~(1u << 16);
         return true;
     }},
};

const StreamSkip EXTENSION_AS_DATA_PROCESSING = {
    "data-processing and multiply-space words with bits 7 and 4 set, other than MUL, MLA and SWP",
    "the extension space: other instructions on the StrongARM, unpredictable on the older cores",
    [](uint32_t& w, std::mt19937&) {
        // Clearing bit 7 gives an operand shifted by a register: 0xE1D100B2 (LDRH) becomes
        // 0xE1D10032 (BICS). The result can also be a BX or a status transfer, as 0x01200090
        // becomes 0x01200010, so this entry must stand before the ones that refuse those.
        if (IsExtension(w) && !IsMultiply(w) && !IsSwap(w))
            w &= ~0x80u;
        return true;
    }};
const StreamSkip NO_SWAP = {"SWP, SWPB", "the ARM2 has no swap (the encoding does nothing)",
                            [](uint32_t& w, std::mt19937&) { return !IsSwap(w); }};
const StreamSkip NO_STATUS_TRANSFERS = {"MRS, MSR", "ARMv3 instructions: no operation on the ARM2 and ARM3",
                                        [](uint32_t& w, std::mt19937&) { return !IsStatusTransfer(w); }};
const StreamSkip NO_EXCEPTIONS = {
    "SWI, undefined and coprocessor instructions",
    "the StrongARM enters every exception in a 32-bit mode; the 26-bit and 32-bit cores link differently",
    [](uint32_t& w, std::mt19937&) { return !IsException(w); }};
const StreamSkip NO_BX = {"BX (0x012 with bits 7-4 0001)",
                          "an ARMv4 instruction on the StrongARM; the older cores' MSR ignores the encoding",
                          [](uint32_t& w, std::mt19937&) { return !IsBranchExchange(w); }};
// SWP is the one store that can still name R15 here: COMMON replaces it in STR and takes it out of
// STM lists.
const StreamSkip NO_STORED_R15 = {"SWP storing R15", "the StrongARM stores R15 as +8, the older cores as +12",
                                  [](uint32_t& w, std::mt19937&) { return !(IsSwap(w) && Field(w, 0) == 15); }};
const StreamSkip NO_R15_OPERAND = {
    "R15 as Rm, Rs or a stored register (data processing, multiplies, stores, swaps)",
    "the 26-bit cores read it with the PSR bits; R15 as Rn (the PC-relative forms) stays",
    [](uint32_t& w, std::mt19937& random) {
        // Immediate operands are caught as well; there the change just draws another constant or
        // rotation, which does no harm.
        if ((IsDataProcessing(w) || IsMultiply(w) || IsSwap(w)) && Field(w, 0) == 15)
            w = WithField(w, 0, FreeRegister(random));
        if ((IsDataProcessing(w) || IsMultiply(w)) && Field(w, 8) == 15)
            w = WithField(w, 8, FreeRegister(random));
        // Bits 15-12 are the register MLA adds. COMMON does not look at them in a multiply,
        // because Rd is elsewhere.
        if (IsMultiply(w) && Field(w, 12) == 15)
            w = WithField(w, 12, FreeRegister(random));
        return true;
    }};
const StreamSkip NO_STATUS_26_32 = {"MRS, MSR, BX",
                                    "the mode numbers differ between the configurations; BX leaves the stream",
                                    [](uint32_t& w, std::mt19937&) { return !IsStatusTransfer(w); }};
const StreamSkip NO_LINK = {"BL", "the 26-bit link holds the PSR bits",
                            [](uint32_t& w, std::mt19937&) { return !(IsBranch(w) && (w & (1u << 24)) != 0); }};

struct Pair {
    CoreId a;
    CoreId b;
    std::vector<StreamSkip> extra;  // beyond COMMON
};

// COMMON comes first, so a pair's own entries judge words whose registers and offsets are already
// repaired.
std::vector<StreamSkip> SkipsOf(const Pair& pair)
{
    std::vector<StreamSkip> skips(std::begin(COMMON), std::end(COMMON));
    skips.insert(skips.end(), pair.extra.begin(), pair.extra.end());
    return skips;
}

Start RandomStart(std::mt19937& random)
{
    // Values at the limits of signed and unsigned arithmetic, the shift counts around 32, and the
    // highest word address of the 26-bit space.
    static const uint32_t EDGES[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 31, 32, 0x3FFFFFC};
    Start start{};
    for (uint32_t r = 0; r < 15; ++r) {
        // A quarter of the registers get an edge value, a quarter a value below 256, which suits
        // shift counts, and half a full random word.
        const uint32_t pick = random() % 4;
        start.regs[r] = pick == 0 ? EDGES[random() % 8] : pick == 1 ? random() & 0xFF : random();
    }
    // Kept a multiple of 4, from 0 to 252, so that shifting and adding it leaves a base
    // word-aligned.
    start.regs[11] = (random() % 64) * 4;
    start.regs[12] = BASE_LOW + (random() % 0x2000) * 4;
    start.regs[13] = BASE_LOW + (random() % 0x2000) * 4;
    start.nzcv = random() % 16;
    start.i_flag = static_cast<uint8_t>(random() % 2);
    start.f_flag = static_cast<uint8_t>(random() % 2);
    start.privileged = random() % 2 != 0;
    start.fill = random() | 1;
    return start;
}

std::string Describe(const Outcome& o)
{
    std::ostringstream text;
    char line[64];
    for (uint32_t r = 0; r < 15; ++r) {
        std::snprintf(line, sizeof line, "r%-2u %08" PRIX32 "%s", r, o.regs[r], r % 4 == 3 ? "\n" : "  ");
        text << line;
    }
    // The text begins with a line break because r14 leaves its row open. With one-digit mode,
    // flags and masks it takes 62 characters plus the terminator, so the 64-byte buffer has almost
    // no room for another field.
    std::snprintf(line, sizeof line, "\nmode %" PRIu32 " nzcv %" PRIX32 " IF %" PRIu32 " stopped at %08" PRIX32
                  " area %016" PRIX64 "\n", o.mode, o.nzcv, o.masks, o.stopped_at, o.area_hash);
    text << line;
    return text.str();
}

// Runs every stream on core a, then on core b (one processor is current at a time), and
// shrinks and reports the first that differs.
void CrossCheck(const Pair& pair, std::span<const StreamRow> rows)
{
    const std::vector<StreamSkip> skips = SkipsOf(pair);
    struct Case {
        Start start;
        std::vector<uint32_t> stream;
    };
    std::vector<Case> cases;
    std::vector<uint64_t> reached(rows.size(), 0);
    for (uint32_t seed : SEEDS) {
        // The starts and the streams draw from one random sequence per seed, so adding or removing
        // a draw in RandomStart changes all the later cases.
        RandomStream generator(std::vector<StreamRow>(rows.begin(), rows.end()), seed);
        for (uint32_t n = 0; n < STREAMS_PER_SEED; ++n) {
            Start start = RandomStart(generator.Random());
            cases.push_back({start, generator.Stream(STREAM_LENGTH, skips)});
        }
        for (size_t r = 0; r < rows.size(); ++r)
            reached[r] += generator.Reached()[r];
    }
    std::vector<Outcome> first;
    {
        // The block destroys this rig before the one for core b is made.
        std::unique_ptr<Rig> rig = MakeRig(pair.a);
        for (const Case& c : cases)
            first.push_back(rig->Run(c.start, c.stream));
    }
    // The number of cases stands for "no mismatch"; the loop below ends at the first stream that
    // differs.
    size_t failed = cases.size();
    {
        std::unique_ptr<Rig> rig = MakeRig(pair.b);
        for (size_t i = 0; i < cases.size() && failed == cases.size(); ++i) {
            if (!(rig->Run(cases[i].start, cases[i].stream) == first[i]))
                failed = i;
        }
    }
    if (failed != cases.size()) {
        const Start& start = cases[failed].start;
        // Builds a new rig for every run and destroys it before returning, so comparing two calls
        // never has two processors alive.
        auto outcome = [&](CoreId id, const std::vector<uint32_t>& stream) { return MakeRig(id)->Run(start, stream); };
        // The test is true while the two cores still disagree, which is what shrinking has to
        // preserve.
        const std::vector<uint32_t> shortest = ShrinkStream(cases[failed].stream, [&](const std::vector<uint32_t>& s) {
            return !(outcome(pair.a, s) == outcome(pair.b, s));
        });
        std::ostringstream text;
        text << "stream " << failed << " differs; shortest stream that still does, at " << std::hex << CODE << ":\n"
             << StreamText(shortest, CODE) << "start (" << (start.privileged ? "SVC" : "USR") << ", nzcv "
             << start.nzcv << ", I " << int{start.i_flag} << " F " << int{start.f_flag} << "):\n";
        // Describe prints an Outcome, so the start registers are copied into an empty one. The
        // mode, flags, stop and area it shows for the start are just zeros; the real mode and
        // flags are in the line above.
        Outcome shown{};
        std::copy(std::begin(start.regs), std::end(start.regs), std::begin(shown.regs));
        text << Describe(shown) << CoreName(pair.a) << ":\n"
             << Describe(outcome(pair.a, shortest)) << CoreName(pair.b) << ":\n"
             << Describe(outcome(pair.b, shortest));
        // Does not end the test, so the coverage check below still runs.
        ADD_FAILURE() << text.str();
    }
    // Every row a skip list does not refuse outright is reached.
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(rows[r].name);
        std::mt19937 probe(1);
        RandomStream one(std::vector<StreamRow>(rows.begin(), rows.end()), r + 1);
        bool possible = false;
        // Tries up to 64 words of the row and needs one that passes every skip. A row that is
        // refused each time, such as the swaps under NO_SWAP, is not required to have been
        // reached.
        for (int n = 0; n < 64 && !possible; ++n) {
            uint32_t w = one.Word(r);
            possible = true;
            // The word is rewritten by each skip in list order, and the first refusal keeps the
            // later ones from being called.
            for (const StreamSkip& skip : skips)
                possible = possible && skip.shape(w, probe);
        }
        if (possible) {
            EXPECT_GT(reached[r], 0u);
        }
    }
}

std::vector<StreamRow> OlderRows()
{
    return StreamRowsOf(ArmInterpreter<ArmCoreKind::Arm7_26>::DispatchRows());
}

TEST(Arm26CrossCheck, Arm3AgreesWithArm2)
{
    // Exceptions are not excluded here, so a SWI or undefined word may run and the two cores must
    // then stop at the same vector.
    CrossCheck({CoreId::Arm2, CoreId::Arm3, {EXTENSION_AS_DATA_PROCESSING, NO_SWAP, NO_STATUS_TRANSFERS}},
               OlderRows());
}

TEST(Arm26CrossCheck, Arm7Core26AgreesWithArm3)
{
    CrossCheck({CoreId::Arm3, CoreId::Arm7_26, {EXTENSION_AS_DATA_PROCESSING, NO_STATUS_TRANSFERS}}, OlderRows());
}

TEST(Arm26CrossCheck, StrongArmCore26AgreesWithArm7Core26)
{
    // EXTENSION_AS_DATA_PROCESSING has to stay ahead of NO_BX, since clearing bit 7 can produce a
    // BX.
    CrossCheck({CoreId::Arm7_26, CoreId::StrongArm26, {EXTENSION_AS_DATA_PROCESSING, NO_EXCEPTIONS, NO_BX, NO_STORED_R15}},
               OlderRows());
}

TEST(Arm26CrossCheck, Arm7Core26AgreesWithArm7Core32)
{
    CrossCheck({CoreId::Arm7_26, CoreId::Arm7_32,
                {EXTENSION_AS_DATA_PROCESSING, NO_EXCEPTIONS, NO_STATUS_26_32, NO_R15_OPERAND, NO_LINK}},
               OlderRows());
}

TEST(Arm26CrossCheck, StrongArmCore26AgreesWithStrongArmCore32)
{
    // The rows come from the StrongARM and its extension words are left as they are, so long
    // multiplies, halfword transfers and signed loads are compared in this pair.
    CrossCheck({CoreId::StrongArm26, CoreId::StrongArm32,
                {NO_EXCEPTIONS, NO_STATUS_26_32, NO_R15_OPERAND, NO_LINK}},
               StreamRowsOf(ArmInterpreter<ArmCoreKind::StrongArm26>::DispatchRows()));
}

} // namespace
