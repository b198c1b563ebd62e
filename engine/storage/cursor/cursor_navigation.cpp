// The cursor's walk over its table: index choice, ranks in index order from
// the records-below counts of the B-tree, physical order over the set of
// visible records, the positioning operations, key search, ranges,
// bookmarks and taking over another cursor's position.
#include "engine/storage/cursor/cursor_navigation.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/cursor/cursor_brackets.h"
#include "engine/storage/cursor/cursor_filters.h"
#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_iterator.h"
#include "engine/storage/table/data_table.h"
#include "engine/support/text/string_utils.h"
#include "engine/support/core/records_bitmap.h"

namespace vantrel {
namespace {
// The most a forward walk in physical order reads ahead at once.
constexpr std::int64_t kScanRunBytes = std::int64_t{1} << 20;
}  // namespace

// ---------------------------------------------------------------- indexes

void TCursorNavigation::LoadIndex(std::int32_t slot) {
    // Reloads the index state for slot: the key layout or physical order, the range bounds and the
    // filter flag. It does not recompute range ranks or reposition the cursor, so
    // SwitchToIndexNumber follows it with RecomputeRangeRanks and RepositionOnWorkRecord, in that
    // order.
    state_.currentIndex_ = slot;
    if (state_.IsPhysicalOrder()) {
        state_.layout_.LoadPhysicalOrder();
        state_.currentIndexName_.clear();
    } else {
        const TIndexDescriptor& d = state_.Index().Descriptor(slot);
        state_.layout_.Load(slot, d, state_.TableFields(), state_.languageId_, state_.sortId_,
                            state_.collationMap_.data());
        state_.currentIndexName_ = d.Name.Get();
    }
    // Both range bounds go back to their widest values, zero bytes for the start and 0xFF bytes
    // for the end, and the range is switched off. A range set on the previous index never carries
    // over to the new one.
    state_.rangeStartKey_.assign(kMaxKeySize, 0);
    state_.rangeEndKey_.assign(kMaxKeySize, 0xFF);
    state_.rangeActive_ = false;
    // Physical order visits the set of visible records.
    state_.filterActive_ = state_.IsPhysicalOrder() || cursor_.Filters().FiltersActive();
    // When no filter is in use the visible count is set to zero. GetRecordCount then takes its
    // count from the range ranks rather than from this field.
    if (state_.filterActive_) {
        cursor_.Filters().RecomputeSets();
    } else {
        state_.visibleCount_ = 0;
    }
}

void TCursorNavigation::SwitchToIndex(const std::string& name) {
    // Names are compared after trimming blanks and without regard to case. An empty name selects
    // slot 0, and a matching name selects one of the secondary slots 1..SecondaryCount.
    const std::string wanted = TrimBlanks(name);
    // In physical order the stored name is cleared, so without the slot check an empty name would
    // count as already selected and slot 0 would never be loaded. Asking for the index that is
    // already current returns without reloading or repositioning.
    if (state_.currentIndex_ != kPhysicalOrderSlot && SameTextIgnoreCase(wanted, state_.currentIndexName_)) return;
    std::int32_t slot = -1;
    if (wanted.empty()) {
        slot = 0;
    } else {
        // The loop has no break, so when two descriptors trim to the same name the last matching
        // slot wins.
        for (std::int32_t s = 1; s <= state_.Index().SecondaryCount(); ++s) {
            if (SameTextIgnoreCase(TrimBlanks(state_.Index().Descriptor(s).Name.Get()), wanted)) slot = s;
        }
    }
    // The error carries the name exactly as the caller passed it, before trimming.
    if (slot < 0) state_.Raise(err::InvalidIndexName, {}, name);
    SwitchToIndexNumber(slot);
}

void TCursorNavigation::SwitchToIndexNumber(std::int32_t number) {
    // Accepted values are kPhysicalOrderSlot and 0..SecondaryCount. Any other number raises
    // InvalidIndexName with the number as text.
    if (number != kPhysicalOrderSlot && (number < 0 || number > state_.Index().SecondaryCount())) {
        state_.Raise(err::InvalidIndexName, {}, std::to_string(number));
    }
    // The whole switch runs under a locked read bracket. Ranks are recomputed only after the new
    // layout is loaded, because they count entries of the new index with its comparer.
    // Repositioning must come after that, because it relies on the new ranks.
    TReadBracket read(cursor_, TReadBracket::TKind::Locked);
    LoadIndex(number);
    RecomputeRangeRanks();
    RepositionOnWorkRecord();
    read.End();
}

void TCursorNavigation::GetCurrentKey(std::uint8_t* key) const {
    // Copies KeySize bytes of the current key, so the caller's buffer must hold at least that
    // many.
    std::memcpy(key, state_.currentKey_.data(), static_cast<std::size_t>(state_.layout_.KeySize()));
}

// ---------------------------------------------------------------- sets and ranks

void TCursorNavigation::RecomputeRangeRanks() {
    // rangeBusy_ stops re-entry while a computation is already running. Ranks are 1-based, and a
    // first and last rank of 0 together mean an empty range.
    if (state_.rangeBusy_) return;
    state_.rangeBusy_ = true;
    try {
        // In physical order the range spans every record the index file counts, from 1 to
        // RecordCount.
        if (state_.IsPhysicalOrder()) {
            state_.rangeFirstRank_ = 1;
            state_.rangeLastRank_ = state_.Index().RecordCount();
        } else if (!state_.rangeActive_) {
            state_.rangeFirstRank_ = 1;
            state_.rangeLastRank_ = IndexEntryCount();
        } else if (cursor_.CompareKeys(state_.rangeStartKey_.data(), state_.rangeEndKey_.data(),
                                       state_.layout_.KeySize()) > 0) {
            state_.rangeFirstRank_ = state_.rangeLastRank_ = 0;
        } else {
            const std::int32_t count = IndexEntryCount();
            // first is one past the entries ordered before the start key, and last is the count of
            // entries at or before the end key. Example with keys 10, 20, 20, 30 and a range of
            // 20..20: first = 1+1 = 2, last = 3, so ranks 2..3. With a start of 40, first = 5 is
            // greater than the count of 4, so the range is empty.
            const std::int32_t first = CountBelow(state_.rangeStartKey_.data(), false) + 1;
            const std::int32_t last = CountBelow(state_.rangeEndKey_.data(), true);
            if (first > count || last < first) {
                state_.rangeFirstRank_ = state_.rangeLastRank_ = 0;
            } else {
                state_.rangeFirstRank_ = first;
                state_.rangeLastRank_ = last;
            }
        }
    } catch (...) {
        // The busy flag is cleared before rethrowing. Otherwise one failure would make every later
        // call return at once without computing anything.
        state_.rangeBusy_ = false;
        throw;
    }
    state_.rangeBusy_ = false;
}

std::int32_t TCursorNavigation::GetRecordCount() const {
    // Under a filter the count is the number of visible records. Otherwise it is the span of the
    // range ranks, for example 2..3 gives 2, and an empty range gives 0.
    if (state_.filterActive_) return state_.visibleCount_;
    return state_.rangeFirstRank_ > 0 && state_.rangeLastRank_ > 0 ? state_.rangeLastRank_ - state_.rangeFirstRank_ + 1
                                                                   : 0;
}

std::int32_t TCursorNavigation::GetRecordNumber() const {
    // In physical order the rank is already the position among visible records. In index order it
    // is measured from the start of the range, so rank 7 in a range starting at rank 5 gives
    // record number 3.
    if (state_.IsPhysicalOrder()) return state_.currentRank_;
    return state_.currentRank_ == 0 ? 0 : state_.currentRank_ - state_.rangeFirstRank_ + 1;
}

// ---------------------------------------------------------------- index order

std::int32_t TCursorNavigation::IndexEntryCount() const {
    // Counts every entry of the current index, regardless of any range or filter.
    return TIndexIterator(state_.Index(), state_.currentIndex_).Count();
}

std::int32_t TCursorNavigation::CountBelow(const std::uint8_t* key, bool inclusive) const {
    // Uses a key length of 0 and the cursor's layout as the comparer. inclusive picks whether
    // entries equal to the key are counted as well.
    return IndexKeysBelow(state_.Index(), state_.currentIndex_, state_.layout_, key, 0, inclusive);
}

std::int32_t IndexKeysBelow(TIndexFile& index, std::int32_t slot, const TKeyComparer& cmp, const std::uint8_t* key,
                            std::int32_t length, bool orEqual) {
    // orEqual chooses between two bounds: After counts entries up to and including those equal to
    // the key, and AtLeast stops before the first of them.
    return TIndexIterator(index, slot, cmp)
        .CountBelow(key, length, orEqual ? TIndexIterator::TBound::After : TIndexIterator::TBound::AtLeast);
}

bool TCursorNavigation::PositionAtRank(std::int32_t rank) {
    // When the rank does not exist, SeekRank fails and the stored position is left as it was.
    TIndexIterator it(state_.Index(), state_.currentIndex_, state_.layout_);
    if (!it.SeekRank(rank)) return false;
    TakeEntry(it);
    return true;
}

void TCursorNavigation::TakeEntry(const TIndexIterator& it) {
    // The page offset and entry position are a holder that StepInPages resumes from without a
    // fresh descent. The key copy is kept so that StepInPages can tell whether that holder still
    // points at the same entry.
    state_.pageOffset_ = it.PageOffset();
    state_.entryPos_ = it.EntryPos();
    state_.currentRank_ = it.Rank();
    state_.currentRecordNo_ = it.RecordNumber();
    std::memcpy(state_.currentKey_.data(), it.Key(), static_cast<std::size_t>(state_.layout_.KeySize()));
}

TCursorNavigation::TStepOutcome TCursorNavigation::StepInPages(bool forward, bool visibleOnly) {
    // Each page is pinned once for all the entries passed on it, and the key
    // is copied only for the entry the cursor stops on.
    TIndexIterator it(state_.Index(), state_.currentIndex_, state_.layout_);
    // The holder counts as valid only if Resume succeeds and the entry found there still has the
    // stored key. A page rewritten since TakeEntry gives Stale, and the caller then finds the
    // entry again by rank.
    const bool holderValid =
        it.Resume(state_.pageOffset_, state_.entryPos_, state_.currentRank_) &&
        std::memcmp(it.Key(), state_.currentKey_.data(), static_cast<std::size_t>(state_.layout_.KeySize())) == 0;
    if (!holderValid) return TStepOutcome::Stale;
    for (;;) {
        // End means the iterator met either end of the index. In that case the stored position is
        // not touched.
        if (!(forward ? it.Next() : it.Prior())) return TStepOutcome::End;
        if (visibleOnly) {
            // The rank of the entry moved onto: one past the range ends the walk.
            const std::int32_t from = it.Rank() - (forward ? 1 : -1);
            if (forward ? from >= state_.rangeLastRank_ : from <= state_.rangeFirstRank_) return TStepOutcome::End;
            if (!IsVisible(it.RecordNumber())) continue;
        }
        TakeEntry(it);
        return TStepOutcome::Moved;
    }
}

bool TCursorNavigation::StepEntry(bool forward) {
    // StepEntry moves one entry regardless of visibility. StepVisible checks visibility and the
    // range bounds around each call.
    switch (StepInPages(forward, false)) {
        case TStepOutcome::Moved: return true;
        case TStepOutcome::End: return false;
        case TStepOutcome::Stale: break;
    }
    // The page changed under the holder: find the key again by rank.
    const std::int32_t before = CountBelow(state_.currentKey_.data(), false);
    const bool present = CountBelow(state_.currentKey_.data(), true) > before;
    const std::int32_t target = forward ? before + (present ? 2 : 1) : before;
    return PositionAtRank(target);
}

bool TCursorNavigation::IsVisible(std::int32_t recordNumber) const {
    // Without an active filter every record counts as visible, and the visible set is not read at
    // all.
    return !state_.filterActive_ || state_.visibleSet_->GetBit(recordNumber);
}

// ---------------------------------------------------------------- positions

void TCursorNavigation::ClearPosition() {
    // A rank of 0 is the no-position mark that every move, read and bookmark checks. BOF and EOF
    // are both set together with it.
    state_.currentRank_ = 0;
    state_.pageOffset_ = 0;
    state_.entryPos_ = 0;
    state_.currentRecordNo_ = 0;
    state_.atBOF_ = true;
    state_.atEOF_ = true;
    std::fill(state_.currentKey_.begin(), state_.currentKey_.end(), 0);
}

TCursorNavigation::TPositionState TCursorNavigation::SavePosition() const {
    // A full snapshot, including the key copy, so that a trial move can be undone exactly.
    return {state_.currentRank_, state_.pageOffset_, state_.entryPos_,  state_.currentRecordNo_,
            state_.atBOF_,       state_.atEOF_,      state_.currentKey_};
}

void TCursorNavigation::RestorePosition(const TPositionState& state) {
    state_.currentRank_ = state.Rank;
    state_.pageOffset_ = state.PageOffset;
    state_.entryPos_ = state.EntryPos;
    state_.currentRecordNo_ = state.RecordNo;
    state_.atBOF_ = state.AtBOF;
    state_.atEOF_ = state.AtEOF;
    state_.currentKey_ = state.Key;
}

bool TCursorNavigation::PositionFirstVisible() {
    // In physical order, FindNext is asked for the first set bit after record 0. It returns that
    // record number and its rank among visible records. The result is not checked because
    // visibleCount_ is known to be above zero.
    if (state_.IsPhysicalOrder()) {
        if (state_.visibleCount_ == 0) {
            ClearPosition();
            return false;
        }
        std::int32_t number = 0;
        std::int32_t rank = 0;
        state_.visibleSet_->FindNext(number, 1, rank);
        state_.currentRecordNo_ = number;
        state_.currentRank_ = rank;
    } else {
        // An empty range, or a range whose first rank cannot be reached, leaves the cursor cleared
        // with no position.
        if (state_.rangeFirstRank_ < 1 || state_.rangeLastRank_ < state_.rangeFirstRank_ ||
            !PositionAtRank(state_.rangeFirstRank_)) {
            ClearPosition();
            return false;
        }
        // Steps forward past invisible entries, but never beyond the last rank of the range.
        while (!IsVisible(state_.currentRecordNo_)) {
            if (state_.currentRank_ >= state_.rangeLastRank_ || !StepEntry(true)) {
                ClearPosition();
                return false;
            }
        }
    }
    // Both flags are cleared. First and Last then set one of them again on purpose.
    state_.atBOF_ = state_.atEOF_ = false;
    return true;
}

bool TCursorNavigation::PositionLastVisible() {
    if (state_.IsPhysicalOrder()) {
        if (state_.visibleCount_ == 0) {
            ClearPosition();
            return false;
        }
        // The search starts one past the last physical record with a rank of visibleCount_+1, so
        // that FindPrior lands on the last visible record with its true rank.
        std::int32_t number = cursor_.GetPhysicalRecordCount() + 1;
        std::int32_t rank = state_.visibleCount_ + 1;
        state_.visibleSet_->FindPrior(number, 1, rank);
        state_.currentRecordNo_ = number;
        state_.currentRank_ = rank;
    } else {
        if (state_.rangeFirstRank_ < 1 || state_.rangeLastRank_ < state_.rangeFirstRank_ ||
            !PositionAtRank(state_.rangeLastRank_)) {
            ClearPosition();
            return false;
        }
        while (!IsVisible(state_.currentRecordNo_)) {
            if (state_.currentRank_ <= state_.rangeFirstRank_ || !StepEntry(false)) {
                ClearPosition();
                return false;
            }
        }
    }
    state_.atBOF_ = state_.atEOF_ = false;
    return true;
}

bool TCursorNavigation::StepVisible(bool forward) {
    // Without a position there is no step. In physical order a failed search leaves the record and
    // rank unchanged.
    if (state_.currentRank_ == 0) return false;
    if (state_.IsPhysicalOrder()) {
        std::int32_t number = state_.currentRecordNo_;
        std::int32_t rank = state_.currentRank_;
        const bool found =
            forward ? state_.visibleSet_->FindNext(number, 1, rank) : state_.visibleSet_->FindPrior(number, 1, rank);
        if (found) {
            state_.currentRecordNo_ = number;
            state_.currentRank_ = rank;
        }
        return found;
    }
    // The fast path walks the pinned pages, and is handled by visibleOnly for both visibility and
    // range.
    switch (StepInPages(forward, true)) {
        case TStepOutcome::Moved: return true;
        case TStepOutcome::End: return false;
        case TStepOutcome::Stale: break;
    }
    // On the slow path every step re-finds the entry by rank, and the range is checked before each
    // step. On failure the saved position is put back, so a failed step leaves the cursor where it
    // was.
    const TPositionState saved = SavePosition();
    for (;;) {
        const bool inside =
            forward ? state_.currentRank_ < state_.rangeLastRank_ : state_.currentRank_ > state_.rangeFirstRank_;
        if (!inside || !StepEntry(forward)) {
            RestorePosition(saved);
            return false;
        }
        if (IsVisible(state_.currentRecordNo_)) return true;
    }
}

bool TCursorNavigation::HasVisibleNeighbour(bool forward) {
    // A trial step that is always undone. It only answers whether a visible record lies on that
    // side, and reads no record.
    const TPositionState saved = SavePosition();
    const bool found = StepVisible(forward);
    RestorePosition(saved);
    return found;
}

void TCursorNavigation::ApplyKeptState(bool wasBOF, bool wasEOF) {
    // A previous BOF or EOF is kept only if no visible record lies on that side. Example: a cursor
    // at EOF, repositioned onto the last visible record, has no next record, so it stays at EOF.
    if (state_.currentRank_ == 0) return;
    state_.atBOF_ = wasBOF && !HasVisibleNeighbour(false);
    state_.atEOF_ = wasEOF && !HasVisibleNeighbour(true);
}

void TCursorNavigation::ReadRecord(TReadAhead readAhead) {
    // Any value other than Backward counts as reading forward, and that direction is stored for
    // ConsecutiveRecords and FollowingRecords.
    const bool forward = readAhead != TReadAhead::Backward;
    state_.readForward_ = forward;
    // Without a position the view is dropped and the work record is zero-filled.
    if (state_.currentRank_ == 0 || state_.currentRecordNo_ == 0) {
        view_ = nullptr;
        std::fill(state_.workRecord_.begin(), state_.workRecord_.end(), 0);
        return;
    }
    if (state_.keyOnlyReads_ && !state_.IsPhysicalOrder()) {
        // The record's header and its key's fields; every other field stays
        // as SetKeyOnlyReads left it, absent.
        std::uint8_t* record = state_.workRecord_.data();
        // Byte 0 is set to zero, bytes 1..4 take the record number in host byte order, and the
        // key's fields are decoded over the rest of the record.
        record[0] = 0;
        std::memcpy(record + 1, &state_.currentRecordNo_, 4);
        state_.layout_.DecodeKey(state_.currentKey_.data(), record);
        return;
    }
    TDataFile& data = state_.Data();
    // A record number at or past the file's next record number raises RecordBuffersCorrupt before
    // any read.
    if (state_.currentRecordNo_ >= data.NextRecordNumber()) state_.Raise(err::RecordBuffersCorrupt);
    TPinnedRecord record;
    enum class TOutcome { Read, Kept, NoRecord };
    // A miss that found the table changed read nothing: the cursor
    // re-positions, which may leave it on no record, and reads again.
    const TOutcome outcome = cursor_.ReadThroughChanges([&] {
        // The lambda may run again after a repositioning, which can clear the position, so the
        // rank is checked on every run.
        if (state_.currentRank_ == 0) return TOutcome::NoRecord;
        // A record the filters' last computation kept: no read of the file.
        if (readAhead != TReadAhead::None &&
            cursor_.Filters().CopyKeptRecord(state_.currentRecordNo_, state_.workRecord_)) {
            view_ = nullptr;
            return TOutcome::Kept;
        }
        // A forward read in physical order first tries the scan run. Kept covers both a filter
        // copy and a record served from the run.
        if (readAhead == TReadAhead::Forward && ReadFromScanRun()) return TOutcome::Kept;
        // The work record must hold the current record before the file read, since a change found
        // during the read repositions from the work record.
        SettleView();
        data.GetRecord(this, state_.currentRecordNo_, readAhead != TReadAhead::None, true, forward, record);
        return TOutcome::Read;
    });
    if (outcome == TOutcome::Kept) return;
    view_ = nullptr;
    if (outcome == TOutcome::NoRecord) {
        std::fill(state_.workRecord_.begin(), state_.workRecord_.end(), 0);
        return;
    }
    // After a Read outcome an empty pinned record raises. At most the work record's size is copied
    // into it.
    if (!record) state_.Raise(err::RecordBuffersCorrupt);
    const std::size_t length = std::min(state_.workRecord_.size(), static_cast<std::size_t>(record->RecordLength()));
    std::memcpy(state_.workRecord_.data(), record->Buffer(), length);
}

bool TCursorNavigation::ReadFromScanRun() {
    // The scan run serves physical order only, and in any other case the caller falls back to a
    // normal read.
    if (!state_.IsPhysicalOrder()) return false;
    TDataFile& data = state_.Data();
    const std::int32_t number = state_.currentRecordNo_;
    const std::int32_t length = data.RecordLength();
    // A record already in the cache is read through the ordinary path, which is cheaper than
    // filling a run.
    if (length <= 0 || data.IsCached(number)) return false;
    TScanRun& run = scanRun_;
    // The run is refilled when it is empty, when the record lies outside it, or when the file's
    // read stamp has moved since the run was filled.
    if (run.Count == 0 || number < run.First || number - run.First >= run.Count || run.Stamp != data.ReadStamp()) {
        // The view lies in the run about to be read over.
        SettleView();
        run.Count = 0;
        // Example: with 200-byte records the limit is 1048576 / 200 = 5242 records. A record
        // longer than a megabyte still gets a limit of 1.
        const std::int32_t limit = std::max<std::int32_t>(1, static_cast<std::int32_t>(kScanRunBytes / length));
        const std::int32_t count = ConsecutiveRecords(limit);
        // A run no longer than the file's own read-ahead would gain nothing, so the ordinary read
        // handles it.
        if (count <= data.ReadAheadCount()) return false;
        run.Bytes.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(length));
        // A run that finds the table changed raises ETableChanged with
        // nothing kept; the walk re-positions and reads again.
        const std::int32_t copied = data.CopyRecords(this, number, count, run.Bytes.data());
        if (copied <= 0) return false;
        run.First = number;
        run.Count = copied;
        run.Stamp = data.ReadStamp();
        // Covered is the number of records the run may serve before the next check for changes.
        run.Covered = data.ReadAheadCount();
    }
    // Another session's writes are noticed as soon as the cache's own
    // read-ahead would notice them: the check a miss runs, once for as many
    // records as a miss reads. It costs nothing while the cursor's read
    // locks keep every writer out (a statement's whole read).
    if (run.Covered <= 0) {
        // A change found re-positions the cursor from its work record.
        SettleView();
        state_.table_->CheckBeforeMiss();
        run.Covered = data.ReadAheadCount();
    }
    --run.Covered;
    // Example: with First 100, record 103 and a length of 200, the record starts at byte 600 of
    // the run.
    const std::uint8_t* record = run.Bytes.data() + static_cast<std::int64_t>(number - run.First) * length;
    // A view points straight into the run's bytes with no copy. It is used only when views are on
    // and the record length equals the work record's size, which SettleView relies on.
    if (recordViews_ && static_cast<std::size_t>(length) == state_.workRecord_.size()) {
        view_ = record;
        return true;
    }
    view_ = nullptr;
    const std::size_t held = std::min(state_.workRecord_.size(), static_cast<std::size_t>(length));
    std::memcpy(state_.workRecord_.data(), record, held);
    // When the copy is shorter than the work record, the rest of the work record is zero-filled.
    std::fill(state_.workRecord_.begin() + static_cast<std::ptrdiff_t>(held), state_.workRecord_.end(), 0);
    return true;
}

