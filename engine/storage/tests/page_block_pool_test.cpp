// The page and block pools: returned objects are handed out again (last in,
// first out, cleared), a full page pool frees what comes back, and objects
// still pooled are freed with the pool (the sanitizer build reports a leak or
// a double free).
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/blob/block_stack.h"
#include "engine/storage/index/page_stack.h"

namespace vantrel {
namespace {

TEST(PagePool, ReusesReturnedPagesAndFreesBeyondItsCapacity) {
    TPageStack pool;
    std::vector<TPage*> pages;
    for (int i = 0; i < 3; ++i) pages.push_back(pool.Pop(nullptr));
    pages[2]->Pin();
    pages[2]->Pin();
    pages[2]->Dirty = true;
    for (TPage* page : pages) pool.Push(page);
    EXPECT_EQ(pool.Count(), 3);
    TPage* again = pool.Pop(nullptr);
    EXPECT_EQ(again, pages[2]);
    EXPECT_EQ(again->PinCount(), 0);
    EXPECT_FALSE(again->Dirty);
    pool.Push(again);
    pool.Push(nullptr);
    EXPECT_EQ(pool.Count(), 3);

    // Fill the pool; pages pushed beyond it are freed at once.
    std::vector<TPage*> more;
    for (int i = 0; i < TPageStack::kCapacity + 2; ++i) more.push_back(new TPage(nullptr));
    for (TPage* page : more) pool.Push(page);
    EXPECT_EQ(pool.Count(), TPageStack::kCapacity);
}

TEST(BlockPool, ReusesReturnedBlocksClearedAndFreesTheRestOnClear) {
    TBlockStack pool(nullptr);
    TBlock* a = pool.Pop();
    TBlock* b = pool.Pop();
    TBlock* last = b;
    b->Older = a;
    b->Newer = a;
    pool.Push(a);
    EXPECT_EQ(a, nullptr);  // the caller's reference is cleared
    pool.Push(b);
    EXPECT_EQ(pool.Count(), 2);
    TBlock* again = pool.Pop();
    EXPECT_EQ(again, last);
    EXPECT_EQ(again->Older, nullptr);
    EXPECT_EQ(again->Newer, nullptr);
    pool.Push(again);
    pool.Clear();  // a file closing
    EXPECT_EQ(pool.Count(), 0);
    TBlock* fresh = pool.Pop();
    pool.Push(fresh);  // freed with the pool
}

}  // namespace
}  // namespace vantrel
