// Files for the disc tests: whole-file reads and writes, a content hash, copies of the
// shared disc images, and a way to run a check without root's power to write read-only
// files. Their folders are TempFolders that everyone may enter (TempFolder::Access::EVERYONE).
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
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

#include "tools/support/TempFolder.h"

namespace disc_files {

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

// The ways an image is read-only, each tried by root and by a user without root's power:
// a file without any write bit, a file marked read-only in the model (its mode allows
// writing), and a file on a read-only file system.
enum class ReadOnlyBy { MODE, MODEL, FILE_SYSTEM };
struct ReadOnlyCase {
    const char* name;
    ReadOnlyBy by;
    bool as_root;
};
inline std::vector<ReadOnlyCase> ReadOnlyCases()
{
    std::vector<ReadOnlyCase> cases;
    for (bool as_root : {true, false}) {
        cases.push_back({as_root ? "no write bit, root" : "no write bit, user", ReadOnlyBy::MODE, as_root});
        cases.push_back({as_root ? "marked in the model, root" : "marked in the model, user", ReadOnlyBy::MODEL, as_root});
        cases.push_back({as_root ? "read-only file system, root" : "read-only file system, user",
                         ReadOnlyBy::FILE_SYSTEM, as_root});
    }
    return cases;
}

// Exit status of RunReadOnlyCase's child when the case cannot be set up here (no private
// mount namespace without root).
constexpr int CASE_UNAVAILABLE = 77;

// Makes the image read-only the case's way (its mode; nothing for MODEL, whose model key
// the caller writes), then runs the check in a child process: for FILE_SYSTEM the child
// first makes the image's folder a read-only bind mount in a mount namespace of its own,
// and a user case gives up root. The child's exit status: 0 when the check answered true,
// 1 when false, CASE_UNAVAILABLE when the case cannot be made here.
inline int RunReadOnlyCase(const ReadOnlyCase& c, const std::string& image, const std::function<bool()>& check)
{
    std::filesystem::permissions(image, std::filesystem::perms(c.by == ReadOnlyBy::MODE ? 0444 : 0644));
    const std::string folder = std::filesystem::path(image).parent_path().string();
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (c.by == ReadOnlyBy::FILE_SYSTEM &&
            (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            _exit(CASE_UNAVAILABLE);
        if (!c.as_root && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace disc_files
