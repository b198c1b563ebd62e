// The typed owning list: every item it holds is destroyed exactly once, by
// its deleter, unless it was handed back; the sanitizer build reports the rest.
#include "engine/support/core/owning_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// The items' ids in the order they were destroyed.
std::vector<int> gDestroyed;

struct TItem {
    int Id;
};
struct TCountingDeleter {
    void operator()(TItem* item) const noexcept {
        gDestroyed.push_back(item->Id);
        delete item;
    }
};
using TItemList = TOwningList<TItem, TCountingDeleter>;

void Fill(TItemList& list, int count) {
    for (int i = 1; i <= count; ++i) list.Add(TItemList::Owned(new TItem{i}));
}

TEST(OwningList, EveryRemovalDestroysOnceOrHandsBack) {
    struct Case {
        const char* name;
        void (*act)(TItemList& list);
        std::vector<int> destroyed;  // by the act, before the list goes
        std::vector<int> left;       // ids still listed afterwards
    };
    const Case cases[] = {
        {"delete middle", [](TItemList& l) { l.Delete(1); }, {2}, {1, 3, 4}},
        {"clear", [](TItemList& l) { l.Clear(); }, {1, 2, 3, 4}, {}},
        {"extract keeps it alive", [](TItemList& l) { TItemList::Owned x = l.Extract(0); EXPECT_EQ(x->Id, 1); x.reset(); },
         {1}, {2, 3, 4}},
        {"extract last, then add back",
         [](TItemList& l) { TItemList::Owned x = l.ExtractLast(); EXPECT_EQ(l.Count(), 3); l.Add(std::move(x)); }, {},
         {1, 2, 3, 4}},
        {"clear, then refill", [](TItemList& l) { l.Clear(); l.Add(TItemList::Owned(new TItem{9})); }, {1, 2, 3, 4},
         {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDestroyed.clear();
        std::vector<int> left;
        {
            TItemList list;
            Fill(list, 4);
            c.act(list);
            EXPECT_EQ(gDestroyed, c.destroyed);
            for (std::int32_t i = 0; i < list.Count(); ++i) left.push_back(list.Get(i)->Id);
            EXPECT_EQ(left, c.left);
            gDestroyed.clear();
        }
        // The list's end destroys what it still held, first to last.
        EXPECT_EQ(gDestroyed, left);
    }
}

TEST(OwningList, FindsItemsAndGrowsPastItsCapacity) {
    gDestroyed.clear();
    {
        TItemList list;
        list.SetCapacity(2);
        Fill(list, 300);
        ASSERT_EQ(list.Count(), 300);
        TItem* item = list.Get(150);
        EXPECT_EQ(list.IndexOf(item), 150);
        EXPECT_EQ(list.Last()->Id, 300);
        TItem stranger{0};
        EXPECT_EQ(list.IndexOf(&stranger), -1);
    }
    EXPECT_EQ(gDestroyed.size(), 300u);
}

}  // namespace
}  // namespace vantrel
