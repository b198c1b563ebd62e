#pragma once
// The B+-tree of one index slot of an index file: adding and removing keys
// with splits, merges and redistribution, exact look-ups, and positions in
// index order from the records-below counts of the branch entries. The
// cursor drives it with fully built keys (key size bytes).
//
// Borrows the index file and the comparer; holds no pages between calls
// (a TRightEdge, the caller's, holds those of appended keys).
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "engine/storage/index/index_file.h"
#include "engine/storage/index/key_comparer.h"

namespace vantrel {

class TIndexIterator;

class TIndexTree {
    struct TStep {
        TPage* Page;
        std::int32_t Pos;  // entry descended through (0: before the first)
    };

public:
    class TRightEdge;

    TIndexTree(TIndexFile& file, std::int32_t slot, const TKeyComparer& comparer = BytewiseKeyComparer())
        : file_(file), slot_(slot), cmp_(comparer) {}

    // Adds key with its record number. An equal key already present is
    // 9729; a split that cannot get its pages (9479 and the like) leaves the
    // tree and its counts as they were.
    void AddKey(const std::uint8_t* key, std::int32_t recordNumber);
    // The same for a key that orders after every key of the tree, found
    // without a search: the last leaf is where it goes, and the pages down
    // to it stay pinned in `edge` for the next key appended to this tree.
    // The tree's pages come out as AddKey makes them. A key at or below the
    // last one is 8965 (9729 when equal), with nothing changed.
    void AppendKey(TRightEdge& edge, const std::uint8_t* key, std::int32_t recordNumber);
    // Removes key; 8965 when it is not in the tree, with nothing changed.
    void RemoveKey(const std::uint8_t* key);
    // The record number of key and its 1-based position in index order.
    bool FindKey(const std::uint8_t* key, std::int32_t& recordNumber, std::int32_t* position = nullptr);
    // The key (key size bytes) and record number at a 1-based position.
    bool KeyAtPosition(std::int32_t position, std::uint8_t* key, std::int32_t& recordNumber);
    // Entries of the index, from the root's counts.
    std::int32_t Count();
    // Puts every page of the index on its free chain; the index becomes empty.
    void FreeAllPages();

    std::int32_t Slot() const { return slot_; }

private:
    class TPins;
    struct TScratch;

    // The lists of one add or remove take their memory from a TScratch on
    // the stack, so that a key costs no heap allocation for them.
    using TPath = std::pmr::vector<TStep>;
    using TPageList = std::pmr::vector<TPage*>;

    TPage* Fetch(TPins& pins, std::int32_t offset);
    // Adds key after the leaf position at the end of path, whose pages are
    // pinned; with atEnd the key must order after that entry. Returns
    // whether pages split (the path then is no longer the key's).
    bool InsertOnPath(TPins& pins, std::span<TStep> path, const std::uint8_t* key, std::int32_t recordNumber,
                      bool atEnd);
    // The path along the last entry of every level, pinned.
    void RightmostPath(TPins& pins, TPath& path);
    // The path to the leaf where key goes, pinned by descent: in each
    // branch the last child whose separator is at or below key; in the leaf
    // the last entry at or below it (0: none).
    void Descend(TIndexIterator& descent, const std::uint8_t* key, TPath& path);
    // How many pages from path[level] upward split once it is overfull.
    std::int32_t SplittingPages(std::span<const TStep> path, std::int32_t level) const;
    // Splits path[level] and its ancestors while they are overfull, taking
    // new pages from reserved first.
    void SplitUpward(TPins& pins, std::span<TStep> path, std::int32_t level, TPageList& reserved);
    void FixSeparators(std::span<TStep> path, std::int32_t level, const std::uint8_t* key);
    void Rebalance(TPins& pins, TPath& path, std::int32_t level, std::int32_t deletedPos);
    void Unlink(TPins& pins, TPage* page);

    TIndexFile& file_;
    const std::int32_t slot_;
    const TKeyComparer& cmp_;
};

// The pages along the right edge of one tree, root to last leaf, pinned
// between the keys appended to it (TIndexTree::AppendKey) and released when
// a split changes the edge, when an append fails, and when it goes. While
// it holds pages the tree changes through those appends only.
class TIndexTree::TRightEdge {
public:
    TRightEdge() = default;
    ~TRightEdge() { Forget(); }
    TRightEdge(const TRightEdge&) = delete;
    TRightEdge& operator=(const TRightEdge&) = delete;

private:
    friend class TIndexTree;
    void Forget();

    std::vector<TStep> path_;
};

}  // namespace vantrel