void TCursorNavigation::DropScanRun() {
    // The view may point into the run's bytes, so it is copied out before they are freed.
    SettleView();
    scanRun_ = TScanRun{};
}

void TCursorNavigation::SetRecordViews(bool on) {
    // Turning views off first copies any viewed record into the work record, so that record is not
    // lost.
    if (!on) SettleView();
    recordViews_ = on;
}

// Callers read through this rather than the work record, because while a view is set the work
// record may hold an older record.
const std::uint8_t* TCursorNavigation::CurrentRecordView() const { return view_ ? view_ : state_.workRecord_.data(); }

void TCursorNavigation::SettleView() {
    if (!view_) return;
    // Copies the full work record size, which is safe only because a view is set only when the
    // record length equals that size.
    std::memcpy(state_.workRecord_.data(), view_, state_.workRecord_.size());
    view_ = nullptr;
}

std::int32_t TCursorNavigation::ConsecutiveRecords(std::int32_t limit) {
    // The result is at least 1, for the current record itself.
    std::int32_t count = 1;
    if (state_.currentRank_ == 0) return count;
    const std::int32_t step = state_.readForward_ ? 1 : -1;
    if (state_.IsPhysicalOrder()) {
        // Only records the file holds and the visible set covers: a long
        // read-ahead would look past the set's bits.
        std::int32_t last = state_.Data().NextRecordNumber() - 1;
        if (state_.filterActive_) last = std::min(last, state_.visibleSet_->RecordCount());
        for (; count < limit; ++count) {
            // The arithmetic is done in 64 bits, and the count stops at the first record outside
            // 1..last or at the first invisible one.
            const std::int64_t number = static_cast<std::int64_t>(state_.currentRecordNo_) + step * count;
            if (number < 1 || number > last || !IsVisible(static_cast<std::int32_t>(number))) break;
        }
        return count;
    }
    // In index order only leaf neighbours whose record numbers climb by one step are counted.
    // Example: records 40, 41, 42, 50 give 3. The count stops at the end of the leaf.
    TIndexIterator it(state_.Index(), state_.currentIndex_, state_.layout_);
    if (!it.Resume(state_.pageOffset_, state_.entryPos_, state_.currentRank_)) return count;
    std::int32_t number = it.RecordNumber();
    std::int32_t next = 0;
    // Only records the cursor will show, as in physical order: under a
    // sparse filter a run of every neighbour would load the table into the
    // cache for a few records; the visible ones further on come through
    // FollowingRecords instead. Widened: record numbers near the top of the
    // range must not overflow.
    while (count < limit && it.RecordInLeaf(step * count, next) &&
           static_cast<std::int64_t>(next) == static_cast<std::int64_t>(number) + step && IsVisible(next)) {
        number = next;
        ++count;
    }
    return count;
}

