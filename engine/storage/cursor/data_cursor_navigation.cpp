// The cursor's walk over its table: index choice, ranks in index order from
// the records-below counts of the B-tree, physical order over the set of
// visible records, and the positioning operations.
#include <algorithm>
#include <cstring>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_iterator.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
// ---------------------------------------------------------------- indexes

void TDataCursor::LoadIndex(std::int32_t slot) {
    currentIndex_ = slot;
    if (IsPhysicalOrder()) {
        layout_.LoadPhysicalOrder();
        currentIndexName_.clear();
    } else {
        const TIndexDescriptor& d = Index().Descriptor(slot);
        layout_.Load(
            slot, d,
            std::span<const TFieldDescriptor>(fieldDescriptors_.data(), static_cast<std::size_t>(tableFieldCount_)),
            languageId_, sortId_, collationMap_.data());
        currentIndexName_ = d.Name.Get();
    }
    rangeStartKey_.assign(kMaxKeySize, 0);
    rangeEndKey_.assign(kMaxKeySize, 0xFF);
    rangeActive_ = false;
    // Physical order visits the set of visible records.
    filterActive_ = IsPhysicalOrder() || FiltersActive();
    if (filterActive_) {
        RecomputeSets();
    } else {
        visibleCount_ = 0;
    }
}

void TDataCursor::SwitchToIndex(const std::string& name) {
    const std::string wanted = TrimBlanks(name);
    if (currentIndex_ != kPhysicalOrderSlot && SameTextIgnoreCase(wanted, currentIndexName_)) return;
    std::int32_t slot = -1;
    if (wanted.empty()) {
        slot = 0;
    } else {
        for (std::int32_t s = 1; s <= Index().SecondaryCount(); ++s) {
            if (SameTextIgnoreCase(TrimBlanks(Index().Descriptor(s).Name.Get()), wanted)) slot = s;
        }
    }
    if (slot < 0) Raise(err::InvalidIndexName, {}, name);
    SwitchToIndexNumber(slot);
}

void TDataCursor::SwitchToIndexNumber(std::int32_t number) {
    if (number != kPhysicalOrderSlot && (number < 0 || number > Index().SecondaryCount())) {
        Raise(err::InvalidIndexName, {}, std::to_string(number));
    }
    BeginLockedRead();
    try {
        LoadIndex(number);
        RecomputeRangeRanks();
        RepositionOnWorkRecord();
    } catch (...) {
        EndRead();
        throw;
    }
    EndRead();
}

void TDataCursor::GetCurrentKey(std::uint8_t* key) const {
    std::memcpy(key, currentKey_.data(), static_cast<std::size_t>(layout_.KeySize()));
}

// ---------------------------------------------------------------- sets and ranks

void TDataCursor::RecomputeRangeRanks() {
    if (rangeBusy_) return;
    rangeBusy_ = true;
    try {
        if (IsPhysicalOrder()) {
            rangeFirstRank_ = 1;
            rangeLastRank_ = Index().RecordCount();
        } else if (!rangeActive_) {
            rangeFirstRank_ = 1;
            rangeLastRank_ = IndexEntryCount();
        } else if (CompareKeys(rangeStartKey_.data(), rangeEndKey_.data(), layout_.KeySize()) > 0) {
            rangeFirstRank_ = rangeLastRank_ = 0;
        } else {
            const std::int32_t count = IndexEntryCount();
            const std::int32_t first = CountBelow(rangeStartKey_.data(), false) + 1;
            const std::int32_t last = CountBelow(rangeEndKey_.data(), true);
            if (first > count || last < first) {
                rangeFirstRank_ = rangeLastRank_ = 0;
            } else {
                rangeFirstRank_ = first;
                rangeLastRank_ = last;
            }
        }
    } catch (...) {
        rangeBusy_ = false;
        throw;
    }
    rangeBusy_ = false;
}

std::int32_t TDataCursor::GetRecordCount() const {
    if (filterActive_) return visibleCount_;
    return rangeFirstRank_ > 0 && rangeLastRank_ > 0 ? rangeLastRank_ - rangeFirstRank_ + 1 : 0;
}

std::int32_t TDataCursor::GetRecordNumber() const {
    if (IsPhysicalOrder()) return currentRank_;
    return currentRank_ == 0 ? 0 : currentRank_ - rangeFirstRank_ + 1;
}

// ---------------------------------------------------------------- index order

std::int32_t TDataCursor::IndexEntryCount() const { return TIndexIterator(Index(), currentIndex_).Count(); }

