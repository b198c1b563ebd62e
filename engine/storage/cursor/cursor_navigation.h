#pragma once
// TCursorNavigation: a cursor's position and its walk over the table. It
// chooses the index, counts ranks in index order from the B-tree's
// records-below counts (physical order walks the visible set instead), keeps
// the key range, moves, searches, takes and gives bookmarks and reads the
// current record into the work record.
//
// It is also the context the table's files read records and blocks for: a
// miss asks it which records follow along the current order.
//
// Owns nothing: the position it moves lives in the shared state, and the
// state and the cursor (for its read bracket and its other parts) are
// non-owning links to the cursor that owns this part.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table/data_file.h"

namespace vantrel {

class TDataCursor;
class TIndexFile;
class TIndexIterator;
class TKeyComparer;
struct TCursorState;

// Keys of an index slot ordered below the first `length` bytes of key (all
// of the key when 0; at or below with orEqual), from the subtree counts.
std::int32_t IndexKeysBelow(TIndexFile& index, std::int32_t slot, const TKeyComparer& cmp, const std::uint8_t* key,
                            std::int32_t length, bool orEqual);


class TCursorNavigation : public TRecordReadContext {
public:
    TCursorNavigation(TCursorState& state, TDataCursor& cursor) : state_(state), cursor_(cursor) {}
    TCursorNavigation(const TCursorNavigation&) = delete;
    TCursorNavigation& operator=(const TCursorNavigation&) = delete;

    // Indexes.
    // The slot's key layout becomes the cursor's order, without a range.
    void LoadIndex(std::int32_t slot);
    void SwitchToIndex(const std::string& name);
    void SwitchToIndexNumber(std::int32_t number);
    void GetCurrentKey(std::uint8_t* key) const;

    // Moves. RecordOut, when given, receives the record size's bytes.
    void First();
    void Last();
    std::int32_t Next(std::uint8_t* recordOut) { return Step(true, recordOut); }
    std::int32_t Prior(std::uint8_t* recordOut) { return Step(false, recordOut); }
    void MoveBy(std::int32_t count);
    void MoveToRecordNumber(std::int32_t number);
    bool FindKey(bool keyIsBuilt, const std::uint8_t* buffer, std::int32_t fieldCount, bool nearest,
                 std::int32_t partialLength, std::uint8_t* recordOut);
    bool GotoBookmark(const std::uint8_t* bookmark, bool keepState, bool insideRead);
    std::int32_t SyncToCursor(TDataCursor& other);

    std::int32_t GetRecordCount() const;
    std::int32_t GetRecordNumber() const;

    void SetRange(bool keysAreBuilt, const std::uint8_t* startBuffer, std::int32_t startFieldCount,
                  const std::uint8_t* endBuffer, std::int32_t endFieldCount);
    void CancelRange();
    // The ranks of the range's ends in the current order, again.
    void RecomputeRangeRanks();

    void GetBookmark(std::uint8_t* bookmark) const;
    int CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const;
    std::vector<std::uint8_t> Bookmark() const;

    // No current record: before the first and after the last.
    void ClearPosition();
    bool IsVisible(std::int32_t recordNumber) const;
    // Visible records before a record number, in physical order.
    std::int32_t VisibleBefore(std::int32_t recordNumber) const;
    // Finds the work record again by its key (its number in physical
    // order) and reads it.
    void RepositionOnWorkRecord();
    // The current record into the work record (zeros without one), with
    // the records that follow it in the direction of the move.
    void ReadCurrentRecord(bool forward) { ReadRecord(forward ? TReadAhead::Forward : TReadAhead::Backward); }
    // The same without read-ahead: a search by key lands anywhere, and its
    // neighbours would only push records still in use out of the cache.
    void ReadFoundRecord() { ReadRecord(TReadAhead::None); }
    void CopyOut(std::uint8_t* recordOut) const;
    // Lets go of the records a forward walk in physical order read ahead.
    void DropScanRun();
    // Record views (TDataCursor::SetRecordViews); off brings the work record
    // up to date.
    void SetRecordViews(bool on);
    const std::uint8_t* CurrentRecordView() const;

    // What a miss read for this cursor may read with the record it wants.
    std::int32_t ConsecutiveRecords(std::int32_t limit) override;
    std::int32_t FollowingRecords(std::int32_t limit, std::int32_t* numbers) override;

private:
    enum class TReadAhead { Forward, Backward, None };
    void ReadRecord(TReadAhead readAhead);
    // A forward walk in physical order reads the records ahead of it in
    // large runs past the record cache, one read and one change check per
    // run (a check of its own every read-ahead count of records only while
    // other writers are not locked out): a pass over a table of any size
    // costs about one read of its file and leaves the cache to the records
    // in use. False, with nothing read,
    // where the cache serves the record (the session's changes among them)
    // or the stretch ahead is too short to gain.
    bool ReadFromScanRun();

    // Index order over the current slot.
    std::int32_t IndexEntryCount() const;
    // Entries ordered below key (inclusive: at or below).
    std::int32_t CountBelow(const std::uint8_t* key, bool inclusive) const;
    // The entry of a 1-based rank becomes current; false when there is none.
    bool PositionAtRank(std::int32_t rank);
    // The iterator's entry becomes current.
    void TakeEntry(const TIndexIterator& it);
    // One entry forward or back from the current one; false at the end.
    bool StepEntry(bool forward);
    // Moved: the cursor stands on the next entry (the next visible one inside
    // the range, with visibleOnly); End: none, the cursor has not moved;
    // Stale: its page changed under the holder, the cursor has not moved.
    enum class TStepOutcome { Moved, End, Stale };
    TStepOutcome StepInPages(bool forward, bool visibleOnly);

    struct TPositionState {
        std::int32_t Rank;
        std::int32_t PageOffset;
        std::int32_t EntryPos;
        std::int32_t RecordNo;
        bool AtBOF;
        bool AtEOF;
        std::vector<std::uint8_t> Key;
    };
    TPositionState SavePosition() const;
    void RestorePosition(const TPositionState& state);
    bool HasVisibleNeighbour(bool forward);
    // A re-positioning that keeps the cursor before the first or after the
    // last entry when it was there and still stands on that end.
    void ApplyKeptState(bool wasBOF, bool wasEOF);
    std::int32_t Step(bool forward, std::uint8_t* recordOut);
    bool PositionFirstVisible();
    bool PositionLastVisible();
    // Steps of visible entries inside the range; false when the end came first.
    bool StepVisible(bool forward);
    bool Seek(const std::uint8_t* key, bool nearest, bool keepState);
    void GotoRecordNo(std::int32_t number);
    // A new range (or none): ranks and sets again, then the work record.
    void ApplyRange(bool active);
    // A partial key: the rest after `length` bytes padded.
    void PadKey(std::uint8_t* key, std::int32_t fieldCount, std::int32_t partialLength, bool high,
                std::int32_t& length) const;

    TCursorState& state_;
    TDataCursor& cursor_;
    // Records First.. First + Count - 1 as read for the walk, valid while
    // the file's read stamp stands.
    struct TScanRun {
        std::vector<std::uint8_t> Bytes;
        std::int32_t First = 0;
        std::int32_t Count = 0;
        TDataFile::TReadStamp Stamp{};
        std::int32_t Covered = 0;  // records still served before the next change check
    };
    TScanRun scanRun_;
    bool recordViews_ = false;
    // The current record inside the run while the work record lags behind.
    const std::uint8_t* view_ = nullptr;
    // Brings the work record up to the view.
    void SettleView();
};

}  // namespace vantrel
