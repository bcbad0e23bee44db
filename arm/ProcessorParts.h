// Steps the processor components share: listing and unlisting the sub-components they
// build, and the power-on state that every reset leaves a processor in.
#pragma once

#include "arm/ArmCache.h"
#include "arm/ArmState.h"
#include "framework/Component.h"

namespace processor_parts {

// Lists a part the processor built on the current machine, under its class when it
// has one, and returns it.
template <typename T>
T* Add(T* part)
{
    part->Record()->component_class = part->GetClass();
    part->AddSubComponent();
    return part;
}

// Takes a part off the machine's list, deletes it and empties the field. A part that
// cannot be unlisted (no current machine) is left to the machine, which destroys every
// component it lists.
template <typename T>
void Remove(T*& part)
{
    if (part == nullptr)
        return;
    if (part->RemoveSubComponent() != 0)
        delete part;
    part = nullptr;
}

// SVC26, privileged tables, both interrupts masked, flags clear, 26-bit data.
inline void EnterPowerOnState(ArmState& s)
{
    s.mode = ArmMode::SVC26;
    ArmCache::SelectPrivilegedTables();
    ArmState::MaskIrq();
    ArmState::MaskFiq();
    s.NZCV = 0;
    s.address_mask = 0xFC000000;
}

} // namespace processor_parts
