/*
 * Exercises the allocator that hands out page-aligned blocks whose addresses fit in 32 bits, from
 * a read-write pool and an executable one. Each block goes through allocation, use and LowFree,
 * and the pools outlive a single test, so a test that kept a block would change what later ones
 * find. Pointers from elsewhere are reported as foreign, answered with zero or stopped by a death,
 * depending on the call.
 */
#include "platform/LowArena.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

TEST(LowArena, BlocksLieBelowTwoGigabytesZeroedAndWritable)
{
    ASSERT_TRUE(ReserveLowArena());
    for (LowPool pool : {LowPool::ReadWrite, LowPool::ReadWriteExecute}) {
        SCOPED_TRACE(static_cast<int>(pool));
        // One byte over three pages takes a fourth, so the checks below cover 4 * LOW_PAGE.
        auto* block = static_cast<uint8_t*>(LowAllocate(3 * LOW_PAGE + 1, pool));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % LOW_PAGE, 0u);
        EXPECT_LE(reinterpret_cast<uintptr_t>(block) + 4 * LOW_PAGE, LOW_LIMIT);
        EXPECT_TRUE(InLowArena(block, 4 * LOW_PAGE));
        for (size_t i = 0; i < 4 * LOW_PAGE; ++i)
            ASSERT_EQ(block[i], 0) << i;
        std::memset(block, 0xA5, 4 * LOW_PAGE);
        EXPECT_EQ(LowAddress(block), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)));
        EXPECT_EQ(FromLowAddress(LowAddress(block)), block);
        LowFree(block);
    }
}

TEST(LowArena, FreedRangesComeBackZeroed)
{
    auto* first = static_cast<uint8_t*>(LowAllocate(LOW_PAGE, LowPool::ReadWrite));
    ASSERT_NE(first, nullptr);
    // Dirties the page, so stale bytes would show when the range comes back.
    std::memset(first, 0x5A, LOW_PAGE);
    LowFree(first);
    auto* again = static_cast<uint8_t*>(LowAllocate(LOW_PAGE, LowPool::ReadWrite));
    ASSERT_EQ(again, first);  // first fit reuses the range
    for (size_t i = 0; i < LOW_PAGE; ++i)
        ASSERT_EQ(again[i], 0) << i;
    LowFree(again);
}

TEST(LowArena, NeighboursCoalesceSoALargeBlockFitsAgain)
{
    void* a = LowAllocate(LOW_EXECUTE_BYTES / 2, LowPool::ReadWriteExecute);
    void* b = LowAllocate(LOW_EXECUTE_BYTES / 2, LowPool::ReadWriteExecute);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The two halves use up the whole pool, so not even one page is left; this needs every earlier
    // executable block to have been freed.
    EXPECT_EQ(LowAllocate(LOW_PAGE, LowPool::ReadWriteExecute), nullptr);  // pool exhausted
    LowFree(a);
    LowFree(b);
    // Succeeds only if the two freed halves have merged into one range.
    void* whole = LowAllocate(LOW_EXECUTE_BYTES, LowPool::ReadWriteExecute);
    EXPECT_NE(whole, nullptr);
    LowFree(whole);
    EXPECT_EQ(LowAllocate(LOW_EXECUTE_BYTES + 1, LowPool::ReadWriteExecute), nullptr);
}

TEST(LowArena, ExecutePoolRunsCode)
{
    auto* code = static_cast<uint8_t*>(LowAllocate(LOW_PAGE, LowPool::ReadWriteExecute));
    ASSERT_NE(code, nullptr);
    // B8 takes a little-endian 32-bit immediate for eax, where an int result is returned, and C3
    // returns.
    const uint8_t mov_eax_42_ret[] = {0xB8, 42, 0, 0, 0, 0xC3};
    std::memcpy(code, mov_eax_42_ret, sizeof mov_eax_42_ret);
    EXPECT_EQ(reinterpret_cast<int (*)()>(code)(), 42);
    LowFree(code);
}

TEST(LowArena, ForeignPointersAreNotArenaAddresses)
{
    int on_stack = 0;
    EXPECT_FALSE(InLowArena(&on_stack));
    EXPECT_EQ(LowAddressOrZero(&on_stack), 0u);
    EXPECT_EQ(LowAddress(nullptr), 0u);
}

TEST(LowArenaDeathTest, NarrowingAHighPointerStopsLoudly)
{
    // Each death re-runs the test binary, so threads alive at the fork (a sanitizer's
    // own) cannot leave the child holding a lock.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int on_stack = 0;
    EXPECT_DEATH(LowAddress(&on_stack), "does not fit in 32 bits");
    int not_a_block = 0;
    EXPECT_DEATH(LowFree(&not_a_block), "not allocated");
}
