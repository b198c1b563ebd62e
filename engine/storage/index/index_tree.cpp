/*
 * Implements the B+-tree of one index slot on pages it borrows from the index file. Each add or
 * remove builds a TScratch on the stack, pins every page it touches through a TPins that releases
 * them on return or on exception, and descends with a TIndexIterator to a path of
 * page-and-position steps. An insert goes into the leaf first; InsertOnPath then reserves every
 * page a split will need before any count changes, fixes separators and records-below counts along
 * the path, and lets SplitUpward split overfull pages. A remove lowers the counts, deletes the
 * leaf entry, and Rebalance merges or shares entries with a sibling level by level. AppendKey
 * keeps the right-edge path pinned in a TRightEdge between calls.
 */
#include "engine/storage/index/index_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/storage/index/index_iterator.h"
#include "engine/support/core/engine_error.h"

namespace vantrel {

// Stack memory for the lists of one tree operation; a deeper tree than it
// holds spills to the heap.
struct TIndexTree::TScratch {
    // Memory that the monotonic resource hands out is reclaimed only when the scratch goes out of
    // scope, at the end of the operation.
    alignas(std::max_align_t) std::byte Buffer[4096];
    std::pmr::monotonic_buffer_resource Resource{Buffer, sizeof Buffer, std::pmr::new_delete_resource()};
};

// Releases every page pinned during one tree operation, also on failure.
class TIndexTree::TPins {
public:
    TPins(TIndexFile& file, TScratch& scratch) : file_(file), pages_(&scratch.Resource) {}
    // Each Hold is matched by one ReleasePage, so a page fetched twice is released twice.
    ~TPins() {
        for (TPage* page : pages_) file_.ReleasePage(page);
    }
    TPins(const TPins&) = delete;
    TPins& operator=(const TPins&) = delete;
    TPage* Hold(TPage* page) {
        pages_.push_back(page);
        return page;
    }
    std::pmr::memory_resource* Resource() const { return pages_.get_allocator().resource(); }
    // Hands every pin held over to the caller, who releases them.
    void Detach() { pages_.clear(); }

private:
    TIndexFile& file_;
    TPageList pages_;
};

// Every page fetch for the slot goes through the pin list, so the page stays valid until the
// operation ends.
TPage* TIndexTree::Fetch(TPins& pins, std::int32_t offset) { return pins.Hold(file_.GetPage(slot_, offset, false)); }

// Counts upward from level: the start page splits if it is overfull, and each parent splits if one
// more entry exceeds its capacity. Example: an overfull leaf, under a parent at capacity, under a
// root with room, gives 2.
std::int32_t TIndexTree::SplittingPages(std::span<const TStep> path, std::int32_t level) const {
    std::int32_t pages = 0;
    bool splits = path[level].Page->Overfull();
    while (splits) {
        ++pages;
        if (level == 0) break;
        const TPage* parent = path[level - 1].Page;
        splits = parent->KeyCount + 1 > parent->Capacity();
        --level;
    }
    return pages;
}

// Writes a new first key into the separator above; the loop climbs further only while that
// separator is at position 1, since only then does the ancestor's separator change too. Position 0
// counts as 1.
void TIndexTree::FixSeparators(std::span<TStep> path, std::int32_t level, const std::uint8_t* key) {
    for (std::int32_t l = level - 1; l >= 0; --l) {
        const std::int32_t pos = std::max(path[l].Pos, 1);
        path[l].Page->SetKeyAt(pos, key);
        if (pos != 1) break;
    }
}

// Each split moves the upper half of a page into a new right page, links that page into the level
// chain, inserts its first key into the parent, and repeats on the parent. A split root gets a new
// root above it with two entries.
void TIndexTree::SplitUpward(TPins& pins, std::span<TStep> path, std::int32_t level, TPageList& reserved) {
    auto take = [&]() {
        if (!reserved.empty()) {
            TPage* page = reserved.back();
            reserved.pop_back();
            return page;
        }
        return pins.Hold(file_.NewPage(slot_));
    };
    TPage* page = path[level].Page;
    while (page->Overfull()) {
        const bool leaf = page->IsLeaf();
        const bool wasRoot = page->IsRoot();
        TPage* right = take();
        right->PageType = leaf ? ptLeaf : ptBranch;
        page->PageType = right->PageType;
        // The upper half moves; the lower (larger) half stays.
        const std::int32_t moving = page->KeyCount / 2;
        // Example: with 9 entries, moving is 4, so entries 6 to 9 move and 5 stay.
        page->MoveEntriesTo(*right, page->KeyCount - moving + 1, moving, 1);
        if (page->IsCompressedLeaf()) {
            // Compressed leaves are balanced by bytes, not by entries: entries move one at a time
            // out of the fuller page until both fit kPageEntryRoom. A page left with fewer than
            // two entries is raised as corruption.
            while (page->BytesUsed > kPageEntryRoom || right->BytesUsed > kPageEntryRoom) {
                if (page->BytesUsed > right->BytesUsed) {
                    if (page->KeyCount < 2) file_.RaisePagesCorrupt();
                    page->MoveEntriesTo(*right, page->KeyCount, 1, 1);
                } else {
                    if (right->KeyCount < 2) file_.RaisePagesCorrupt();
                    right->MoveEntriesTo(*page, 1, 1, page->KeyCount + 1);
                }
            }
        }
        // Into the level chain right after the page.
        right->PrevPage = page->Offset;
        right->NextPage = page->NextPage;
        if (page->NextPage != 0) {
            TPage* next = Fetch(pins, page->NextPage);
            next->PrevPage = right->Offset;
            next->Dirty = true;
        }
        page->NextPage = right->Offset;
        page->Dirty = right->Dirty = true;
        // The two halves become the new root's only entries, with their record counts as the
        // counts below. Nothing above needs updating.
        if (wasRoot) {
            TPage* root = take();
            root->PageType = ptRootBranch;
            root->InsertAt(1, page->KeyAt(1), page->Offset, page->RecordCount());
            root->InsertAt(2, right->KeyAt(1), right->Offset, right->RecordCount());
            file_.SetRootPage(slot_, root->Offset);
            return;
        }
        // A page on the path at level 0 that is not a root is raised as corruption.
        if (level == 0) file_.RaisePagesCorrupt();
        TPage* parent = path[level - 1].Page;
        // The page's parent entry is at Pos, or at 1 when Pos is 0. Its count below shrinks to
        // what stayed, and the right page's entry goes directly after it.
        const std::int32_t pos = std::max(path[level - 1].Pos, 1);
        parent->SetBelowAt(pos, page->RecordCount());
        parent->InsertAt(pos + 1, right->KeyAt(1), right->Offset, right->RecordCount());
        page = parent;
        --level;
    }
}

// Follows the last entry of each branch down from the root. A page with no keys, or with a right
// neighbour, is not on the right edge and is raised as corruption. The depth cap stops a cycle of
// pages from looping forever.
void TIndexTree::RightmostPath(TPins& pins, TPath& path) {
    std::int32_t offset = file_.RootPage(slot_);
    for (;;) {
        if (static_cast<std::int32_t>(path.size()) >= TIndexIterator::kMaxDepth) file_.RaisePagesCorrupt();
        TPage* page = Fetch(pins, offset);
        if (page->KeyCount == 0 || page->NextPage != 0) file_.RaisePagesCorrupt();
        path.push_back({page, page->KeyCount});
        if (page->IsLeaf()) return;
        offset = page->ValueAt(page->KeyCount);
    }
}

void TIndexTree::AddKey(const std::uint8_t* key, std::int32_t recordNumber) {
    TScratch scratch;
    TPins pins(file_, scratch);
    const std::int32_t root = file_.RootPage(slot_);
    // An empty index gets a single root leaf holding the key, with no descent and no split.
    if (root == 0) {
        TPage* page = pins.Hold(file_.NewPage(slot_));
        page->PageType = ptRootLeaf;
        page->InsertAt(1, key, recordNumber, 1);
        file_.SetRootPage(slot_, page->Offset);
        return;
    }
    // The leaf position is the entry the key goes after (0: before the first).
    TIndexIterator descent(file_, slot_, cmp_);
    TPath path(&scratch.Resource);
    Descend(descent, key, path);
    InsertOnPath(pins, path, key, recordNumber, false);
}

void TIndexTree::TRightEdge::Forget() {
    for (const TStep& step : path_) step.Page->IndexFile->ReleasePage(step.Page);
    path_.clear();
}

// The first append, or the first one after a split or a failure forgot the path, rebuilds the
// right edge; later appends reuse the pinned path and only advance its leaf position.
void TIndexTree::AppendKey(TRightEdge& edge, const std::uint8_t* key, std::int32_t recordNumber) {
    if (edge.path_.empty()) {
        // An empty tree takes the ordinary path, and the edge stays empty, so the next append
        // builds it once a root exists.
        if (file_.RootPage(slot_) == 0) return AddKey(key, recordNumber);
        TScratch scratch;
        TPins pins(file_, scratch);
        TPath path(&scratch.Resource);
        RightmostPath(pins, path);
        // Copied into a heap vector, because the scratch memory ends with this block while the
        // edge outlives it.
        std::vector<TStep> steps(path.begin(), path.end());
        // The path's pins, all that were taken, go to the edge.
        pins.Detach();
        edge.path_ = std::move(steps);
    }
    bool split = true;
    // A failed insert forgets the edge, so no pins or positions remain from it.
    try {
        TScratch scratch;
        TPins pins(file_, scratch);
        split = InsertOnPath(pins, edge.path_, key, recordNumber, true);
    } catch (...) {
        edge.Forget();
        throw;
    }
    // After a split, the pinned pages may no longer be the right edge, so they are dropped and
    // rebuilt on the next append; otherwise the new key is now the leaf's last entry.
    if (split) {
        edge.Forget();
    } else {
        ++edge.path_.back().Pos;
    }
}

bool TIndexTree::InsertOnPath(TPins& pins, std::span<TStep> path, const std::uint8_t* key, std::int32_t recordNumber,
                              bool atEnd) {
    const std::int32_t depth = static_cast<std::int32_t>(path.size());
    TPage* leaf = path.back().Page;
    const std::int32_t pos = path.back().Pos;
    // pos is the entry the key goes after; an equal entry there is a duplicate. When appending, an
    // entry that orders above the key means the key does not belong at the end.
    if (pos >= 1) {
        const int order = cmp_.Compare(leaf->KeyAt(pos), key, leaf->KeySize);
        if (order == 0) RaiseEngineError(err::DuplicateKey, file_.TableName());
        if (order > 0 && atEnd) file_.RaisePagesCorrupt();
    }

    // Insert in memory, then secure every page the splits need before any
    // count or separator changes, so that a failure undoes one entry only.
    leaf->InsertAt(pos + 1, key, recordNumber, 1);
    // Reserved pages are pinned by pins, and the list takes its memory from the same scratch.
    TPageList reserved(pins.Resource());
    std::int32_t splitting = 0;
    try {
        splitting = SplittingPages(path, depth - 1);
        // When every page on the path splits, the root included, one more page is needed for the
        // new root. Example: depth 3 with all three pages splitting needs 4 pages.
        const std::int32_t needed = splitting + (splitting == depth ? 1 : 0);  // a new root
        for (std::int32_t i = 0; i < needed; ++i) reserved.push_back(pins.Hold(file_.NewPage(slot_)));
        // The right neighbours whose links a split changes.
        for (std::int32_t l = depth - 1; l >= depth - splitting; --l) {
            if (path[l].Page->NextPage != 0) Fetch(pins, path[l].Page->NextPage);
        }
    } catch (...) {
        // Undo: unused reservations return to the free chain and the inserted entry is removed,
        // leaving the tree as it was.
        for (TPage* page : reserved) file_.FreePage(page);
        leaf->DeleteAt(pos + 1);
        throw;
    }
    // A key inserted before the leaf's first entry becomes the leaf's new first key, so the
    // separators above take it.
    if (pos == 0) FixSeparators(path, depth - 1, key);
    // Each branch entry on the path now has one more record below it.
    for (std::int32_t l = 0; l < depth - 1; ++l) {
        const std::int32_t at = std::max(path[l].Pos, 1);
        path[l].Page->SetBelowAt(at, path[l].Page->BelowAt(at) + 1);
    }
    SplitUpward(pins, path, depth - 1, reserved);
    // Reservations that SplitUpward did not take are freed again.
    for (TPage* page : reserved) file_.FreePage(page);
    return splitting > 0;
}

// Joins the page's neighbours to each other around it on its level.
void TIndexTree::Unlink(TPins& pins, TPage* page) {
    if (page->PrevPage != 0) {
        TPage* prev = Fetch(pins, page->PrevPage);
        prev->NextPage = page->NextPage;
        prev->Dirty = true;
    }
    if (page->NextPage != 0) {
        TPage* next = Fetch(pins, page->NextPage);
        next->PrevPage = page->PrevPage;
        next->Dirty = true;
    }
    page->PrevPage = page->NextPage = 0;
}

// The counts are lowered along the path before the leaf entry goes; Rebalance then repairs the
// page shapes upward.
void TIndexTree::RemoveKey(const std::uint8_t* key) {
    TScratch scratch;
    TPins pins(file_, scratch);
    const std::int32_t root = file_.RootPage(slot_);
    if (root == 0) file_.RaisePagesCorrupt();
    TIndexIterator descent(file_, slot_, cmp_);
    TPath path(&scratch.Resource);
    Descend(descent, key, path);
    const TStep& found = path.back();
    // The descent lands on the last entry at or below the key, so anything other than an equal
    // entry means the key is absent.
    if (found.Pos < 1 || cmp_.Compare(found.Page->KeyAt(found.Pos), key, found.Page->KeySize) != 0) {
        file_.RaisePagesCorrupt();
    }
    // The key exists: from here on the counts change.
    const std::int32_t depth = static_cast<std::int32_t>(path.size());
    for (std::int32_t l = 0; l < depth - 1; ++l) {
        TPage* page = path[l].Page;
        page->SetBelowAt(path[l].Pos, page->BelowAt(path[l].Pos) - 1);
    }
    TPage* leaf = path.back().Page;
    leaf->DeleteAt(path.back().Pos);
    Rebalance(pins, path, depth - 1, path.back().Pos);
}

// Runs after the entry at deletedPos left path[level]. A compressed leaf is removed only once it
// is empty; any other page below half capacity merges into a sibling or shares entries with it. A
// merge removes an entry from the parent, which is then handled the same way one level up.
void TIndexTree::Rebalance(TPins& pins, TPath& path, std::int32_t level, std::int32_t deletedPos) {
    TPage* page = path[level].Page;
    // When the first entry went, the new first key replaces the separators above it.
    if (page->KeyCount > 0 && deletedPos == 1 && level > 0) FixSeparators(path, level, page->KeyAt(1));

    if (page->IsCompressedLeaf()) {
        if (page->KeyCount > 0) {
            // Dropping an entry can lengthen its successor's packed form.
            TPageList none;
            // With an empty reserve list, every page a split needs comes from the file.
            if (page->Overfull()) SplitUpward(pins, path, level, none);
            return;
        }
        if (level == 0) {
            file_.FreePage(page);
            file_.SetRootPage(slot_, 0);
            return;
        }
        Unlink(pins, page);  // before freeing: the next link becomes the free chain
        file_.FreePage(page);
        TPage* parent = path[level - 1].Page;
        const std::int32_t pos = path[level - 1].Pos;
        parent->DeleteAt(pos);
        Rebalance(pins, path, level - 1, pos);
        return;
    }
    // A page at least half full needs nothing; for example, capacity 10 with 5 entries stays as it
    // is.
    if (page->KeyCount >= page->Capacity() / 2) return;
    // The root may shrink: an empty root leaf empties the tree, and a branch root with a single
    // child hands the root role to that child, so the tree loses a level.
    if (level == 0) {
        if (page->IsLeaf()) {
            if (page->KeyCount == 0) {
                file_.FreePage(page);
                file_.SetRootPage(slot_, 0);
            }
        } else if (page->KeyCount == 1) {
            TPage* child = Fetch(pins, page->ValueAt(1));
            child->PageType = child->IsLeaf() ? ptRootLeaf : ptRootBranch;
            child->PrevPage = child->NextPage = 0;
            child->Dirty = true;
            file_.SetRootPage(slot_, child->Offset);
            file_.FreePage(page);
        } else if (page->KeyCount == 0) {
            file_.RaisePagesCorrupt();
        }
        return;
    }
    TPage* parent = path[level - 1].Page;
    const std::int32_t pos = path[level - 1].Pos;
    // The first child pairs with its right neighbour, any other child with its left one. The
    // sibling must also be the page's chain neighbour, or the pages are raised as corrupt.
    const bool useRight = pos == 1;
    if ((useRight && parent->KeyCount < 2) || pos < 1) file_.RaisePagesCorrupt();
    TPage* sibling = Fetch(pins, parent->ValueAt(useRight ? 2 : pos - 1));
    if (sibling->Offset != (useRight ? page->NextPage : page->PrevPage)) file_.RaisePagesCorrupt();
    const std::int32_t total = page->KeyCount + sibling->KeyCount;
    const std::int32_t siblingPos = useRight ? 2 : pos - 1;

    // Example: capacity 10, with 3 entries here and 6 in the sibling, gives a total of 9 < 10, so
    // the pages merge.
    if (total < page->Capacity()) {
        // Merge into the sibling and drop the page's entry from the parent.
        page->MoveEntriesTo(*sibling, 1, page->KeyCount, useRight ? 1 : sibling->KeyCount + 1);
        // Merging into a right sibling puts this page's entries first, so the sibling's separator
        // becomes their first key.
        if (useRight) parent->SetKeyAt(siblingPos, sibling->KeyAt(1));
        parent->SetBelowAt(siblingPos, sibling->RecordCount());
        Unlink(pins, page);
        file_.FreePage(page);
        parent->DeleteAt(pos);
        Rebalance(pins, path, level - 1, pos);
        return;
    }
    // Share the entries between the two pages.
    if (useRight) {
        // This page keeps total / 2 entries; for example, a total of 13 leaves 6 here and 7 in the
        // sibling.
        const std::int32_t keep = total / 2;
        if (page->KeyCount < keep) {
            sibling->MoveEntriesTo(*page, 1, keep - page->KeyCount, page->KeyCount + 1);
        } else if (page->KeyCount > keep) {
            page->MoveEntriesTo(*sibling, keep + 1, page->KeyCount - keep, 1);
        }
        parent->SetKeyAt(siblingPos, sibling->KeyAt(1));
    } else {
        // The left sibling keeps the larger half; for example, a total of 13 leaves 7 in the
        // sibling and 6 here.
        const std::int32_t keepLeft = total - total / 2;
        if (sibling->KeyCount > keepLeft) {
            sibling->MoveEntriesTo(*page, keepLeft + 1, sibling->KeyCount - keepLeft, 1);
        } else if (sibling->KeyCount < keepLeft) {
            page->MoveEntriesTo(*sibling, 1, keepLeft - sibling->KeyCount, sibling->KeyCount + 1);
        }
        parent->SetKeyAt(pos, page->KeyAt(1));
    }
    // Both counts below are reset from the pages' record totals.
    parent->SetBelowAt(pos, page->RecordCount());
    parent->SetBelowAt(siblingPos, sibling->RecordCount());
}

void TIndexTree::Descend(TIndexIterator& descent, const std::uint8_t* key, TPath& path) {
    descent.DescendByKey(key, 0, TIndexIterator::TBound::After, false);
    // Copies the iterator's path; the pages stay pinned by the iterator, which lives in the
    // caller's frame for the whole operation.
    for (std::int32_t l = 0; l < descent.depth_; ++l) path.push_back({descent.path_[l].Page, descent.path_[l].Pos});
    // A leaf with no entries at the end of the path is raised as corruption.
    if (path.back().Page->KeyCount == 0) file_.RaisePagesCorrupt();
}

bool TIndexTree::FindKey(const std::uint8_t* key, std::int32_t& recordNumber, std::int32_t* position) {
    TIndexIterator it(file_, slot_, cmp_);
    // CountBelow both positions the iterator and returns the rank; the key counts as found only
    // when that entry compares equal.
    const std::int32_t rank = it.CountBelow(key, 0, TIndexIterator::TBound::After);
    // The iterator stands on the last entry at or below the key.
    if (!it.Valid() || cmp_.Compare(it.Key(), key, it.Leaf()->KeySize) != 0) return false;
    recordNumber = it.RecordNumber();
    if (position != nullptr) *position = rank;
    return true;
}

bool TIndexTree::KeyAtPosition(std::int32_t position, std::uint8_t* key, std::int32_t& recordNumber) {
    TIndexIterator it(file_, slot_, cmp_);
    if (!it.SeekRank(position)) return false;
    std::memcpy(key, it.Key(), static_cast<std::size_t>(it.Leaf()->KeySize));
    recordNumber = it.RecordNumber();
    return true;
}

std::int32_t TIndexTree::Count() { return TIndexIterator(file_, slot_).Count(); }

void TIndexTree::FreeAllPages() {
    // Level by level along the chains; each page is let go at once so that
    // a large index does not pin the whole cache.
    std::int32_t first = file_.RootPage(slot_);
    // A chain longer than the file's page count can only be a loop, and is raised as corruption.
    const std::int32_t maxPages = file_.EndOfPages() / kIndexPageSize;
    for (std::int32_t depth = 0; first != 0; ++depth) {
        if (depth >= TIndexIterator::kMaxDepth) file_.RaisePagesCorrupt();
        std::int32_t offset = first;
        first = 0;
        for (std::int32_t n = 0; offset != 0; ++n) {
            if (n > maxPages) file_.RaisePagesCorrupt();
            const TPinnedPage page(file_.GetPage(slot_, offset, false));
            // The first page of a branch level leads, through its first entry, to the first page
            // of the level below.
            if (n == 0 && !page->IsLeaf() && page->KeyCount > 0) first = page->ValueAt(1);
            // The next link is read before freeing, because freeing turns that link into the free
            // chain.
            offset = page->NextPage;
            file_.FreePage(page.Get());
        }
    }
    file_.SetRootPage(slot_, 0);
}

}  // namespace vantrel
