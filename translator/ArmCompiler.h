// ArmCompiler: turns the ARM code of one physical 4 KB page into x86-64 code.
//
// Translation starts at the requested word, follows the straight-line code to a block
// end, follows every branch target inside the page, and records the host address of
// each translated word in the cache page's entry table. Translated code never calls the
// translator: it leaves through the runtime routines (translator/Runtime.h).
//
// Generated code keeps guest registers and flags in the ArmState that was current when
// it was made (absolute operands), edi = the cycle budget (one unit per instruction),
// page offsets instead of guest addresses (one translation serves every alias).
//
// Every class is translated as the interpreter core of the same processor runs it. The
// few words whose meaning differs between the cores and that have no translation of
// their own (`Translatable` answers false: some patterns of the PSR-transfer and
// multiply spaces on the older cores) end their block with an exit to the run loop at
// that word, which then interprets it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "arm/ArmState.h"
#include "arm/ClockedComponent.h"
#include "platform/X86Encoder.h"
#include "translator/Runtime.h"

class CachePage;
class DynCache;

// Where the current instruction's code began (for "C Max inst len").
extern uint8_t* InstructionStart;

class ArmCompiler : public ClockedComponent {
public:
    static constexpr uint32_t LIST_ENTRIES = 1024;
    static constexpr uint32_t INSTRUCTION_RESERVE = 300;
    // Room kept at the end of a codelet for the jump into the next one.
    static constexpr uint32_t LINK_BYTES = 5;

    // Translates into `cache`, which must outlive it (its processor's code cache).
    // architecture: 25, 30 or 40; flags bit 0 long multiplies, bit 2 clear = store
    // check, bit 3 restore the base on an aborted block transfer, bit 4 store PC + 8,
    // bit 5 no swap instructions (the ARM2, whose SWP and SWPB do nothing).
    ArmCompiler(DynCache* cache, uint32_t architecture, uint32_t flags);
    ~ArmCompiler() override;

    // Publishes "ArmCompilerDebug".
    int Initialise() override;
    // Finds "SystemClock", then generates the runtime routines and enter_code for the
    // current ArmState and its code cache; 0 when either cannot be made.
    int Connect() override;
    int Disconnect() override;
    int Finalise() override;

    // Translates the page of `pc` from `pc`'s word on; 0 when the page cannot hold code
    // (no fetch translation, a device page) or its translation failed (the page's code
    // is then dropped and the caller interprets).
    uint8_t* CompilePage(uint32_t pc);
    // Runs translated code at `host` for the guest address `pc`; answers the next PC.
    uint32_t EnterTranslated(uint8_t* host, uint32_t pc);

    // The two flag forms: the interpreters' NZCV nibble and translated code's bytes.
    static void FlagsToBytes(ArmState& s);
    static void BytesToFlags(ArmState& s);

    // What translated code has run (guest instructions, entries) and the CompilePage
    // calls that made code, since construction: evidence that a run was translated.
    const TranslatedWork& Work() const { return m_work; }
    uint64_t CompiledPages() const { return m_compiled_pages; }
    // The most code bytes one instruction ("C Max inst len") and one block ("C Max block
    // len": from its first instruction to the one that closes it, or to the page-end
    // exit, without the jumps between codelets) has produced, by any compiler.
    static std::atomic<uint32_t> MaxInstructionLength;
    static std::atomic<uint32_t> MaxBlockLength;

    // --- the per-instruction frame and the shared emit routines ---
    uint8_t* CompileInstruction(uint8_t* position, uint32_t word);
    // The condition prologue: the position just past its skip field, null when there is
    // nothing to patch (AL), or NEVER for NV.
    uint8_t* EmitCondition(uint32_t word);
    void EmitInstruction(uint32_t word);
    void EmitLoadRegister(x86::Reg x, uint32_t n);
    void EmitStoreRegister(uint32_t n, x86::Reg x);
    void EmitLoadOperand(x86::Reg x, uint32_t n, int32_t extra);
    void EmitSetPc(x86::Reg x);
    void EmitRestorePsrAndSetPc(x86::Reg x);
    // The operand routines of the data-processing translators.
    void EmitLoadRn(x86::Reg x);
    void EmitOperand2(x86::Reg x);
    void EmitOperand2Carry(x86::Reg x);
    uint32_t EmitImmediateCarry();
    void EmitStoreRd(x86::Reg x);
    // `checked`: the budget and signals were served just before (a backward branch), so a
    // target outside the page goes straight to long_jump rather than checked_jump.
    void EmitJump(int32_t target, bool checked = false);
    void EmitBackwardJump(int32_t target);
    void EmitBudgetCheck();
    void EmitFlagsAdd();
    void EmitFlagsSub();
    void EmitFlagsLogical();
    void EmitFlagsFromBits();
    void EmitBuildPsr26(x86::Reg x);
    void EmitBuildCpsr();
    void EmitLoadSpsr(x86::Reg x);
    void EmitStoreSpsr(x86::Reg x);
    void EmitWritePsr26();
    void EmitRrx(x86::Reg dst, x86::Reg src);
    void EmitUndefinedInstruction();
    void EmitSwiExit();
    void EmitDataAbortExit();
    void EmitAddressExceptionExit();
    // Leaves translated code at the current instruction, for the run loop to interpret.
    void EmitInterpretExit();

