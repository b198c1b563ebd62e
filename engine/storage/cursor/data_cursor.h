#pragma once
// TDataCursor: the engine's programming interface over one table. It is made
// on a database directory, takes its options while closed, opens the table
// (sharing the directory's TDataTable with the session's other cursors) and
// then walks it in the order of one index or in physical record order, with
// its own position, key range, copies of the field descriptors and snapshot
// of the files' change counters. Closed, it creates, deletes and renames
// tables and reads a table's header properties.
//
// The cursor is a facade: the state its parts share (options, table links,
// position, range, record-number sets, descriptor copies) is TCursorState,
// which the cursor is; the filter and record-set engine is TCursorFilters,
// which it owns.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_buffer.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/cursor/filter.h"
#include "engine/storage/cursor/table_arguments.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/index/index_key_layout.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/core/records_bitmap.h"

namespace vantrel {

class TCursorFilters;
class TDataDirectory;
class TDataSession;
class TDataTable;
class TIndexFile;
class TIndexIterator;

// Keys of an index slot ordered below the first `length` bytes of key (all
// of the key when 0; at or below with orEqual), from the subtree counts.
std::int32_t IndexKeysBelow(TIndexFile& index, std::int32_t slot, const TKeyComparer& cmp, const std::uint8_t* key,
                            std::int32_t length, bool orEqual);

class TDataCursor : public TEngineObject, private TRecordReadContext, private TCursorState {
public:
    // Callbacks: a routine and the context passed back as its first argument.
    using TPasswordRoutine = bool (*)(void* context);
    using TProgressRoutine = void (*)(void* context, std::int32_t current, std::int32_t percent);
    using TLogRoutine = void (*)(void* context, const std::string& line);
    using TNoticeRoutine = void (*)(void* context, std::int32_t code, const std::string& name, bool& continueWork,
                                    bool& stopReporting);
    template <class Routine>
    struct TCallback {
        void* Context = nullptr;
        Routine Routine_ = nullptr;
    };

    explicit TDataCursor(TDataDirectory* directory);
    TDataCursor(const TDataCursor&) = delete;
    TDataCursor& operator=(const TDataCursor&) = delete;
    ~TDataCursor() override;

    // Options. The setters of open-table options raise 10031 while open.
    void SetTableName(const std::string& name);
    const std::string& TableName() const { return tableName_; }
    void SetExclusive(bool value);
    void SetIgnoreExclusive(bool value);
    void SetReadOnly(bool value);
    void SetInMemory(bool value);
    void SetPhysicalOrder(bool value);
    void SetTemporary(bool value);
    void SetSequentialAccess(bool value);
    void SetQueryResult(bool value) { queryResult_ = value; }
    // Only while the open table has an auto-increment field.
    void SetPreserveAutoInc(bool value) { preserveAutoInc_ = value && isOpen_ && hasAutoInc_; }
    bool Exclusive() const { return exclusive_; }
    bool ReadOnly() const { return readOnly_; }
    bool FilesReadOnly() const { return filesReadOnly_; }
    bool InMemory() const { return inMemory_; }
    bool PreserveAutoInc() const { return preserveAutoInc_; }
    bool IsOpen() const { return isOpen_; }
    TDataDirectory* Directory() const { return directory_; }
    TDataTable* Table() const { return table_; }

    void SetPasswordCallback(void* context, TPasswordRoutine routine) { password_ = {context, routine}; }
    void SetVerifyProgressCallback(void* context, TProgressRoutine routine) { verifyProgress_ = {context, routine}; }
    void SetVerifyLogCallback(void* context, TLogRoutine routine) { verifyLog_ = {context, routine}; }
    void SetCopyProgressCallback(void* context, TProgressRoutine routine) { copyProgress_ = {context, routine}; }
    void SetAlterProgressCallback(void* context, TProgressRoutine routine) { alterProgress_ = {context, routine}; }
    void SetAlterNoticeCallback(void* context, TNoticeRoutine routine) { alterNotice_ = {context, routine}; }
    bool HasCallbacks() const;

    void Open();
    void Close(bool discardTemporary);
    void Refresh();

