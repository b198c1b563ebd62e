#pragma once
// TCursorMaintenance: what a cursor does to its table as a whole. Closed, it
// creates, deletes, renames and restructures a table (properties only,
// changed indexes only, or a full rebuild into a new table that then takes
// the old one's place) and repairs one; open and exclusive, it adds and
// deletes indexes, empties and sorts the table; any open cursor copies its
// table or clones itself. It also runs the checks of a table's first open
// in a session and lists the records again in "Sys Deleted".
//
// Owns nothing: the shared state and the cursor (for its brackets, its
// callbacks and its other parts) are non-owning links to the cursor that
// owns this part.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/table_arguments.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/table/repair_log.h"
#include "engine/storage/table/sort_params.h"

namespace vantrel {

class TDataTable;
class TRecord;
class TRecordKeyBuilds;
struct TCursorState;

class TCursorMaintenance {
public:
    TCursorMaintenance(TCursorState& state, TDataCursor& cursor) : state_(state), cursor_(cursor) {}
    TCursorMaintenance(const TCursorMaintenance&) = delete;
    TCursorMaintenance& operator=(const TCursorMaintenance&) = delete;

    // Tables (cursor_tables.cpp).
    void CreateTable(const TCreateTableParams& params);
    void DeleteTable();
    void RenameTable(const std::string& newName);
    void BackupTable();
    void ValidateCreateArguments(std::int16_t languageId, std::int16_t sortId, bool encrypted,
                                 const std::string& password, std::uint32_t blobBlockSize, std::int32_t lastAutoInc,
                                 std::int32_t fieldCount, TFieldDescriptor* fieldDescriptors, std::int32_t indexCount,
                                 TIndexDescriptor* indexDescriptors, bool allowNoPrimaryIndex);
    void ValidateFieldDescriptors(std::int16_t languageId, std::int16_t sortId, TFieldDescriptor* descriptors,
                                  std::int32_t count, bool assignOffsets);
    void ValidateIndexDescriptors(const TFieldDescriptor* fieldDescriptors, std::int32_t fieldCount,
                                  TIndexDescriptor* indexDescriptors, std::int32_t indexCount,
                                  bool allowNoPrimaryIndex);

    // Restructure, indexes, empty, sort, copy (cursor_maintenance.cpp).
    void AlterTable(const TAlterTableParams& params);
    void AddIndex(const TIndexDescriptor& descriptor);
    void DeleteIndex(const std::string& name, bool compact);
    void EmptyTable();
    void SortRecords(const TSortParams& params);
    void CopyTable(const std::string& destName, bool copyIndexes, bool onDisk, TDataCursor::TCopyRows rows);
    std::unique_ptr<TDataCursor> Clone();

    // Checks and repair (cursor_repair.cpp).
    // The checks of the first open of the table in this session.
    void RunFirstOpenChecks();
    // "Sys Deleted" and the record count made again from the data file.
    void RebuildDeletedIndex();
    void VerifyTable();

private:
    // Copies the live records of this open cursor's table in physical
    // order, or with `shown` the rows that cursor shows (one on this
    // cursor's view), into the open target, field by field through the map
    // (target position for each of this cursor's fields, -1 for none);
    // false when a notice aborted.
    bool CopyRecordsTo(TDataCursor& target, const std::vector<std::int32_t>& fieldMap, bool notices,
                       const TDataCursor::TCallback<TDataCursor::TProgressRoutine>& progress,
                       TDataCursor* shown = nullptr);
    // A whole BLOB value into a new value of the target; false when it
    // cannot be read.
    bool CopyBlobValue(const std::uint8_t* reference, TDataCursor& target, std::uint8_t* targetReference);
    // The header properties, AllowNoPrimaryIndex and NoBackup come from
    // params; the fields and indexes from the vectors, renumbered here.
    void AlterByRebuild(const TAlterTableParams& params, std::vector<TFieldDescriptor>& fields,
                        std::vector<TIndexDescriptor>& indexes, std::int32_t lastAutoInc);
    // False when a notice aborted (the index file is then as it was).
    bool AlterIndexes(const std::vector<TIndexDescriptor>& indexes, bool noBackup);
    // Adds every live record's keys to the slots; a duplicate in a unique
    // one gives notice 1 and deletes the record, or without deleteDuplicates
    // ends the rebuild. False when it ended or a notice aborted.
    bool RebuildIndexSlots(const std::vector<std::int32_t>& slots, bool deleteDuplicates);
    // A record whose keys are not in the given slots leaves every index.
    void DeleteUnindexedRecord(std::int32_t recordNumber, const std::vector<std::int32_t>& unindexed);
    // After the records changed under the cursor: counters, ranks, sets,
    // then the first record.
    void RestartAfterChange();

    // A repair's scan of one physical record (a copy, changed in place);
    // its keys go to the builds. False when it is deleted.
    bool RepairRecord(TRecord& record, const TRepairLog& log, TRecordKeyBuilds& keys);
    void RepairBlobReferences(TRecord& record, bool live, const TRepairLog& log);
    void AddDeletedKey(const std::uint8_t* image, std::int32_t recordNumber);
    // After a repair failed: its changes undone, the cursor and the table closed.
    void AbandonRepair(TDataTable& table);

    TCursorState& state_;
    TDataCursor& cursor_;
};

}  // namespace vantrel
