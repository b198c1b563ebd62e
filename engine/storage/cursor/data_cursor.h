#pragma once
// TDataCursor: the engine's programming interface over one table. It is made
// on a database directory, takes its options while closed, opens the table
// (sharing the directory's TDataTable with the session's other cursors) and
// then walks it in the order of one index or in physical record order, with
// its own position, key range, copies of the field descriptors and snapshot
// of the files' change counters. Closed, it creates, deletes and renames
// tables and reads a table's header properties.
//
// The cursor is a facade: it keeps the options, the table's life, the
// descriptor copies, field values and the read and write brackets, and
// hands the rest to its parts, each of one concept, which it owns:
// TCursorNavigation (position and moves), TCursorEditing (record changes and
// record locks), TCursorBlobs (open BLOB values), TCursorFilters (filters and
// record-number sets) and TCursorMaintenance (whole-table work and repair).
// What they share is TCursorState, which the cursor is.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/cursor/filter.h"
#include "engine/storage/cursor/table_arguments.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/index/index_key_layout.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/table/sort_params.h"
#include "engine/storage/table/table_file_owner.h"
#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TCursorBlobs;
class TCursorEditing;
class TCursorFilters;
class TCursorMaintenance;
class TCursorNavigation;
class TDataDirectory;
class TDataTable;
class TRecordReadContext;

// Re-synchronisations one read goes through while other sessions write the
// table: enough for the bursts of a busy shared table, few enough that a
// table written without a pause fails within a few reads' time.
inline constexpr std::int32_t kChangedRetries = 16;

class TDataCursor : public TEngineObject, private TCursorState {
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
    ~TDataCursor();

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
    // Opens the table to read its properties and its field and index
    // descriptors only: the first open's header checks run, but no record
    // or index page is read and the cursor stands nowhere, so that a table
    // whose pages the repair must mend still shows its structure. Only the
    // property and descriptor calls and Close apply until it is closed.
    void OpenForDescriptors();
    // The rest of an open, on a table its directory has open for this
    // cursor (a table just made and left open, TCreateTableParams::OpenAfter).
    void TakeOpenTable(TDataTable* table);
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
    // The same descriptors without a copy, for per-record work; an unknown
    // number raises as the field value calls do.
    const TFieldDescriptor& FieldDescriptor(std::int32_t fieldNo) const { return FieldFor(fieldNo, false); }
    const TFieldDescriptor& TableFieldDescriptor(std::int32_t fieldNo) const { return FieldFor(fieldNo, true); }
    void FindFieldDesc(const std::string& name, TFieldDescriptor& desc) const;
    void GetIndexDesc(std::int32_t indexNo, TIndexDescriptor& desc) const;
    // `expressions` gives, by descriptor position, the tree of each
    // expression column (a query result's computed column); the trees stay
    // owned by the caller and must outlive the cursor's open state.
    void SetFieldDescriptors(std::int32_t count, const TFieldDescriptor* descriptors,
                             const std::vector<const TExpToken*>& expressions = {});
    // Evaluates every expression column for the record and writes its result
    // into the record: done whenever the current record is read out and
    // after every write of a stored field.
    void ComputeExpressionColumns(std::uint8_t* record);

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
    // While record views are on, a forward walk in physical order may leave
    // the work record behind and give its record where it was read: no copy
    // per record. Only for a caller that reads each record through
    // CurrentRecordView before the next move and calls nothing else of the
    // cursor meanwhile; turning views off brings the work record up to date.
    void SetRecordViews(bool on);
    // The current record's bytes (record size of them): a view while views
    // are on, else the work record. Valid until the cursor moves.
    const std::uint8_t* CurrentRecordView() const;
    // While on, a move in index order makes the current record from the
    // index entry alone, without reading the data file: the header, the
    // fields of the key and, for a non-unique index, the record id; every
    // other field is absent. For a reader that needs only the key's fields
    // of an index that does not fold case. Turning it off leaves the cursor
    // before its first record.
    void SetKeyOnlyReads(bool on);
    bool KeyOnlyReads() const { return keyOnlyReads_; }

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

    // Record editing and record locks (TCursorEditing).
    std::int32_t GetCurrentRecord(std::uint8_t* record, bool lock);
    std::int32_t CopyCurrentRecord(std::uint8_t* record);
    void InsertRecord(const std::uint8_t* record, bool reposition);
    void ModifyRecord(const std::uint8_t* record, bool unlock, bool reposition);
    void DeleteRecord(const std::uint8_t* recordSeen, bool reposition);
    void LockRecord(std::int32_t physicalNo);
    void UnlockRecord(std::int32_t physicalNo);
    bool LockForRead();
    void UnlockForRead();
    void FlushChanges(const TFlushParams& params);

    // BLOB values opened into memory through a record buffer
    // (TCursorBlobs). Codes: 0, or 10753, 9998, 9494, 10030, 8711.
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

