// The cache template shared by the record, page and block caches, on a small
// fake entry: lookup by position, recency order, eviction of clean unpinned
// entries only, growth, write-back in runs, trimming and the spare pool.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/storage/cache/cache_entry.h"
#include "engine/storage/cache/entry_cache.h"
#include "engine/storage/cache/pinned.h"

namespace vantrel {
namespace {

class TFakeEntry : public TCacheEntry<TFakeEntry> {
public:
    std::int32_t Position() const { return position_; }
    void SetPosition(std::int32_t position) { position_ = position; }
    // One byte on "disk": the position's low byte.
    void SaveTo(std::uint8_t* data) {
        *data = static_cast<std::uint8_t>(position_);
        Dirty = false;
    }

private:
    std::int32_t position_ = 0;
};

// Owns every entry it made; counts what comes back.
class TFakePool {
public:
    TFakeEntry* Pop() {
        if (!spare_.empty()) {
            TFakeEntry* entry = spare_.back();
            spare_.pop_back();
            entry->Dirty = false;
            entry->ClearPins();
            return entry;
        }
        made_.push_back(std::make_unique<TFakeEntry>());
        return made_.back().get();
    }
    void Push(TFakeEntry*& entry) {
        spare_.push_back(entry);
        entry = nullptr;
    }
    std::size_t Spare() const { return spare_.size(); }

private:
    std::vector<std::unique_ptr<TFakeEntry>> made_;
    std::vector<TFakeEntry*> spare_;
};

using TFakeCache = TEntryCache<TFakeEntry, &TFakeEntry::Position, TFakePool>;

class EntryCacheTest : public ::testing::Test {
protected:
    // Lists an entry at `position` as the newest.
    TFakeEntry* Add(std::int32_t position) {
        TFakeEntry* entry = cache_.TakeSpare();
        entry->SetPosition(position);
        cache_.LinkAtHead(entry);
        EXPECT_TRUE(cache_.Insert(entry));
        return entry;
    }
    // Positions from the oldest to the newest.
    std::vector<std::int32_t> Recency() const {
        std::vector<std::int32_t> positions;
        for (TFakeEntry* e = cache_.Oldest(); e; e = e->Newer) positions.push_back(e->Position());
        return positions;
    }
    std::vector<std::int32_t> Listed() const {
        std::vector<std::int32_t> positions;
        for (std::int32_t i = 0; i < cache_.Count(); ++i) positions.push_back(cache_.At(i)->Position());
        return positions;
    }

    TFakePool pool_;
    TFakeCache cache_{pool_, 8};
};

TEST_F(EntryCacheTest, LookupKeepsPositionOrderAndMovesFoundEntriesToTheHead) {
    for (std::int32_t position : {30, 10, 50, 20, 40}) Add(position);
    EXPECT_EQ(Listed(), (std::vector<std::int32_t>{10, 20, 30, 40, 50}));
    EXPECT_EQ(Recency(), (std::vector<std::int32_t>{30, 10, 50, 20, 40}));

    // Found by the probes of the newest and by the search of the list alike.
    for (std::int32_t probes : {0, 4}) {
        TFakeEntry* found = cache_.Find(30, probes);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Position(), 30);
        EXPECT_EQ(cache_.Newest(), found);
    }
    EXPECT_EQ(Recency(), (std::vector<std::int32_t>{10, 50, 20, 40, 30}));
    EXPECT_EQ(cache_.Find(35, 4), nullptr);
    EXPECT_EQ(cache_.Newest()->Position(), 30);  // a miss moves nothing

    std::int32_t index = -1;
    EXPECT_FALSE(cache_.Search(35, index));
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(cache_.Search(50, index));
    EXPECT_EQ(index, 4);

    TFakeEntry twin;
    twin.SetPosition(20);
    EXPECT_FALSE(cache_.Insert(&twin));
    EXPECT_EQ(cache_.Count(), 5);

