/*
 * Checks TIndexIterator against a std::map model kept in the same bytewise key order. Random adds
 * and removes go to both the tree and the model. After each batch the iterator's forward and
 * backward walks, ranks, resumed positions, CountBelow and Seek must all agree with the model.
 * Further cases cover an empty index and trees damaged into cycles, which must raise
 * IndexPagesCorrupt instead of looping. Page pins must fall back to the single pin of the check
 * itself after every walk or exception.
 */
#include "engine/storage/index/index_iterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/index/index_tree.h"
#include "engine/support/text/key_encoding.h"
#include "engine/support/tests/library_fixture.h"
#include "index_checker.h"

namespace vantrel {
namespace {

using Key = std::vector<std::uint8_t>;
using TBound = TIndexIterator::TBound;

// Compares over the first key's length; every key in a model has the index's key size, so the map
// iterates in the order the iterator is expected to walk.
struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
        return CompareBytes(a.data(), b.data(), static_cast<std::int32_t>(a.size())) < 0;
    }
};
using TModel = std::map<Key, std::int32_t, KeyLess>;

#ifdef NDEBUG
// Release builds run the long random sequence, debug builds a shorter one.
constexpr int kRandomOperations = 60000;
#else
constexpr int kRandomOperations = 4000;
#endif

class IndexIteratorTest : public LibraryTest {
protected:
    // An in-memory index file with one index: unique in slot 0, else in
    // slot 1 with the record number as the last four key bytes.
    void Create(std::int16_t keySize, bool unique, std::uint8_t compression) {
        unique_ = unique;
        slot_ = testing_support::CreateOneIndex(file_, "iter.idx", keySize, unique, compression);
        tree_ = std::make_unique<TIndexTree>(file_, slot_);
    }

    std::int32_t KeySize() const { return file_.Descriptor(slot_).KeySize; }
    // The key of a field value; a non-unique index appends the record number.
    Key MakeKey(std::int32_t value, std::int32_t record) const {
        Key key = testing_support::IntegerKey(KeySize(), value);
        // The record number fills the last four bytes, so keys with the same field value differ by
        // record and sort by it.
        if (!unique_) IntegerToKey(record, key.data() + KeySize() - 4);
        return key;
    }
    void Add(const Key& key, std::int32_t record) {
        tree_->AddKey(key.data(), record);
        // The model takes every change made to the tree, so the two stay comparable.
        model_[key] = record;
    }
    Key KeyOf(const TIndexIterator& it) const { return Key(it.Key(), it.Key() + KeySize()); }

    // Every page of the file, checked unpinned.
    void ExpectNothingPinned() {
        // Visits every page offset from the header to EndOfPages. The GetPage here adds one pin,
        // so a count above 1 means an iterator or tree left a pin behind.
        for (std::int32_t offset = kIndexHeaderSize; offset < file_.EndOfPages(); offset += kIndexPageSize) {
            TPage* page = file_.GetPage(slot_, offset, false);
            EXPECT_EQ(page->PinCount(), 1) << "page " << offset;
            file_.ReleasePage(page);
        }
    }

