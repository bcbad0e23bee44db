// Interrupt masking and register bank exchange on the active processor's state.
//
// An unmask that makes an interrupt pending also sets the any-signal byte, so that the
// running batch ends after the current instruction and the interrupt is taken at once;
// masking never clears that byte (the run loop does at the batch end).
#include "arm/ArmState.h"

#include <cstring>

#include "platform/LowArena.h"

ArmState* CurrentArmState = nullptr;

ArmState* NewArmState()
{
    return static_cast<ArmState*>(platform::LowAllocate(sizeof(ArmState), platform::LowPool::ReadWrite));
}

void FreeArmState(ArmState* state)
{
    platform::LowFree(state);
}

namespace {

void SetMask(uint8_t& flag, uint32_t line, uint32_t pending_index, uint32_t disabled)
{
    ArmState& s = *CurrentArmState;
    flag = disabled != 0 ? 1 : 0;
    const uint8_t pending = (line != 0 && flag == 0) ? 1 : 0;
    s.SetSignal(pending_index, pending);
    if (pending != 0)
        s.SetSignal(ArmSignal::END_BATCH, 1);
}

// Moves the visible r13, r14, SPSR (and r8-r12 across the FIQ boundary) from bank
// `from` to bank `to`.
void ExchangeBanks(ArmState& s, uint32_t* from, uint32_t* to)
{
    from[13] = s.regs[13];
    s.regs[13] = to[13];
    from[14] = s.regs[14];
    s.regs[14] = to[14];
    from[BANK_SPSR] = s.SPSR;
    s.SPSR = to[BANK_SPSR];

    uint32_t* fiq = s.banks[BANK_FIQ];
    uint32_t* usr = s.banks[BANK_USR];
    if (to == fiq && from != fiq) {
        std::memcpy(&usr[8], &s.regs[8], 5 * sizeof(uint32_t));
        std::memcpy(&s.regs[8], &fiq[8], 5 * sizeof(uint32_t));
    } else if (to != fiq && from == fiq) {
        std::memcpy(&fiq[8], &s.regs[8], 5 * sizeof(uint32_t));
        std::memcpy(&s.regs[8], &usr[8], 5 * sizeof(uint32_t));
    }
}

// The bank a mode number owns, or null for a number without one.
uint32_t* OwnBank(ArmState& s, uint32_t mode)
{
    switch (mode) {
    case ArmMode::USR26:
    case ArmMode::USR32:
    case ArmMode::SYS32:
        return s.banks[BANK_USR];
    case ArmMode::FIQ26:
    case ArmMode::FIQ32:
        return s.banks[BANK_FIQ];
    case ArmMode::IRQ26:
    case ArmMode::IRQ32:
        return s.banks[BANK_IRQ];
    case ArmMode::SVC26:
    case ArmMode::SVC32:
        return s.banks[BANK_SVC];
    case ArmMode::ABT32:
        return s.banks[BANK_ABT];
    case ArmMode::UND32:
        return s.banks[BANK_UND];
    default:
        return nullptr;
    }
}

} // namespace

void ArmState::SetIrqMask(uint32_t disabled)
{
    ArmState& s = *CurrentArmState;
    SetMask(s.I_flag, s.irq_line, ArmSignal::IRQ_PENDING, disabled);
}

void ArmState::SetFiqMask(uint32_t disabled)
{
    ArmState& s = *CurrentArmState;
    SetMask(s.F_flag, s.fiq_line, ArmSignal::FIQ_PENDING, disabled);
}

void ArmState::MaskIrq()
{
    ArmState& s = *CurrentArmState;
    s.I_flag = 1;
    s.SetSignal(ArmSignal::IRQ_PENDING, 0);
}

void ArmState::MaskFiq()
{
    ArmState& s = *CurrentArmState;
    s.F_flag = 1;
    s.SetSignal(ArmSignal::FIQ_PENDING, 0);
}

void ArmState::SwitchToUserBank()
{
    ArmState& s = *CurrentArmState;
    ExchangeBanks(s, s.mode_banks[s.mode & 31], s.banks[BANK_USR]);
}

void ArmState::SwitchBank()
{
    ArmState& s = *CurrentArmState;
    const uint32_t mode = s.mode;
    s.mode = 0;
    uint32_t* to = OwnBank(s, mode);
    if (to != nullptr)
        ExchangeBanks(s, s.mode_banks[0], to);
    s.mode = mode;
}

void ArmState::BuildModeBanks()
{
    for (uint32_t m = 0; m < 32; ++m)
        mode_banks[m] = banks[BANK_USR];
    mode_banks[ArmMode::FIQ26] = mode_banks[ArmMode::FIQ32] = banks[BANK_FIQ];
    mode_banks[ArmMode::IRQ26] = mode_banks[ArmMode::IRQ32] = banks[BANK_IRQ];
    mode_banks[ArmMode::SVC26] = mode_banks[ArmMode::SVC32] = banks[BANK_SVC];
    mode_banks[ArmMode::ABT32] = banks[BANK_ABT];
    mode_banks[ArmMode::UND32] = banks[BANK_UND];
}
