// ROM image files. A ROM is stored as a container: a scrambled zlib stream followed by
// the image length as a plain little-endian word. The container may be split over up to
// ten files in a folder, joined in case-insensitive name order.
//
//   offset 0      n - 4 bytes   zlib stream, each 32-bit word XORed with INPUT_KEY
//   offset n - 4  4 bytes       image length L (at most MAX_LENGTH)
//
// The inflated image has each 32-bit word XORed with OUTPUT_KEY. A partial last word
// of the stream or the image is XORed with the key's low-order bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RomImage {
public:
    static constexpr uint32_t INPUT_KEY = 0x6C0F93A5u;
    static constexpr uint32_t OUTPUT_KEY = 0x2E71D84Bu;
    static constexpr uint32_t MAX_LENGTH = 0x1000000u;
    static constexpr size_t MAX_FILES = 10;
    // Containers larger than this cannot hold a valid image; they are not read.
    static constexpr uint64_t MAX_CONTAINER = uint64_t{64} << 20;

    // The container of a plain image; false when the image is longer than MAX_LENGTH or
    // cannot be compressed.
    static bool Encode(const uint8_t* image, size_t length, std::vector<uint8_t>& container);

    // The files that `name` stands for: the first search location where the name
    // exists, then either that file or the first ten entries of that folder (names
    // starting with "." skipped) in case-insensitive order. False when no location holds
    // the name or the folder cannot be listed. `search_path` ends with null.
    static bool FindFiles(const char* const* search_path, const std::string& name, std::vector<std::string>& files);

    // Joins the files into one container: each file that can be read whole is appended;
    // one that cannot adds nothing; the room counted for it is filled with 0xFF at the
    // end. False when the total is 0 or above MAX_CONTAINER.
    static bool ReadContainer(const std::vector<std::string>& files, std::vector<uint8_t>& container);

    // Descrambles (in place) and inflates a container. The image comes from the low arena,
    // zero-padded to a power of two of at least 4096 bytes; *length receives that size.
    // Null when the length word is above MAX_LENGTH, the stream is damaged, or inflates to
    // more than the length word or to nothing.
    static uint8_t* Decode(std::vector<uint8_t>& container, uint32_t* length);

    // Frees an image from Decode; null is ignored.
    static void Free(uint8_t* image);

    // XORs each little-endian 32-bit word of the bytes with the key; a partial last word
    // with the key's low-order bytes.
    static void Scramble(uint8_t* bytes, size_t length, uint32_t key);
};
