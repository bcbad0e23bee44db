// The runtime routines of translated code: entry and exit, continuing at a guest
// address, guest memory access, bank and PSR changes and exception entry. They are
// generated as x86-64 code when the translator connects, for one ArmState, one code
// cache and one "SystemClock" record, and reached through the slots below.
//
// Conventions of translated code and the routines: edi = the cycle budget; eax = guest
// PC or page offset at exits, the value of a memory access; ebx = guest address of a
// memory access, new PC for set_pc, PSR image for set_psr/set_psr26; ecx, edx, esi
// scratch; direction flag clear; after a memory routine the zero flag set = aborted.
// The stack holds only enter_code's return address: exits jump, called routines ret.
//
// C++ is reached through thunks written inline where a routine needs it: they save rsi
// and rdi (edi holds the budget), move the arguments into the System V registers, align
// the stack to 16 bytes and answer a zero-extended 32-bit value in eax.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "arm/ArmState.h"
#include "framework/Scheduler.h"

class DynCache;

// One slot per routine: its entry, or null before GenerateRuntime.
struct RuntimeSlots {
    uint8_t* leave_code;
    uint8_t* long_jump;
    uint8_t* ReadWord;
    uint8_t* WriteWord;
    uint8_t* ReadByte;
    uint8_t* WriteByte;
    uint8_t* ReadHalf;
    uint8_t* WriteHalf;
    uint8_t* switch_to_user_bank;
    uint8_t* switch_to_mode_bank;
    uint8_t* data_abort_handler;
    uint8_t* change_mode;
    uint8_t* get_psr;
    uint8_t* set_psr;
    uint8_t* set_psr26;
    uint8_t* address_exception_handler;
    uint8_t* memory_exception_handler;
    uint8_t* signal_handler;
    uint8_t* set_pc;
    uint8_t* undefined_instruction_handler;
    uint8_t* swi_handler;
    uint8_t* leave_at_offset;
    uint8_t* enter_code;
    // As long_jump (eax = guest address), after the budget and signal check of a backward
    // branch: every way on that can close a loop without one (exception entry, a jump out
    // of the page or round the 26-bit wrap, the page-end exit) comes through here.
    uint8_t* checked_jump;
    // Called when edi went negative: runs the scheduler's events, edi = the next slice.
    uint8_t* run_events;
    // The user / privileged page tables for the accesses that follow (T forms, LDC and
    // STC with P clear and W set); every register is kept.
    uint8_t* select_user_tables;
    uint8_t* select_privileged_tables;
};
extern RuntimeSlots g_runtime;

// The result of the last slow-path read: 1 done, 0 aborted (in the low arena).
extern uint32_t* const ReadResult;
// The word an MRC asks its coprocessor to write (in the low arena): it starts as the
// destination's value (the flags for r15), so a coprocessor that answers without
// writing changes nothing.
extern uint32_t* const CoprocResult;

// What translated code has run, kept by its ArmCompiler: the guest instructions (one
// budget unit each, counted from the budget at entry and at every refill of it) and the
// entries into translated code. A run that interprets everything leaves both at 0.
struct TranslatedWork {
    int64_t mark = 0;  // the budget when the count last resumed
    uint64_t instructions = 0;
    uint64_t entries = 0;
};

struct RuntimeTarget {
    ArmState* state;
    DynCache* cache;
    SystemClockRecord* clock;
    uint32_t architecture;  // 25, 30 or 40
    TranslatedWork* work;   // may be null: nothing counted
};

constexpr uint32_t RUNTIME_SPACE_BYTES = 65536;
constexpr uint32_t RUNTIME_SPACE_LIMIT = 16384;  // what the routines may use
constexpr uint32_t ENTER_CODE_BYTES = 512;