    // Table properties: from the open table, or from the data file header of
    // a closed one.
    std::uint16_t GetLanguageID();
    std::uint16_t GetSortID();
    std::uint32_t GetBlobBlockSize();
    std::uint16_t GetUserMajorVersion();
    std::uint16_t GetUserMinorVersion();
    void GetDescription(std::string& text);
    bool IsEncrypted();
    void GetTablePassword(std::string& text);
    std::int32_t GetLastRecordId();
    // Open cursor only.
    std::int32_t GetFieldCount() const;
    std::int32_t GetPhysicalRecordSize() const;
    std::int32_t GetTableRecordCount() const;
    std::int32_t GetPhysicalRecordCount() const;
    std::int32_t GetIndexCount() const;
    bool HasNoPrimaryIndex() const;
    std::int32_t RecordSize() const { return recordSize_; }

    // Descriptors.
    void GetFieldDescByNumber(std::int32_t number, TFieldDescriptor& desc) const;
    void GetFieldDesc(std::int32_t fieldNo, TFieldDescriptor& desc) const;
    void GetTableFieldDesc(std::int32_t fieldNo, TFieldDescriptor& desc) const;
    void FindFieldDesc(const std::string& name, TFieldDescriptor& desc) const;
    void GetIndexDesc(std::int32_t indexNo, TIndexDescriptor& desc) const;
    void SetFieldDescriptors(std::int32_t count, const TFieldDescriptor* descriptors);

    void CheckClosed() const;
    void CheckExclusive() const;
    void CheckNotReadOnly() const;

    // Change tracking and the brackets every operation runs in.
    void SaveChangeCounters();
    bool CheckChanged();
    void BeginRead();
    void EndRead();
    bool BeginLockedRead();
    bool ResyncAfterLocking(bool tableChanged);
    void BeginWrite();
    void EndWrite();
    void ResyncIfChanged();
    bool AskPassword();

    // Indexes and keys.
    void SwitchToIndex(const std::string& name);
    void SwitchToIndexNumber(std::int32_t number);
    std::int32_t CurrentIndex() const { return currentIndex_; }
    const std::string& CurrentIndexName() const { return currentIndexName_; }
    using TCursorState::IsPhysicalOrder;
    std::int32_t GetKeySize() const { return layout_.KeySize(); }
    void GetCurrentKey(std::uint8_t* key) const;
    void BuildKey(const std::uint8_t* record, std::uint8_t* key) const { layout_.BuildKey(record, key); }
    int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::int32_t length) const {
        return layout_.Compare(a, b, length);
    }

    // Positioning. RecordOut, when given, receives RecordSize bytes.
    void First();
    void Last();
    std::int32_t Next(std::uint8_t* recordOut);
    std::int32_t Prior(std::uint8_t* recordOut);
    void MoveBy(std::int32_t count);
    void MoveToRecordNumber(std::int32_t number);
    bool FindKey(bool keyIsBuilt, const std::uint8_t* buffer, std::int32_t fieldCount, bool nearest,
                 std::int32_t partialLength, std::uint8_t* recordOut);
    bool GotoBookmark(const std::uint8_t* bookmark, bool keepState, bool insideRead);
    std::int32_t SyncToCursor(TDataCursor& other);
    bool AtBOF() const { return atBOF_; }
    bool AtEOF() const { return atEOF_; }
    // The current record as last read.
    const std::uint8_t* WorkRecord() const { return workRecord_.data(); }

    std::int32_t GetRecordCount() const;
    std::int32_t GetRecordNumber() const;

    void SetRange(bool keysAreBuilt, const std::uint8_t* startBuffer, std::int32_t startFieldCount,
                  const std::uint8_t* endBuffer, std::int32_t endFieldCount);
    void CancelRange();
    bool RangeActive() const { return rangeActive_; }

    // Bookmarks are GetKeySize() bytes.
    void GetBookmark(std::uint8_t* bookmark) const;
    int CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const;

