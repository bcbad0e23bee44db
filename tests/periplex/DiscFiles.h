// Files for the disc tests: a temporary folder removed with its contents, whole-file
// reads and writes, a content hash, copies of the shared disc images, and a way to run
// a check without root's power to write read-only files.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace disc_files {

// A folder that everyone may enter (a child that gave up root still reaches its files).
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = testing::TempDir() + "discXXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
            std::filesystem::permissions(m_path, std::filesystem::perms(0755));
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// FNV-1a over the whole file.
inline uint64_t HashFile(const std::string& path)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : ReadFile(path)) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

// A file whose byte i is a mix of i, so that every sector differs from every other.
inline std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8) ^ (i >> 16));
    return bytes;
}

inline std::string SharedDisc(const std::string& name)
{
    return std::string(CORVANE_TESTDATA) + "/discs/" + name;
}

// Runs the check in a child process that has given up root when the tests run as
// root (root may write a file whatever its mode); true when the check answered true.
inline bool AsUnprivileged(const std::function<bool()>& check)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace disc_files
