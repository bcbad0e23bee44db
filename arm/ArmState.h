// ArmState: the register state of one ARM processor, shared in place by the interpreter
// cores, the processor's interface records, the software TLB and translated code.
//
// The block lives in the low arena (NewArmState) and never moves while its processor
// exists: translated code embeds the absolute addresses of its fields, which is why the
// offsets that generated code uses are pinned below. CurrentArmState designates the
// block of the one active processor.
//
// The state operations (interrupt masking, register bank exchange) work on the block
// that CurrentArmState points at, on the emulation thread. Other threads touch only the
// signal bytes, with single atomic byte stores (SetSignal).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "framework/ArmCoproc.h"
#include "framework/InterfaceRecord.h"

struct SchedulerRecord;

// A tool's hook on one exception vector. The processor reads only next and Handler; a
// nonzero answer means the exception was handled.
struct ArmExceptionHook {
    InterfaceRecord head;
    ArmExceptionHook* next;
    uint32_t (*Handler)(ArmExceptionHook* hook);
};

// The register sets of `banks`, in their order.
enum ArmBank : uint32_t {
    BANK_FIQ = 0,
    BANK_SVC = 1,
    BANK_IRQ = 2,
    BANK_USR = 3,
    BANK_ABT = 4,
    BANK_UND = 5,
    BANK_COUNT = 6,
};
constexpr uint32_t BANK_WORDS = 17;  // r0-r15 slots, then the saved PSR
constexpr uint32_t BANK_SPSR = 16;

// Mode numbers.
namespace ArmMode {
enum : uint32_t {
    USR26 = 0,
    FIQ26 = 1,
    IRQ26 = 2,
    SVC26 = 3,
    USR32 = 16,
    FIQ32 = 17,
    IRQ32 = 18,
    SVC32 = 19,
    ABT32 = 23,
    UND32 = 27,
    SYS32 = 31,
};
}

// The eight signal bytes. 0-3 are the service word (tested at batch ends), 4-7 the
// end-batch word (tested after every instruction).
namespace ArmSignal {
enum : uint32_t {
    MESSAGE_PENDING = 0,
    IRQ_PENDING = 1,
    FIQ_PENDING = 2,
    STOP_REQUEST = 3,
    END_BATCH = 4,  // the any-signal byte
    PIPELINE = 5,   // the refill signal: 1 refill from r15; bits 8 and 4 track a failed fetch
    SPARE = 6,
    LEAVE = 7,      // width switch or Thumb request: the running core hands over
};
}

// Exception vectors, the numbers of the hook lists.
namespace ArmVector {
enum : uint32_t {
    RESET = 0,
    UNDEFINED = 1,
    SWI = 2,
    PREFETCH_ABORT = 3,
    DATA_ABORT = 4,
    ADDRESS_EXCEPTION = 5,
    IRQ = 6,
    FIQ = 7,
    COUNT = 8,
};
}

struct ArmState {
    uint32_t regs[16];  // r0-r15 of the current mode; r15 = executing address + 8
    uint32_t SPSR;
    uint32_t mode;
    // The interrupt-disable word: translated code reads the four bytes as one word.
    uint8_t interrupt_zero[2];  // always 0
    uint8_t F_flag;             // 1 = FIQ disabled
    uint8_t I_flag;             // 1 = IRQ disabled
    // Condition flags as translated code keeps them; written together as one word.
    uint8_t V_flag;
    uint8_t C_flag;
    uint8_t Z_flag;
    uint8_t N_flag;
    uint32_t PC_pagebase;
    uint32_t T_flag;
    uint32_t irq_line;  // 0/1
    uint32_t fiq_line;  // 0/1
    uint32_t NZCV;      // interpreters' flags: N 8, Z 4, C 2, V 1
    uint32_t address_mask;  // 0xFC000000 while data addresses are 26-bit, else 0
    uint32_t PC_mask;       // 0x3FFFFFC after reset
    int32_t cycle_budget;
    uint32_t banks[BANK_COUNT][BANK_WORDS];
    uint32_t* mode_banks[32];  // the set of `banks` of each mode number
    alignas(8) uint8_t signals[8];
    uint32_t imm_values[4096];
    uint32_t imm_carries[4096];
    uint32_t msr_masks[16];
    uint32_t PROG32;
    uint32_t DATA32;
    uint32_t late_abort;
    ArmCoprocRecord* coprocs[16];
    ArmCoprocRecord absent_coproc;
    ArmCoprocBusRecord coproc_bus;
    uint32_t stale_code_flag;  // 0 from construction; tested by translated code
    uint32_t vector_base;
    ArmExceptionHook* exception_hooks[ArmVector::COUNT];
    SchedulerRecord* scheduler;

