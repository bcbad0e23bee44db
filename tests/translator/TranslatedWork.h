// Evidence that a comparison of a translating processor with its twin compared
// translated code: the guest instructions the processor ran in translated code. A run
// that interpreted everything (a page the translator refused, a processor with
// translation off) counts 0.
#pragma once

#include <cstdint>

#include "translator/ArmCompiler.h"
#include "translator/JitProcessors.h"

// The translator of a JIT processor, else null.
inline ArmCompiler* TranslatorOf(ArmProcessor* p)
{
    auto* jit = dynamic_cast<JitParts*>(p);
    return jit != nullptr ? jit->compiler : nullptr;
}

// Guest instructions run in translated code since the processor was made (0 for an
// interpreting processor).
inline uint64_t TranslatedInstructions(ArmProcessor* p)
{
    const ArmCompiler* compiler = TranslatorOf(p);
    return compiler != nullptr ? compiler->Work().instructions : 0;
}