std::int32_t TCursorNavigation::FollowingRecords(std::int32_t limit, std::int32_t* numbers) {
    // Offers numbers only during a Step's read in index order. Step sets stepping_ for exactly
    // that read.
    if (!state_.stepping_ || state_.currentRank_ == 0 || state_.IsPhysicalOrder()) return 0;
    const std::int32_t step = state_.readForward_ ? 1 : -1;
    std::int32_t count = 0;
    std::int32_t rank = state_.currentRank_;
    TIndexIterator it(state_.Index(), state_.currentIndex_, state_.layout_);
    if (!it.Resume(state_.pageOffset_, state_.entryPos_, state_.currentRank_)) return 0;
    std::int32_t number = 0;
    // Collects the visible record numbers of the following entries in the same leaf, up to limit.
    // Example: at rank 5 with a range ending at rank 7, only ranks 6 and 7 are looked at.
    for (std::int32_t distance = step; count < limit && it.RecordInLeaf(distance, number); distance += step) {
        rank += step;
        if (rank < state_.rangeFirstRank_ || rank > state_.rangeLastRank_) break;
        if (IsVisible(number)) numbers[count++] = number;
    }
    return count;
}

void TCursorNavigation::CopyOut(std::uint8_t* recordOut) const {
    // Copies the whole work record and then fills the expression columns, so recordOut must hold
    // the work record's size.
    if (recordOut == nullptr) return;
    std::memcpy(recordOut, state_.workRecord_.data(), state_.workRecord_.size());
    cursor_.ComputeExpressionColumns(recordOut);
}

