/*
 * Checks the pointer list of untyped items: capacity growth; insert, delete and exchange at both
 * ends and in the middle; SetCount filling new slots with null; Clear releasing storage; Assign
 * copying items; and Sort against std::sort. Items are plain integers cast to pointers through P
 * and V, so values compare directly.
 */
#include "engine/support/core/system_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace vantrel {
namespace {

void* P(std::intptr_t v) { return reinterpret_cast<void*>(v); }
std::intptr_t V(void* p) { return reinterpret_cast<std::intptr_t>(p); }

std::vector<std::intptr_t> Values(const TSystemList& list) {
    std::vector<std::intptr_t> out;
    for (std::int32_t i = 0; i < list.Count(); ++i) out.push_back(V(list.Get(i)));
    return out;
}

TEST(SystemList, GrowthSequenceFromEmpty) {
    TSystemList list;
    std::vector<std::int32_t> capacities;
    for (int i = 0; i < 118; ++i) {
        list.Add(P(i + 1));
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // The expected sequence grows by 4 up to 8 and by 16 up to 76, then by a quarter of the
    // capacity: 76 + 19 = 95 and 95 + 23 = 118.
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(SystemList, InsertDeleteExchangeIndexOf) {
    TSystemList list;
    for (int i = 1; i <= 5; ++i) list.Add(P(i));
    // Inserting at index 0, in the middle and at Count() covers the front, the middle and an
    // append.
    list.Insert(0, P(10));
    list.Insert(3, P(11));
    list.Insert(list.Count(), P(12));
    EXPECT_EQ(Values(list), (std::vector<std::intptr_t>{10, 1, 2, 11, 3, 4, 5, 12}));
    list.Delete(0);
    // After the first delete, index 2 holds 11, which had shifted down from index 3.
    list.Delete(2);
    list.Delete(list.Count() - 1);
    EXPECT_EQ(Values(list), (std::vector<std::intptr_t>{1, 2, 3, 4, 5}));
    list.Exchange(0, 4);
    EXPECT_EQ(V(list.First()), 5);
    EXPECT_EQ(V(list.Last()), 1);
    EXPECT_EQ(list.IndexOf(P(3)), 2);
    EXPECT_EQ(list.IndexOf(P(99)), -1);
}

TEST(SystemList, SetCountNeverReexposesOldItems) {
    TSystemList list;
    for (int i = 1; i <= 10; ++i) list.Add(P(i));
    list.SetCount(2);
    // Raising the count again fills slots 2 to 5 with null instead of exposing the old items 3 to
    // 6.
    list.SetCount(6);
    EXPECT_EQ(Values(list), (std::vector<std::intptr_t>{1, 2, 0, 0, 0, 0}));
    list.SetCount(40);
    EXPECT_GE(list.Capacity(), 40);
    EXPECT_EQ(list.Get(39), nullptr);
    // Clear frees the storage as well, leaving capacity 0 and a null item array.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.Items(), nullptr);
}

TEST(SystemList, AssignCopiesItemsAndCount) {
    TSystemList a;
    TSystemList b;
    for (int i = 1; i <= 9; ++i) a.Add(P(i));
    b.Add(P(100));
    // b's own item 100 is replaced, not kept, and b's capacity is raised to hold a's items.
    b.Assign(a);
    EXPECT_EQ(Values(b), Values(a));
    EXPECT_GE(b.Capacity(), a.Capacity());
}

int CompareValues(void* a, void* b) {
    return V(a) < V(b) ? -1 : (V(a) > V(b) ? 1 : 0);
}

TEST(SystemList, SortOrdersRandomListsWithDuplicates) {
    std::mt19937 rng(42);
    for (int size : {0, 1, 2, 3, 17, 1000}) {
        TSystemList list;
        std::vector<std::intptr_t> reference;
        for (int i = 0; i < size; ++i) {
            // Values from 0 to 49 guarantee duplicates in the 1000-item list. Sizes 0 and 1 check
            // that Sort handles empty and single-item lists.
            const std::intptr_t v = static_cast<std::intptr_t>(rng() % 50);
            list.Add(P(v));
            reference.push_back(v);
        }
        list.Sort(CompareValues);
        std::sort(reference.begin(), reference.end());
        EXPECT_EQ(Values(list), reference) << "size " << size;
    }
}

}  // namespace
}  // namespace vantrel