    TFakeEntry* gone = cache_.Find(20, 0);
    cache_.Remove(gone);
    EXPECT_EQ(Listed(), (std::vector<std::int32_t>{10, 30, 40, 50}));
    EXPECT_EQ(Recency(), (std::vector<std::int32_t>{10, 50, 40, 30}));
    cache_.ReturnSpare(gone);
}

TEST_F(EntryCacheTest, OnlyCleanUnpinnedEntriesAreEvictedOldestFirst) {
    TFakeEntry* a = Add(1);
    TFakeEntry* b = Add(2);
    TFakeEntry* c = Add(3);
    TFakeEntry* d = Add(4);
    a->Dirty = true;
    b->Pin();
    const auto keepNone = [](const TFakeEntry*) { return false; };
    EXPECT_EQ(cache_.OldestEvictable(keepNone), c);
    // What the caller keeps (a read run's own entries) is passed over too.
    EXPECT_EQ(cache_.OldestEvictable([c](const TFakeEntry* e) { return e == c; }), d);
    EXPECT_EQ(Recency(), (std::vector<std::int32_t>{1, 2, 3, 4}));

    // Pins count: one unpin of two leaves the entry held.
    d->Pin();
    d->Pin();
    c->Dirty = true;
    d->Unpin();
    EXPECT_EQ(cache_.OldestEvictable(keepNone), nullptr);
    d->Unpin();
    EXPECT_EQ(cache_.OldestEvictable(keepNone), d);
    b->Unpin();
    EXPECT_EQ(cache_.OldestEvictable(keepNone), b);
}

TEST_F(EntryCacheTest, RotatingSearchMovesPassedEntriesToTheNewestEnd) {
    for (std::int32_t position = 1; position <= 5; ++position) Add(position)->Dirty = position <= 3;
    std::int32_t passed = 0;
    TFakeEntry* victim = cache_.OldestEvictableRotating(cache_.Count(), passed);
    ASSERT_NE(victim, nullptr);
    EXPECT_EQ(victim->Position(), 4);
    EXPECT_EQ(passed, 3);
    EXPECT_EQ(Recency(), (std::vector<std::int32_t>{4, 5, 1, 2, 3}));

    // Bounded: with everything dirty it stops after `limit` entries.
    for (std::int32_t i = 0; i < cache_.Count(); ++i) cache_.At(i)->Dirty = true;
    EXPECT_EQ(cache_.OldestEvictableRotating(2, passed), nullptr);
    EXPECT_EQ(passed, 2);
    EXPECT_EQ(Recency(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(EntryCacheTest, GrowsTrimsAndClearsBackToThePool) {
    for (std::int32_t position = 1; position <= 8; ++position) Add(position);
    EXPECT_EQ(cache_.Capacity(), 8);
    cache_.Grow(4);
    EXPECT_EQ(cache_.Capacity(), 12);
    for (std::int32_t position = 9; position <= 12; ++position) Add(position);

    cache_.At(11)->Dirty = true;  // 12
    cache_.At(9)->Pin();          // 10
    cache_.Trim(6);
    // From the far end down, past the dirty and the pinned entry.
    EXPECT_EQ(Listed(), (std::vector<std::int32_t>{1, 2, 3, 4, 10, 12}));
    EXPECT_EQ(Recency(), (std::vector<std::int32_t>{1, 2, 3, 4, 10, 12}));
    EXPECT_EQ(cache_.Capacity(), 6);
    EXPECT_EQ(pool_.Spare(), 6U);

    // Trimming below what must stay keeps the capacity at what is kept.
    for (std::int32_t i = 0; i < cache_.Count(); ++i) cache_.At(i)->Dirty = true;
    cache_.Trim(2);
    EXPECT_EQ(cache_.Count(), 6);
    EXPECT_EQ(cache_.Capacity(), 6);

    cache_.Clear(8);
    EXPECT_EQ(cache_.Count(), 0);
    EXPECT_EQ(cache_.Capacity(), 8);
    EXPECT_EQ(cache_.Newest(), nullptr);
    EXPECT_EQ(cache_.Oldest(), nullptr);
    EXPECT_EQ(pool_.Spare(), 12U);
    // Spares come back clean and unpinned.
    TFakeEntry* again = cache_.TakeSpare();
    EXPECT_FALSE(again->Dirty);
    EXPECT_FALSE(again->IsPinned());
    cache_.ReturnSpare(again);
}

TEST_F(EntryCacheTest, WriteBackGoesInRunsOfNeighboursAndRestoresDirtOnFailure) {
    // Positions 1..8, one byte each; 6 is pinned, 3 and 4 lie in the window
    // being read, 7 is clean.
    for (std::int32_t position = 1; position <= 8; ++position) Add(position)->Dirty = position != 7;
    cache_.Find(6, 0)->Pin();
    std::uint8_t* buffer = nullptr;
    std::int64_t capacity = 0;
    std::int64_t runs = 0;
    std::vector<std::vector<std::uint8_t>> writes;
    const auto positionOf = [](const TFakeEntry* e) { return static_cast<std::int64_t>(e->Position()); };
    const auto record = [&writes](std::int64_t, const std::uint8_t* bytes, std::int64_t count) {
        writes.emplace_back(bytes, bytes + count);
    };
    EXPECT_TRUE(cache_.WriteBackDirty(1, 3, 2, 16, buffer, capacity, runs, positionOf, record));
    EXPECT_EQ(writes, (std::vector<std::vector<std::uint8_t>>{{1, 2}, {5}, {8}}));
    EXPECT_EQ(runs, 3);
    for (std::int32_t position : {1, 2, 5, 8}) EXPECT_FALSE(cache_.Find(position, 0)->Dirty) << position;
    for (std::int32_t position : {3, 4, 6}) EXPECT_TRUE(cache_.Find(position, 0)->Dirty) << position;

    // A failed run leaves it and every later run dirty.
    cache_.Find(6, 0)->Unpin();
    cache_.Find(8, 0)->Dirty = true;
    std::int32_t calls = 0;
    const auto failSecond = [&calls](std::int64_t, const std::uint8_t*, std::int64_t) {
        if (++calls == 2) throw std::runtime_error("disk full");
    };
    EXPECT_THROW(cache_.WriteBackDirty(1, 0, 0, 16, buffer, capacity, runs, positionOf, failSecond),
                 std::runtime_error);
    EXPECT_FALSE(cache_.Find(3, 0)->Dirty);
    EXPECT_TRUE(cache_.Find(6, 0)->Dirty);
    EXPECT_TRUE(cache_.Find(8, 0)->Dirty);
    writes.clear();
    EXPECT_TRUE(cache_.WriteBackDirty(1, 0, 0, 16, buffer, capacity, runs, positionOf, record));
    EXPECT_EQ(writes, (std::vector<std::vector<std::uint8_t>>{{6}, {8}}));
    EXPECT_FALSE(cache_.WriteBackDirty(1, 0, 0, 16, buffer, capacity, runs, positionOf, record));
    EngineFreeMem(buffer);
}

TEST_F(EntryCacheTest, WriteBackFillsSmallGapsFromTheFileAndEndsWithTheSameBytes) {
    // A "file" of 40 one-byte entries holding 100 + position, 30 and up not
    // written yet; dirty entries at 2, 3, 5, 9, 20 (pinned), 21, 31, 34.
    std::vector<std::uint8_t> disk(30);
    for (std::size_t i = 0; i < disk.size(); ++i) disk[i] = static_cast<std::uint8_t>(100 + i);
    for (std::int32_t position : {2, 3, 5, 9, 20, 21, 31, 34}) Add(position)->Dirty = true;
    Add(7);  // clean, between dirty ones: stays as on disk
    cache_.Find(20, 0)->Pin();
    std::uint8_t* buffer = nullptr;
    std::int64_t capacity = 0;
    std::int64_t runs = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> reads, writes;
    const auto positionOf = [](const TFakeEntry* e) { return static_cast<std::int64_t>(e->Position()); };
    const auto read = [&](std::int64_t offset, std::uint8_t* bytes, std::int64_t count) {
        reads.emplace_back(offset, count);
        for (std::int64_t i = 0; i < count; ++i)
            bytes[i] = offset + i < static_cast<std::int64_t>(disk.size()) ? disk[static_cast<std::size_t>(offset + i)] : 0;
    };
    const auto write = [&](std::int64_t offset, const std::uint8_t* bytes, std::int64_t count) {
        writes.emplace_back(offset, count);
        if (disk.size() < static_cast<std::size_t>(offset + count)) disk.resize(static_cast<std::size_t>(offset + count));
        std::memcpy(&disk[static_cast<std::size_t>(offset)], bytes, static_cast<std::size_t>(count));
    };
    std::vector<std::uint8_t> expected = disk;
    expected.resize(35);
    for (std::int32_t position : {2, 3, 5, 9, 21, 31, 34}) expected[static_cast<std::size_t>(position)] =
        static_cast<std::uint8_t>(position);
    // Gaps of at most 3 bytes join; 9..21 (11 apart, 20 pinned) and 21..31 do not.
    EXPECT_TRUE(cache_.WriteBackDirty(1, 0, 0, 3, 16, buffer, capacity, runs, positionOf, read, write));
    EXPECT_EQ(writes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 8}, {21, 1}, {31, 4}}));
    EXPECT_EQ(reads, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 8}, {31, 4}}));
    EXPECT_EQ(disk, expected);
    EXPECT_TRUE(cache_.Find(20, 0)->Dirty);
    for (std::int32_t position : {2, 3, 5, 9, 21, 31, 34}) EXPECT_FALSE(cache_.Find(position, 0)->Dirty) << position;

    // Without gaps allowed the same entries go as the runs of neighbours.
    for (std::int32_t position : {2, 3, 5, 9}) cache_.Find(position, 0)->Dirty = true;
    writes.clear();
    reads.clear();
    EXPECT_TRUE(cache_.WriteBackDirty(1, 0, 0, 0, 16, buffer, capacity, runs, positionOf, read, write));
    EXPECT_EQ(writes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 2}, {5, 1}, {9, 1}}));
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(disk, expected);
    EngineFreeMem(buffer);
}

