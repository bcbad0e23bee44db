// The page compiler: entry points, page ends, blocks that run on through translated
// words, and pages whose code spans many codelets.
#include <gtest/gtest.h>

#include "TranslatedMachine.h"

namespace {

constexpr uint32_t LONG_PAGE = 0x1000;
constexpr uint32_t LAST_WORD = 0x2FFC;
constexpr uint32_t REENTRY = 0x4000;

class CompilerTest : public testing::Test {
protected:
    void SetUp() override { m.machine.Load("pages"); }
    uint32_t Entry(uint32_t address) { return m.cache->GetEntryTable(address)[(address & 0xFFC) / 4]; }
    TranslatedMachine m{TestCpu::Arm2};
};

TEST_F(CompilerTest, LongPageSpansCodeletsAndRunsAsInterpreted)
{
    ASSERT_NE(m.compiler->CompilePage(LONG_PAGE), nullptr);
    CachePage* page = m.cache->GetCachePage(LONG_PAGE);
    EXPECT_GT(page->CodeletCount(), 4u);
    for (uint32_t a = LONG_PAGE; a < LONG_PAGE + 0x1000; a += 4)
        ASSERT_GT(Entry(a), ENTRY_VISIT_LIMIT) << std::hex << a;
    EXPECT_GT(ArmCompiler::MaxInstructionLength.load(), 0u);
    EXPECT_LT(ArmCompiler::MaxInstructionLength.load(), ArmCompiler::INSTRUCTION_RESERVE);

    m.Run(LONG_PAGE);
    EXPECT_EQ(m.machine.stop_pcs, std::vector<uint32_t>{LONG_PAGE + 0xFF8});
    EXPECT_EQ(m.S().regs[1], 3u);
    EXPECT_EQ(m.S().NZCV, 0xAu) << "N and C from the last MOVS";
    EXPECT_EQ(m.interpreted_runs, 0);
}

TEST_F(CompilerTest, LastWordOfAPageLeavesForTheNextPage)
{
    ASSERT_NE(m.compiler->CompilePage(LAST_WORD), nullptr);
    EXPECT_GT(Entry(LAST_WORD), ENTRY_VISIT_LIMIT);
    EXPECT_LE(Entry(LAST_WORD - 4), ENTRY_VISIT_LIMIT) << "only the one word";
    m.Run(LAST_WORD);
    EXPECT_EQ(m.S().regs[0], 7u);
    EXPECT_EQ(m.S().regs[1], 8u);
    EXPECT_EQ(m.machine.stop_pcs, std::vector<uint32_t>{0x3004});
    EXPECT_EQ(m.interpreted_runs, 0);
}

TEST_F(CompilerTest, EntryInsideTranslatedCodeEmitsNothing)
{
    ASSERT_NE(m.compiler->CompilePage(REENTRY), nullptr);
    CachePage* page = m.cache->GetCachePage(REENTRY);
    const uint32_t middle = Entry(REENTRY + 4);
    ASSERT_GT(middle, ENTRY_VISIT_LIMIT);
    uint8_t* before = page->EmitPosition();
    EXPECT_NE(m.compiler->CompilePage(REENTRY + 4), nullptr);
    EXPECT_EQ(page->EmitPosition(), before) << "nothing new";
    EXPECT_EQ(Entry(REENTRY + 4), middle);

    // A later entry on the first word translates its block again: the run-on word now
    // points at the newest code; the old code stays for jumps already made into it.
    page->EntryTable()[0] = 0;
    EXPECT_NE(m.compiler->CompilePage(REENTRY), nullptr);
    EXPECT_GT(Entry(REENTRY + 4), middle);
    m.Run(REENTRY);
    EXPECT_EQ(m.S().regs[1], 2u);
    EXPECT_EQ(m.machine.stop_pcs, std::vector<uint32_t>{REENTRY + 0x14});
}

// "C Max block len": the most code bytes one block has produced. A small block lies in
// one codelet, after the code of its first words; the long page's one block fills every
// codelet of its page but the last to within an instruction's reserve and its link; a
// shorter block compiled later leaves the largest in place.
TEST_F(CompilerTest, MaxBlockLengthIsTheCodeOfTheLongestBlock)
{
    ArmCompiler::MaxBlockLength.store(0);
    ASSERT_NE(m.compiler->CompilePage(REENTRY), nullptr);
    const uint32_t small = ArmCompiler::MaxBlockLength.load();
    EXPECT_GE(small, Entry(REENTRY + 8) - Entry(REENTRY)) << "less than its first two words";
    EXPECT_LT(small, CODELET_BYTES);

    ASSERT_NE(m.compiler->CompilePage(LONG_PAGE), nullptr);
    const uint32_t codelets = m.cache->GetCachePage(LONG_PAGE)->CodeletCount();
    const uint32_t longest = ArmCompiler::MaxBlockLength.load();
    const uint32_t least_per_codelet = CODELET_BYTES - 4 - ArmCompiler::INSTRUCTION_RESERVE - ArmCompiler::LINK_BYTES;
    EXPECT_GE(longest, (codelets - 1) * least_per_codelet);
    EXPECT_LE(longest, codelets * CODELET_BYTES);

    ASSERT_NE(m.compiler->CompilePage(LAST_WORD), nullptr);
    EXPECT_EQ(ArmCompiler::MaxBlockLength.load(), longest);
}

TEST_F(CompilerTest, PageThatCannotHoldCodeGivesNothing)
{
    m.machine.memc->refused.insert(0x50);
    EXPECT_EQ(m.compiler->CompilePage(0x50000), nullptr);
}

} // namespace

