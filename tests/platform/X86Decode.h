// Decodes generated x86-64 code with capstone, for the tests of the encoder and of
// everything that emits through it.
#pragma once

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct Decoded {
    std::string mnemonic;
    bool memory = false;      // has a memory operand
    bool absolute = false;    // that operand is [disp32] alone
    bool rip = false;
    int64_t disp = 0;
    bool memory_is_destination = false;
    std::string register_name;
    int64_t immediate = 0;
    size_t offset = 0;  // from the start of the decoded code
    size_t size = 0;
    std::string text;   // mnemonic and operands, for messages
};

inline std::vector<Decoded> Decode(const uint8_t* code, size_t size, size_t* decoded_bytes)
{
    csh handle;
    EXPECT_EQ(cs_open(CS_ARCH_X86, CS_MODE_64, &handle), CS_ERR_OK);
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    cs_insn* insn = nullptr;
    const size_t count = cs_disasm(handle, code, size, 0x1000, 0, &insn);
    std::vector<Decoded> out;
    *decoded_bytes = 0;
    for (size_t i = 0; i < count; ++i) {
        Decoded d;
        d.mnemonic = insn[i].mnemonic;
        d.offset = insn[i].address - 0x1000;
        d.size = insn[i].size;
        d.text = std::string(insn[i].mnemonic) + " " + insn[i].op_str;
        *decoded_bytes += insn[i].size;
        const cs_x86& detail = insn[i].detail->x86;
        for (int j = 0; j < detail.op_count; ++j) {
            const cs_x86_op& op = detail.operands[j];
            if (op.type == X86_OP_MEM) {
                d.memory = true;
                d.rip = op.mem.base == X86_REG_RIP;
                d.absolute = op.mem.base == X86_REG_INVALID && op.mem.index == X86_REG_INVALID &&
                             op.mem.segment == X86_REG_INVALID;
                d.disp = op.mem.disp;
                d.memory_is_destination = j == 0;
            } else if (op.type == X86_OP_REG) {
                d.register_name = cs_reg_name(handle, op.reg);
            } else if (op.type == X86_OP_IMM) {
                d.immediate = op.imm;
            }
        }
        out.push_back(d);
    }
    cs_free(insn, count);
    cs_close(&handle);
    return out;
}

