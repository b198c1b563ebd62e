/*
 * Gathers one key layout and one index build for each given slot, plus the system deleted index on
 * request, so each record is keyed into all of them in one pass. Callers reserve room, may ask
 * HeldSlot about a unique-key clash, feed records with Add (or AddSystemKey for the system build
 * alone) and finish with AddToTrees. A single key buffer is reused for every key built.
 */
#include "engine/storage/cursor/record_key_builds.h"

#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/index/index_key.h"

namespace vantrel {

TRecordKeyBuilds::TRecordKeyBuilds(const TCursorState& state, const std::vector<std::int32_t>& slots,
                                   bool withSystemIndex)
    : key_(kMaxKeySize, 0) {
    TIndexFile& index = state.Index();
    for (const std::int32_t slot : slots) layouts_.push_back(state.LayoutOf(slot));
    if (withSystemIndex) {
        TIndexKeyLayout system;
        system.Load(kSysDeletedSlot, index.Descriptor(kSysDeletedSlot), {}, 0, 0, nullptr);
        layouts_.push_back(system);
    }
    for (const TIndexKeyLayout& layout : layouts_) builds_.push_back(std::make_unique<TIndexBuild>(index, layout));
    // The system build is appended last, so system_ points at it; AddSystemKey relies on
    // withSystemIndex having been set.
    if (withSystemIndex) system_ = builds_.back().get();
}

void TRecordKeyBuilds::Reserve(std::int32_t records) {
    for (const auto& build : builds_) build->Reserve(records);
}

// Returns the slot of the first unique build already holding this record's key, or -1 when none
// does; non-unique builds are skipped.
std::int32_t TRecordKeyBuilds::HeldSlot(const std::uint8_t* record) {
    for (std::size_t i = 0; i < builds_.size(); ++i) {
        if (!builds_[i]->Unique()) continue;
        layouts_[i].BuildKey(record, key_.data());
        if (builds_[i]->Holds(key_.data())) return builds_[i]->Slot();
    }
    return -1;
}

void TRecordKeyBuilds::Add(const std::uint8_t* record, std::int32_t recordNumber) {
    for (std::size_t i = 0; i < builds_.size(); ++i) {
        layouts_[i].BuildKey(record, key_.data());
        builds_[i]->Add(key_.data(), recordNumber);
    }
}

void TRecordKeyBuilds::AddSystemKey(const std::uint8_t* record, std::int32_t recordNumber) {
    BuildSysDeletedKey(record, key_.data());
    system_->Add(key_.data(), recordNumber);
}

void TRecordKeyBuilds::AddToTrees() {
    std::vector<TIndexBuild*> builds;
    for (const auto& build : builds_) builds.push_back(build.get());
    TIndexBuild::AddToTrees(builds);
}

}  // namespace vantrel
