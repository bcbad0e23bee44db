// The processor base: the register state block, the records every processor publishes,
// the register reset and register access by mode.
//
// The ARM banks r13, r14 and the SPSR per privileged mode, and r8-r12 for FIQ; the state
// keeps the live copies in regs and the others in banks, so reading another mode's
// register means picking the right copy. Coprocessor word transfers refuse an address
// beyond the current page table instead of indexing past it.
#include "arm/ArmProcessor.h"

#include <cstdio>
#include <cstdlib>

#include "arm/ArmCache.h"
#include "framework/Scheduler.h"

namespace {

// Works because the constructor and BuildRecords store `this` in the owner field of each record's
// head.
ArmProcessor* Owner(InterfaceRecord* head)
{
    return static_cast<ArmProcessor*>(head->owner);
}

// "Processor"
void ProcessorSetIrq(ProcessorRecord* record, uint32_t level)
{
    ArmState& s = *Owner(&record->head)->state;
    // The level is kept even while IRQs are disabled, so that ArmState::SetIrqMask can raise the
    // pending signal from it at the unmask.
    s.irq_line = level != 0 ? 1 : 0;
    s.SetSignal(ArmSignal::IRQ_PENDING, (s.irq_line != 0 && s.I_flag == 0) ? 1 : 0);
}

void ProcessorSetFiq(ProcessorRecord* record, uint32_t level)
{
    ArmState& s = *Owner(&record->head)->state;
    s.fiq_line = level != 0 ? 1 : 0;
    s.SetSignal(ArmSignal::FIQ_PENDING, (s.fiq_line != 0 && s.F_flag == 0) ? 1 : 0);
}

void ProcessorSetMessagePending(ProcessorRecord* record, uint32_t flag)
{
    Owner(&record->head)->state->SetSignal(ArmSignal::MESSAGE_PENDING, flag != 0 ? 1 : 0);
}

void ProcessorRun(ProcessorRecord* record)
{
    // Run is virtual, so a record filled in by the base constructor still reaches the derived
    // processor's loop.
    Owner(&record->head)->Run();
}

void ProcessorRequestStop(ProcessorRecord* record)
{
    Owner(&record->head)->RequestStop();
}

// "ArmStatus"
uint32_t StatusGetFlag(ArmStatusRecord* record, uint32_t index)
{
    const ArmState& s = *Owner(&record->head)->state;
    // The shifts follow the interpreters' layout N 8, Z 4, C 2, V 1: NZCV = 6 answers 1 for
    // indexes 0 and 1, and 0 for indexes 2 and 3.
    switch (index) {
    case 0:
        return (s.NZCV >> 1) & 1;
    case 1:
        return (s.NZCV >> 2) & 1;
    case 2:
        return (s.NZCV >> 3) & 1;
    case 3:
        return s.NZCV & 1;
    case 4:
        return s.I_flag;
    case 5:
        return s.F_flag;
    case 6:
        return s.mode;
    default:
        return 0;
    }
}

void StatusSetFlag(ArmStatusRecord*, uint32_t, uint32_t) {}

void StatusAddHook(ArmStatusRecord* record, uint32_t list, ArmExceptionHook* hook)
{
    if (list >= ArmVector::COUNT || hook == nullptr)
        return;
    ArmExceptionHook*& head = Owner(&record->head)->state->exception_hooks[list];
    // Linking a listed hook again would close the list into a loop: with A -> B, adding B once
    // more would make B point back to A.
    for (ArmExceptionHook* h = head; h != nullptr; h = h->next) {
        if (h == hook)
            return;
    }
    // The newest hook goes to the front. The link is stored in the hook itself, so one hook object
    // can be in only one list at a time, and the search above covers just this list.
    hook->next = head;
    head = hook;
}

void StatusRemoveHook(ArmStatusRecord* record, uint32_t list, ArmExceptionHook* hook)
{
    if (list >= ArmVector::COUNT || hook == nullptr)
        return;
    // Walks the links rather than the hooks, so that unlinking the first hook updates the list
    // head in the state without a special case.
    for (ArmExceptionHook** link = &Owner(&record->head)->state->exception_hooks[list]; *link != nullptr;
         link = &(*link)->next) {
        if (*link == hook) {
            *link = hook->next;
            hook->next = nullptr;
            return;
        }
    }
}

// The record's function pointers take no mode argument, so each mode gets its own instantiation
// with the mode compiled in.
template <uint8_t MODE>
uint32_t StatusGetRegisterOf(ArmStatusRecord* record, uint32_t index)
{
    // Clamped before the cast, because a plain truncation would turn index 269 into 13 and answer
    // with r13; 255 has no storage and reads 0.
    return Owner(&record->head)->GetRegister(MODE, static_cast<uint8_t>(index > 255 ? 255 : index));
}

template <uint8_t MODE>
void StatusSetRegisterOf(ArmStatusRecord* record, uint32_t index, uint32_t value)
{
    // The same clamp makes an oversized index a dropped write instead of a change to some low
    // register.
    Owner(&record->head)->SetRegister(MODE, static_cast<uint8_t>(index > 255 ? 255 : index), value);
}

uint32_t StatusGetPsr(ArmStatusRecord* record)
{
    return Owner(&record->head)->GetPsr();
}

void StatusSetPsr(ArmStatusRecord*, uint32_t) {}

// "ArmCoprocBus"
uint32_t BusAttach(ArmCoprocBusRecord* record, ArmCoprocRecord* coproc, uint8_t number)
{
    ArmState& s = *Owner(&record->head)->state;
    // A slot counts as free only while it points at absent_coproc, so an occupied number is
    // refused, even to the coprocessor already attached there.
    if (number > 15 || coproc == nullptr || s.coprocs[number] != &s.absent_coproc)
        return 0;
    s.coprocs[number] = coproc;
    return 1;
}

uint32_t BusDetach(ArmCoprocBusRecord* record, ArmCoprocRecord* coproc, uint8_t number)
{
    ArmState& s = *Owner(&record->head)->state;
    // Only the coprocessor that holds the slot can free it. The slot then gets the absent record
    // back rather than null, which BusAttach needs to see it as free.
    if (number > 15 || coproc == nullptr || s.coprocs[number] != coproc)
        return 0;
    s.coprocs[number] = &s.absent_coproc;
    return 1;
}

// The page of an address when the current tables reach it, else refused.
bool PageInTables(uint32_t address)
{
    // Compares the 4 KB page number with the table size: address 0x8000 is page 8 and needs at
    // least 9 entries.
    return (address >> 12) < ArmCache::TableEntries();
}

uint32_t BusReadNextWord(ArmCoprocBusRecord* record, ArmCoprocRecord* coproc, uint32_t* out)
{
    ArmProcessor* processor = Owner(&record->head);
    const uint32_t address = coproc->transfer_address;
    // Advanced before the access, so the address moves on by 4 even when the transfer is refused.
    coproc->transfer_address = address + 4;
    // The range test must come first: it short-circuits, so an address beyond the tables never
    // reaches ReadGuestWord and *out stays as it was.
    return PageInTables(address) && ReadGuestWord(processor->transfer_cache, address, *out) ? 1 : 0;
}

uint32_t BusWriteNextWord(ArmCoprocBusRecord* record, ArmCoprocRecord* coproc, uint32_t value)
{
    ArmProcessor* processor = Owner(&record->head);
    const uint32_t address = coproc->transfer_address;
    coproc->transfer_address = address + 4;
    // WriteWord makes the range test itself, so none is needed here.
    return ArmProcessor::WriteWord(processor->transfer_cache, address, value);
}

// The record of an empty coprocessor slot: refuses everything.
uint32_t AbsentCdp(ArmCoprocRecord*, uint32_t)
{
    return 0;
}
uint32_t AbsentMcr(ArmCoprocRecord*, uint32_t, uint32_t)
{
    return 0;
}
uint32_t AbsentMrc(ArmCoprocRecord*, uint32_t, uint32_t*)
{
    return 0;
}
// Fills both transfer entries of the absent record, which share one signature.
uint32_t AbsentTransfer(ArmCoprocRecord*, uint32_t)
{
    return 0;
}

} // namespace