// Writes every routine into a new executable block and fills the slots; the block, or
// null when no executable memory can be had or the code did not fit (nothing is then
// filled). Writes "Fatal Error: subroutine space exceeded\n" when the routines use more
// than RUNTIME_SPACE_LIMIT bytes.
uint8_t* GenerateRuntime(const RuntimeTarget& target);
// The entry stub in its own block: enter_code(host address) runs translated code from
// there with the budget in edi and stores the budget back when leave_code returns.
uint8_t* EmitEnterCode(ArmState* state);
// Frees both blocks and clears the slots that point into them (never while translated
// code runs).
void FreeRuntime(uint8_t* space, uint8_t* enter_block);

// A thunk argument: a 32-bit register of generated code, or a 64-bit constant.
struct ThunkArg {
    bool is_register;
    uint8_t reg;  // x86::Reg
    uint64_t value;
};
inline ThunkArg RegisterArg(uint8_t reg)
{
    return {true, reg, 0};
}
inline ThunkArg ConstantArg(uint64_t value)
{
    return {false, 0, value};
}
// Emits, at the encoder's position, a call of a C++ function with up to four arguments
// (System V: rdi, rsi, rdx, rcx), leaving its 32-bit answer zero-extended in eax. rsi
// and rdi survive, as do ebx and ebp (callee-saved); ecx, edx and the flags do not. The
// stack is aligned to 16 bytes for the callee whatever it was.
void EmitThunk(const void* function, std::initializer_list<ThunkArg> args);

// Slow-path adapters onto the software TLB's slow paths; the reads store 1 or 0 in
// ReadResult and answer the value, the writes answer 1 done or 0 aborted.
uint32_t SlowReadWord(DynCache* cache, uint32_t virtual_page, uint32_t offset);
uint32_t SlowReadHalf(DynCache* cache, uint32_t virtual_page, uint32_t offset);
uint32_t SlowReadByte(DynCache* cache, uint32_t virtual_page, uint32_t offset);
uint32_t SlowWriteWord(DynCache* cache, uint32_t virtual_page, uint32_t offset, uint32_t value);
uint32_t SlowWriteHalf(DynCache* cache, uint32_t virtual_page, uint32_t offset, uint32_t value);
uint32_t SlowWriteByte(DynCache* cache, uint32_t virtual_page, uint32_t offset, uint32_t value);

// The state changes the routines call (public for the tests).
namespace runtime {
enum Exception : uint32_t { DATA_ABORT, ADDRESS_EXCEPTION, UNDEFINED, SWI, IRQ, FIQ };
// Enters the exception with `return_address` (absolute) for r14; answers the vector.
uint32_t EnterException(ArmState* s, uint32_t kind, uint32_t return_address);
uint32_t ChangeMode(ArmState* s, uint32_t mode);
uint32_t SetPsr26(ArmState* s, uint32_t image);
uint32_t SetPsr(ArmState* s, uint32_t image);
uint32_t SwitchToUserBank(ArmState* s);
uint32_t SwitchToModeBank(ArmState* s);
// The head of the SWI hook list, called with r15 as the interpreter shows it; nonzero
// when it handled the SWI. `next` is the absolute address of the following instruction.
uint32_t CallSwiHook(ArmState* s, uint32_t next);
// The coprocessor operations through the record of the instruction's number (an unfitted
// number has the absent record, which refuses): nonzero when the coprocessor handled it.
uint32_t CoprocCdp(ArmState* s, uint32_t instruction);
uint32_t CoprocMcr(ArmState* s, uint32_t instruction, uint32_t value);
// The answer lands in *CoprocResult.
uint32_t CoprocMrc(ArmState* s, uint32_t instruction);
// LDC, STC from `address`: the coprocessor moves the words itself through the
// coprocessor bus, with the user-mode tables for the forms with P clear and W set.
uint32_t CoprocTransfer(ArmState* s, uint32_t instruction, uint32_t address);
// The clock's operations, read from its record at each call as the interpreter cores
// do, so that a step put in front of them (armrun's instruction count) sees translated
// code's budget too. RunEvents also adds to `work` (when given) the instructions run
// since the budget was last handed out.
uint32_t RunEvents(SystemClockRecord* clock, int32_t left, TranslatedWork* work);
uint32_t DispatchMessages(SystemClockRecord* clock);
} // namespace runtime
