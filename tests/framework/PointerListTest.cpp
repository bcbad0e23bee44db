/*
 * Checks a growable array of pointers that keeps insertion order, doubles its storage when full,
 * closes the gap on removal and keeps its storage when cleared. Each test compares contents, count
 * or capacity after a few calls on a fresh list.
 */
#include "framework/PointerList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Only the addresses matter, as five distinct pointers; the values are never used.
int p, q, r, s, t;

std::vector<void*> Contents(PointerList<>& list)
{
    std::vector<void*> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(*list.At(i));
    return items;
}
} // namespace

TEST(PointerList, GrowsByDoublingAndKeepsOrder)
{
    PointerList<> list;
    EXPECT_EQ(list.Capacity(), 2);
    struct Row { void* add; int count; int capacity; };
    // Storage grows only when an element no longer fits: the third makes 2 into 4 and the fifth
    // makes 4 into 8.
    const Row rows[] = {{&p, 1, 2}, {&q, 2, 2}, {&r, 3, 4}, {&s, 4, 4}, {&t, 5, 8}};
    std::vector<void*> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        list.Add(row.add);
        expected.push_back(row.add);
        EXPECT_EQ(list.Count(), row.count);
        EXPECT_EQ(list.Capacity(), row.capacity);
        EXPECT_EQ(Contents(list), expected);
    }
}

TEST(PointerList, RemoveTakesTheFirstMatchAndClosesTheGap)
{
    struct Row { std::vector<void*> before; void* remove; int result; std::vector<void*> after; };
    // The result is 1 for a removal and 0 for no match, including on an empty list. A duplicate
    // survives: removing p from p, q, p leaves q, p.
    const Row rows[] = {
        {{&p, &q, &r}, &q, 1, {&p, &r}},
        {{&p, &q, &r}, &s, 0, {&p, &q, &r}},
        {{&p, &q, &p}, &p, 1, {&q, &p}},
        {{&p, &q, &r}, &r, 1, {&p, &q}},
        {{}, &p, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before.size());
        PointerList<> list;
        for (void* item : row.before)
            list.Add(item);
        EXPECT_EQ(list.Remove(row.remove), row.result);
        EXPECT_EQ(Contents(list), row.after);
    }
}

TEST(PointerList, ClearKeepsTheArrayForReuse)
{
    PointerList<> list;
    for (void* item : {&p, &q, &r})
        list.Add(item);
    // Three elements have already grown the storage to 4, so a list that went back to its initial
    // 2 would be noticed.
    void** array = list.At(0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 4);
    list.Add(&s);
    EXPECT_EQ(list.At(0), array);
    EXPECT_EQ(*list.At(0), &s);
}

TEST(PointerList, AtGivesTheElementsAddress)
{
    PointerList<int> list;
    list.Add(&p);
    list.Add(&q);
    *list.At(1) = &r;  // writes through the address
    EXPECT_EQ(*list.At(1), &r);
    EXPECT_EQ(list.At(1), list.At(0) + 1);
}