    // Field values of record buffers, defaults and validation
    // (data_cursor_fields.cpp). FieldNo counts the cursor's descriptor
    // copies; the Table variants count the table's fields.
    void GetFieldValue(std::int32_t fieldNo, const std::uint8_t* record, void* value, bool& isNull) const;
    void GetTableFieldValue(std::int32_t fieldNo, const std::uint8_t* record, void* value, bool& isNull) const;
    void SetFieldValue(std::int32_t fieldNo, std::uint8_t* record, const void* value, bool force);
    void SetTableFieldValue(std::int32_t fieldNo, std::uint8_t* record, const void* value);
    void ClearRecordBuffer(std::uint8_t* record) const;
    void InitRecord(std::uint8_t* record);
    void ValidateRecord(const std::uint8_t* record) const;
    // The size of the open BLOB a negative reference word names.
    bool OpenBlobSize(std::int32_t handle, std::int32_t& size) const;

    // Record editing and record locks (data_cursor_editing.cpp).
    std::int32_t GetCurrentRecord(std::uint8_t* record, bool lock);
    std::int32_t CopyCurrentRecord(std::uint8_t* record);
    void InsertRecord(const std::uint8_t* record, bool reposition);
    void ModifyRecord(const std::uint8_t* record, bool unlock, bool reposition);
    void DeleteRecord(const std::uint8_t* recordSeen, bool reposition);
    void LockRecord(std::int32_t physicalNo);
    void UnlockRecord(std::int32_t physicalNo);
    bool LockForRead();
    void UnlockForRead();
    void FlushChanges(bool trimCaches, bool forceDataHeaders, bool forceIndexHeader);

    // BLOB values opened into memory through a record buffer
    // (data_cursor_blobs.cpp). Codes: 0, or 10753, 9998, 9494, 10030, 8711.
    std::uint16_t OpenBlob(std::int32_t fieldNo, std::uint8_t* record, std::int32_t mode, bool useTableNumbers,
                           bool freeWithRecord);
    std::uint16_t FreeBlob(std::int32_t fieldNo, std::uint8_t* record, bool useTableNumbers);
    std::uint16_t ReadBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t offset, void* buffer,
                           std::int32_t count, std::int32_t& bytesRead, bool useTableNumbers);
    std::uint16_t WriteBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t offset,
                            const void* buffer, std::int32_t count, bool useTableNumbers);
    std::uint16_t TruncateBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t newSize,
                               bool useTableNumbers);
    std::uint16_t GetBlobSize(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t& size,
                              bool useTableNumbers);
    void FreeAllBlobs(bool all);
    void WriteBlobFields(std::uint8_t* record, bool useTableNumbers);
    std::int32_t GetBlobLink(std::int32_t fieldNo, const std::uint8_t* record, bool useTableNumbers) const;
    void SetBlobLink(std::int32_t fieldNo, std::uint8_t* record, bool useTableNumbers, std::int32_t id);
    std::int32_t OpenBlobCount() const;

    // Filters and the record-number sets (data_cursor_filters.cpp).
    void AddFilter(const TFilterParams& params, TFilter*& filter);
    void DropFilter(TFilter* filter);
    void ActivateFilter(TFilter* filter);
    void DeactivateFilter(TFilter* filter);
    void UpdateFilter(TExpToken* expression, TFilter* filter);
    std::uint8_t CanOptimizeFilter(std::uint8_t parentCode, TExpToken* node, bool estimate);
    std::int32_t FilterCount() const;
    // "Sys Deleted" and the record count made again from the data file.
    void RebuildDeletedIndex();

    // Tables.
    void CreateTable(const TCreateTableParams& params);
    void DeleteTable();
    void RenameTable(const std::string& newName);
    void ValidateCreateArguments(std::int16_t languageId, std::int16_t sortId, bool encrypted,
                                 const std::string& password, std::uint32_t blobBlockSize, std::int32_t lastAutoInc,
                                 std::int32_t fieldCount, TFieldDescriptor* fieldDescriptors, std::int32_t indexCount,
                                 TIndexDescriptor* indexDescriptors, bool allowNoPrimaryIndex);
    void ValidateFieldDescriptors(std::int16_t languageId, std::int16_t sortId, TFieldDescriptor* descriptors,
                                  std::int32_t count, bool assignOffsets);
    void ValidateIndexDescriptors(const TFieldDescriptor* fieldDescriptors, std::int32_t fieldCount,
                                  TIndexDescriptor* indexDescriptors, std::int32_t indexCount,
                                  bool allowNoPrimaryIndex);

    // Maintenance (data_cursor_maintenance.cpp): an open, exclusive cursor
    // changes its table's indexes, empties or sorts it; a closed one
    // restructures it; any open cursor copies or clones.
    void AlterTable(const TAlterTableParams& params);
    void AddIndex(const TIndexDescriptor& descriptor);
    void DeleteIndex(const std::string& name, bool compact);
    void EmptyTable();
    void CopyTable(const std::string& destName, bool copyIndexes);
    void SortRecords(std::int32_t fieldCount, const TFieldDescriptor* fields, TSortHaving having, bool useHaving,
                     TSortAccumulate finish, bool useFinish, TSortAccumulate accumulate, bool grouping,
                     void* context, bool distinct, bool caseInsensitive);
    std::unique_ptr<TDataCursor> Clone();

    // Checks and repair (data_cursor_checks.cpp): rebuilds the headers, the
    // indexes and the free chains of a closed table opened exclusively,
    // writing each problem fixed to the verify log.
    void VerifyTable();