// ---------------------------------------------------------------- moves

void TCursorNavigation::First() {
    InReadBracket(cursor_, [&] {
        // The cursor stands on the first visible record with BOF set. A following forward Step or
        // MoveBy therefore starts by positioning on the first visible record.
        if (PositionFirstVisible()) {
            state_.atBOF_ = true;
            ReadCurrentRecord(true);
        } else {
            ReadCurrentRecord(true);
        }
    });
}

void TCursorNavigation::Last() {
    InReadBracket(cursor_, [&] {
        // Mirrors First, with EOF set on the last visible record, and the read goes backward.
        if (PositionLastVisible()) state_.atEOF_ = true;
        ReadCurrentRecord(false);
    });
}

std::int32_t TCursorNavigation::Step(bool forward, std::uint8_t* recordOut) {
    // Returns 0 when the cursor moved, and EndOfFile or BeginningOfFile when there was nothing in
    // that direction.
    std::int32_t result = 0;
    InReadBracket(cursor_, [&] {
        bool moved;
        // At BOF a forward step positions on the first visible record instead of stepping, and at
        // EOF a backward step does the same with the last.
        if (forward ? state_.atBOF_ : state_.atEOF_) {
            moved = forward ? PositionFirstVisible() : PositionLastVisible();
        } else if (forward ? state_.atEOF_ : state_.atBOF_) {
            moved = false;
        } else {
            moved = StepVisible(forward);
        }
        if (moved) {
            state_.atBOF_ = state_.atEOF_ = false;
            // stepping_ is true only while the record is read, and the catch clears it again if
            // the read throws.
            state_.stepping_ = true;
            try {
                ReadCurrentRecord(forward);
            } catch (...) {
                state_.stepping_ = false;
                throw;
            }
            state_.stepping_ = false;
            CopyOut(recordOut);
        } else {
            // A failed move with a position sets the flag of the side it ran into. No record is
            // read, and recordOut is zero-filled.
            if (state_.currentRank_ != 0) {
                state_.atBOF_ = !forward;
                state_.atEOF_ = forward;
            }
            if (recordOut != nullptr) std::memset(recordOut, 0, state_.workRecord_.size());
            result = forward ? err::EndOfFile : err::BeginningOfFile;
        }
    });
    return result;
}

