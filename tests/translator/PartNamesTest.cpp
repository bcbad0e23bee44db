// The parts each of the eight processor classes lists for itself, as the machine's
// messages and the System Status window name them: a part with a class of its own under
// that class (so its watches read "ArmCache:PTE"), a part without one after its processor
// and the part it is ("StrongArm 26-bit core").
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../arm/CoreMachine.h"
#include "../arm/MemoryMachine.h"
#include "arm/Arm2.h"
#include "arm/Arm3.h"
#include "arm/Arm7.h"
#include "arm/FlatMemc.h"
#include "arm/StrongArm.h"
#include "framework/Ram.h"
#include "framework/WatchRegistry.h"
#include "translator/JitProcessors.h"

namespace {

struct Row {
    const char* processor;
    std::function<ArmProcessor*()> make;
    bool wide;                        // 32-bit bus, its own MMU; else FlatMemc on 26 bits
    std::vector<std::string> parts;   // the names of what it lists, in listing order
    std::vector<std::string> watches; // full names that its parts register
};

const std::vector<std::string> CACHE_WATCHES = {"ArmCache:PTE"};
const std::vector<std::string> CODE_CACHE_WATCHES = {"DynCache:PTE", "DynCache:Alloced Cache Pages",
                                                     "DynCache:Code Modify Check"};

const Row ROWS[] = {
    {"Arm2", [] { return new Arm2; }, false, {"ArmCache", "Arm2 core"}, CACHE_WATCHES},
    {"Arm3", [] { return new Arm3; }, false, {"Arm3Coprocessor", "ArmCache", "Arm3Core"}, CACHE_WATCHES},
    {"Arm7", [] { return new Arm7; }, true,
     {"Memc2", "Arm7 coprocessor", "ArmCache", "Arm7 26-bit core", "Arm7 32-bit core"}, CACHE_WATCHES},
    {"StrongArm", [] { return new StrongArm; }, true,
     {"Memc2", "StrongArm coprocessor", "ArmCache", "StrongArm 26-bit core", "StrongArm 32-bit core"},
     CACHE_WATCHES},
    {"JITArm2", [] { return new JITArm2; }, false, {"DynCache", "JITArm2 core", "JITArm2 compiler"},
     CODE_CACHE_WATCHES},
    {"JITArm3", [] { return new JITArm3; }, false, {"Arm3Coprocessor", "DynCache", "Arm3Core", "JITArm3 compiler"},
     CODE_CACHE_WATCHES},
    {"JITArm7", [] { return new JITArm7; }, true,
     {"Memc2", "JITArm7 coprocessor", "DynCache", "JITArm7 26-bit core", "JITArm7 32-bit core", "JITArm7 compiler"},
     CODE_CACHE_WATCHES},
    {"JITStrongArm", [] { return new JITStrongArm; }, true,
     {"Memc2", "JITStrongArm coprocessor", "DynCache", "JITStrongArm 26-bit core", "JITStrongArm 32-bit core",
      "JITStrongArm compiler"},
     CODE_CACHE_WATCHES},
};

TEST(PartNames, EveryPartIsListedUnderItsClassOrNamedAfterItsProcessor)
{
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.processor);
        WatchRegistry registry;
        WatchRegistry::SetInstance(&registry);
        {
            MemoryMachine m(row.wide ? 32 : 26);
            m.Add(new Ram(0, 1u << 20));
            if (!row.wide)
                m.Add(new FlatMemc);
            m.Add(new ScriptedClock);
            ArmProcessor* processor = m.Add(row.make());
            ASSERT_STREQ(processor->Name(), row.processor);
            m.StartTo(test_machine::Step::Connected);

            // What the processor listed follows it on the machine's list.
            PointerList<ComponentRecord>& listed = m.machine->Components();
            std::vector<std::string> parts;
            bool after = false;
            for (int i = 0; i < listed.Count(); ++i) {
                auto* component = static_cast<Component*>((*listed.At(i))->head.owner);
                if (after)
                    parts.emplace_back(component->Name());
                after = after || component == processor;
            }
            EXPECT_EQ(parts, row.parts);

            for (const std::string& watch : row.watches)
                EXPECT_NE(registry.FindEntry(watch.c_str()), nullptr) << watch << " is not registered";
        }
        WatchRegistry::SetInstance(nullptr);
    }
}

} // namespace