ArmProcessor::ArmProcessor() : state(NewArmState()), transfer_cache(nullptr)
{
    // The steps below all write through state, so construction cannot go on without the block.
    if (state == nullptr) {
        std::fprintf(stderr, "ArmProcessor: no room for the register state in the low arena\n");
        std::abort();
    }
    BuildRecords();
    // Stores pointers into the block's own banks, which stay valid because the block does not
    // move.
    state->BuildModeBanks();
    BuildImmediateTables();
    ArmState& s = *state;
    s.coproc_bus = ArmCoprocBusRecord{{sizeof(ArmCoprocBusRecord), "ArmCoprocBus", this},
                                      &BusAttach, &BusDetach, &BusReadNextWord, &BusWriteNextWord};
    s.absent_coproc = ArmCoprocRecord{{sizeof(ArmCoprocRecord), "ArmCoproc", this}, 0, &AbsentCdp,
                                      &AbsentMcr, &AbsentMrc, &AbsentTransfer, &AbsentTransfer};
    for (ArmExceptionHook*& head : s.exception_hooks)
        head = nullptr;
    // With each slot pointing at a record, a call through an empty slot is answered with 0 and no
    // null test is needed.
    for (ArmCoprocRecord*& slot : s.coprocs)
        slot = &s.absent_coproc;
}

