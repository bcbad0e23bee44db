#include "framework/Rom.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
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
        // Each file looked for, once, as a whole path: the search path can lead to one
        // folder more than once (the program's module folder is the application folder,
        // and the bare name is looked for in the working folder, the same one again).
        std::string tried = "No roms found in: ";
        std::vector<std::string> named;
        for (const char* const* location = search_path; *location != nullptr; ++location) {
            std::error_code error;
            std::filesystem::path candidate = std::filesystem::path(std::string(*location) + m_file_name);
            const std::filesystem::path whole = std::filesystem::absolute(candidate, error);
            const std::string path = (error ? candidate : whole.lexically_normal()).string();
            if (std::find(named.begin(), named.end(), path) != named.end())
                continue;
            named.push_back(path);
            tried += path + " ";
        }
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
