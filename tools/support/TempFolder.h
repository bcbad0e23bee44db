// A new folder under the system's temporary folder, removed with everything in it unless
// it is to be kept.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
public:
    // Named "<stem>-" and six random characters; Path is empty when it could not be made.
    explicit TempFolder(const char* stem = "corvane")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty() && !m_keep)
            std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // The path with a trailing separator, as search locations are given.
    std::string Prefix() const { return m_path + "/"; }
    // Leaves the folder and what it holds when the object goes (for a look after a failure).
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};
