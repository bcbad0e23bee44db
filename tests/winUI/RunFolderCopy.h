// A copy of the run folder made by the build (CORVANE_RUN_FOLDER), as the working folder
// while it lives. Its plug-ins are links to the build's: a process loads a library file
// once and keeps it, so every document of the test process then binds the same modules
// to its own console, where copies would leave the first copy's classes bound to the
// console of a document that has gone.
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
        const std::filesystem::path built = std::filesystem::path(CORVANE_RUN_FOLDER) / "Plugins";
        for (const auto& plugin : std::filesystem::directory_iterator(built, error)) {
            const std::string name = plugin.path().filename().string();
            const std::filesystem::path copy = Path() + "Plugins/" + name + "/" + name + ".so";
            std::filesystem::remove(copy, error);
            std::filesystem::create_symlink(plugin.path() / (name + ".so"), copy, error);
        }
        std::filesystem::current_path(Path());
    }
    ~RunFolderCopy() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};
