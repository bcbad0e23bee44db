// The table switches that the translator inlines, decoded with capstone and run.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemoryMachine.h"
#include "arm/ArmCache.h"
#include "arm/FlatMemc.h"

namespace {

struct Decoded {
    std::string mnemonic;
    bool memory = false;      // has a memory operand
    bool absolute = false;    // that operand is [disp32] alone
    bool rip = false;
    int64_t disp = 0;
    bool memory_is_destination = false;
    std::string register_name;
    int64_t immediate = 0;
};

std::vector<Decoded> Decode(const uint8_t* code, size_t size, size_t* decoded_bytes)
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
        *decoded_bytes += insn[i].size;
        const cs_x86& x86 = insn[i].detail->x86;
        for (int j = 0; j < x86.op_count; ++j) {
            const cs_x86_op& op = x86.operands[j];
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

class EmitTest : public testing::Test {
protected:
    void SetUp() override
    {
        m.Add(new Ram(0, 0x10000));
        m.Add(new FlatMemc);
        m.Add(new ArmCache(32));
        m.Start();
    }

    // Checks the four copies (from, to) and returns the instructions after them.
    void ExpectCopies(const std::vector<Decoded>& code, const std::vector<std::pair<const void*, const void*>>& pairs)
    {
        ASSERT_GE(code.size(), 2 * pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            SCOPED_TRACE(i);
            const Decoded& load = code[2 * i];
            const Decoded& store = code[2 * i + 1];
            EXPECT_EQ(load.mnemonic, "mov");
            EXPECT_EQ(load.register_name, "eax");
            EXPECT_FALSE(load.memory_is_destination);
            EXPECT_EQ(load.disp, static_cast<int64_t>(Low(pairs[i].first)));
            EXPECT_EQ(store.mnemonic, "mov");
            EXPECT_EQ(store.register_name, "eax");
            EXPECT_TRUE(store.memory_is_destination);
            EXPECT_EQ(store.disp, static_cast<int64_t>(Low(pairs[i].second)));
        }
    }

    static void ExpectSafeOperands(const std::vector<Decoded>& code)
    {
        for (const Decoded& d : code) {
            SCOPED_TRACE(d.mnemonic);
            EXPECT_FALSE(d.rip) << "no RIP-relative operand";
            if (d.memory) {
                EXPECT_TRUE(d.absolute);
                EXPECT_GE(d.disp, 0);
                EXPECT_LT(d.disp, int64_t{0x80000000});
            }
        }
    }

    MemoryMachine m;
};

TEST_F(EmitTest, UserSwitchDecodesToFourCopiesThenClearsThePrivilegedFlag)
{
    uint8_t buffer[128];
    uint8_t* at = buffer;
    ArmCache::EmitSelectUserTables(at);
    ASSERT_EQ(at - buffer, static_cast<ptrdiff_t>(ArmCache::EMIT_USER_BYTES));
    size_t bytes = 0;
    const std::vector<Decoded> code = Decode(buffer, at - buffer, &bytes);
    EXPECT_EQ(bytes, ArmCache::EMIT_USER_BYTES) << "everything decodes";
    ASSERT_EQ(code.size(), 10u);
    MemoryPathGlobals& g = *g_memory_path;
    ExpectCopies(code, {{&g.UserReadTranslationCache, &g.ReadTranslationCache},
                        {&g.UserWriteTranslationCache, &g.WriteTranslationCache},
                        {&g.UserReadTableSelector, &g.ReadPageTable},
                        {&g.UserWritePageTable, &g.WritePageTable}});
    EXPECT_EQ(code[8].mnemonic, "xor");
    EXPECT_EQ(code[9].mnemonic, "mov");
    EXPECT_TRUE(code[9].memory_is_destination);
    EXPECT_EQ(code[9].disp, static_cast<int64_t>(Low(&g.PrivilegedTables)));
    ExpectSafeOperands(code);
}

TEST_F(EmitTest, PrivilegedSwitchDecodesToFourCopiesThenSetsThePrivilegedFlag)
{
    uint8_t buffer[128];
    uint8_t* at = buffer;
    ArmCache::EmitSelectPrivilegedTables(at);
    ASSERT_EQ(at - buffer, static_cast<ptrdiff_t>(ArmCache::EMIT_PRIVILEGED_BYTES));
    size_t bytes = 0;
    const std::vector<Decoded> code = Decode(buffer, at - buffer, &bytes);
    EXPECT_EQ(bytes, ArmCache::EMIT_PRIVILEGED_BYTES);
    ASSERT_EQ(code.size(), 10u);
    MemoryPathGlobals& g = *g_memory_path;
    ExpectCopies(code, {{&g.PrivilegedReadTranslationCache, &g.ReadTranslationCache},
                        {&g.PrivilegedWriteTranslationCache, &g.WriteTranslationCache},
                        {&g.PrivilegedReadPageTable, &g.ReadPageTable},
                        {&g.PrivilegedWritePageTable, &g.WritePageTable}});
    EXPECT_EQ(code[8].mnemonic, "mov");
    EXPECT_EQ(code[8].register_name, "eax");
    EXPECT_EQ(code[8].immediate, 1);
    EXPECT_EQ(code[9].disp, static_cast<int64_t>(Low(&g.PrivilegedTables)));
    ExpectSafeOperands(code);
}

TEST_F(EmitTest, EmittedSwitchesDoWhatTheFunctionsDo)
{
    auto* code = static_cast<uint8_t*>(platform::LowAllocate(4096, platform::LowPool::ReadWriteExecute));
    ASSERT_NE(code, nullptr);
    uint8_t* at = code;
    ArmCache::EmitSelectUserTables(at);
    *at++ = 0xC3;  // ret
    uint8_t* privileged = at;
    ArmCache::EmitSelectPrivilegedTables(at);
    *at++ = 0xC3;
    auto run_user = reinterpret_cast<void (*)()>(code);
    auto run_privileged = reinterpret_cast<void (*)()>(privileged);

    const MemoryPathGlobals& g = *g_memory_path;
    ArmCache::SelectTables(1);  // the user selector differs from the user read table
    run_user();
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);
    EXPECT_EQ(g.ReadTranslationCache, g.UserReadTranslationCache);
    EXPECT_EQ(g.WriteTranslationCache, g.UserWriteTranslationCache);
    EXPECT_EQ(g.WritePageTable, g.UserWritePageTable);
    EXPECT_EQ(g.PrivilegedTables, 0u);
    run_privileged();
    EXPECT_EQ(g.ReadPageTable, g.PrivilegedReadPageTable);
    EXPECT_EQ(g.ReadTranslationCache, g.PrivilegedReadTranslationCache);
    EXPECT_EQ(g.WriteTranslationCache, g.PrivilegedWriteTranslationCache);
    EXPECT_EQ(g.WritePageTable, g.PrivilegedWritePageTable);
    EXPECT_EQ(g.PrivilegedTables, 1u);
    ArmCache::SelectTables(0);
    run_user();
    EXPECT_EQ(g.ReadPageTable, g.UserReadPageTable);
    platform::LowFree(code);
}

} // namespace