    // --- the address checks and abort exits of the transfers (ebx = the address) ---
    static constexpr uint32_t NO_BASE = 16;
    // The 26-bit data address check (DATA32 clear; on processors with 32-bit modes only
    // in a 26-bit mode): an address of 64 MB or more takes the address exception, after
    // `base` (a register number, or NO_BASE) has been given esi (block transfers).
    void EmitDataAddressCheck(uint32_t base = NO_BASE);
    // The same check with its exit out of the straight path: EmitAddressTest answers
    // the field of its jne (null when DATA32 is set), EmitAddressExceptionStub (emitted
    // where the straight path never runs) lands it, goes back to `resume` in a 32-bit
    // mode of the ARM7, and otherwise takes the address exception.
    uint8_t* EmitAddressTest();
    void EmitAddressExceptionStub(uint8_t* field, uint8_t* resume);
    // je stub: after a memory routine call (zero flag = aborted).
    void EmitAbortedJump(uint8_t* stub);
    // A guest access at ebx as the memory routine `routine` (ReadWord ... WriteHalf of
    // g_runtime) makes it, with the routine's fast path inline: a RAM hit is a table
    // lookup and one host access, anything else calls the routine. eax = the value;
    // ecx, edx scratch; ebx, esi and edi kept; the zero flag set when it aborted.
    enum class Access { READ_WORD, WRITE_WORD, READ_BYTE, WRITE_BYTE, READ_HALF, WRITE_HALF };
    // In two parts, so that a RAM hit skips the abort test too: the fast path (answers
    // the field of its jump past what follows), then the routine's call, after which
    // the caller emits its abort test; then Land(field).
    uint8_t* EmitFastAccess(Access access);
    void EmitSlowAccess(Access access);
    // The fast path without its jump: the lookup and host access, with the fields of
    // the branches to the miss path, which LandMiss points here.
    struct MissFields {
        uint8_t* beyond;
        uint8_t* slow;
    };
    MissFields EmitHitAccess(Access access);
    void LandMiss(const MissFields& miss);
    // Where a transfer's out-of-line exits come from: EmitAddressTest's field and the
    // point it resumes at, and a further jump field (or null) to the data abort (a
    // swap's aborted read).
    struct TransferExits {
        uint8_t* beyond;
        uint8_t* resume;
        uint8_t* aborted;
    };
    // The miss path of an access whose hit EmitHitAccess has emitted: the memory
    // routine's call; when it aborted, `repair` (what the class puts right first, the
    // late-abort base) and the data-abort exit; then the address exception stub.
    // Answers the field of the jump taken when the access completed.
    template <typename Repair>
    uint8_t* EmitMissPath(Access access, const MissFields& miss, const TransferExits& exits, Repair repair)
    {
        LandMiss(miss);
        EmitSlowAccess(access);
        uint8_t* done = x86::JccForward(x86::NE);
        if (exits.aborted != nullptr)
            Land(exits.aborted);
        repair();
        EmitDataAbortExit();
        EmitAddressExceptionStub(exits.beyond, exits.resume);
        return done;
    }
    // The access of a transfer and all that follows it: the RAM hit, then `finish` on
    // a path of its own; the miss path (EmitMissPath); then `finish` again and the
    // stale-code test, which only a miss needs (a hit writes RAM that holds no
    // translated code). `finish` emits what follows the access (write-back, Rd) and
    // answers true when it ended in the jump to a new PC.
    template <typename Finish, typename Repair>
    void EmitTransferTail(Access access, const TransferExits& exits, Finish finish, Repair repair)
    {
        const MissFields miss = EmitHitAccess(access);
        uint8_t* hit = finish() ? nullptr : x86::JmpForward();
        Land(EmitMissPath(access, miss, exits, repair));
        if (!finish())
            EmitStaleCodeCheck();
        if (hit != nullptr)
            Land(hit);
    }
    // How a single or halfword transfer moves its base register: the offset (esi, a
    // register offset loaded before, or an immediate) added or subtracted, before the
    // access (pre) or after it; `moves`: whether the base is written back at all.
    struct BaseUpdate {
        uint32_t rn;
        bool pre;
        bool up;
        bool offset_in_esi;
        uint32_t immediate;
        bool moves;
    };
    // x plus or minus the offset.
    void EmitApplyOffset(x86::Reg x, const BaseUpdate& base);
    // A data abort's repair under the late-abort model (late_abort set): the moved base
    // is written back before the abort is taken. Nothing under the early model.
    void EmitLateAbortBase(const BaseUpdate& base);
    // An out-of-line data-abort stub, jumped over: `repair` emits what the class puts
    // right first (base register, bank), then the data-abort exit. Answers the stub,
    // for EmitAbortedJump after each call.
    template <typename Repair>
    uint8_t* EmitAbortStub(Repair repair)
    {
        uint8_t* over = x86::JmpForward();
        uint8_t* stub = x86::EmitPointer;
        repair();
        EmitDataAbortExit();
        Land(over);
        return stub;
    }
    // The page tables of user mode for the accesses that follow, and back to the
    // privileged ones when the mode is privileged (T forms, LDC/STC with P clear and W
    // set). Every register is kept.
    void EmitSelectUserTables();
    void EmitRestorePrivilegedTables();
    // Points the 32-bit jump field that ends at `field_end` here (a failed patch fails
    // the page).
    void Land(uint8_t* field_end);
    void LandShort(uint8_t* field_end);
    // After a store: when a write dropped translated code (stale_code_flag), leaves at
    // the next instruction, so that what runs next is translated from memory as it now
    // is rather than run from code made before the write.
    void EmitStaleCodeCheck();
    void ReserveInstructionSpace(uint32_t bytes);