ArmProcessor::~ArmProcessor()
{
    // The block goes back to the arena: the global must not keep designating it.
    if (CurrentArmState == state)
        CurrentArmState = nullptr;
    FreeArmState(state);
}

void ArmProcessor::BuildRecords()
{
    m_processor = ProcessorRecord{{sizeof(ProcessorRecord), "Processor", this},
                                  &ProcessorSetIrq,
                                  &ProcessorSetFiq,
                                  &ProcessorSetMessagePending,
                                  &ProcessorRun,
                                  &ProcessorRequestStop};
    // Filled by position, in the field order of ArmStatusRecord. The register getters share one
    // type, as do the setters, so swapping two modes would compile and silently reach the wrong
    // registers.
    m_status = ArmStatusRecord{{sizeof(ArmStatusRecord), "ArmStatus", this},
                               &StatusGetFlag,
                               &StatusSetFlag,
                               &StatusAddHook,
                               &StatusRemoveHook,
                               &StatusGetRegisterOf<CURRENT_MODE>,
                               &StatusSetRegisterOf<CURRENT_MODE>,
                               &StatusGetRegisterOf<ArmMode::SVC32>,
                               &StatusSetRegisterOf<ArmMode::SVC32>,
                               &StatusGetRegisterOf<ArmMode::IRQ32>,
                               &StatusSetRegisterOf<ArmMode::IRQ32>,
                               &StatusGetRegisterOf<ArmMode::FIQ32>,
                               &StatusSetRegisterOf<ArmMode::FIQ32>,
                               &StatusGetRegisterOf<ArmMode::USR32>,
                               &StatusSetRegisterOf<ArmMode::USR32>,
                               &StatusGetPsr,
                               &StatusSetPsr};
}

// Every 12-bit rotated immediate: bits 7-0 rotated right by twice bits 11-8, and bit 31
// of the result as the shifter carry.
void ArmProcessor::BuildImmediateTables()
{
    for (uint32_t i = 0; i < 4096; ++i) {
        const uint32_t imm8 = i & 0xFF;
        const uint32_t r = 2 * (i >> 8);
        // Rotation 0 is kept apart because a shift by 32 is undefined. For i = 0x4FF, imm8 is 0xFF
        // and r is 8, giving 0xFF000000 with carry 1.
        const uint32_t value = r == 0 ? imm8 : (imm8 >> r) | (imm8 << (32 - r));
        state->imm_values[i] = value;
        // Always 0 for the unrotated entries 0-255, since an 8-bit value never reaches bit 31.
        state->imm_carries[i] = value >> 31;
    }
}

int ArmProcessor::Initialise()
{
    PublishInterface(&m_processor);
    PublishInterface(&m_status);
    // This record lies inside the ArmState block, so its pointer is good only until the destructor
    // frees the block.
    PublishInterface(&state->coproc_bus);
    return 1;
}

int ArmProcessor::Connect()
{
    // The scheduler is stored in the ArmState, so that code holding only the state can reach it.
    return FindPeers({Required(state->scheduler, "Scheduler")});
}

int ArmProcessor::Reset()
{
    ArmState& s = *state;
    // This also drops a stop request or message signalled before the reset.
    for (uint32_t i = 0; i < 8; ++i)
        s.SetSignal(i, 0);
    // Must follow the loop, which would clear it again.
    s.SetSignal(ArmSignal::PIPELINE, 1);
    s.NZCV = 0;
    // Written directly, without a bank exchange: whatever r8-r14 and SPSR hold now counts as the
    // user set.
    s.mode = ArmMode::USR26;
    s.interrupt_zero[0] = s.interrupt_zero[1] = 0;
    s.I_flag = 1;
    s.F_flag = 1;
    // The flags exist twice, as the NZCV word and as these bytes for translated code, so both
    // copies are cleared.
    s.V_flag = s.C_flag = s.Z_flag = s.N_flag = 0;
    s.address_mask = 0;
    s.PC_mask = 0x3FFFFFC;
    s.T_flag = 0;
    s.cycle_budget = 0;
    s.regs[15] = 0;
    // The line levels are forgotten too, so a device still asserting its interrupt has to set its
    // line again.
    s.irq_line = 0;
    s.fiq_line = 0;
    s.PROG32 = 0;
    s.DATA32 = 0;
    s.late_abort = 0;
    s.vector_base = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        // Bit n of k selects byte n of the PSR: k = 9 gives 0xFF0000FF, the top and bottom bytes.
        s.msr_masks[k] = ((k & 1) != 0 ? 0x000000FFu : 0) | ((k & 2) != 0 ? 0x0000FF00u : 0) |
                         ((k & 4) != 0 ? 0x00FF0000u : 0) | ((k & 8) != 0 ? 0xFF000000u : 0);
    }
    return 1;
}