    // Filters and the record-number sets (TCursorFilters).
    void AddFilter(const TFilterParams& params, TFilter*& filter);
    void DropFilter(TFilter* filter);
    void ActivateFilter(TFilter* filter);
    void DeactivateFilter(TFilter* filter);
    void UpdateFilter(TExpToken* expression, TFilter* filter);
    std::uint8_t CanOptimizeFilter(std::uint8_t parentCode, TExpToken* node, bool estimate);
    std::int32_t FilterCount() const;
    // "Sys Deleted" and the record count made again from the data file.
    void RebuildDeletedIndex();

    // Tables (TCursorMaintenance).
    void CreateTable(const TCreateTableParams& params);
    void DeleteTable();
    void RenameTable(const std::string& newName);
    // The table's files become its backups (.DBK, .IBK, .BBK), replacing
    // older ones; like DeleteTable and RenameTable, on a closed cursor of a
    // table open nowhere in the session.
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

    // Maintenance (TCursorMaintenance): an open, exclusive cursor
    // changes its table's indexes, empties or sorts it; a closed one
    // restructures it; any open cursor copies or clones.
    void AlterTable(const TAlterTableParams& params);
    void AddIndex(const TIndexDescriptor& descriptor);
    void DeleteIndex(const std::string& name, bool compact);
    void EmptyTable();
    // The copy lies beside the source (in memory for a table in memory), or
    // on disk whatever the source. It holds every live record of the table
    // in physical order, or the rows this cursor shows (its order, range and
    // filters; its columns, computed ones with their values) as a query's
    // result table holds them, while the cursor keeps its place.
    enum class TCopyPlacement { BesideSource, OnDisk };
    enum class TCopyRows { EveryRecord, Shown };
    void CopyTable(const std::string& destName, bool copyIndexes,
                   TCopyPlacement placement = TCopyPlacement::BesideSource,
                   TCopyRows rows = TCopyRows::EveryRecord);
    void SortRecords(const TSortParams& params);
    std::unique_ptr<TDataCursor> Clone();

    // Checks and repair (TCursorMaintenance): rebuilds the headers, the
    // indexes and the free chains of a closed table opened exclusively,
    // writing each problem fixed to the verify log.
    void VerifyTable();

private:
    friend class TCursorBlobs;
    friend class TCursorEditing;
    friend class TCursorFilters;
    friend class TCursorMaintenance;
    friend class TCursorNavigation;
    friend class TFilter;

    void LoadDescriptorCopies();
    // The table's password must be in the session, asking the callback.
    void RequirePassword(const std::string& password);
    // The data file header of the closed table.
    TDataFileHeader ReadClosedHeader();
    std::string TablePath() const;
    std::int32_t BlobChangeCounter() const;

    // A record or block miss raised ETableChanged: the change check of a
    // read bracket's entry runs now, outside every cache call, and
    // re-positions the cursor; the caller then reads again.
    void ResyncAfterMiss();
    // The one policy for a read that finds the table changed under it: `read`
    // runs again after each re-synchronisation, at most kChangedRetries
    // times; a table that keeps changing then fails with err::RecordChanged
    // instead of keeping the caller for ever.
    template <class Read>
    decltype(auto) ReadThroughChanges(Read&& read) {
        for (std::int32_t resyncs = 0;; ++resyncs) {
            try {
                return read();
            } catch (const ETableChanged&) {
                if (resyncs == kChangedRetries) RaiseStillChanging();
                ResyncAfterMiss();
            }
        }
    }
    [[noreturn]] void RaiseStillChanging() const;
    // After a change noticed by a bracket: ranks, sets, then the bookmark.
    void Resynchronise(const std::vector<std::uint8_t>& bookmark);
    // What the table's files read records and blocks for: the cursor's
    // position.
    TRecordReadContext* Reader() const;

    // The column callback of expressions: the table field of the node's number.
    static void ReadColumnValue(void* context, const void* record, TExpToken* node);
    void EvaluateFilter(TFilter& filter);

    // The parts, for each other.
    TCursorNavigation& Navigation() const { return *navigation_; }
    TCursorBlobs& Blobs() const { return *blobs_; }
    TCursorFilters& Filters() const { return *filterEngine_; }

    bool columnBusy_ = false;
    TCallback<TPasswordRoutine> password_;
    TCallback<TProgressRoutine> verifyProgress_;
    TCallback<TLogRoutine> verifyLog_;
    TCallback<TProgressRoutine> copyProgress_;
    TCallback<TProgressRoutine> alterProgress_;
    TCallback<TNoticeRoutine> alterNotice_;

    std::unique_ptr<TCursorNavigation> navigation_;
    std::unique_ptr<TCursorEditing> editing_;
    std::unique_ptr<TCursorBlobs> blobs_;
    std::unique_ptr<TCursorFilters> filterEngine_;
    std::unique_ptr<TCursorMaintenance> maintenance_;
};

}  // namespace vantrel