void TCursorNavigation::MoveBy(std::int32_t count) {
    if (count == 0) return;
    const bool forward = count > 0;
    // Positioning from BOF or EOF uses up one step. Example: MoveBy(3) from BOF lands on the third
    // visible record, through the first record and two steps.
    std::int32_t steps = forward ? count : -count;
    InReadBracket(cursor_, [&] {
        bool ok = true;
        if (forward ? state_.atBOF_ : state_.atEOF_) {
            ok = forward ? PositionFirstVisible() : PositionLastVisible();
            --steps;
        } else if (forward ? state_.atEOF_ : state_.atBOF_) {
            ok = false;
        }
        while (ok && steps > 0) {
            ok = StepVisible(forward);
            --steps;
        }
        // If the cursor stopped short, the flag of the side it reached is set. The record is read
        // even when the move failed.
        if (state_.currentRank_ != 0) {
            state_.atBOF_ = !ok && !forward;
            state_.atEOF_ = !ok && forward;
        }
        ReadCurrentRecord(forward);
    });
}

void TCursorNavigation::MoveToRecordNumber(std::int32_t number) {
    InReadBracket(cursor_, [&] {
        // The count is taken before any positioning.
        const std::int32_t count = GetRecordCount();
        // PositionFirstVisible both tests for an empty set and leaves the cursor on the first
        // record, which is the place kept for numbers below 1.
        if (!PositionFirstVisible()) {
            ClearPosition();
        } else if (number < 1) {
            state_.atBOF_ = true;
        } else if (number > count) {
            // A number past the count lands on the last visible record with EOF set.
            PositionLastVisible();
            state_.atEOF_ = true;
        } else if (state_.IsPhysicalOrder()) {
            std::int32_t found = 0;
            std::int32_t rank = 0;
            // In physical order the number-th set bit after record 0 gives both the record and its
            // rank.
            state_.visibleSet_->FindNext(found, number, rank);
            state_.currentRecordNo_ = found;
            state_.currentRank_ = rank;
        } else if (PositionAtRank(state_.rangeFirstRank_ + number - 1)) {
            if (!IsVisible(state_.currentRecordNo_) && !StepVisible(true) && !StepVisible(false)) ClearPosition();
        } else {
            ClearPosition();
        }
        ReadCurrentRecord(true);
    });
}

