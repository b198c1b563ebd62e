#pragma once
// A reading position in the B-tree of one index slot: seeks by key, by rank
// or to either end, steps entry by entry along the leaf chain, and knows the
// rank of its entry from the records-below counts of the branch pages.
//
// Owns its descent path and the pins of the pages on it; they are let go
// when it seeks again, when a step leaves the leaf, and when it is destroyed
// (also by an exception). A path deeper than kMaxDepth pages or a leaf chain
// longer than the file has pages is a damaged index (8965), never a hang.
// Pages are held only while the iterator lives: a caller that keeps a
// position between calls keeps (page offset, entry, rank, key) and resumes.
// Borrows the index file and the comparer.
#include <cstdint>

#include "engine/storage/index/index_file.h"
#include "engine/storage/index/key_comparer.h"
#include "engine/storage/index/page.h"

namespace vantrel {

class TIndexIterator {
public:
    static constexpr std::int32_t kMaxDepth = 64;
    // Where a key search stops: on the first entry at or above the key, or
    // on the first entry above it.
    enum class TBound { AtLeast, After };

    TIndexIterator(TIndexFile& file, std::int32_t slot, const TKeyComparer& comparer = BytewiseKeyComparer())
        : file_(file), slot_(slot), cmp_(comparer) {}
    ~TIndexIterator() { Reset(); }
    TIndexIterator(const TIndexIterator&) = delete;
    TIndexIterator& operator=(const TIndexIterator&) = delete;

    // Entries of the index, from the root's counts.
    std::int32_t Count();

    // Each seek returns whether the iterator stands on an entry.
    bool SeekFirst();
    bool SeekLast();
    // The entry of a 1-based rank in index order.
    bool SeekRank(std::int32_t rank);
    // The entries ordered before the bound of key, compared over length
    // bytes (0: the key size). The iterator is left just before the first
    // entry at the bound: on the last entry before it, or at the start of
    // its leaf; Next steps onto it.
    std::int32_t CountBelow(const std::uint8_t* key, std::int32_t length, TBound bound);
    // Onto the first entry at the bound (CountBelow, then Next).
    bool Seek(const std::uint8_t* key, std::int32_t length, TBound bound);
    // Back onto the entry at pos of the leaf at offset, which had the rank
    // given; false when that page is no leaf or has no such entry.
    bool Resume(std::int32_t offset, std::int32_t pos, std::int32_t rank);

    // Along the leaf chain; false at either end, where the iterator then
    // stands past the last (before the first) entry.
    bool Next() {
        if (depth_ > 0 && pos_ < Leaf()->KeyCount) {
            ++pos_;
            return true;
        }
        return NextLeaf();
    }
    bool Prior() {
        if (depth_ > 0 && pos_ > 1 && pos_ <= Leaf()->KeyCount + 1) {
            --pos_;
            return true;
        }
        return PriorLeaf();
    }

    bool Valid() const { return depth_ > 0 && pos_ >= 1 && pos_ <= Leaf()->KeyCount; }
    // Of the current entry (Valid only).
    const std::uint8_t* Key() const { return Leaf()->KeyAt(pos_); }
    std::int32_t RecordNumber() const { return Leaf()->ValueAt(pos_); }
    std::int32_t Rank() const { return before_ + pos_; }
    std::int32_t PageOffset() const { return Leaf()->Offset; }
    std::int32_t EntryPos() const { return pos_; }
    // The record number of the entry `distance` entries away in the same
    // leaf; false when that lies outside the leaf.
    bool RecordInLeaf(std::int32_t distance, std::int32_t& recordNumber) const;

private:
    friend class TIndexTree;
    struct TStep {
        TPage* Page;
        std::int32_t Pos;  // child descended through; in the leaf, the entry
    };

    TPage* Leaf() const { return path_[depth_ - 1].Page; }
    TPage* Push(std::int32_t offset);
    void Reset();
    bool NextLeaf();
    bool PriorLeaf();
    // Down to the leaf where key's bound lies, choosing in each branch the
    // last child whose separator is below the bound (at least the first);
    // the leaf position is the entries below the bound there. False when the
    // index is empty. With counting, before_ gets the entries of the leaves
    // to the left.
    bool DescendByKey(const std::uint8_t* key, std::int32_t length, TBound bound, bool counting);

    TIndexFile& file_;
    const std::int32_t slot_;
    const TKeyComparer& cmp_;
    TStep path_[kMaxDepth];
    std::int32_t depth_ = 0;
    std::int32_t pos_ = 0;     // in the leaf: 0 before the first, KeyCount + 1 past the last
    std::int32_t before_ = 0;  // entries of the leaves before the current one
    std::int32_t hops_ = 0;    // leaves passed along the chain since the last seek
};

}  // namespace vantrel
