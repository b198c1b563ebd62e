/*
 * Recursively walks each requested slot's index tree from its root, collecting per-depth page
 * lists, prev/next links and leaf entries into a TWalk. It checks each page as it is read, then
 * each level's chain and the key order across leaves. All walks share one set of live pages.
 * Afterwards the free chains of every slot are checked against that set and each other, and, when
 * no tree was skipped, against the file's page count. The remaining helpers build a one-index
 * in-memory file and fill it with integer keys for tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "index_checker.h"

#include "engine/storage/index/index_tree.h"
#include "engine/support/text/key_encoding.h"

namespace vantrel::testing_support {

namespace {

// State of one slot's walk. Seen is shared by every slot's walk, so a page reachable from two
// trees fails as reached twice.
struct TWalk {
    TIndexFile& File;
    std::int32_t Slot;
    const TKeyComparer& Cmp;
    std::set<std::int32_t>& Seen;
    std::vector<std::vector<std::int32_t>> Levels;  // page offsets per depth, left to right
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> Links;  // offset -> (prev, next)
    std::vector<TTreeEntry> Entries;
    std::int32_t LeafDepth = -1;
    bool Ok = true;

    // Clearing Ok stops the walk: Walk returns 0 at once and the later checking loops end early,
    // so only the first fault is followed.
    void Fail(const std::string& what, std::int32_t offset) {
        ADD_FAILURE() << "slot " << Slot << " page " << offset << ": " << what;
        Ok = false;
    }

    // Entries below the page; its first key goes to firstKey.
    std::int64_t Walk(std::int32_t offset, std::int32_t depth, std::vector<std::uint8_t>& firstKey) {
        // Copies the page's keys, values, counts and links out, then releases it before recursing,
        // so no page stays held while its children are read.
        if (!Ok) return 0;
        if (!Seen.insert(offset).second) {
            Fail("reached twice", offset);
            return 0;
        }
        // Bounds the recursion even if a page is somehow not caught by Seen, so a malformed tree
        // cannot exhaust the stack.
        if (depth > 40) {
            Fail("too deep", offset);
            return 0;
        }
        TPage* page = File.GetPage(Slot, offset, false);
        const std::int32_t k = page->KeySize;
        const bool leaf = page->IsLeaf();
        const std::int32_t count = page->KeyCount;
        std::vector<std::vector<std::uint8_t>> keys;
        std::vector<std::int32_t> values, below;
        for (std::int32_t i = 1; i <= count; ++i) {
            keys.emplace_back(page->KeyAt(i), page->KeyAt(i) + k);
            values.push_back(page->ValueAt(i));
            below.push_back(page->BelowAt(i));
        }
        const std::uint8_t type = page->PageType;
        const bool overfull = page->Overfull();
        Links[offset] = {page->PrevPage, page->NextPage};
        File.ReleasePage(page);

        // Children are walked left to right, depth first, so each depth's list ends up in key
        // order, the order the link check in CheckIndexFile expects.
        if (static_cast<std::int32_t>(Levels.size()) <= depth) Levels.resize(depth + 1);
        Levels[depth].push_back(offset);
        const std::uint8_t expected = depth == 0 ? (leaf ? ptRootLeaf : ptRootBranch) : (leaf ? ptLeaf : ptBranch);
        if (type != expected) Fail("page type " + std::to_string(type), offset);
        if (count == 0) Fail("no entries", offset);
        if (overfull) Fail("overfull", offset);
        for (std::int32_t i = 1; i < count; ++i) {
            if (Cmp.Compare(keys[i - 1].data(), keys[i].data(), k) >= 0) Fail("keys not ascending", offset);
        }
        // The caller compares this with its separator; for a branch it is the separator of its own
        // first child.
        if (count > 0) firstKey = keys[0];
        if (leaf) {
            if (LeafDepth < 0) LeafDepth = depth;
            if (LeafDepth != depth) Fail("leaf at another depth", offset);
            for (std::int32_t i = 0; i < count; ++i) Entries.push_back({keys[i], values[i]});
            return count;
        }
        std::int64_t total = 0;
        // Each child's returned leaf count must equal the stored below count, and a branch returns
        // their sum: children holding 30 and 25 keys give 55.
        for (std::int32_t i = 0; i < count && Ok; ++i) {
            std::vector<std::uint8_t> childFirst;
            const std::int64_t n = Walk(values[i], depth + 1, childFirst);
            if (n != below[i]) Fail("records below " + std::to_string(below[i]) + " for " + std::to_string(n), offset);
            if (childFirst != keys[i]) Fail("separator is not the child's first key", offset);
            total += n;
        }
        return total;
    }
};

}  // namespace

std::vector<std::uint8_t> IntegerKey(std::int32_t keySize, std::int32_t n) {
    std::vector<std::uint8_t> key(keySize, 0);
    // Byte 0 marks the key present, the integer's encoding follows, and the rest stays zero up to
    // keySize.
    key[0] = 1;
    IntegerToKey(n, key.data() + 1);
    return key;
}

std::int32_t CreateOneIndex(TIndexFile& file, const char* fileName, std::int16_t keySize, bool unique,
                            std::uint8_t compression) {
    file.InMemory = true;
    file.SetFileName(fileName);
    file.CreateNew();
    TIndexDescriptor d{};
    d.KeySize = keySize;
    d.Unique = unique;
    d.Compression = compression;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    if (unique) {
        file.AddPrimaryIndex(d);
        return 0;
    }
    d.Name.Set("ix");
    file.AddSecondaryIndex(d);
    return 1;
}

void AddIntegerKeys(TIndexFile& file, std::int32_t slot, std::int32_t from, std::int32_t count) {
    TIndexTree tree(file, slot);
    const std::int32_t keySize = file.Descriptor(slot).KeySize;
    // Key n goes to record n + 1, so from 0 the records start at 1.
    for (std::int32_t n = from; n < from + count; ++n) tree.AddKey(IntegerKey(keySize, n).data(), n + 1);
}

std::vector<std::int32_t> FreeChain(TIndexFile& file, std::int32_t slot) {
    std::vector<std::int32_t> chain;
    std::int32_t offset = file.Descriptor(slot).FreePageChain;
    // A chain can hold no more pages than the file has, so this bound ends a cyclic chain instead
    // of looping forever.
    while (offset != 0 && chain.size() <= static_cast<std::size_t>(file.EndOfPages() / kIndexPageSize)) {
        chain.push_back(offset);
        TPage* page = file.GetPage(slot, offset, true);
        offset = page->NextPage;
        file.ReleasePage(page);
    }
    return chain;
}

std::vector<TTreeEntry> CheckIndexFile(TIndexFile& file, const std::vector<std::int32_t>& slots,
                                       const TKeyComparer& cmp) {
    std::set<std::int32_t> live;
    std::vector<TTreeEntry> first;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        // live is passed by reference, so pages from every slot accumulate in one set.
        TWalk walk{file, slots[s], cmp, live, {}, {}, {}};
        const std::int32_t root = file.RootPage(slots[s]);
        if (root != 0) {
            std::vector<std::uint8_t> firstKey;
            walk.Walk(root, 0, firstKey);
            // Each level is one chain through previous and next, in key order.
            for (const auto& level : walk.Levels) {
                for (std::size_t i = 0; i < level.size() && walk.Ok; ++i) {
                    const auto [prev, next] = walk.Links[level[i]];
                    // The first page of a level must have no previous link and the last no next
                    // link; every other link must name its neighbour in the walk order.
                    if (prev != (i == 0 ? 0 : level[i - 1])) walk.Fail("previous link", level[i]);
                    if (next != (i + 1 == level.size() ? 0 : level[i + 1])) walk.Fail("next link", level[i]);
                }
            }
            for (std::size_t i = 1; i < walk.Entries.size() && walk.Ok; ++i) {
                const auto& a = walk.Entries[i - 1].Key;
                const auto& b = walk.Entries[i].Key;
                // Per-page checks miss the seam between leaves; this compares the last key of one
                // leaf with the first of the next.
                if (cmp.Compare(a.data(), b.data(), static_cast<std::int32_t>(a.size())) >= 0)
                    walk.Fail("leaf keys not ascending across pages", 0);
            }
        }
        if (s == 0) first = std::move(walk.Entries);
    }
    for (const std::int32_t page : live) {
        EXPECT_LT(page, file.EndOfPages()) << "live page past the end of pages";
    }
    std::set<std::int32_t> free;
    // Every slot's free chain is checked, including slots whose trees were not walked.
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
        for (const std::int32_t page : FreeChain(file, slot)) {
            EXPECT_EQ(live.count(page), 0u) << "free page " << page << " of slot " << slot << " is live";
            EXPECT_TRUE(free.insert(page).second) << "free page " << page << " chained twice";
            EXPECT_LT(page, file.EndOfPages());
        }
    }
    // When every tree of the file was walked, no page may be lost.
    bool allTrees = true;
    // Accounting is only exact when no slot with a root was left out of slots.
    for (std::int32_t slot = 0; slot < kIndexSlotCount; ++slot) {
        if (file.RootPage(slot) != 0 && std::find(slots.begin(), slots.end(), slot) == slots.end()) allTrees = false;
    }
    if (allTrees) {
        // Every page between the header and EndOfPages must be exactly one of live or free: with
        // room for ten pages, live plus free must be ten.
        EXPECT_EQ(live.size() + free.size(), static_cast<std::size_t>((file.EndOfPages() - kIndexHeaderSize) / kIndexPageSize))
            << "pages neither live nor free";
    }
    return first;
}

}  // namespace vantrel::testing_support
