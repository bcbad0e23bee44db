// A plug-in as real plug-ins are built: the component library linked in with hidden
// symbols, one class registered by its registration unit, and InitMFCDll exported.
// Its component reports what the plug-in's own copy of the library sees.
#include <string>

#include "framework/Component.h"
#include "framework/Module.h"

namespace {

class GoodThing : public Component {
public:
    static ComponentClass& Class()
    {
        static ComponentClass c(&MakeComponent<GoodThing>, "GoodThing");
        return c;
    }
    ComponentClassRecord* GetClass() override { return Class().Record(); }
    int Initialise() override
    {
        std::string path;
        for (const char* const* entry = GetSearchPath(); *entry != nullptr; ++entry)
            path += std::string("[") + *entry + "]";
        ConsolePrintf("GoodThing module %u size %d app %s 0x%x path %s\n", ThisModule().module_index,
                      GetInt("size", -1), GetAppName(), static_cast<unsigned>(GetAppVersion()), path.c_str());
        return 1;
    }
};

const bool s_classes_made = (MakeClassRecords({&GoodThing::Class}), true);

} // namespace

CORVANE_EXPORT void InitMFCDll()
{
    ConsolePrintf("Good InitMFCDll module %u\n", ThisModule().module_index);
}
