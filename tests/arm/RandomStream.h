// RandomStream: random instruction streams for the differential tests (the cores against
// each other, the StrongARM against the reference CPU, translated code against the
// interpreter). Words are drawn from a core's dispatch rows, so every encoding class the
// core decodes is reached and a new row is fuzzed without a generator written for it: a
// row's fixed bits (27-20 and 7-4) are kept, every other bit is random, and a word whose
// first matching row is another one is drawn again. The seeds are fixed; a test reshapes
// words through its skip list (each entry with its reason) and, on a mismatch, shrinks
// the stream to a short one that still fails.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "arm/ArmInterpreter.h"

// A dispatch row as the generator uses it: its fixed bits as a mask and a value over the
// whole instruction word.
struct StreamRow {
    uint32_t mask;
    uint32_t value;
    const char* name;
};

template <typename Row>
std::vector<StreamRow> StreamRowsOf(std::span<const Row> rows)
{
    std::vector<StreamRow> out;
    for (const Row& row : rows) {
        StreamRow r{0, 0, row.name};
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t bit = 1u << (27 - i);
            if (row.bits_27_20[i] != 'x')
                r.mask |= bit;
            if (row.bits_27_20[i] == '1')
                r.value |= bit;
        }
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t bit = 1u << (7 - i);
            if (row.bits_7_4[i] != 'x')
                r.mask |= bit;
            if (row.bits_7_4[i] == '1')
                r.value |= bit;
        }
        out.push_back(r);
    }
    return out;
}

// What a test's skip list does to a drawn word: change fields (keeping the test inside
// what the compared cores must agree on) or answer false to have the word drawn again.
struct StreamSkip {
    const char* what;
    const char* reason;
    bool (*shape)(uint32_t& word, std::mt19937& random);
};

class RandomStream {
public:
    RandomStream(std::vector<StreamRow> rows, uint32_t seed)
        : m_rows(std::move(rows)), m_random(seed), m_reached(m_rows.size(), 0)
    {
    }

    std::mt19937& Random() { return m_random; }
    uint32_t Bits(uint32_t n) { return n >= 32 ? m_random() : m_random() & ((1u << n) - 1); }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }

    size_t RowCount() const { return m_rows.size(); }
    // The first row that matches the word; RowCount() when none does.
    size_t RowOf(uint32_t word) const
    {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if ((word & m_rows[i].mask) == m_rows[i].value)
                return i;
        }
        return m_rows.size();
    }

    // A word whose first matching row is `row`, condition included at random.
    uint32_t Word(size_t row)
    {
        for (;;) {
            const uint32_t word = (m_random() & ~m_rows[row].mask) | m_rows[row].value;
            if (RowOf(word) == row)
                return word;
        }
    }

    // `length` words from rows chosen evenly, each passed through the skip list. A row
    // the skip list refuses every time (it never agrees between the cores) is given up
    // after a few tries; Reached() says which rows made it into a stream.
    std::vector<uint32_t> Stream(size_t length, std::span<const StreamSkip> skips)
    {
        std::vector<uint32_t> stream;
        while (stream.size() < length) {
            const size_t row = Below(static_cast<uint32_t>(m_rows.size()));
            for (int attempt = 0; attempt < 8; ++attempt) {
                uint32_t word = Word(row);
                if (Shape(word, skips)) {
                    ++m_reached[row];
                    stream.push_back(word);
                    break;
                }
            }
        }
        return stream;
    }

    // Words of each row that went into a stream.
    const std::vector<uint64_t>& Reached() const { return m_reached; }

private:
    bool Shape(uint32_t& word, std::span<const StreamSkip> skips)
    {
        for (const StreamSkip& skip : skips) {
            if (!skip.shape(word, m_random))
                return false;
        }
        return true;
    }

    std::vector<StreamRow> m_rows;
    std::mt19937 m_random;
    std::vector<uint64_t> m_reached;
};

// The shortest stream found by dropping words, one at a time and then in halves, while
// `fails` still holds for what is left.
inline std::vector<uint32_t> ShrinkStream(std::vector<uint32_t> stream,
                                          const std::function<bool(const std::vector<uint32_t>&)>& fails)
{
    for (bool smaller = true; smaller && stream.size() > 1;) {
        smaller = false;
        for (size_t half = stream.size() / 2; half >= 1 && !smaller; half /= 2) {
            for (size_t at = 0; at + half <= stream.size(); at += half) {
                std::vector<uint32_t> shorter = stream;
                shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                              shorter.begin() + static_cast<std::ptrdiff_t>(at + half));
                if (!shorter.empty() && fails(shorter)) {
                    stream = std::move(shorter);
                    smaller = true;
                    break;
                }
            }
        }
    }
    return stream;
}

// A stream as the assembler would list it, one word a line.
inline std::string StreamText(const std::vector<uint32_t>& stream, uint32_t address)
{
    std::string text;
    char line[40];
    for (uint32_t word : stream) {
        std::snprintf(line, sizeof line, "  %08" PRIX32 ": %08" PRIX32 "\n", address, word);
        text += line;
        address += 4;
    }
    return text;
}
