#include "framework/Rom.h"

#include <vector>

#include "framework/Module.h"
#include "framework/RomImage.h"
#include "platform/MessageBox.h"

ComponentClass& Rom::Class()
{
    static ComponentClass c(&MakeComponent<Rom>, "Rom");
    return c;
}

ComponentClassRecord* Rom::GetClass()
{
    return Class().Record();
}

Rom::Rom() : RomDevice(0, 0) {}

Rom::~Rom()
{
    FreeImage();
}

void Rom::FreeImage()
{
    RomImage::Free(m_image);
    SetImage(nullptr, 0);
}

int Rom::Initialise()
{
    std::string name = GetString("filename", m_file_name.c_str());
    m_file_name.swap(name);
    FreeImage();

    const char* const* search_path = GetSearchPath();
    std::vector<std::string> files;
    std::vector<uint8_t> container;
    if (!RomImage::FindFiles(search_path, m_file_name, files) || !RomImage::ReadContainer(files, container)) {
        std::string tried = "No roms found in: ";
        for (const char* const* location = search_path; *location != nullptr; ++location)
            tried += std::string(*location) + m_file_name + " ";
        ConsolePrintf("%s\n", tried.c_str());
        platform::MessageBox(LOAD_FAILED, platform::MessageBoxButtons::Ok);
        return 0;
    }
    uint32_t length = 0;
    uint8_t* image = RomImage::Decode(container, &length);
    if (image == nullptr) {
        ConsolePrintf("ROM file %s cannot be decoded\n", files.empty() ? m_file_name.c_str() : files.front().c_str());
        return 0;
    }
    SetImage(image, length);
    return RomDevice::Initialise();
}

int Rom::Finalise()
{
    FreeImage();
    return 1;
}
