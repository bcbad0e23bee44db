/*
 * Locates, joins, unpacks and packs ROM containers. On loading, FindFiles turns a name into an
 * ordered list of paths, ReadContainer joins their bytes, and Decode turns those into a padded
 * image that goes back through Free. Encode applies the two scrambling passes and the compression
 * in the opposite order, so Decode undoes it. Nothing is kept between calls; all state travels in
 * the arguments, and failure is reported by the return value alone.
 */
#include "framework/RomImage.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "platform/LowArena.h"

namespace {

// Rounds up, with 4096 as the least answer: 0 gives 4096 and 5000 gives 8192. The value must not
// exceed 0x80000000, or the shift would reach 0 and the loop would not end; Decode stays within
// MAX_LENGTH.
uint32_t NextPowerOfTwo(uint32_t value)
{
    uint32_t p = 4096;
    while (p < value)
        p <<= 1;
    return p;
}

// The length of a regular file that can be opened for reading, else 0.
uint64_t FileLength(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    struct stat info;
    uint64_t length = 0;
    if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode))
        length = static_cast<uint64_t>(info.st_size);
    std::fclose(f);
    return length;
}

} // namespace

// XOR is its own inverse, so the same call scrambles and descrambles. Working byte by byte makes
// the result independent of the host's byte order and of alignment.
void RomImage::Scramble(uint8_t* bytes, size_t length, uint32_t key)
{
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        bytes[i] ^= static_cast<uint8_t>(key);
        bytes[i + 1] ^= static_cast<uint8_t>(key >> 8);
        bytes[i + 2] ^= static_cast<uint8_t>(key >> 16);
        bytes[i + 3] ^= static_cast<uint8_t>(key >> 24);
    }
    // At most three bytes are left here. With key 0x11223344 and 6 bytes, the last two are XORed
    // with 0x44 and 0x33.
    for (int shift = 0; i < length; ++i, shift += 8)
        bytes[i] ^= static_cast<uint8_t>(key >> shift);
}

bool RomImage::Encode(const uint8_t* image, size_t length, std::vector<uint8_t>& container)
{
    container.clear();
    if (length > MAX_LENGTH)
        return false;
    std::vector<uint8_t> plain(image, image + length);
    Scramble(plain.data(), plain.size(), OUTPUT_KEY);
    // The worst-case size, so that compression cannot run out of room; compress2 replaces it with
    // the size really used.
    uLongf stream_length = compressBound(static_cast<uLong>(length));
    container.resize(stream_length + 4);
    if (compress2(container.data(), &stream_length, plain.data(), static_cast<uLong>(length), Z_BEST_COMPRESSION) !=
        Z_OK) {
        container.clear();
        return false;
    }
    container.resize(stream_length + 4);
    Scramble(container.data(), stream_length, INPUT_KEY);
    const uint32_t l = static_cast<uint32_t>(length);
    // The length stays unscrambled, low byte first: 0x12000 is stored as 00 20 01 00.
    for (int i = 0; i < 4; ++i)
        container[stream_length + i] = static_cast<uint8_t>(l >> (8 * i));
    return true;
}

bool RomImage::FindFiles(const char* const* search_path, const std::string& name, std::vector<std::string>& files)
{
    files.clear();
    std::string path;
    bool found = false;
    struct stat info;
    for (const char* const* location = search_path; location != nullptr && *location != nullptr; ++location) {
        path = std::string(*location) + name;
        // The stat result of the match stays in info and decides below between file and folder. An
        // empty path is passed over, which also makes path.back() valid later.
        if (!path.empty() && stat(path.c_str(), &info) == 0) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        files.push_back(path);
        return true;
    }
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr)
        return false;
    std::vector<std::string> names;
    // The limit counts entries in the order the folder yields them; sorting only arranges those
    // already taken.
    while (names.size() < MAX_FILES) {
        dirent* entry = readdir(folder);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] == '.')
            continue;
        // Before the first kept name that compares greater: equal names keep their order.
        auto at = names.begin();
        while (at != names.end() && strcasecmp(at->c_str(), entry->d_name) <= 0)
            ++at;
        names.insert(at, entry->d_name);
    }
    closedir(folder);
    if (path.back() != '/')
        path += '/';
    for (const std::string& n : names)
        files.push_back(path + n);
    return true;
}

bool RomImage::ReadContainer(const std::vector<std::string>& files, std::vector<uint8_t>& container)
{
    container.clear();
    uint64_t total = 0;
    for (const std::string& file : files) {
        total += FileLength(file);
        // Checked after each file, so the sum is refused before any memory is taken for it.
        if (total > MAX_CONTAINER)
            return false;
    }
    if (total == 0)
        return false;
    container.resize(total);
    size_t position = 0;
    for (const std::string& file : files) {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (f == nullptr)
            continue;
        struct stat info;
        size_t length = 0;
        // Only regular files count, as in FileLength; a subfolder has length 0 and adds nothing.
        if (fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode))
            length = static_cast<size_t>(info.st_size);
        // A file that grew since it was counted does not fit: it adds nothing.
        if (length <= total - position && std::fread(container.data() + position, 1, length, f) == length)
            position += length;
        std::fclose(f);
    }
    // The position moves only after a whole read, so this also overwrites what a short read left
    // behind. Even one filler byte makes the top byte of the length word 0xFF, which exceeds
    // MAX_LENGTH, so Decode refuses an incomplete container.
    std::memset(container.data() + position, 0xFF, total - position);
    return true;
}

uint8_t* RomImage::Decode(std::vector<uint8_t>& container, uint32_t* length)
{
    *length = 0;
    const size_t n = container.size();
    if (n < 4)
        return nullptr;
    const uint8_t* tail = container.data() + n - 4;
    const uint32_t l = static_cast<uint32_t>(tail[0]) | static_cast<uint32_t>(tail[1]) << 8 |
                       static_cast<uint32_t>(tail[2]) << 16 | static_cast<uint32_t>(tail[3]) << 24;
    // The last four bytes are left out because the length word is stored plain.
    Scramble(container.data(), n - 4, INPUT_KEY);
    if (l > MAX_LENGTH)
        return nullptr;

    uint32_t room = NextPowerOfTwo(l);
    auto* output = static_cast<uint8_t*>(platform::LowAllocate(room, platform::LowPool::ReadWrite));
    if (output == nullptr)
        return nullptr;
    // Passed in as the room zlib may fill and returned as the bytes written, so a stream longer
    // than the length word fails instead of overrunning the output.
    uLongf produced = l;
    if (uncompress(output, &produced, container.data(), static_cast<uLong>(n - 4)) != Z_OK || produced == 0) {
        platform::LowFree(output);
        return nullptr;
    }
    Scramble(output, produced, OUTPUT_KEY);

    // The allocation is already zero beyond the output; shrink it when the output is
    // much shorter than the length word promised.
    const uint32_t padded = NextPowerOfTwo(static_cast<uint32_t>(produced));
    if (padded < room) {
        auto* smaller = static_cast<uint8_t*>(platform::LowAllocate(padded, platform::LowPool::ReadWrite));
        // Without a smaller block the larger one is kept; its first padded bytes hold the same
        // contents, so the length reported is right either way.
        if (smaller != nullptr) {
            std::memcpy(smaller, output, produced);
            platform::LowFree(output);
            output = smaller;
            room = padded;
        }
    }
    *length = padded;
    return output;
}

void RomImage::Free(uint8_t* image)
{
    platform::LowFree(image);
}