    static uint8_t* const NEVER;

private:
    struct Fixup {
        uint8_t* patch_end;
        uint32_t target;
    };

    bool Translatable(uint32_t word) const;
    void EmitBranch(uint32_t word);
    void EmitDataProcessing(uint32_t word);
    void EmitStatusTransfer(uint32_t word);
    // CDP, MCR, MRC through the coprocessor of the instruction's number.
    void EmitCoprocessorRegister(uint32_t word);
    void EmitSingleTransfer(uint32_t word);
    // The multiply, swap and halfword space (bits 7 and 4 set in 0x00 to 0x1F).
    void EmitExtension(uint32_t word);
    void EmitMultiply(uint32_t word);
    void EmitLongMultiply(uint32_t word);
    void EmitSwap(uint32_t word);
    void EmitHalfwordTransfer(uint32_t word);
    // What the interpreter of this processor makes of a word of the extension space:
    // true when the translation gives the same.
    bool ExtensionTranslatable(uint32_t word) const;
    // LDC, STC through the coprocessor of the instruction's number.
    void EmitCoprocessorTransfer(uint32_t word);
    // LDM, STM: every addressing mode, write-back, the S forms.
    void EmitBlockTransfer(uint32_t word);
    // The block copied by string moves between a directly mapped page and the register
    // file, ebx = the first address. Both lie in the low arena (page entries above
    // PAGE_HOST_LIMIT are low-arena pages, ArmState is there too), so their 32-bit
    // addresses, zero-extended into rsi and rdi, are the host addresses. esi and edi are
    // used (edi comes back), a loaded
    // r15 word ends in ebx. Answers the jump fields to point at the slow path (null
    // where there is none), taken when the block cannot be done so.
    std::array<uint8_t*, 3> EmitBlockFastPath(uint32_t word);
    // ebx = the new value: the CPSR fields of `mask` from it, as a privileged mode may.
    void EmitWriteCpsr(uint32_t mask);
    // The shift of a register operand already in x (bits 11 to 4 of the word).
    void EmitShift(x86::Reg x, bool carry);
    // mov eax, value, or xor eax,eax for 0.
    void EmitOffsetInEax(uint32_t value);
    // eax = PC_pagebase + target, masked to 26 bits in 26-bit modes; then a jump to the
    // routine (long_jump or signal_handler).
    void EmitOutOfPageJump(int32_t target, uint8_t* routine);
    bool PushWork(uint32_t offset);
    // Counts the code since InstructionStart to the instruction and the block it belongs
    // to ("C Max inst len", the block's length) and starts the next count here.
    void CountCode();

    ArmState& S() const { return *m_state; }

    InterfaceRecord m_debug_record;
    DynCache* m_cache;
    uint8_t* m_runtime_space = nullptr;
    TranslatedWork m_work;
    uint64_t m_compiled_pages = 0;
    uint8_t* m_enter_block = nullptr;
    uint32_t m_pc_offset = 0;
    uint32_t m_instruction = 0;
    uint32_t* m_host_table = nullptr;
    uint32_t m_block_open = 0;
    uint32_t m_block_bytes = 0;  // code of the block being compiled so far
    uint32_t m_worklist[LIST_ENTRIES];
    uint32_t m_worklist_count = 0;
    Fixup m_fixups[LIST_ENTRIES];
    uint32_t m_fixup_count = 0;
    uint32_t m_unconditional = 0;
    uint32_t m_architecture;
    uint32_t m_long_multiply;
    uint32_t m_store_check;
    uint32_t m_restore_base_on_abort;
    uint32_t m_store_pc_plus8;
    uint32_t m_no_swap;  // flags bit 5: SWP and SWPB do nothing (the ARM2)
    CachePage* m_page = nullptr;
    uint8_t* m_code_end = nullptr;  // end of the codelet being written
    bool m_failed = false;
    bool m_watches_added = false;
    ArmState* m_state = nullptr;
};
