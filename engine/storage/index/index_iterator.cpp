/*
 * Every seek starts with Reset, which lets go of the pinned path. It then pushes pages from the
 * root down, recording in path_ the child taken at each level. pos_ is the entry in the leaf and
 * before_ counts the entries of the leaves to the left, so Rank is before_ plus pos_. A step to
 * another leaf keeps only that leaf pinned.
 */
#include "engine/storage/index/index_iterator.h"

#include <algorithm>

namespace vantrel {

void TIndexIterator::Reset() {
    // Only pages on the path up to depth_ are pinned.
    for (std::int32_t i = 0; i < depth_; ++i) file_.ReleasePage(path_[i].Page);
    depth_ = 0;
    pos_ = 0;
    before_ = 0;
    hops_ = 0;
}

TPage* TIndexIterator::Push(std::int32_t offset) {
    // Checked before the read, so a cycle among pages fails after kMaxDepth pages.
    if (depth_ >= kMaxDepth) file_.RaisePagesCorrupt();  // a cycle, not a tree
    TPage* page = file_.GetPage(slot_, offset, false);
    // depth_ grows only after GetPage returns, so a throwing read leaves Reset nothing of its own
    // to release.
    path_[depth_++] = {page, 0};
    return page;
}

std::int32_t TIndexIterator::Count() {
    Reset();
    const std::int32_t root = file_.RootPage(slot_);
    // Root 0 means the index is empty.
    if (root == 0) return 0;
    return Push(root)->RecordCount();
}

bool TIndexIterator::SeekFirst() {
    Reset();
    std::int32_t offset = file_.RootPage(slot_);
    if (offset == 0) return false;
    for (;;) {
        TPage* page = Push(offset);
        if (page->IsLeaf()) break;
        if (page->KeyCount == 0) file_.RaisePagesCorrupt();
        path_[depth_ - 1].Pos = 1;
        // Children are numbered from 1.
        offset = page->ValueAt(1);
    }
    pos_ = 1;
    return Valid();
}

bool TIndexIterator::SeekLast() {
    Reset();
    std::int32_t offset = file_.RootPage(slot_);
    if (offset == 0) return false;
    for (;;) {
        TPage* page = Push(offset);
        if (page->IsLeaf()) break;
        if (page->KeyCount == 0) file_.RaisePagesCorrupt();
        path_[depth_ - 1].Pos = page->KeyCount;
        // Adds the records under the children before the last one, so the last entry's rank equals
        // the count.
        page->AddRecordsBefore(page->KeyCount, before_);
        offset = page->ValueAt(page->KeyCount);
    }
    pos_ = Leaf()->KeyCount;
    return Valid();
}

bool TIndexIterator::SeekRank(std::int32_t rank) {
    Reset();
    std::int32_t offset = file_.RootPage(slot_);
    if (offset == 0 || rank < 1) return false;
    std::int32_t left = rank;
    for (;;) {
        TPage* page = Push(offset);
        if (page->IsLeaf()) {
            if (left > page->KeyCount) return false;
            pos_ = left;
            path_[depth_ - 1].Pos = left;
            before_ = rank - left;
            return true;
        }
        std::int32_t pos = 1;
        while (pos <= page->KeyCount && left > page->BelowAt(pos)) left -= page->BelowAt(pos++);
        // A rank above the total leaves no child to descend into.
        if (pos > page->KeyCount) return false;
        path_[depth_ - 1].Pos = pos;
        offset = page->ValueAt(pos);
    }
}

bool TIndexIterator::DescendByKey(const std::uint8_t* key, std::int32_t length, TBound bound, bool counting) {
    Reset();
    std::int32_t offset = file_.RootPage(slot_);
    if (offset == 0) return false;
    // With After, entries equal to the key count as below the bound.
    const bool orEqual = bound == TBound::After;
    for (;;) {
        TPage* page = Push(offset);
        const std::int32_t below = page->EntriesBelow(key, length, orEqual, cmp_);
        if (page->IsLeaf()) {
            pos_ = below;
            path_[depth_ - 1].Pos = below;
            return true;
        }
        if (page->KeyCount == 0) file_.RaisePagesCorrupt();
        // Every key of the children before the chosen one is below the bound.
        const std::int32_t child = std::max(below, 1);
        path_[depth_ - 1].Pos = child;
        if (counting) page->AddRecordsBefore(child, before_);
        offset = page->ValueAt(child);
    }
}

std::int32_t TIndexIterator::CountBelow(const std::uint8_t* key, std::int32_t length, TBound bound) {
    if (!DescendByKey(key, length, bound, true)) return 0;
    return before_ + pos_;
}

bool TIndexIterator::Seek(const std::uint8_t* key, std::int32_t length, TBound bound) {
    CountBelow(key, length, bound);
    // Next moves from the last entry below the bound onto the first at it, crossing to the next
    // leaf when pos_ is at the leaf's end.
    return Next();
}

bool TIndexIterator::Resume(std::int32_t offset, std::int32_t pos, std::int32_t rank) {
    Reset();
    const TPage* page = Push(offset);
    // Only this one page is pinned, so later steps go along the leaf chain.
    if (!page->IsLeaf() || pos < 1 || pos > page->KeyCount) return false;
    pos_ = pos;
    path_[0].Pos = pos;
    before_ = rank - pos;
    return true;
}

bool TIndexIterator::NextLeaf() {
    if (depth_ == 0) return false;
    TPage* leaf = Leaf();
    const std::int32_t next = leaf->NextPage;
    if (next == 0) {
        // A position past the end lets Prior step back onto the last entry.
        pos_ = leaf->KeyCount + 1;
        return false;
    }
    // More hops than the file has pages means the chain loops.
    if (++hops_ > file_.EndOfPages() / kIndexPageSize) file_.RaisePagesCorrupt();  // the chain loops
    TPage* page = file_.GetPage(slot_, next, false);
    // Taken before Reset, while the old leaf is still pinned.
    const std::int32_t before = before_ + leaf->KeyCount;
    const std::int32_t hops = hops_;
    // The path above the old leaf no longer leads here: only the leaf is kept.
    Reset();
    path_[depth_++] = {page, 1};
    before_ = before;
    hops_ = hops;
    if (page->KeyCount == 0) file_.RaisePagesCorrupt();
    pos_ = 1;
    return true;
}

bool TIndexIterator::PriorLeaf() {
    if (depth_ == 0) return false;
    TPage* leaf = Leaf();
    const std::int32_t prior = leaf->PrevPage;
    if (prior == 0) {
        pos_ = 0;
        return false;
    }
    if (++hops_ > file_.EndOfPages() / kIndexPageSize) file_.RaisePagesCorrupt();
    TPage* page = file_.GetPage(slot_, prior, false);
    const std::int32_t hops = hops_;
    // The rank base drops by the prior leaf's entries.
    const std::int32_t before = before_ - page->KeyCount;
    Reset();
    path_[depth_++] = {page, page->KeyCount};
    before_ = before;
    hops_ = hops;
    if (page->KeyCount == 0) file_.RaisePagesCorrupt();
    pos_ = page->KeyCount;
    return true;
}

bool TIndexIterator::RecordInLeaf(std::int32_t distance, std::int32_t& recordNumber) const {
    // distance may be negative, reaching entries before the current one.
    const std::int32_t pos = pos_ + distance;
    if (depth_ == 0 || pos < 1 || pos > Leaf()->KeyCount) return false;
    recordNumber = Leaf()->ValueAt(pos);
    return true;
}

}  // namespace vantrel
