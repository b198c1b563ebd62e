#pragma once
// TCursorEditing: a cursor's record changes and record locks. Inserting,
// modifying and deleting a record change its keys in every index, its "Sys
// Deleted" entry and its BLOB values, with every limit checked before the
// first index changes; a failure after that puts back the keys already
// changed (and a failed insert the values it saved). The cursor's position,
// counts and record-number sets then follow the change.
//
// Owns: the list of record locks the cursor holds. The shared state and the
// cursor (for its brackets and its other parts) are non-owning links to the
// cursor that owns this part.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/storage/cursor/table_arguments.h"

namespace vantrel {

class TDataCursor;
class TRecord;
class TRecordKeyBuilds;
struct TCursorState;
struct TDataFileHeader;

// What the records appended to a new table (TCursorEditing::AppendRecord)
// leave for its indexes: their keys, gathered for every index and "Sys
// Deleted", and their record ids. Owned by the caller for one fill.
struct TAppendedKeys {
    explicit TAppendedKeys(const TCursorState& state);
    ~TAppendedKeys();
    TAppendedKeys(const TAppendedKeys&) = delete;
    TAppendedKeys& operator=(const TAppendedKeys&) = delete;

    std::unique_ptr<TRecordKeyBuilds> Keys;
    std::unordered_set<std::int32_t> Ids;
};

class TCursorEditing {
public:
    TCursorEditing(TCursorState& state, TDataCursor& cursor) : state_(state), cursor_(cursor) {}
    TCursorEditing(const TCursorEditing&) = delete;
    TCursorEditing& operator=(const TCursorEditing&) = delete;

    std::int32_t GetCurrentRecord(std::uint8_t* record, bool lock);
    std::int32_t CopyCurrentRecord(std::uint8_t* record);
    void InsertRecord(const std::uint8_t* record, bool reposition);
    void ModifyRecord(const std::uint8_t* record, bool unlock, bool reposition);
    void DeleteRecord(const std::uint8_t* recordSeen, bool reposition);
    // Filling a new table, opened exclusively and empty, with PreserveAutoInc
    // (a rebuild's copy): the record passes InsertRecord's checks and is
    // refused with its errors, else it goes to the end of the data file with
    // its own id, its keys to `appended` instead of the trees. A record
    // refused takes no slot. The cursor does not move.
    void AppendRecord(const std::uint8_t* record, TAppendedKeys& appended);
    // The indexes made from the appended keys, each page written about once.
    void MakeAppendedIndexes(TAppendedKeys& appended);

    void LockRecord(std::int32_t physicalNo);
    void UnlockRecord(std::int32_t physicalNo);
    // Every record lock the cursor holds, given back as it closes.
    void UnlockAllRecords() noexcept;
    bool LockForRead();
    void UnlockForRead();
    void FlushChanges(const TFlushParams& params);

private:
    void CheckUniqueKeys(const std::uint8_t* oldRecord, const std::uint8_t* newRecord);
    // err::TableFull when a record appended as `recordNumber` would not fit.
    void CheckRoomFor(std::int32_t recordNumber);
    // A new record's bytes in its slot: the field area from the image, then
    // the deleted flag, its own number and its id; the table's last id
    // follows (`header` as it was before the insert).
    void StoreNewRecord(TRecord& stored, const std::uint8_t* image, std::int32_t id, const TDataFileHeader& header);
    bool HoldsLock(std::int32_t physicalNo) const;
    void ReleaseHeldLock(std::int32_t physicalNo);
    // After a change of the cursor's own: the files written back unless
    // the table is held alone, then ranks and sets again.
    void AfterChange(bool keysChanged);

    TCursorState& state_;
    TDataCursor& cursor_;
    std::vector<std::int32_t> lockedRecords_;
};

}  // namespace vantrel
