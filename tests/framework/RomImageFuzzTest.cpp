// Mutated ROM containers, decoded with the address and undefined-behaviour sanitizers
// built into the decoder: no mutation reads or writes outside a buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/RomImage.h"

TEST(RomImageFuzz, MutatedContainersStayInsideTheirBuffers)
{
    std::vector<uint8_t> image(0x2403);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i & 32) != 0 ? i : i * 2654435761u >> 13);
    std::vector<uint8_t> good;
    ASSERT_TRUE(RomImage::Encode(image.data(), image.size(), good));
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> c = good;
        switch (next() % 5) {
        case 0: c[next() % c.size()] ^= static_cast<uint8_t>(1 + next() % 255); break;
        case 1: c.resize(next() % c.size()); break;
        case 2: {
            const uint32_t l = next() % 0x4000;
            for (int i = 0; i < 4; ++i)
                c[c.size() - 4 + i] = static_cast<uint8_t>(l >> (8 * i));
            break;
        }
        case 3: c.insert(c.begin() + next() % c.size(), static_cast<uint8_t>(next())); break;
        default: c.erase(c.begin() + next() % (c.size() - 4)); break;
        }
        c.shrink_to_fit();  // so that the sanitizer sees the exact end of the buffer
        uint32_t length = 0;
        uint8_t* out = RomImage::Decode(c, &length);
        if (out != nullptr) {
            ++decoded;
            ASSERT_GE(length, 4096u);
            ASSERT_LE(length, RomImage::MAX_LENGTH);
            ASSERT_EQ(length & (length - 1), 0u);
            RomImage::Free(out);
        } else {
            ASSERT_EQ(length, 0u);
        }
    }
    EXPECT_GT(decoded, 0);  // length words at or above the image length still decode
}
