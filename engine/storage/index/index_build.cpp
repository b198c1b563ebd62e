/*
 * Gathers the keys of one index slot in memory and later appends them to its tree in key order.
 * Add copies each key into a flat byte array beside its record number. The entry extends a rising
 * run when it sorts after the run's last key; otherwise it goes into a sorted set (unique indexes,
 * which Holds searches) or a plain list (others). TakeKeyOrder combines these into one ordered
 * list, and AddToTrees appends each build's keys to its tree, then empties the build. AddToTrees
 * therefore comes once, after every Add.
 */
#include "engine/storage/index/index_build.h"

#include <algorithm>

#include "engine/storage/index/index_tree.h"
#include "engine/support/text/key_encoding.h"

namespace vantrel {
namespace {
// Keys taken out of order come from all over memory: each is asked for
// this many keys before it is appended, so that it is there by then.
constexpr std::int32_t kPrefetchAhead = 8;
}  // namespace

TIndexBuild::TIndexBuild(TIndexFile& file, const TIndexKeyLayout& layout)
    : file_(file), layout_(layout), unique_(layout.Unique()), held_(TLess{this}) {}

// No held key lies above the run's last, so the common case of rising keys costs a single
// comparison.
bool TIndexBuild::Holds(const std::uint8_t* key) const {
    if (!unique_ || rising_.empty()) return false;
    // Every key gathered is at or below the run's last one.
    const TLess less{this};
    if (less(rising_.back(), key)) return false;
    return std::binary_search(rising_.begin(), rising_.end(), key, less) || held_.find(key) != held_.end();
}

void TIndexBuild::Add(const std::uint8_t* key, std::int32_t recordNumber) {
    const std::int32_t entry = Count();
    keys_.insert(keys_.end(), key, key + layout_.KeySize());
    numbers_.push_back(recordNumber);
    const TLess less{this};
    // The test is strictly above, so a key equal to the run's last goes aside. For example, keys
    // 3, 5, 4, 6 give the run 3, 5, 6, with 4 set aside.
    if (rising_.empty() || less(rising_.back(), entry)) {
        rising_.push_back(entry);
    } else if (unique_) {
        held_.insert(entry);
    } else {
        others_.push_back(entry);
    }
}

void TIndexBuild::Reserve(std::int32_t keys) {
    keys_.reserve(static_cast<std::size_t>(keys) * static_cast<std::size_t>(layout_.KeySize()));
    numbers_.reserve(static_cast<std::size_t>(keys));
}

// Leaves every container empty. With 3 rising and 10 other entries of a non-unique index, all 13
// are sorted at once. Otherwise the set is already ordered and the list is sorted, and both are
// merged with the run into Count() entries.
std::vector<std::int32_t> TIndexBuild::TakeKeyOrder() {
    const TLess less{this};
    std::vector<std::int32_t> others =
        unique_ ? std::vector<std::int32_t>(held_.begin(), held_.end()) : std::move(others_);
    held_.clear();
    others_ = {};
    std::vector<std::int32_t> order = std::move(rising_);
    rising_ = {};
    if (others.empty()) return order;
    // Keys of a unique index differ, the others end in the record id: no
    // two are equal, and the order is the tree's.
    if (!unique_ && others.size() > order.size()) {
        // Hardly a run at all: sorted whole.
        order.insert(order.end(), others.begin(), others.end());
        Sort(order);
        return order;
    }
    if (!unique_) Sort(others);
    std::vector<std::int32_t> merged(static_cast<std::size_t>(Count()));
    std::merge(order.begin(), order.end(), others.begin(), others.end(), merged.begin(), less);
    return merged;
}

void TIndexBuild::Prefetch(std::int32_t entry) const {
    const std::uint8_t* key = KeyAt(entry);
    // Prefetching is only a hint: one per 64-byte stretch of the key, plus one for its record
    // number.
    for (std::int32_t at = 0; at < layout_.KeySize(); at += 64) __builtin_prefetch(key + at);
    __builtin_prefetch(&numbers_[static_cast<std::size_t>(entry)]);
}

void TIndexBuild::Sort(std::vector<std::int32_t>& entries) const {
    if (!layout_.Bytewise()) {
        std::sort(entries.begin(), entries.end(), TLess{this});
        return;
    }
    std::vector<TPrefixed> scratch(entries.size());
    SortBytewise(entries, 0, scratch);
}

// Sorts on the bytes after those all entries share. For example, 12-byte keys sharing 3 bytes are
// ordered by bytes 3 to 10 read as one number, then each run of equal numbers recurses from byte
// 11. Zero padding fills a tail shorter than 8 bytes.
void TIndexBuild::SortBytewise(std::span<std::int32_t> entries, std::int32_t from, std::span<TPrefixed> scratch) const {
    const std::int32_t size = layout_.KeySize();
    if (entries.size() < 2) return;
    const std::uint8_t* first = KeyAt(entries[0]);
    std::int32_t shared = size;
    for (std::size_t i = 1; i < entries.size() && shared > from; ++i) {
        shared = from + CommonPrefixLength(first + from, KeyAt(entries[i]) + from, shared - from);
    }
    if (shared == size) return;  // equal keys
    // Eight bytes as a big-endian number order as the bytes do; flipped for
    // a descending index.
    const std::int32_t count = std::min(8, size - shared);
    const std::uint64_t flip = layout_.Descending() ? ~std::uint64_t{0} : 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint8_t* bytes = KeyAt(entries[i]) + shared;
        std::uint64_t prefix = 0;
        for (std::int32_t b = 0; b < 8; ++b) prefix = prefix << 8 | (b < count ? bytes[b] : 0);
        scratch[i] = {prefix ^ flip, entries[i]};
    }
    const std::span<TPrefixed> prefixed = scratch.first(entries.size());
    std::sort(prefixed.begin(), prefixed.end(),
              [](const TPrefixed& a, const TPrefixed& b) { return a.Prefix < b.Prefix; });
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = prefixed[i].Entry;
    // Runs of one prefix, ordered by the bytes after it; the scratch is free
    // again from here.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < prefixed.size();) {
        std::size_t end = i + 1;
        while (end < prefixed.size() && prefixed[end].Prefix == prefixed[i].Prefix) ++end;
        if (end - i > 1) runs.emplace_back(i, end - i);
        i = end;
    }
    // When the prefix reached the key's end, equal prefixes mean equal keys, which need no further
    // order.
    if (shared + count == size) return;
    for (const auto& [start, length] : runs) SortBytewise(entries.subspan(start, length), shared + count, scratch);
}