// ---------------------------------------------------------------- search, ranges and bookmarks


void TCursorNavigation::PadKey(std::uint8_t* key, std::int32_t fieldCount, std::int32_t partialLength, bool high,
                         std::int32_t& length) const {
    // The length covers the whole fields plus 1 + partialLength for a partial field, capped at the
    // key size. Example: a prefix of 8 with a partialLength of 3 gives 12. The rest of the key is
    // padded low or high.
    length = state_.layout_.PrefixLength(fieldCount);
    if (partialLength > 0) length += 1 + partialLength;
    length = std::min(length, state_.layout_.KeySize());
    state_.layout_.Pad(key, length, high);
}

bool TCursorNavigation::Seek(const std::uint8_t* key, bool nearest, bool keepState) {
    // When nothing is visible the position is cleared and the result is false.
    const bool nothingVisible = state_.IsPhysicalOrder()
                                    ? state_.visibleCount_ == 0
                                    : state_.rangeFirstRank_ < 1 || state_.rangeLastRank_ < state_.rangeFirstRank_;
    if (nothingVisible) {
        ClearPosition();
        return false;
    }
    const bool wasBOF = state_.atBOF_;
    const bool wasEOF = state_.atEOF_;
    const std::int32_t keySize = state_.layout_.KeySize();
    bool found = false;
    bool endReached = false;
    // A key outside an active range lands on the first or last visible record of the range, with
    // found left false.
    if (state_.rangeActive_ && cursor_.CompareKeys(key, state_.rangeStartKey_.data(), keySize) < 0) {
        PositionFirstVisible();
    } else if (state_.rangeActive_ && cursor_.CompareKeys(key, state_.rangeEndKey_.data(), keySize) > 0) {
        PositionLastVisible();
    } else if (nearest) {
        // The target rank is that of the first entry not below the key, but never before the start
        // of the range.
        const std::int32_t rank = std::max(CountBelow(key, false) + 1, state_.rangeFirstRank_);
        if (rank > state_.rangeLastRank_) {
            // Beyond the last entry: the cursor ends after it.
            PositionLastVisible();
            // EOF is set only when there is no range, that is when the key lies past the whole
            // index.
            endReached = !state_.rangeActive_;
        } else if (PositionAtRank(rank)) {
            // An invisible entry at the target rank is replaced by the next visible one, else by
            // the previous one. found needs an exact key match on a visible record.
            if (!IsVisible(state_.currentRecordNo_) && !StepVisible(true) && !StepVisible(false)) {
                ClearPosition();
                return false;
            }
            found =
                IsVisible(state_.currentRecordNo_) && cursor_.CompareKeys(state_.currentKey_.data(), key, keySize) == 0;
        } else {
            ClearPosition();
            return false;
        }
    } else {
        // One descent: the search for the key stands on the entry of its
        // rank whenever its leaf holds an entry at or below the key.
        TIndexIterator it(state_.Index(), state_.currentIndex_, state_.layout_);
        // Counts the entries at or before the key, which gives the rank of the last entry not
        // above it. Example with keys 10, 20, 30: seeking 20 gives rank 2, which matches, while
        // seeking 25 also gives rank 2 but holds 20, so the search fails.
        const std::int32_t rank = it.CountBelow(key, 0, TIndexIterator::TBound::After);
        if (rank >= state_.rangeFirstRank_ && rank <= state_.rangeLastRank_) {
            const TPositionState saved = SavePosition();
            bool positioned = it.Valid();
            if (positioned) {
                TakeEntry(it);
            } else {
                positioned = PositionAtRank(rank);
            }
            if (positioned && IsVisible(state_.currentRecordNo_) &&
                cursor_.CompareKeys(state_.currentKey_.data(), key, keySize) == 0) {
                found = true;
            } else {
                // A failed exact search restores the previous position and leaves the BOF and EOF
                // flags untouched.
                RestorePosition(saved);
                return false;
            }
        } else {
            return false;
        }
    }
    if (state_.currentRank_ == 0) return false;
    state_.atBOF_ = false;
    // EOF is set only when a nearest search passed the end.
    state_.atEOF_ = endReached;
    if (keepState) ApplyKeptState(wasBOF, wasEOF || endReached);
    return found;
}