    // The iterator against the model: both walks, ranks, resumption and
    // key seeks (whole keys and field prefixes, present and absent).
    void CheckAgainstModel(std::mt19937& random) {
        const auto size = static_cast<std::int32_t>(model_.size());
        TIndexIterator it(file_, slot_);
        ASSERT_EQ(it.Count(), size);

        std::vector<std::pair<Key, std::int32_t>> entries(model_.begin(), model_.end());
        // Forward walk: Next turns false only after the last entry, and Rank counts from 1.
        bool more = it.SeekFirst();
        for (std::int32_t i = 0; i < size; ++i, more = it.Next()) {
            ASSERT_TRUE(more) << i;
            ASSERT_EQ(KeyOf(it), entries[i].first) << i;
            ASSERT_EQ(it.RecordNumber(), entries[i].second);
            ASSERT_EQ(it.Rank(), i + 1);
        }
        EXPECT_FALSE(more);
        EXPECT_FALSE(it.Valid());
        if (size > 0) {
            // Past the end, a step back lands on the last entry.
            ASSERT_TRUE(it.Prior());
            EXPECT_EQ(it.Rank(), size);
        }
        more = it.SeekLast();
        for (std::int32_t i = size - 1; i >= 0; --i, more = it.Prior()) {
            ASSERT_TRUE(more) << i;
            ASSERT_EQ(KeyOf(it), entries[i].first) << i;
            ASSERT_EQ(it.Rank(), i + 1);
        }
        EXPECT_FALSE(more);

        // Ranks are 1-based, so 0 and size + 1 are both out of range.
        EXPECT_FALSE(it.SeekRank(0));
        EXPECT_FALSE(it.SeekRank(size + 1));
        for (int probe = 0; probe < 40 && size > 0; ++probe) {
            const std::int32_t rank = 1 + static_cast<std::int32_t>(random() % size);
            ASSERT_TRUE(it.SeekRank(rank));
            ASSERT_EQ(KeyOf(it), entries[rank - 1].first);
            // A cursor keeps (page, entry, rank) and comes back to step on.
            const std::int32_t offset = it.PageOffset(), pos = it.EntryPos();
            TIndexIterator resumed(file_, slot_);
            ASSERT_TRUE(resumed.Resume(offset, pos, rank));
            ASSERT_EQ(KeyOf(resumed), entries[rank - 1].first);
            if (rank < size) {
                ASSERT_TRUE(resumed.Next());
                EXPECT_EQ(KeyOf(resumed), entries[rank].first);
                EXPECT_EQ(resumed.Rank(), rank + 1);
                // Steps back to `rank` so the Prior check below starts from the same entry.
                ASSERT_TRUE(resumed.Prior());
            }
            if (rank > 1) {
                ASSERT_TRUE(resumed.Prior());
                EXPECT_EQ(KeyOf(resumed), entries[rank - 2].first);
                EXPECT_EQ(resumed.Rank(), rank - 1);
            }
        }

        for (int probe = 0; probe < 60; ++probe) {
            // Field values around and between the present ones; a non-unique
            // index is sought by its field prefix, where values repeat.
            const std::int32_t value = static_cast<std::int32_t>(random() % (valueRange_ + 4)) - valueRange_ / 2 - 2;
            const Key key = MakeKey(value, static_cast<std::int32_t>(random() % 3 == 0 ? 0 : random() % 1000));
            // Length 0 compares the whole key; otherwise only the field bytes ahead of the record
            // number are compared, which non-unique indexes repeat.
            const std::int32_t length = unique_ || random() % 2 == 0 ? 0 : KeySize() - 4;
            const std::int32_t width = length > 0 ? length : KeySize();
            for (const TBound bound : {TBound::AtLeast, TBound::After}) {
                // For AtLeast, entries compare below when they are smaller than the key over width
                // bytes; After also counts equal entries as below.
                auto below = [&](const Key& entry) {
                    const int c = CompareBytes(entry.data(), key.data(), width);
                    return c < 0 || (bound == TBound::After && c == 0);
                };
                const auto first = std::find_if_not(entries.begin(), entries.end(), [&](const auto& e) { return below(e.first); });
                const auto expected = static_cast<std::int32_t>(first - entries.begin());
                // CountBelow returns how many entries come before that point and leaves the
                // iterator on the last of them, or not valid when there are none.
                ASSERT_EQ(it.CountBelow(key.data(), length, bound), expected);
                if (it.Valid()) {
                    ASSERT_EQ(KeyOf(it), entries[expected - 1].first);  // the last entry below
                    // The same place a seek by its rank reaches: a keyed
                    // search takes it without descending again.
                    ASSERT_EQ(it.Rank(), expected);
                    TIndexIterator byRank(file_, slot_);
                    ASSERT_TRUE(byRank.SeekRank(expected));
                    ASSERT_EQ(byRank.PageOffset(), it.PageOffset());
                    ASSERT_EQ(byRank.EntryPos(), it.EntryPos());
                    ASSERT_EQ(byRank.RecordNumber(), it.RecordNumber());
                }
                // Seek lands on the first entry not below the key and returns false when every
                // entry is below.
                ASSERT_EQ(it.Seek(key.data(), length, bound), first != entries.end());
                if (first != entries.end()) {
                    ASSERT_EQ(KeyOf(it), first->first);
                    ASSERT_EQ(it.Rank(), expected + 1);
                }
            }
        }
    }

    TIndexFile file_;
    std::int32_t slot_ = 0;
    bool unique_ = true;
    std::int32_t valueRange_ = 1000;
    std::unique_ptr<TIndexTree> tree_;
    TModel model_;
};