TEST_F(EntryCacheTest, ScopedPinIsReleasedOnEveryPath) {
    TFakeEntry* a = Add(1);
    TFakeEntry* b = Add(2);
    const auto pinned = [](TFakeEntry* e) {
        e->Pin();
        return TPinned<TFakeEntry>(e);
    };
    // Left by a raise: the entry is evictable again.
    EXPECT_THROW(
        {
            TPinned<TFakeEntry> pin = pinned(a);
            EXPECT_TRUE(a->IsPinned());
            throw std::runtime_error("read failed");
        },
        std::runtime_error);
    EXPECT_FALSE(a->IsPinned());

    // Moved on, the pin is released once, by its last holder; adopting
    // another entry releases the one held before.
    {
        TPinned<TFakeEntry> first = pinned(a);
        TPinned<TFakeEntry> second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(a->PinCount(), 1);
        second = pinned(b);
        EXPECT_FALSE(a->IsPinned());
        EXPECT_EQ(b->PinCount(), 1);
        second.Release();
        second.Release();
        EXPECT_FALSE(b->IsPinned());
    }
    // Detached, the pin is the caller's to release.
    TFakeEntry* handed = nullptr;
    {
        TPinned<TFakeEntry> pin = pinned(a);
        handed = pin.Detach();
    }
    EXPECT_EQ(handed, a);
    EXPECT_EQ(a->PinCount(), 1);
    a->Unpin();
}

