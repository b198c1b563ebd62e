#include "engine/storage/index/index_build.h"

#include <algorithm>
#include <numeric>

#include "engine/storage/index/index_tree.h"

namespace vantrel {

TIndexBuild::TIndexBuild(TIndexFile& file, const TIndexKeyLayout& layout)
    : file_(file), layout_(layout), unique_(layout.Unique()), held_(TLess{this}) {}

bool TIndexBuild::Holds(const std::uint8_t* key) const { return unique_ && held_.find(key) != held_.end(); }

void TIndexBuild::Add(const std::uint8_t* key, std::int32_t recordNumber) {
    keys_.insert(keys_.end(), key, key + layout_.KeySize());
    numbers_.push_back(recordNumber);
    if (unique_) held_.insert(Count() - 1);
}

void TIndexBuild::Reserve(std::int32_t keys) {
    keys_.reserve(static_cast<std::size_t>(keys) * static_cast<std::size_t>(layout_.KeySize()));
    numbers_.reserve(static_cast<std::size_t>(keys));
}

void TIndexBuild::AddToTrees(std::span<TIndexBuild* const> builds) {
    if (builds.empty()) return;
    std::vector<std::vector<std::int32_t>> orders;
    std::int32_t longest = 0;
    for (TIndexBuild* build : builds) {
        build->held_.clear();
        std::vector<std::int32_t> order(static_cast<std::size_t>(build->Count()));
        std::iota(order.begin(), order.end(), 0);
        // Keys of a unique index differ, the others end in the record id:
        // no two are equal, and the order is the tree's.
        std::sort(order.begin(), order.end(), TLess{build});
        orders.push_back(std::move(order));
        longest = std::max(longest, build->Count());
    }
    const TIndexRebuildScope rebuilding(builds[0]->file_);
    for (std::int32_t n = 0; n < longest; ++n) {
        for (std::size_t b = 0; b < builds.size(); ++b) {
            TIndexBuild& build = *builds[b];
            if (n >= build.Count()) continue;
            const std::int32_t entry = orders[b][static_cast<std::size_t>(n)];
            TIndexTree(build.file_, build.Slot(), build.layout_)
                .AppendKey(build.KeyAt(entry), build.numbers_[static_cast<std::size_t>(entry)]);
        }
    }
    for (TIndexBuild* build : builds) {
        build->keys_ = {};
        build->numbers_ = {};
    }
}

}  // namespace vantrel
