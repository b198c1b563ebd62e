#include "engine/storage/index/index_build.h"

#include <algorithm>

#include "engine/storage/index/index_tree.h"

namespace vantrel {

TIndexBuild::TIndexBuild(TIndexFile& file, const TIndexKeyLayout& layout)
    : file_(file), layout_(layout), unique_(layout.Unique()), held_(TLess{this}) {}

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
        std::sort(order.begin(), order.end(), less);
        return order;
    }
    if (!unique_) std::sort(others.begin(), others.end(), less);
    std::vector<std::int32_t> merged(static_cast<std::size_t>(Count()));
    std::merge(order.begin(), order.end(), others.begin(), others.end(), merged.begin(), less);
    return merged;
}

void TIndexBuild::AddToTrees(std::span<TIndexBuild* const> builds) {
    if (builds.empty()) return;
    std::vector<std::vector<std::int32_t>> orders;
    std::int32_t longest = 0;
    for (TIndexBuild* build : builds) {
        orders.push_back(build->TakeKeyOrder());
        longest = std::max(longest, build->Count());
    }
    const TIndexRebuildScope rebuilding(builds[0]->file_);
    {
        std::vector<TIndexTree> trees;
        for (TIndexBuild* build : builds) trees.emplace_back(build->file_, build->Slot(), build->layout_);
        std::vector<TIndexTree::TRightEdge> edges(builds.size());
        for (std::int32_t n = 0; n < longest; ++n) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                TIndexBuild& build = *builds[b];
                if (n >= build.Count()) continue;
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