// A cache that mirrors its positions (the page cache) answers a search from
// the mirror: after random inserts, removals, trims and clears it must answer
// as the list itself does, entry for entry.
TEST(EntryCacheMirror, SearchAgreesWithTheListAfterEveryChange) {
    TFakePool pool;
    TEntryCache<TFakeEntry, &TFakeEntry::Position, TFakePool, true> cache(pool, 8);
    std::set<std::int32_t> model;
    std::set<std::int32_t> dirty;
    std::mt19937 random(20);
    for (int round = 0; round < 600; ++round) {
        const std::int32_t position = static_cast<std::int32_t>(random() % 48) + 1;
        const unsigned op = random() % 20;
        if (op < 10) {
            TFakeEntry* entry = cache.TakeSpare();
            entry->SetPosition(position);
            if (cache.Insert(entry)) {
                cache.LinkAtHead(entry);
                entry->Dirty = random() % 3 == 0;
                model.insert(position);
                if (entry->Dirty) dirty.insert(position);
            } else {
                EXPECT_EQ(model.count(position), 1U);
                cache.ReturnSpare(entry);
            }
        } else if (op < 17) {
            TFakeEntry* entry = cache.Find(position, 2);
            ASSERT_EQ(entry != nullptr, model.count(position) == 1) << position;
            if (entry) {
                cache.Remove(entry);
                cache.ReturnSpare(entry);
                model.erase(position);
                dirty.erase(position);
            }
        } else if (op < 19) {
            // From the far end down, past the dirty entries.
            const std::size_t size = random() % 12;
            cache.Trim(static_cast<std::int32_t>(size));
            for (auto it = model.rbegin(); it != model.rend() && model.size() > size;) {
                if (dirty.count(*it)) {
                    ++it;
                } else {
                    it = std::make_reverse_iterator(model.erase(std::next(it).base()));
                }
            }
        } else if (round % 7 == 0) {
            cache.Clear(8);
            model.clear();
            dirty.clear();
        }
        ASSERT_EQ(cache.Count(), static_cast<std::int32_t>(model.size())) << "round " << round;
        std::int32_t i = 0;
        for (const std::int32_t listed : model) ASSERT_EQ(cache.At(i++)->Position(), listed);
        for (std::int32_t probe = 0; probe <= 49; ++probe) {
            std::int32_t index = -1;
            const bool found = cache.Search(probe, index);
            ASSERT_EQ(found, model.count(probe) == 1) << "round " << round << ", position " << probe;
            ASSERT_EQ(index, static_cast<std::int32_t>(std::distance(model.begin(), model.lower_bound(probe))));
        }
    }
}

}  // namespace
}  // namespace vantrel
