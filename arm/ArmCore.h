// ArmCore: the base of every interpreter core. It holds the processor's ArmCache,
// through which the core reaches memory, and the three words of the instruction
// pipeline, which only the derived cores' run loops use. A concrete core adds Run() as
// its first own virtual operation; its processor creates and destroys it, and stores
// its ArmCache into the core before the first Run.
#pragma once

#include <cstdint>

#include "arm/ArmCache.h"
#include "arm/ClockedComponent.h"

class ArmCore : public ClockedComponent {
public:
    ArmCore() = default;
    ~ArmCore() override;

    // Make the privileged or the user page-table set current. They look at no mode: the
    // caller decides which map fits.
    void SelectPrivilegedMap() { ArmCache::SelectPrivilegedTables(); }
    void SelectUserMap() { ArmCache::SelectUserTables(); }

    ArmCache* cache = nullptr;
    uint32_t execute_word = 0;
    uint32_t decode_word = 0;
    uint32_t fetch_word = 0;
};
