// The StrongARM machine of the word-by-word benches: JITStrongArm as its processor, RAM
// full of stop SWIs, the MMU on, the bench's handler first on the SWI vector.
#pragma once

#include <memory>

#include "../arm/StrongArmMachine.h"
#include "translator/JitProcessors.h"

inline std::unique_ptr<StrongArmMachine> StopBenchMachine(uint32_t stop_word, ArmExceptionHook& hook, void* owner,
                                                          uint32_t (*on_swi)(ArmExceptionHook*))
{
    g_make_test_strongarm = [] { return static_cast<StrongArm*>(new JITStrongArm); };
    auto m = std::make_unique<StrongArmMachine>();
    g_make_test_strongarm = nullptr;
    for (uint32_t a = 0; a < StrongArmMachine::RAM_SIZE; a += 4)
        m->Word(a) = stop_word;
    m->EnableMmu();
    hook.head = {sizeof(ArmExceptionHook), "FirstStop", owner};
    hook.next = nullptr;
    hook.Handler = on_swi;
    ArmStatusRecord* status = m->cpu->StatusInterface();
    status->AddHook(status, ArmVector::SWI, &hook);
    return m;
}
