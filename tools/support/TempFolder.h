// A new folder under the system's temporary folder, removed with everything in it unless
// it is to be kept.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

class TempFolder {
public:
    // Who may enter the folder: its owner alone, or everyone (so that a child process that
    // has given up root for another user still reaches the files in it).
    enum class Access { OWNER, EVERYONE };

    // Named "<stem>-" and six random characters; Path is empty when it could not be made.
    explicit TempFolder(const char* stem = "corvane", Access access = Access::OWNER)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
            if (access == Access::EVERYONE) {
                std::error_code ignored;
                std::filesystem::permissions(m_path, std::filesystem::perms(0755), ignored);
            }
        }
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
    // The path of `relative` in the folder.
    std::string File(const std::string& relative) const { return m_path + "/" + relative; }
    // Writes `bytes` as the file `relative`, making the folders on its way.
    void Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path path = File(relative);
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The whole file `relative`, or nothing when it cannot be read.
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(File(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Leaves the folder and what it holds when the object goes (for a look after a failure).
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};