void TIndexBuild::AddToTrees(std::span<TIndexBuild* const> builds) {
    if (builds.empty()) return;
    std::vector<std::vector<std::int32_t>> orders;
    std::int32_t longest = 0;
    for (TIndexBuild* build : builds) {
        orders.push_back(build->TakeKeyOrder());
        longest = std::max(longest, build->Count());
    }
    // The rebuild scope is opened on the first build's file and outlives the trees. The trees are
    // destroyed at the block's end, before the key memory is emptied.
    const TIndexRebuildScope rebuilding(builds[0]->file_);
    {
        std::vector<TIndexTree> trees;
        for (TIndexBuild* build : builds) trees.emplace_back(build->file_, build->Slot(), build->layout_);
        std::vector<TIndexTree::TRightEdge> edges(builds.size());
        // Builds are interleaved: round n appends each build's n-th key and skips builds already
        // done. It prefetches the key 8 places ahead, and each tree keeps its own right edge
        // between appends.
        for (std::int32_t n = 0; n < longest; ++n) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                TIndexBuild& build = *builds[b];
                if (n >= build.Count()) continue;
                if (n + kPrefetchAhead < build.Count()) build.Prefetch(orders[b][static_cast<std::size_t>(n + kPrefetchAhead)]);
                const std::int32_t entry = orders[b][static_cast<std::size_t>(n)];
                trees[b].AppendKey(edges[b], build.KeyAt(entry), build.numbers_[static_cast<std::size_t>(entry)]);
            }
        }
    }
    for (TIndexBuild* build : builds) {
        build->keys_ = {};
        build->numbers_ = {};
    }
}

}  // namespace vantrel