std::int32_t TDataCursor::CountBelow(const std::uint8_t* key, bool inclusive) const {
    return IndexKeysBelow(Index(), currentIndex_, layout_, key, 0, inclusive);
}

std::int32_t IndexKeysBelow(TIndexFile& index, std::int32_t slot, const TKeyComparer& cmp, const std::uint8_t* key,
                            std::int32_t length, bool orEqual) {
    return TIndexIterator(index, slot, cmp)
        .CountBelow(key, length, orEqual ? TIndexIterator::TBound::After : TIndexIterator::TBound::AtLeast);
}

bool TDataCursor::PositionAtRank(std::int32_t rank) {
    TIndexIterator it(Index(), currentIndex_, layout_);
    if (!it.SeekRank(rank)) return false;
    TakeEntry(it);
    return true;
}

void TDataCursor::TakeEntry(const TIndexIterator& it) {
    pageOffset_ = it.PageOffset();
    entryPos_ = it.EntryPos();
    currentRank_ = it.Rank();
    currentRecordNo_ = it.RecordNumber();
    std::memcpy(currentKey_.data(), it.Key(), static_cast<std::size_t>(layout_.KeySize()));
}

TDataCursor::TStepOutcome TDataCursor::StepInPages(bool forward, bool visibleOnly) {
    // Each page is pinned once for all the entries passed on it, and the key
    // is copied only for the entry the cursor stops on.
    TIndexIterator it(Index(), currentIndex_, layout_);
    const bool holderValid =
        it.Resume(pageOffset_, entryPos_, currentRank_) &&
        std::memcmp(it.Key(), currentKey_.data(), static_cast<std::size_t>(layout_.KeySize())) == 0;
    if (!holderValid) return TStepOutcome::Stale;
    for (;;) {
        if (!(forward ? it.Next() : it.Prior())) return TStepOutcome::End;
        if (visibleOnly) {
            // The rank of the entry moved onto: one past the range ends the walk.
            const std::int32_t from = it.Rank() - (forward ? 1 : -1);
            if (forward ? from >= rangeLastRank_ : from <= rangeFirstRank_) return TStepOutcome::End;
            if (!IsVisible(it.RecordNumber())) continue;
        }
        TakeEntry(it);
        return TStepOutcome::Moved;
    }
}

bool TDataCursor::StepEntry(bool forward) {
    switch (StepInPages(forward, false)) {
        case TStepOutcome::Moved: return true;
        case TStepOutcome::End: return false;
        case TStepOutcome::Stale: break;
    }
    // The page changed under the holder: find the key again by rank.
    const std::int32_t before = CountBelow(currentKey_.data(), false);
    const bool present = CountBelow(currentKey_.data(), true) > before;
    const std::int32_t target = forward ? before + (present ? 2 : 1) : before;
    return PositionAtRank(target);
}

bool TDataCursor::IsVisible(std::int32_t recordNumber) const {
    return !filterActive_ || visibleSet_->GetBit(recordNumber);
}

// ---------------------------------------------------------------- positions

void TDataCursor::ClearPosition() {
    currentRank_ = 0;
    pageOffset_ = 0;
    entryPos_ = 0;
    currentRecordNo_ = 0;
    atBOF_ = true;
    atEOF_ = true;
    std::fill(currentKey_.begin(), currentKey_.end(), 0);
}

TDataCursor::TPositionState TDataCursor::SavePosition() const {
    return {currentRank_, pageOffset_, entryPos_, currentRecordNo_, atBOF_, atEOF_, currentKey_};
}

void TDataCursor::RestorePosition(const TPositionState& state) {
    currentRank_ = state.Rank;
    pageOffset_ = state.PageOffset;
    entryPos_ = state.EntryPos;
    currentRecordNo_ = state.RecordNo;
    atBOF_ = state.AtBOF;
    atEOF_ = state.AtEOF;
    currentKey_ = state.Key;
}

bool TDataCursor::PositionFirstVisible() {
    if (IsPhysicalOrder()) {
        if (visibleCount_ == 0) {
            ClearPosition();
            return false;
        }
        std::int32_t number = 0;
        std::int32_t rank = 0;
        visibleSet_->FindNext(number, 1, rank);
        currentRecordNo_ = number;
        currentRank_ = rank;
    } else {
        if (rangeFirstRank_ < 1 || rangeLastRank_ < rangeFirstRank_ || !PositionAtRank(rangeFirstRank_)) {
            ClearPosition();
            return false;
        }
        while (!IsVisible(currentRecordNo_)) {
            if (currentRank_ >= rangeLastRank_ || !StepEntry(true)) {
                ClearPosition();
                return false;
            }
        }
    }
    atBOF_ = atEOF_ = false;
    return true;
}