void ArmProcessor::Run() {}

void ArmProcessor::RequestStop()
{
    state->SetSignal(ArmSignal::STOP_REQUEST, 1);
}

void ArmProcessor::SetControl(uint32_t) {}

uint32_t ArmProcessor::GetControl()
{
    return 0;
}

uint32_t ArmProcessor::GetPsr()
{
    const ArmState& s = *state;
    const uint32_t flags = s.NZCV << 28;
    // Bit 4 of the mode number separates the two layouts. SVC26 (3) with N set and both interrupts
    // disabled gives 0x8C000003; the PC bits that share r15 in 26-bit modes are not merged in.
    if ((s.mode & 0x10) == 0)
        return flags | (uint32_t{s.I_flag} << 27) | (uint32_t{s.F_flag} << 26) | s.mode;
    // SVC32 (0x13) with Z set and both interrupts disabled gives 0x400000D3. T_flag is not
    // reported.
    return flags | (uint32_t{s.I_flag} << 7) | (uint32_t{s.F_flag} << 6) | s.mode;
}

namespace {

// Where register `index` of mode `mode` lives: the live copy in regs/SPSR or a word of a
// bank. Null for indexes with no storage (15, 17 and above).
uint32_t* RegisterSlot(ArmState& s, uint8_t mode, uint8_t index)
{
    const uint32_t requested_mode = mode > 31 ? s.mode : mode;
    // The tests below compare register sets, not mode numbers: USR32 and SYS32 share one set, so
    // asking for one while in the other finds the live copy.
    uint32_t* requested = s.mode_banks[requested_mode & 31];
    uint32_t* current = s.mode_banks[s.mode & 31];
    uint32_t* fiq = s.banks[BANK_FIQ];
    if (index < 8)
        return &s.regs[index];
    // r8-r12 have just two copies, FIQ's and the one shared by all other modes, so only crossing
    // the FIQ boundary leads away from regs. From SVC32, r10 of FIQ32 is fiq[10], while r10 of
    // IRQ32 is the live one.
    if (index < 13) {
        if (requested == fiq && current != fiq)
            return &fiq[index];
        if (current == fiq && requested != fiq)
            return &s.banks[BANK_USR][index];
        return &s.regs[index];
    }
    // r13 and r14 belong to each set, and the bank copy of the current set is stale until the next
    // exchange, hence the live copy when the sets match.
    if (index < 15)
        return requested == current ? &s.regs[index] : &requested[index];
    if (index == 16)
        return requested == current ? &s.SPSR : &requested[BANK_SPSR];
    return nullptr;
}

} // namespace

uint32_t ArmProcessor::GetRegister(uint8_t mode, uint8_t index)
{
    // r15 is not banked and has no slot, so it is answered here, whatever the mode.
    if (index == 15)
        return state->regs[15];
    if (index == 17)
        return GetPsr();
    const uint32_t* slot = RegisterSlot(*state, mode, index);
    return slot != nullptr ? *slot : 0;
}

void ArmProcessor::SetRegister(uint8_t mode, uint8_t index, uint32_t value)
{
    // Indexes 15 and 17 get a null slot, which is what makes the PC and PSR read-only here.
    uint32_t* slot = RegisterSlot(*state, mode, index);
    if (slot != nullptr)
        *slot = value;
}

uint32_t ArmProcessor::WriteWord(ArmCache* cache, uint32_t address, uint32_t value)
{
    // The range test guards the table lookup, and a refused address reports 0 just as an aborted
    // write does.
    return PageInTables(address) && WriteGuestWord(cache, address, value) ? 1 : 0;
}

uint32_t ArmProcessor::WriteByte(ArmCache* cache, uint32_t address, uint32_t value)
{
    return PageInTables(address) && WriteGuestByte(cache, address, value) ? 1 : 0;
}
