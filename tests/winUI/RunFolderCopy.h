// A copy of the run folder made by the build (CORVANE_RUN_FOLDER), as the working folder
// while it lives.
#pragma once

#include <filesystem>
#include <system_error>

#include "TestSupport.h"

class RunFolderCopy : public TempFolder {
public:
    RunFolderCopy() : m_saved(std::filesystem::current_path())
    {
        std::error_code error;
        std::filesystem::copy(CORVANE_RUN_FOLDER, Path(), std::filesystem::copy_options::recursive, error);
        std::filesystem::current_path(Path());
    }
    ~RunFolderCopy() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};