bool TDataCursor::PositionLastVisible() {
    if (IsPhysicalOrder()) {
        if (visibleCount_ == 0) {
            ClearPosition();
            return false;
        }
        std::int32_t number = GetPhysicalRecordCount() + 1;
        std::int32_t rank = visibleCount_ + 1;
        visibleSet_->FindPrior(number, 1, rank);
        currentRecordNo_ = number;
        currentRank_ = rank;
    } else {
        if (rangeFirstRank_ < 1 || rangeLastRank_ < rangeFirstRank_ || !PositionAtRank(rangeLastRank_)) {
            ClearPosition();
            return false;
        }
        while (!IsVisible(currentRecordNo_)) {
            if (currentRank_ <= rangeFirstRank_ || !StepEntry(false)) {
                ClearPosition();
                return false;
            }
        }
    }
    atBOF_ = atEOF_ = false;
    return true;
}

bool TDataCursor::StepVisible(bool forward) {
    if (currentRank_ == 0) return false;
    if (IsPhysicalOrder()) {
        std::int32_t number = currentRecordNo_;
        std::int32_t rank = currentRank_;
        const bool found = forward ? visibleSet_->FindNext(number, 1, rank) : visibleSet_->FindPrior(number, 1, rank);
        if (found) {
            currentRecordNo_ = number;
            currentRank_ = rank;
        }
        return found;
    }
    switch (StepInPages(forward, true)) {
        case TStepOutcome::Moved: return true;
        case TStepOutcome::End: return false;
        case TStepOutcome::Stale: break;
    }
    const TPositionState saved = SavePosition();
    for (;;) {
        const bool inside = forward ? currentRank_ < rangeLastRank_ : currentRank_ > rangeFirstRank_;
        if (!inside || !StepEntry(forward)) {
            RestorePosition(saved);
            return false;
        }
        if (IsVisible(currentRecordNo_)) return true;
    }
}

bool TDataCursor::HasVisibleNeighbour(bool forward) {
    const TPositionState saved = SavePosition();
    const bool found = StepVisible(forward);
    RestorePosition(saved);
    return found;
}

void TDataCursor::ApplyKeptState(bool wasBOF, bool wasEOF) {
    if (currentRank_ == 0) return;
    atBOF_ = wasBOF && !HasVisibleNeighbour(false);
    atEOF_ = wasEOF && !HasVisibleNeighbour(true);
}

void TDataCursor::ReadCurrentRecord(bool forward) {
    readForward_ = forward;
    if (currentRank_ == 0 || currentRecordNo_ == 0) {
        std::fill(workRecord_.begin(), workRecord_.end(), 0);
        return;
    }
    TDataFile& data = Data();
    if (currentRecordNo_ >= data.NextRecordNumber()) Raise(err::RecordBuffersCorrupt);
    TPinnedRecord record;
    // A miss that found the table changed read nothing: the cursor
    // re-positions and reads once more.
    for (int attempt = 0; attempt < 2 && !record; ++attempt) {
        try {
            data.GetRecord(this, currentRecordNo_, true, true, forward, record);
        } catch (const ETableChanged&) {
            ResyncAfterMiss();
        }
        if (currentRank_ == 0) {
            std::fill(workRecord_.begin(), workRecord_.end(), 0);
            return;
        }
    }
    if (!record) Raise(err::RecordBuffersCorrupt);
    const std::size_t length = std::min(workRecord_.size(), static_cast<std::size_t>(record->RecordLength()));
    std::memcpy(workRecord_.data(), record->Buffer(), length);
}

std::int32_t TDataCursor::ConsecutiveRecords(std::int32_t limit) {
    std::int32_t count = 1;
    if (currentRank_ == 0) return count;
    const std::int32_t step = readForward_ ? 1 : -1;
    if (IsPhysicalOrder()) {
        while (count < limit && IsVisible(currentRecordNo_ + step * count) && currentRecordNo_ + step * count >= 1) {
            ++count;
        }
        return count;
    }
    TIndexIterator it(Index(), currentIndex_, layout_);
    if (!it.Resume(pageOffset_, entryPos_, currentRank_)) return count;
    std::int32_t number = it.RecordNumber();
    std::int32_t next = 0;
    // Widened: record numbers near the top of the range must not overflow.
    while (count < limit && it.RecordInLeaf(step * count, next) &&
           static_cast<std::int64_t>(next) == static_cast<std::int64_t>(number) + step) {
        number = next;
        ++count;
    }
    return count;
}

