// The interpreter suites of tests/arm, built again with a code cache as every test
// processor's software TLB. Before each run the RAM pages that a fetch reaches hold
// code: on even pages every word counts as translated, so the first store into one
// drops its code and later stores find the fast path again; odd pages keep visit
// counts, so every store into them passes the interceptor. The suites must give the
// same registers, PSR and memory as with the plain software TLB.
#include "../arm/CoreMachine.h"
#include "../arm/StrongArmMachine.h"
#include "platform/LowArena.h"
#include "translator/DynCache.h"

namespace {

constexpr uint32_t PAGES = 256;  // the test machines' megabyte of RAM

class CachedStrongArm : public StrongArm {
public:
    CachedStrongArm() : StrongArm(new DynCache(32)) {}
};

void HoldCode()
{
    DynCache* cache = CurrentDynCache;
    if (cache == nullptr)
        return;
    for (uint32_t page = 0; page < PAGES; ++page) {
        CachePage* p = cache->PhysicalCachePage(page);
        if (p == nullptr)
            continue;
        uint8_t* code = p->ReserveCode(nullptr, 0);
        if (code == nullptr || page % 2 != 0)
            continue;
        uint32_t* entries = p->EntryTable();
        for (uint32_t e = 0; e < CachePage::ENTRIES; ++e)
            entries[e] = platform::LowAddress(code);
    }
}

struct Install {
    Install()
    {
        g_make_test_cache = [](uint32_t width) -> ArmCache* { return new DynCache(width); };
        g_make_test_strongarm = []() -> StrongArm* { return new CachedStrongArm; };
        g_before_test_run = &HoldCode;
    }
} s_install;

} // namespace