private:
    // The checks of the first open of the table in this session.
    void RunFirstOpenChecks();
    void LoadDescriptorCopies();
    // A repair's scan of one physical record; false when it was deleted.
    bool RepairRecord(TRecord& record, const TRepairLog& log, std::int32_t& live);
    void RepairBlobReferences(TRecord& record, bool live, const TRepairLog& log);
    // Adds the record's keys to every index; on a failure the keys added
    // are taken out again.
    bool AddRecordKeys(const std::uint8_t* image, std::int32_t recordNumber);
    void AddDeletedKey(const std::uint8_t* image, std::int32_t recordNumber);
    void AddDeletedKeyIgnoringErrors(const std::uint8_t* image, std::int32_t recordNumber);
    // Copies the live records of this open cursor into the open target,
    // field by field through the map (target position for each of this
    // table's fields, -1 for none); false when a notice aborted.
    bool CopyRecordsTo(TDataCursor& target, const std::vector<std::int32_t>& fieldMap, bool notices,
                       const TCallback<TProgressRoutine>& progress);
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
    // Runs body inside the read (write) bracket, unless the caller holds it
    // already; the bracket ends on failure too.
    template <class Body>
    void InReadBracket(Body&& body, bool take = true) {
        if (!take) return body();
        BeginRead();
        try {
            body();
        } catch (...) {
            EndRead();
            throw;
        }
        EndRead();
    }
    template <class Body>
    void InWriteBracket(Body&& body) {
        BeginWrite();
        try {
            body();
        } catch (...) {
            EndWrite();
            throw;
        }
        EndWrite();
    }

    // A record or block miss raised ETableChanged: the change check of a
    // read bracket's entry runs now, outside every cache call, and
    // re-positions the cursor; the caller then reads again.
    void ResyncAfterMiss();
    // The record cache asks these while reading.
    std::int32_t ConsecutiveRecords(std::int32_t limit) override;
    std::int32_t FollowingRecords(std::int32_t limit, std::int32_t* numbers) override;

    // The table's password must be in the session, asking the callback.
    void RequirePassword(const std::string& password);
    // The data file header of the closed table.
    TDataFileHeader ReadClosedHeader();
    std::string TablePath() const;
    std::int32_t BlobChangeCounter() const;

    void LoadIndex(std::int32_t slot);
    // The slots that hold a key of every record, and their key layouts.
    std::vector<std::int32_t> KeyedSlots() const;
    // Write-back, counts and sets after a record change, then the bookmark
    // (the work record's key when empty).
    void AfterRecordChange(const std::vector<std::uint8_t>& bookmark);
    void RecomputeSets();
    void RecomputeRangeRanks();
    // After a change noticed by a bracket: ranks, sets, then the bookmark.
    void Resynchronise(const std::vector<std::uint8_t>& bookmark);
    std::vector<std::uint8_t> Bookmark() const;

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
    bool IsVisible(std::int32_t recordNumber) const;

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
    void ClearPosition();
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
    void RepositionOnWorkRecord();
    void ReadCurrentRecord(bool forward);
    void CopyOut(std::uint8_t* recordOut) const;
    // A partial key: the rest after `length` bytes padded.
    void PadKey(std::uint8_t* key, std::int32_t fieldCount, std::int32_t partialLength, bool high,
                std::int32_t& length) const;

    // Record editing, BLOBs and filters.
    friend class TFilter;
    struct TOpenBlob {
        std::unique_ptr<TBlobBuffer> Buffer;
        std::int32_t Handle = 0;
        bool FreeWithRecord = false;
    };
    struct TFilterNode;
    // The column callback of expressions: the table field of the node's number.
    static void ReadColumnValue(void* context, const void* record, TExpToken* node);
    void CheckUniqueKeys(const std::uint8_t* oldRecord, const std::uint8_t* newRecord);
    // The write locks of one record change, from construction (which also
    // re-positions after another session's change, and holds nothing when
    // that fails) to End, or to the end of the scope however it is left.
    class TWriteBracket {
    public:
        explicit TWriteBracket(TDataCursor& cursor) : cursor_(cursor) {
            cursor.BeginWrite();
            held_ = true;
        }
        ~TWriteBracket();
        TWriteBracket(const TWriteBracket&) = delete;
        TWriteBracket& operator=(const TWriteBracket&) = delete;
        // Ends the bracket, raising when the locks cannot be released.
        void End();

    private:
        TDataCursor& cursor_;
        bool held_ = false;
    };
    // The values of a record being inserted that SaveBlobs wrote, until
    // Keep: otherwise the chains of new values are freed again and every
    // value is handed back open and modified, as it was before the save.
    class TSavedBlobs {
    public:
        explicit TSavedBlobs(TDataCursor& cursor) : cursor_(cursor) {}
        ~TSavedBlobs() { Undo(); }
        TSavedBlobs(const TSavedBlobs&) = delete;
        TSavedBlobs& operator=(const TSavedBlobs&) = delete;
        void Keep() { saved_.clear(); }

    private:
        friend class TDataCursor;
        struct TBefore {
            std::int32_t Handle;
            std::int32_t FirstBlock;
            std::int32_t BlobId;
            std::int32_t RecordNumber;
        };
        void Undo() noexcept;
        TDataCursor& cursor_;
        std::vector<TBefore> saved_;
    };
    // Writes the chains of the record's changed values for the physical
    // record, noting each in `saved` (when given) before it is written.
    void SaveBlobs(std::uint8_t* record, std::int32_t physicalNo, TSavedBlobs* saved);
    // SaveBlobs, then the first blocks into the record and the values that
    // go with the record freed.
    void StoreBlobs(std::uint8_t* record, std::int32_t physicalNo);
    void ReleaseHeldLock(std::int32_t physicalNo);
    TOpenBlob* FindOpenBlob(std::int32_t handle);
    const TOpenBlob* FindOpenBlob(std::int32_t handle) const;
    std::uint16_t BlobOf(std::int32_t fieldNo, const std::uint8_t* record, bool useTableNumbers, TOpenBlob*& blob);
    void EvaluateFilter(TFilter& filter);
    bool FiltersActive() const;
    void UpdateSetsForRecord(std::int32_t physicalNo, const std::uint8_t* record, bool removed);
    void FreeFilters();

    std::vector<TOpenBlob> openBlobs_;
    std::int32_t blobSerial_ = 0;
    std::vector<std::int32_t> lockedRecords_;  // record locks this cursor holds
    bool columnBusy_ = false;

    TCallback<TPasswordRoutine> password_;
    TCallback<TProgressRoutine> verifyProgress_;
    TCallback<TLogRoutine> verifyLog_;
    TCallback<TProgressRoutine> copyProgress_;
    TCallback<TProgressRoutine> alterProgress_;
    TCallback<TNoticeRoutine> alterNotice_;
    // The filter and record-set engine.
    friend class TCursorFilters;
    std::unique_ptr<TCursorFilters> filterEngine_;
};

}  // namespace vantrel