    // Single atomic byte store of a signal (any thread).
    void SetSignal(uint32_t index, uint8_t value)
    {
        std::atomic_ref<uint8_t>(signals[index]).store(value, std::memory_order_relaxed);
    }
    uint8_t Signal(uint32_t index) const
    {
        return std::atomic_ref<const uint8_t>(signals[index]).load(std::memory_order_relaxed);
    }

    // Points every mode_banks entry at its set: 1/17 FIQ, 2/18 IRQ, 3/19 SVC, 23 ABT,
    // 27 UND, every other number USR.
    void BuildModeBanks();

    // The state operations, on *CurrentArmState (emulation thread only).
    static void SetIrqMask(uint32_t disabled);
    static void SetFiqMask(uint32_t disabled);
    static void MaskIrq();
    static void MaskFiq();
    static void SwitchToUserBank();
    static void SwitchBank();
};

// Offsets that generated code and the run loops rely on.
static_assert(offsetof(ArmState, regs) == 0);
static_assert(offsetof(ArmState, SPSR) == 64);
static_assert(offsetof(ArmState, mode) == 68);
static_assert(offsetof(ArmState, interrupt_zero) == 72);
static_assert(offsetof(ArmState, F_flag) == 74);
static_assert(offsetof(ArmState, I_flag) == 75);
static_assert(offsetof(ArmState, V_flag) == 76);
static_assert(offsetof(ArmState, C_flag) == 77);
static_assert(offsetof(ArmState, Z_flag) == 78);
static_assert(offsetof(ArmState, N_flag) == 79);
static_assert(offsetof(ArmState, PC_pagebase) == 80);
static_assert(offsetof(ArmState, T_flag) == 84);
static_assert(offsetof(ArmState, irq_line) == 88);
static_assert(offsetof(ArmState, fiq_line) == 92);
static_assert(offsetof(ArmState, NZCV) == 96);
static_assert(offsetof(ArmState, address_mask) == 100);
static_assert(offsetof(ArmState, PC_mask) == 104);
static_assert(offsetof(ArmState, cycle_budget) == 108);
static_assert(offsetof(ArmState, banks) == 112);
static_assert(offsetof(ArmState, mode_banks) == 520);
static_assert(offsetof(ArmState, signals) == 776);
static_assert(offsetof(ArmState, imm_values) == 784);
static_assert(offsetof(ArmState, imm_carries) == 784 + 4 * 4096);
static_assert(offsetof(ArmState, msr_masks) == 784 + 8 * 4096);
static_assert(offsetof(ArmState, PROG32) == 784 + 8 * 4096 + 64);
static_assert(offsetof(ArmState, DATA32) == 784 + 8 * 4096 + 68);
static_assert(offsetof(ArmState, late_abort) == 784 + 8 * 4096 + 72);
static_assert(std::is_standard_layout_v<ArmState>);

// The ArmState of the active processor; set by each processor's Initialise (the
// StrongArm's constructor too), and cleared only when that processor is destroyed, so
// that it never designates a freed block.
extern ArmState* CurrentArmState;

// A zeroed ArmState in the low arena (so that generated code reaches every field with an
// absolute disp32); null when the arena has no room. FreeArmState returns it.
ArmState* NewArmState();
void FreeArmState(ArmState* state);
