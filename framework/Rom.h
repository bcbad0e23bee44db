// Rom: the registered ROM component. Its Initialise loads the image from the ROM image
// files that "filename" names along the module's search path (RomImage), then sets up
// the RomDevice window. A ROM that cannot be found shows the user a message box; one
// whose container does not decode fails quietly.
#pragma once

#include <string>

#include "framework/RomDevice.h"

class Rom : public RomDevice {
public:
    static constexpr const char* LOAD_FAILED = "Unable to load ROMS specified in this model\n";

    Rom();
    ~Rom() override;

    static ComponentClass& Class();
    ComponentClassRecord* GetClass() override;

    int Initialise() override;
    int Finalise() override;

    const std::string& FileName() const { return m_file_name; }

private:
    void FreeImage();

    std::string m_file_name;
};