bool TCursorNavigation::FindKey(bool keyIsBuilt, const std::uint8_t* buffer, std::int32_t fieldCount, bool nearest,
                          std::int32_t partialLength, std::uint8_t* recordOut) {
    // Returns false without reading when in physical order or when buffer is null.
    if (state_.IsPhysicalOrder() || buffer == nullptr) return false;
    bool found = false;
    InReadBracket(cursor_, [&] {
        const std::int32_t keySize = state_.layout_.KeySize();
        std::vector<std::uint8_t> key(kMaxKeySize, 0);
        // A built key is copied as is, while a record buffer is turned into a key by BuildKey.
        if (keyIsBuilt) {
            std::memcpy(key.data(), buffer, static_cast<std::size_t>(keySize));
        } else {
            cursor_.BuildKey(buffer, key.data());
        }
        const std::int32_t indexFields = state_.layout_.FieldCount();
        // A search is partial when it names fewer fields than the index has, when the index is not
        // unique, or when only a partial length is given.
        const bool partial = (fieldCount > 0 && fieldCount < indexFields) || !state_.layout_.Unique() ||
                             (fieldCount == 0 && partialLength > 0);
        if (partial) {
            std::int32_t n = fieldCount;
            // For a non-unique index with no field count, all the fields are padded, so the match
            // covers every duplicate of the key.
            if (!state_.layout_.Unique() && fieldCount == 0 && partialLength == 0) n = indexFields;
            std::int32_t length = 0;
            // The padding follows the index direction, high for a descending index. found then
            // compares only the first length bytes of the key.
            PadKey(key.data(), n, partialLength, state_.layout_.Descending(), length);
            Seek(key.data(), true, false);
            found = state_.currentRank_ != 0 && cursor_.CompareKeys(state_.currentKey_.data(), key.data(), length) == 0;
        } else {
            found = Seek(key.data(), nearest, false);
        }
        // A nearest search beyond the end lands on the last record.
        if (state_.atEOF_ && state_.currentRank_ != 0) PositionLastVisible();
        ReadFoundRecord();
        CopyOut(recordOut);
    });
    return found;
}

void TCursorNavigation::SetRange(bool keysAreBuilt, const std::uint8_t* startBuffer, std::int32_t startFieldCount,
                           const std::uint8_t* endBuffer, std::int32_t endFieldCount) {
    // In physical order ranges are ignored.
    if (state_.IsPhysicalOrder()) return;
    InReadBracket(cursor_, [&] {
        const bool descending = state_.layout_.Descending();
        auto makeBound = [&](const std::uint8_t* buffer, std::int32_t fieldCount, bool high,
                             std::vector<std::uint8_t>& bound) {
            // A null buffer pads the whole bound, giving no limit on that side.
            bound.assign(kMaxKeySize, 0);
            std::int32_t length = 0;
            if (buffer == nullptr) {
                // No buffer: no bound on that side.
                state_.layout_.Pad(bound.data(), 0, high);
                return;
            }
            if (keysAreBuilt) {
                std::memcpy(bound.data(), buffer, static_cast<std::size_t>(state_.layout_.KeySize()));
            } else {
                cursor_.BuildKey(buffer, bound.data());
            }
            // A bound is padded only when fewer fields are given than the index has, or when the
            // index is not unique.
            if ((fieldCount > 0 && fieldCount < state_.layout_.FieldCount()) || !state_.layout_.Unique()) {
                const std::int32_t n =
                    (!state_.layout_.Unique() && fieldCount == 0) ? state_.layout_.FieldCount() : fieldCount;
                PadKey(bound.data(), n, 0, high, length);
            }
        };
        // On an ascending index the start bound is padded low and the end bound high. Example:
        // bounds of one field each cover every entry whose first field lies between the two
        // values. A descending index swaps the padding.
        makeBound(startBuffer, startFieldCount, descending, state_.rangeStartKey_);
        makeBound(endBuffer, endFieldCount, !descending, state_.rangeEndKey_);
        ApplyRange(true);
    });
}

void TCursorNavigation::CancelRange() {
    if (state_.IsPhysicalOrder()) return;
    InReadBracket(cursor_, [&] {
        // Both range keys return to their widest values before the range is switched off.
        state_.rangeStartKey_.assign(kMaxKeySize, 0);
        state_.rangeEndKey_.assign(kMaxKeySize, 0xFF);
        ApplyRange(false);
    });
}

void TCursorNavigation::ApplyRange(bool active) {
    state_.rangeActive_ = active;
    // Ranks are computed first, then the visible sets are rebuilt when filters are on, and last
    // the cursor is re-placed from its work record.
    RecomputeRangeRanks();
    if (state_.filterActive_) cursor_.Filters().RecomputeSets();
    RepositionOnWorkRecord();
}

