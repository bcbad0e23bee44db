// The power-on state that every reset leaves a processor in; its parts are listed with
// the component base's AddChild and RemoveChild.
#pragma once

#include "arm/ArmCache.h"
#include "arm/ArmState.h"
#include "framework/Component.h"

namespace processor_parts {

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
