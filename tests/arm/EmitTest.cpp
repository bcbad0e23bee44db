// The table switches that the translator inlines, decoded with capstone and run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../platform/X86Decode.h"
#include "MemoryMachine.h"
#include "arm/ArmCache.h"
#include "arm/FlatMemc.h"
#include "platform/X86Encoder.h"

namespace {

// Fixture for the emitted table switches: a machine of 64 KB RAM, FlatMemc and ArmCache, started
// so that g_memory_path holds the tables the switches copy between. Two tests decode the emitted
// bytes and check their operands against those globals; the third runs the code and compares the
// globals afterwards.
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
        // A failed ASSERT leaves only this helper, not the calling test, so callers assert the
        // instruction count themselves before they index code[8] and code[9].
        ASSERT_GE(code.size(), 2 * pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            SCOPED_TRACE(i);
            // Each copy takes two instructions through eax, so pair i sits at 2i and 2i+1; pair 3
            // is instructions 6 and 7.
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
            // A RIP-relative operand would depend on where the code was emitted.
            EXPECT_FALSE(d.rip) << "no RIP-relative operand";
            if (d.memory) {
                EXPECT_TRUE(d.absolute);
                EXPECT_GE(d.disp, 0);
                // x86-64 sign-extends a 32-bit absolute displacement, so a global at 0x80000000 or
                // above would be addressed as a negative value.
                EXPECT_LT(d.disp, int64_t{0x80000000});
            }
        }
    }

    MemoryMachine m;
};

TEST_F(EmitTest, UserSwitchDecodesToFourCopiesThenClearsThePrivilegedFlag)
{
    // These bytes are only decoded, never run, so a stack buffer is enough.
    uint8_t buffer[128];
    x86::BeginBlock(buffer, buffer + sizeof buffer);
    ArmCache::EmitSelectUserTables();
    uint8_t* at = x86::EmitPointer;
    ASSERT_EQ(at - buffer, static_cast<ptrdiff_t>(ArmCache::EMIT_USER_BYTES));
    size_t bytes = 0;
    const std::vector<Decoded> code = Decode(buffer, at - buffer, &bytes);
    EXPECT_EQ(bytes, ArmCache::EMIT_USER_BYTES) << "everything decodes";
    // Four load and store pairs, then two instructions that write the flag: 4 * 2 + 2 = 10.
    ASSERT_EQ(code.size(), 10u);
    MemoryPathGlobals& g = *g_memory_path;
    // The third pair reads UserReadTableSelector, not UserReadPageTable: the selector may name
    // another table, as the running test below shows.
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
    x86::BeginBlock(buffer, buffer + sizeof buffer);
    ArmCache::EmitSelectPrivilegedTables();
    uint8_t* at = x86::EmitPointer;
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
    // The flag is set from an immediate 1 in eax, where the user switch gets its 0 from an xor.
    EXPECT_EQ(code[8].immediate, 1);
    EXPECT_EQ(code[9].disp, static_cast<int64_t>(Low(&g.PrivilegedTables)));
    ExpectSafeOperands(code);
}

TEST_F(EmitTest, EmittedSwitchesDoWhatTheFunctionsDo)
{
    // This code is called, so it needs executable memory.
    auto* code = static_cast<uint8_t*>(platform::LowAllocate(4096, platform::LowPool::ReadWriteExecute));
    ASSERT_NE(code, nullptr);
    x86::BeginBlock(code, code + 4096);
    ArmCache::EmitSelectUserTables();
    // The switch itself has no return; the Ret makes it callable as a plain void function.
    x86::Ret();
    // Taken after the first Ret, this is the entry of the second routine in the same block.
    uint8_t* privileged = x86::EmitPointer;
    ArmCache::EmitSelectPrivilegedTables();
    x86::Ret();
    ASSERT_FALSE(x86::Failed());
    auto run_user = reinterpret_cast<void (*)()>(code);
    auto run_privileged = reinterpret_cast<void (*)()>(privileged);

    const MemoryPathGlobals& g = *g_memory_path;
    ArmCache::SelectTables(1);  // the user selector differs from the user read table
    run_user();
    // With selector 1 the user switch installs the privileged read table, while the other three
    // tables and the flag are the user ones.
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
    // Selector 0 points the user switch back at the user read table; run_user must follow, because
    // the emitted code reads the selector when it runs.
    ArmCache::SelectTables(0);
    run_user();
    EXPECT_EQ(g.ReadPageTable, g.UserReadPageTable);
    platform::LowFree(code);
}

} // namespace