TEST_F(IndexIteratorTest, AnEmptyIndexHasNoEntryAnywhere) {
    Create(9, false, kCompressNone);
    TIndexIterator it(file_, slot_);
    const Key key = MakeKey(1, 1);
    EXPECT_EQ(it.Count(), 0);
    EXPECT_FALSE(it.SeekFirst());
    EXPECT_FALSE(it.SeekLast());
    EXPECT_FALSE(it.SeekRank(1));
    EXPECT_EQ(it.CountBelow(key.data(), 0, TBound::After), 0);
    EXPECT_FALSE(it.Seek(key.data(), 0, TBound::AtLeast));
    EXPECT_FALSE(it.Valid());
    EXPECT_FALSE(it.Next());
    EXPECT_FALSE(it.Prior());
}

struct TIteratorCase {
    const char* Name;
    std::int16_t KeySize;
    bool Unique;
    std::uint8_t Compression;
    std::int32_t ValueRange;  // small: many entries share a field value
};

class RandomIteratorTest : public IndexIteratorTest, public ::testing::WithParamInterface<TIteratorCase> {};

// Each batch of kRandomOperations / 8 steps inserts with 75% odds for the first five batches and
// 20% afterwards, so the tree grows and then shrinks through merges. After every batch the file is
// checked, the iterator compared and the pins verified. Batches 1, 3, 5 and 7 then flush and drop
// the cached pages.
TEST_P(RandomIteratorTest, SeeksStepsAndRanksMatchTheModel) {
    const TIteratorCase c = GetParam();
    Create(c.KeySize, c.Unique, c.Compression);
    valueRange_ = c.ValueRange;
    // A fixed seed makes every run repeat the same operations.
    std::mt19937 random(2024);
    std::int32_t nextRecord = 1;
    const int batch = kRandomOperations / 8;
    for (int done = 0; done < kRandomOperations; done += batch) {
        const int insertShare = done < kRandomOperations * 5 / 8 ? 75 : 20;
        for (int i = 0; i < batch; ++i) {
            if (model_.empty() || static_cast<int>(random() % 100) < insertShare) {
                const std::int32_t value = static_cast<std::int32_t>(random() % c.ValueRange) - c.ValueRange / 2;
                const Key key = MakeKey(value, nextRecord);
                // Only a unique index can produce a repeat here, because there the key carries no
                // record number; repeats are skipped.
                if (model_.count(key) != 0) continue;
                Add(key, nextRecord++);
            } else {
                auto it = model_.begin();
                // Removes a uniformly chosen existing key from both the tree and the model.
                std::advance(it, random() % model_.size());
                tree_->RemoveKey(it->first.data());
                model_.erase(it);
            }
        }
        testing_support::CheckIndexFile(file_, {slot_});
        CheckAgainstModel(random);
        ExpectNothingPinned();
        if ((done / batch) % 2 == 1) {
            file_.FlushPages();
            file_.DropPages(true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RandomIteratorTest,
    ::testing::Values(TIteratorCase{"UniqueWide", 200, true, kCompressNone, 1 << 20},
                      TIteratorCase{"DuplicateValues", 9, false, kCompressNone, 40},
                      TIteratorCase{"DuplicateValuesCompressed", 64, false, kCompressBoth, 300}),
    [](const ::testing::TestParamInfo<TIteratorCase>& info) { return std::string(info.param.Name); });

// First every child link of the root is pointed back at the root and later restored; then a middle
// leaf is linked to itself. Every walk, as well as FindKey, AddKey and RemoveKey on the tree, must
// raise IndexPagesCorrupt, and no page may stay pinned afterwards.
TEST_F(IndexIteratorTest, ADamagedTreeIsReportedInsteadOfWalkedForever) {
    Create(200, true, kCompressNone);  // 19 entries a page: three levels
    for (std::int32_t i = 0; i < 600; ++i) Add(MakeKey(i, i + 1), i + 1);
    const Key probe = MakeKey(300, 0);
    // Each walk has an iterator of its own, destroyed by the failure.
    struct Case {
        const char* Name;
        std::function<void(TIndexIterator&)> Walk;
    };
    const std::vector<Case> walks = {
        {"first", [&](TIndexIterator& it) { it.SeekFirst(); }},
        {"last", [&](TIndexIterator& it) { it.SeekLast(); }},
        {"rank", [&](TIndexIterator& it) { it.SeekRank(300); }},
        {"key", [&](TIndexIterator& it) { it.Seek(probe.data(), 0, TBound::AtLeast); }},
        {"count below", [&](TIndexIterator& it) { it.CountBelow(probe.data(), 0, TBound::After); }},
        {"walk forward", [&](TIndexIterator& it) { for (bool more = it.SeekRank(1); more;) more = it.Next(); }},
        {"walk back", [&](TIndexIterator& it) { for (bool more = it.SeekRank(600); more;) more = it.Prior(); }},
    };
    auto failure = [&](const Case& k) {
        return EngineErrorOf([&] {
            TIndexIterator it(file_, slot_);
            k.Walk(it);
        }, "iter.idx");
    };
    // Changes the cached page in place and marks it dirty, so every later read of that page sees
    // the damage.
    auto damage = [&](std::int32_t offset, const std::function<void(TPage&)>& change) {
        TPage* page = file_.GetPage(slot_, offset, false);
        change(*page);
        page->Dirty = true;
        file_.ReleasePage(page);
    };
    const std::int32_t root = file_.RootPage(slot_);
    TPage* rootPage = file_.GetPage(slot_, root, false);
    std::vector<std::int32_t> children;
    // Entries 1 to KeyCount of the root hold its child offsets; they are saved so the damage can
    // be undone.
    for (std::int32_t pos = 1; pos <= rootPage->KeyCount; ++pos) children.push_back(rootPage->ValueAt(pos));
    file_.ReleasePage(rootPage);

    // Every child of the root leads back to the root: a cycle of any depth.
    damage(root, [&](TPage& page) {
        for (std::int32_t pos = 1; pos <= page.KeyCount; ++pos) page.SetValueAt(pos, root);
    });
    for (const Case& k : walks) EXPECT_EQ(failure(k), err::IndexPagesCorrupt) << k.Name;
    std::int32_t record;
    EXPECT_EQ(EngineErrorOf([&] { tree_->FindKey(probe.data(), record); }), err::IndexPagesCorrupt);
    EXPECT_EQ(EngineErrorOf([&] { tree_->AddKey(MakeKey(1000, 0).data(), 1000); }), err::IndexPagesCorrupt);
    EXPECT_EQ(EngineErrorOf([&] { tree_->RemoveKey(probe.data()); }), err::IndexPagesCorrupt);
    damage(root, [&](TPage& page) {
        for (std::int32_t pos = 1; pos <= page.KeyCount; ++pos) page.SetValueAt(pos, children[pos - 1]);
    });
    ExpectNothingPinned();

    // A leaf chain that loops back onto its own page.
    std::int32_t middle = 0;
    {
        // The iterator is scoped so its pin is gone before the leaf is damaged.
        TIndexIterator it(file_, slot_);
        ASSERT_TRUE(it.SeekRank(300));
        middle = it.PageOffset();
    }
    damage(middle, [&](TPage& page) {
        page.NextPage = middle;
        page.PrevPage = middle;
    });
    // Only the leaf-to-leaf walks follow the NextPage and PrevPage links.
    EXPECT_EQ(failure(walks[5]), err::IndexPagesCorrupt);
    EXPECT_EQ(failure(walks[6]), err::IndexPagesCorrupt);
    ExpectNothingPinned();
}

// An exception thrown by the caller while the iterator holds a leaf must still release the
// iterator's pin once the scope is left.
TEST_F(IndexIteratorTest, AnExceptionWhileAnIteratorHoldsPagesLeavesThemUnpinned) {
    Create(200, true, kCompressNone);
    for (std::int32_t i = 0; i < 600; ++i) Add(MakeKey(i, i + 1), i + 1);
    std::int32_t leaf = 0;
    try {
        TIndexIterator it(file_, slot_);
        ASSERT_TRUE(it.SeekRank(300));
        leaf = it.PageOffset();
        TPage* page = file_.GetPage(slot_, leaf, false);
        EXPECT_EQ(page->PinCount(), 2);  // the iterator's and this one
        file_.ReleasePage(page);
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_NE(leaf, 0);
    ExpectNothingPinned();
}

}  // namespace
}  // namespace vantrel
