// What the differential tests share: the start they give both engines, the register
// file they compare, the side-by-side report of a mismatch and the block-transfer table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "arm/ArmState.h"

// Interrupts masked, both lines low, no signal pending.
inline void QuietStart(ArmState& s)
{
    s.I_flag = 1;
    s.F_flag = 1;
    s.irq_line = 0;
    s.fiq_line = 0;
    for (uint8_t& signal : s.signals)
        signal = 0;
}

// Every banked word and register a value of its own, so that a wrong one shows.
inline void PatternRegisters(ArmState& s)
{
    for (uint32_t b = 0; b < BANK_COUNT; ++b) {
        for (uint32_t w = 0; w < BANK_WORDS; ++w)
            s.banks[b][w] = 0xB0000000 | b << 8 | w;
    }
    for (uint32_t r = 0; r < 15; ++r)
        s.regs[r] = 0x100 * r + 0xA0;
}

// Every mode's registers, the PSR and the SPSR.
struct RegisterFile {
    uint32_t regs[15];
    uint32_t mode, nzcv, i, f, spsr;
    uint32_t banks[BANK_COUNT][BANK_WORDS];

    static RegisterFile Of(const ArmState& s)
    {
        RegisterFile r{};
        std::copy(s.regs, s.regs + 15, r.regs);
        r.mode = s.mode;
        r.nzcv = s.NZCV;
        r.i = s.I_flag;
        r.f = s.F_flag;
        r.spsr = s.SPSR;
        for (uint32_t b = 0; b < BANK_COUNT; ++b)
            std::copy(s.banks[b], s.banks[b] + BANK_WORDS, r.banks[b]);
        return r;
    }
};

// Two runs' values side by side, the rows that differ marked.
struct SideBySide {
    std::string table;
    bool same = true;

    void Row(const std::string& name, uint32_t a, uint32_t b)
    {
        char line[96];
        std::snprintf(line, sizeof line, "%-6s %08X %08X%s\n", name.c_str(), a, b, a == b ? "" : "  <--");
        table += line;
        same = same && a == b;
    }

    // The registers, then the banked words from r8 on (the lower ones are not banked).
    void Registers(const RegisterFile& a, const RegisterFile& b)
    {
        for (int i = 0; i < 15; ++i)
            Row("r" + std::to_string(i), a.regs[i], b.regs[i]);
        Row("mode", a.mode, b.mode);
        Row("NZCV", a.nzcv, b.nzcv);
        Row("I", a.i, b.i);
        Row("F", a.f, b.f);
        Row("SPSR", a.spsr, b.spsr);
        for (uint32_t k = 0; k < BANK_COUNT; ++k) {
            for (uint32_t w = 8; w < BANK_WORDS; ++w)
                Row("b" + std::to_string(k) + "." + std::to_string(w), a.banks[k][w], b.banks[k][w]);
        }
    }
};

// Both register files side by side on a mismatch.
inline void ExpectSameRegisters(const RegisterFile& interpreted, const RegisterFile& translated)
{
    SideBySide rows;
    rows.Registers(interpreted, translated);
    EXPECT_TRUE(rows.same) << "       interp   translated\n" << rows.table;
}

// LDM and STM in every P U S W L form, with each list for base r1, then each for base
// r13 (the banked base of the S forms).
inline std::vector<uint32_t> BlockTransferWords(std::span<const uint32_t> lists1, std::span<const uint32_t> lists13)
{
    std::vector<uint32_t> words;
    for (uint32_t form = 0; form < 32; ++form) {  // P U S W L
        const uint32_t bits = 0xE8000000 | form << 20;
        for (uint32_t list : lists1)
            words.push_back(bits | 1u << 16 | list);
        for (uint32_t list : lists13)
            words.push_back(bits | 13u << 16 | list);
    }
    return words;
}