std::int32_t TDataCursor::FollowingRecords(std::int32_t limit, std::int32_t* numbers) {
    if (!stepping_ || currentRank_ == 0 || IsPhysicalOrder()) return 0;
    const std::int32_t step = readForward_ ? 1 : -1;
    std::int32_t count = 0;
    std::int32_t rank = currentRank_;
    TIndexIterator it(Index(), currentIndex_, layout_);
    if (!it.Resume(pageOffset_, entryPos_, currentRank_)) return 0;
    std::int32_t number = 0;
    for (std::int32_t distance = step; count < limit && it.RecordInLeaf(distance, number); distance += step) {
        rank += step;
        if (rank < rangeFirstRank_ || rank > rangeLastRank_) break;
        if (IsVisible(number)) numbers[count++] = number;
    }
    return count;
}

void TDataCursor::CopyOut(std::uint8_t* recordOut) const {
    if (recordOut != nullptr) std::memcpy(recordOut, workRecord_.data(), workRecord_.size());
}

// ---------------------------------------------------------------- moves

void TDataCursor::First() {
    InReadBracket([&] {
        if (PositionFirstVisible()) {
            atBOF_ = true;
            ReadCurrentRecord(true);
        } else {
            ReadCurrentRecord(true);
        }
    });
}

void TDataCursor::Last() {
    InReadBracket([&] {
        if (PositionLastVisible()) atEOF_ = true;
        ReadCurrentRecord(false);
    });
}

std::int32_t TDataCursor::Step(bool forward, std::uint8_t* recordOut) {
    std::int32_t result = 0;
    InReadBracket([&] {
        bool moved;
        if (forward ? atBOF_ : atEOF_) {
            moved = forward ? PositionFirstVisible() : PositionLastVisible();
        } else if (forward ? atEOF_ : atBOF_) {
            moved = false;
        } else {
            moved = StepVisible(forward);
        }
        if (moved) {
            atBOF_ = atEOF_ = false;
            stepping_ = true;
            try {
                ReadCurrentRecord(forward);
            } catch (...) {
                stepping_ = false;
                throw;
            }
            stepping_ = false;
            CopyOut(recordOut);
        } else {
            if (currentRank_ != 0) {
                atBOF_ = !forward;
                atEOF_ = forward;
            }
            if (recordOut != nullptr) std::memset(recordOut, 0, workRecord_.size());
            result = forward ? err::EndOfFile : err::BeginningOfFile;
        }
    });
    return result;
}

std::int32_t TDataCursor::Next(std::uint8_t* recordOut) { return Step(true, recordOut); }

std::int32_t TDataCursor::Prior(std::uint8_t* recordOut) { return Step(false, recordOut); }

void TDataCursor::MoveBy(std::int32_t count) {
    if (count == 0) return;
    const bool forward = count > 0;
    std::int32_t steps = forward ? count : -count;
    InReadBracket([&] {
        bool ok = true;
        if (forward ? atBOF_ : atEOF_) {
            ok = forward ? PositionFirstVisible() : PositionLastVisible();
            --steps;
        } else if (forward ? atEOF_ : atBOF_) {
            ok = false;
        }
        while (ok && steps > 0) {
            ok = StepVisible(forward);
            --steps;
        }
        if (currentRank_ != 0) {
            atBOF_ = !ok && !forward;
            atEOF_ = !ok && forward;
        }
        ReadCurrentRecord(forward);
    });
}

void TDataCursor::MoveToRecordNumber(std::int32_t number) {
    InReadBracket([&] {
        const std::int32_t count = GetRecordCount();
        if (!PositionFirstVisible()) {
            ClearPosition();
        } else if (number < 1) {
            atBOF_ = true;
        } else if (number > count) {
            PositionLastVisible();
            atEOF_ = true;
        } else if (IsPhysicalOrder()) {
            std::int32_t found = 0;
            std::int32_t rank = 0;
            visibleSet_->FindNext(found, number, rank);
            currentRecordNo_ = found;
            currentRank_ = rank;
        } else if (PositionAtRank(rangeFirstRank_ + number - 1)) {
            if (!IsVisible(currentRecordNo_) && !StepVisible(true) && !StepVisible(false)) ClearPosition();
        } else {
            ClearPosition();
        }
        ReadCurrentRecord(true);
    });
}

}  // namespace vantrel
