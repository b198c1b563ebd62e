// Key search, ranges, bookmarks and taking over another cursor's position.
#include <algorithm>
#include <cstring>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/index/index_file.h"

namespace vantrel {

// Computes the significant key length, then pads the rest of the key with the high or low fill.
// The length is the prefix of fieldCount fields, plus one byte and partialLength for a partial
// last field, capped at the key size. For example, a prefix of 10 with partialLength 3 gives 14.
void TDataCursor::PadKey(std::uint8_t* key, std::int32_t fieldCount, std::int32_t partialLength, bool high,
                         std::int32_t& length) const {
    length = layout_.PrefixLength(fieldCount);
    if (partialLength > 0) length += 1 + partialLength;
    length = std::min(length, layout_.KeySize());
    layout_.Pad(key, length, high);
}

// Clears the position and returns false when nothing is visible: in physical order that means no
// visible records, and in index order an empty rank range.
bool TDataCursor::Seek(const std::uint8_t* key, bool nearest, bool keepState) {
    const bool nothingVisible =
        IsPhysicalOrder() ? visibleCount_ == 0 : rangeFirstRank_ < 1 || rangeLastRank_ < rangeFirstRank_;
    if (nothingVisible) {
        ClearPosition();
        return false;
    }
    const bool wasBOF = atBOF_;
    const bool wasEOF = atEOF_;
    const std::int32_t keySize = layout_.KeySize();
    bool found = false;
    bool endReached = false;
    // Keys outside an active range clamp to the first or last visible record and report not found.
    if (rangeActive_ && CompareKeys(key, rangeStartKey_.data(), keySize) < 0) {
        PositionFirstVisible();
    } else if (rangeActive_ && CompareKeys(key, rangeEndKey_.data(), keySize) > 0) {
        PositionLastVisible();
    } else if (nearest) {
        // The rank is one past the keys strictly below, raised to the range start. For example, 4
        // keys below gives rank 5, and with rangeFirstRank_ 7 it becomes 7.
        const std::int32_t rank = std::max(CountBelow(key, false) + 1, rangeFirstRank_);
        if (rank > rangeLastRank_) {
            // Beyond the last entry: the cursor ends after it.
            PositionLastVisible();
            // End of file is flagged only without a range; with a range the cursor simply rests on
            // its last record.
            endReached = !rangeActive_;
        } else if (PositionAtRank(rank)) {
            // If the landed record is filtered out, the cursor tries the next visible record, then
            // the prior one.
            if (!IsVisible(currentRecordNo_) && !StepVisible(true) && !StepVisible(false)) {
                ClearPosition();
                return false;
            }
            found = IsVisible(currentRecordNo_) && CompareKeys(currentKey_.data(), key, keySize) == 0;
        } else {
            ClearPosition();
            return false;
        }
    } else {
        // For an exact search, the count taken with the second argument true serves as the rank of
        // the match. The old position is restored when that rank does not hold a visible record
        // with an equal key.
        const std::int32_t rank = CountBelow(key, true);
        if (rank >= rangeFirstRank_ && rank <= rangeLastRank_) {
            const TPositionState saved = SavePosition();
            if (PositionAtRank(rank) && IsVisible(currentRecordNo_) &&
                CompareKeys(currentKey_.data(), key, keySize) == 0) {
                found = true;
            } else {
                RestorePosition(saved);
                return false;
            }
        } else {
            return false;
        }
    }
    // A rank of zero means no current record.
    if (currentRank_ == 0) return false;
    atBOF_ = false;
    atEOF_ = endReached;
    // keepState restores the earlier BOF/EOF flags, adding EOF when the end was reached.
    if (keepState) ApplyKeptState(wasBOF, wasEOF || endReached);
    return found;
}

// Returns false without moving when in physical order or when the buffer is null. Otherwise it
// positions, reads the record and copies it to recordOut even when the key was not found.
bool TDataCursor::FindKey(bool keyIsBuilt, const std::uint8_t* buffer, std::int32_t fieldCount, bool nearest,
                          std::int32_t partialLength, std::uint8_t* recordOut) {
    if (IsPhysicalOrder() || buffer == nullptr) return false;
    bool found = false;
    InReadBracket([&] {
        const std::int32_t keySize = layout_.KeySize();
        std::vector<std::uint8_t> key(kMaxKeySize, 0);
        if (keyIsBuilt) {
            std::memcpy(key.data(), buffer, static_cast<std::size_t>(keySize));
        } else {
            BuildKey(buffer, key.data());
        }
        const std::int32_t indexFields = layout_.FieldCount();
        // A search is partial with fewer fields than the index, with any non-unique index, or with
        // only a partial-length prefix. A partial search seeks to the nearest key and then
        // compares only the padded length.
        const bool partial =
            (fieldCount > 0 && fieldCount < indexFields) || !layout_.Unique() || (fieldCount == 0 && partialLength > 0);
        if (partial) {
            std::int32_t n = fieldCount;
            // A non-unique full-key search pads past all fields, so the seek lands on the first
            // duplicate in key order.
            if (!layout_.Unique() && fieldCount == 0 && partialLength == 0) n = indexFields;
            std::int32_t length = 0;
            PadKey(key.data(), n, partialLength, layout_.Descending(), length);
            Seek(key.data(), true, false);
            found = currentRank_ != 0 && CompareKeys(currentKey_.data(), key.data(), length) == 0;
        } else {
            found = Seek(key.data(), nearest, false);
        }
        // A nearest search beyond the end lands on the last record.
        if (atEOF_ && currentRank_ != 0) PositionLastVisible();
        ReadCurrentRecord(true);
        CopyOut(recordOut);
    });
    return found;
}

void TDataCursor::SetRange(bool keysAreBuilt, const std::uint8_t* startBuffer, std::int32_t startFieldCount,
                           const std::uint8_t* endBuffer, std::int32_t endFieldCount) {
    if (IsPhysicalOrder()) return;
    InReadBracket([&] {
        const bool descending = layout_.Descending();
        // Pads a start bound toward the low end of the order and an end bound toward the high end,
        // so the range takes in every key sharing the given prefix. A descending index swaps the
        // fill.
        auto makeBound = [&](const std::uint8_t* buffer, std::int32_t fieldCount, bool high,
                             std::vector<std::uint8_t>& bound) {
            bound.assign(kMaxKeySize, 0);
            std::int32_t length = 0;
            // Padding from length zero fills the whole key, which opens that side fully.
            if (buffer == nullptr) {
                // No buffer: no bound on that side.
                layout_.Pad(bound.data(), 0, high);
                return;
            }
            if (keysAreBuilt) {
                std::memcpy(bound.data(), buffer, static_cast<std::size_t>(layout_.KeySize()));
            } else {
                BuildKey(buffer, bound.data());
            }
            if ((fieldCount > 0 && fieldCount < layout_.FieldCount()) || !layout_.Unique()) {
                const std::int32_t n = (!layout_.Unique() && fieldCount == 0) ? layout_.FieldCount() : fieldCount;
                PadKey(bound.data(), n, 0, high, length);
            }
        };
        makeBound(startBuffer, startFieldCount, descending, rangeStartKey_);
        makeBound(endBuffer, endFieldCount, !descending, rangeEndKey_);
        ApplyRange(true);
    });
}

void TDataCursor::CancelRange() {
    if (IsPhysicalOrder()) return;
    InReadBracket([&] {
        rangeStartKey_.assign(kMaxKeySize, 0);
        // An all-zero start and an all-0xFF end span every key.
        rangeEndKey_.assign(kMaxKeySize, 0xFF);
        ApplyRange(false);
    });
}

// The order matters: ranks, then sets, then repositioning, which relies on both.
void TDataCursor::ApplyRange(bool active) {
    rangeActive_ = active;
    RecomputeRangeRanks();
    if (filterActive_) RecomputeSets();
    RepositionOnWorkRecord();
}

// Index order seeks the work record's key nearest, keeping BOF/EOF. This keeps the cursor on its
// record, or next to it, after a range or data change.
void TDataCursor::RepositionOnWorkRecord() {
    if (IsPhysicalOrder()) {
        // A cursor opened in physical order stays where it is, unless it
        // is a query result.
        if (!physicalOrder_ || queryResult_) {
            const bool wasBOF = atBOF_;
            const bool wasEOF = atEOF_;
            if (currentRecordNo_ != 0) {
                GotoRecordNo(currentRecordNo_);
                ApplyKeptState(wasBOF, wasEOF);
            }
        }
    } else {
        std::vector<std::uint8_t> key(kMaxKeySize, 0);
        BuildKey(workRecord_.data(), key.data());
        Seek(key.data(), true, true);
    }
    ReadCurrentRecord(true);
}

// A record number of 0 leaves the position untouched. When the record is not visible, the cursor
// moves to a visible neighbour found after it, or failing that before it. The rank is one more
// than the visible records counted before it.
void TDataCursor::GotoRecordNo(std::int32_t number) {
    if (number == 0) return;
    atBOF_ = atEOF_ = false;
    if (visibleCount_ == 0) {
        ClearPosition();
        return;
    }
    std::int32_t found = number;
    std::int32_t counter = 0;
    if (!visibleSet_->GetBit(number)) {
        found = number - 1;
        if (!visibleSet_->FindNext(found, 1, counter)) {
            found = number;
            if (!visibleSet_->FindPrior(found, 1, counter)) {
                ClearPosition();
                return;
            }
        }
    }
    currentRecordNo_ = found;
    currentRank_ = visibleSet_->CountBefore(found) + 1;
}

std::vector<std::uint8_t> TDataCursor::Bookmark() const {
    // At least 4 bytes, so either a physical record number or a full key fits.
    std::vector<std::uint8_t> bookmark(static_cast<std::size_t>(std::max(layout_.KeySize(), 4)), 0);
    GetBookmark(bookmark.data());
    return bookmark;
}

// In physical order the bookmark is the record number's raw 4 bytes. Otherwise it is the current
// key, or zeros when unpositioned.
void TDataCursor::GetBookmark(std::uint8_t* bookmark) const {
    if (IsPhysicalOrder()) {
        std::memcpy(bookmark, &currentRecordNo_, 4);
        return;
    }
    const auto size = static_cast<std::size_t>(layout_.KeySize());
    if (currentRank_ == 0) {
        std::memset(bookmark, 0, size);
    } else {
        std::memcpy(bookmark, currentKey_.data(), size);
    }
}

bool TDataCursor::GotoBookmark(const std::uint8_t* bookmark, bool keepState, bool insideRead) {
    bool result = false;
    InReadBracket(
        [&] {
            if (IsPhysicalOrder()) {
                std::int32_t number;
                std::memcpy(&number, bookmark, 4);
                const bool wasBOF = atBOF_;
                const bool wasEOF = atEOF_;
                GotoRecordNo(number);
                if (keepState) ApplyKeptState(wasBOF, wasEOF);
            } else {
                Seek(bookmark, true, keepState);
            }
            ReadCurrentRecord(true);
            if (currentRank_ != 0) {
                // Without keepState, success also requires that the nearest seek landed on the
                // bookmark itself.
                result = keepState || CompareBookmarks(Bookmark().data(), bookmark) == 0;
            }
        },
        !insideRead);
    return result;
}

int TDataCursor::CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const {
    if (!IsPhysicalOrder()) return CompareKeys(a, b, layout_.KeySize());
    std::int32_t x;
    std::int32_t y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Physical bookmarks compare as integers, not bytes, so record 256 sorts after record 2.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Returns 0 or err::RecordNotFound. In physical order it fails when the other cursor's record is
// not visible here and GotoRecordNo moved elsewhere. In index order it does an exact seek on the
// key built from the other cursor's work record.
std::int32_t TDataCursor::SyncToCursor(TDataCursor& other) {
    std::int32_t result = 0;
    InReadBracket([&] {
        if (IsPhysicalOrder()) {
            GotoRecordNo(other.currentRecordNo_);
            if (currentRecordNo_ != other.currentRecordNo_ || currentRank_ == 0) result = err::RecordNotFound;
        } else {
            std::vector<std::uint8_t> key(kMaxKeySize, 0);
            BuildKey(other.WorkRecord(), key.data());
            if (!Seek(key.data(), false, false)) result = err::RecordNotFound;
        }
        ReadCurrentRecord(true);
    });
    return result;
}

}  // namespace vantrel
