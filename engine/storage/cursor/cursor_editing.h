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
#include <vector>

#include "engine/storage/cursor/table_arguments.h"

namespace vantrel {

class TDataCursor;
struct TCursorState;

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

    void LockRecord(std::int32_t physicalNo);
    void UnlockRecord(std::int32_t physicalNo);
    // Every record lock the cursor holds, given back as it closes.
    void UnlockAllRecords() noexcept;
    bool LockForRead();
    void UnlockForRead();
    void FlushChanges(const TFlushParams& params);

private:
    void CheckUniqueKeys(const std::uint8_t* oldRecord, const std::uint8_t* newRecord);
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