namespace {

TEST(ArmCompilerLifecycle, ConnectGeneratesTheRoutinesAndDisconnectFreesThem)
{
    TranslatedMachine m(TestCpu::Arm3);
    EXPECT_NE(m.machine.memory.manager.FindInterface("ArmCompilerDebug", 0), nullptr);
    EXPECT_NE(g_runtime.leave_code, nullptr);
    EXPECT_NE(g_runtime.enter_code, nullptr);
    EXPECT_TRUE(platform::InLowArena(g_runtime.long_jump));
    m.compiler->Disconnect();
    EXPECT_EQ(g_runtime.leave_code, nullptr);
    EXPECT_EQ(g_runtime.enter_code, nullptr);
    EXPECT_EQ(m.compiler->CompilePage(0x1000), nullptr) << "nothing to translate against";
    ASSERT_EQ(m.compiler->Connect(), 1);
    m.machine.Load("pages");
    EXPECT_NE(m.compiler->CompilePage(0x1000), nullptr);
    EXPECT_EQ(m.machine.memory.console.All().find("subroutine space"), std::string::npos);
}

// The compiler translates into the code cache it was made with, whichever cache is the
// current one (another processor's, or none).
TEST(ArmCompilerLifecycle, TheCompilerWorksOnTheCodeCacheItWasGiven)
{
    TranslatedMachine m(TestCpu::Arm2);
    m.machine.Load("pages");
    DynCache* const current = CurrentDynCache;
    CurrentDynCache = nullptr;
    m.compiler->Disconnect();
    EXPECT_EQ(m.compiler->Connect(), 1);
    EXPECT_NE(m.compiler->CompilePage(LAST_WORD), nullptr);
    EXPECT_GT(m.cache->GetEntryTable(LAST_WORD)[(LAST_WORD & 0xFFC) / 4], ENTRY_VISIT_LIMIT);
    m.Run(LAST_WORD);
    EXPECT_EQ(m.S().regs[0], 7u);
    EXPECT_EQ(m.S().regs[1], 8u);
    EXPECT_GT(m.translated_runs, 0);
    CurrentDynCache = current;
}

} // namespace