void TCursorNavigation::RepositionOnWorkRecord() {
    if (state_.IsPhysicalOrder()) {
        // A cursor opened in physical order stays where it is, unless it
        // is a query result.
        if (!state_.physicalOrder_ || state_.queryResult_) {
            const bool wasBOF = state_.atBOF_;
            const bool wasEOF = state_.atEOF_;
            // Without a record there is nothing to re-place.
            if (state_.currentRecordNo_ != 0) {
                GotoRecordNo(state_.currentRecordNo_);
                ApplyKeptState(wasBOF, wasEOF);
            }
        }
    } else {
        std::vector<std::uint8_t> key(kMaxKeySize, 0);
        // In index order the key is rebuilt from the work record and found by a nearest search
        // that keeps the BOF and EOF state. The cursor lands on the same record, or else on the
        // nearest visible one.
        cursor_.BuildKey(state_.workRecord_.data(), key.data());
        Seek(key.data(), true, true);
    }
    ReadFoundRecord();
}

void TCursorNavigation::GotoRecordNo(std::int32_t number) {
    // Record 0 is ignored and leaves the position unchanged.
    if (number == 0) return;
    state_.atBOF_ = state_.atEOF_ = false;
    if (state_.visibleCount_ == 0) {
        ClearPosition();
        return;
    }
    std::int32_t found = number;
    std::int32_t counter = 0;
    // An invisible record is replaced by the next visible one, else by the previous one. Example
    // with visible records 2, 5 and 9: record 6 gives 9, and record 10 gives 9 through FindPrior.
    if (!state_.visibleSet_->GetBit(number)) {
        found = number - 1;
        if (!state_.visibleSet_->FindNext(found, 1, counter)) {
            found = number;
            if (!state_.visibleSet_->FindPrior(found, 1, counter)) {
                ClearPosition();
                return;
            }
        }
    }
    state_.currentRecordNo_ = found;
    // The rank is derived from how many visible records lie before the found record. The counter
    // that FindNext and FindPrior fill is not used.
    state_.currentRank_ = VisibleBefore(found) + 1;
}

std::int32_t TCursorNavigation::VisibleBefore(std::int32_t recordNumber) const {
    const TRecordsBitmap& set = *state_.visibleSet_;
    const std::int32_t last = set.RecordCount();
    // Near the end, where appended records land, the few records from this
    // one on are counted and taken from the visible count, instead of every
    // record before it.
    constexpr std::int32_t kCountedFromEnd = 64;
    // This shortcut needs an active filter that is not busy. Example: with last 1000,
    // visibleCount_ 600, record 990 and 7 set bits from 990 on, the result is 593.
    if (state_.filterActive_ && !cursor_.Filters().Busy() && recordNumber >= 1 &&
        last - recordNumber < kCountedFromEnd) {
        std::int32_t fromHere = 0;
        for (std::int32_t n = recordNumber; n <= last; ++n) fromHere += set.GetBit(n) ? 1 : 0;
        return state_.visibleCount_ - fromHere;
    }
    return set.CountBefore(recordNumber);
}

std::vector<std::uint8_t> TCursorNavigation::Bookmark() const {
    // The buffer holds at least 4 bytes so that a physical-order record number always fits. It is
    // zero-filled before use.
    std::vector<std::uint8_t> bookmark(static_cast<std::size_t>(std::max(state_.layout_.KeySize(), 4)), 0);
    GetBookmark(bookmark.data());
    return bookmark;
}

void TCursorNavigation::GetBookmark(std::uint8_t* bookmark) const {
    if (state_.IsPhysicalOrder()) {
        // A physical-order bookmark is the record number in host byte order.
        std::memcpy(bookmark, &state_.currentRecordNo_, 4);
        return;
    }
    const auto size = static_cast<std::size_t>(state_.layout_.KeySize());
    if (state_.currentRank_ == 0) {
        // Without a position the bookmark is all zero bytes.
        std::memset(bookmark, 0, size);
    } else {
        std::memcpy(bookmark, state_.currentKey_.data(), size);
    }
}

bool TCursorNavigation::GotoBookmark(const std::uint8_t* bookmark, bool keepState, bool insideRead) {
    bool result = false;
    InReadBracket(cursor_,
        [&] {
            // In physical order the cursor goes to the record number, and in index order the
            // bookmark is used as a key for a nearest search.
            if (state_.IsPhysicalOrder()) {
                std::int32_t number;
                std::memcpy(&number, bookmark, 4);
                const bool wasBOF = state_.atBOF_;
                const bool wasEOF = state_.atEOF_;
                GotoRecordNo(number);
                if (keepState) ApplyKeptState(wasBOF, wasEOF);
            } else {
                Seek(bookmark, true, keepState);
            }
            ReadFoundRecord();
            if (state_.currentRank_ != 0) {
                // With keepState the result is true for any landing place. Otherwise it is true
                // only when the landing place's bookmark equals the one given.
                result = keepState || CompareBookmarks(Bookmark().data(), bookmark) == 0;
            }
        },
        !insideRead);
    return result;
}

int TCursorNavigation::CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const {
    // Index bookmarks are compared as keys, and physical ones as record numbers giving -1, 0 or 1.
    if (!state_.IsPhysicalOrder()) return cursor_.CompareKeys(a, b, state_.layout_.KeySize());
    std::int32_t x;
    std::int32_t y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}

std::int32_t TCursorNavigation::SyncToCursor(TDataCursor& other) {
    std::int32_t result = 0;
    InReadBracket(cursor_, [&] {
        if (state_.IsPhysicalOrder()) {
            // Reports RecordNotFound when the cursor lands on another record, for example one
            // invisible in this cursor, or on none at all.
            GotoRecordNo(other.currentRecordNo_);
            if (state_.currentRecordNo_ != other.currentRecordNo_ || state_.currentRank_ == 0) {
                result = err::RecordNotFound;
            }
        } else {
            std::vector<std::uint8_t> key(kMaxKeySize, 0);
            // In index order the key is built from the other cursor's work record and must match
            // exactly. The found record is still read either way.
            cursor_.BuildKey(other.WorkRecord(), key.data());
            if (!Seek(key.data(), false, false)) result = err::RecordNotFound;
        }
        ReadFoundRecord();
    });
    return result;
}

}  // namespace vantrel
