#pragma once
// The index builds (TIndexBuild) of some slots of a cursor's table, fed
// whole records: the keys of each record are built from its bytes, checked
// against the unique indexes and gathered; the trees are made at the end.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/index/index_build.h"

namespace vantrel {

struct TCursorState;

class TRecordKeyBuilds {
public:
    // The builds of `slots`, and with `withSystemIndex` of "Sys Deleted";
    // their trees must be empty.
    TRecordKeyBuilds(const TCursorState& state, const std::vector<std::int32_t>& slots, bool withSystemIndex);

    // Room in every build for the keys of `records` records.
    void Reserve(std::int32_t records);
    // The first of the slots whose unique index already holds the record's
    // key; -1 for none.
    std::int32_t HeldSlot(const std::uint8_t* record);
    // The record's keys in every slot.
    void Add(const std::uint8_t* record, std::int32_t recordNumber);
    // The record's key in "Sys Deleted" only.
    void AddSystemKey(const std::uint8_t* record, std::int32_t recordNumber);
    // The trees made from the keys (TIndexBuild::AddToTrees).
    void AddToTrees();

private:
    std::vector<std::unique_ptr<TIndexBuild>> builds_;
    std::vector<TIndexKeyLayout> layouts_;
    TIndexBuild* system_ = nullptr;
    std::vector<std::uint8_t> key_;
};

}  // namespace vantrel
