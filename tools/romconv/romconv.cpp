// romconv: turns a plain ROM image into the container that the Rom component loads.
//
//   romconv IMAGE CONTAINER
//
// The image (at most 16 MiB) is scrambled, compressed and written with its length.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/RomImage.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t got;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > RomImage::MAX_LENGTH)
            break;
    }
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    return ok;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: romconv IMAGE CONTAINER\n"
                             "Turns a plain ROM image (at most 16 MiB) into a ROM container.\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    std::vector<uint8_t> image;
    if (!ReadFile(argv[1], image)) {
        std::fprintf(stderr, "romconv: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    if (image.empty()) {
        std::fprintf(stderr, "romconv: %s is empty\n", argv[1]);
        return 1;
    }
    if (image.size() > RomImage::MAX_LENGTH) {
        std::fprintf(stderr, "romconv: %s is larger than 16 MiB\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> container;
    if (!RomImage::Encode(image.data(), image.size(), container)) {
        std::fprintf(stderr, "romconv: cannot compress %s\n", argv[1]);
        return 1;
    }
    if (!WriteFile(argv[2], container)) {
        std::fprintf(stderr, "romconv: cannot write %s: %s\n", argv[2], std::strerror(errno));
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
