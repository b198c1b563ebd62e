#pragma once
// One open table of a database directory, shared by every cursor of the
// session that opens the same name with the same in-memory setting. It owns
// the table's data, index and BLOB file objects, names, opens, creates,
// renames, empties and backs up the files, decides when cached records,
// pages and blocks reach the disk and in which order, holds the table's
// transaction, and keeps the bookkeeping of the byte-range locks it holds
// (regions and retry rules in lock_regions.h). Owned by its directory's
// table list; the directory is a non-owning link (nullptr for a table used
// on its own). One session's cursors use it from one thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/table/table_journal.h"
#include "engine/storage/index/index_file.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/core/records_bitmap.h"

namespace vantrel {

class TDataDirectory;
class TDataSession;
struct TFieldDescriptor;
struct TIndexDescriptor;

// The arguments of a table's creation, in the order the engine passes them.
// Indexes[0] is the primary index, Indexes[1..IndexCount] the secondary ones.
struct TCreateTableArgs {
    std::int16_t LanguageID = 0;
    std::int16_t SortID = 0;
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    std::uint32_t BlobBlockSize = 0;
    std::int32_t FieldCount = 0;
    const TFieldDescriptor* Fields = nullptr;
    std::int32_t IndexCount = 0;
    const TIndexDescriptor* Indexes = nullptr;
};

class TDataTable : public TEngineObject {
public:
    static constexpr std::int32_t kRecordRegionAfter = 64;

    explicit TDataTable(TDataDirectory* directory);
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;
    // Ends a transaction still open by rolling back, then closes.
    virtual ~TDataTable();

    TDataDirectory* Directory() const { return directory_; }
    // The session of the directory; nullptr for a table without one.
    TDataSession* Session() const;

    // Adds ".DAT" when the name has no extension.
    void SetTableName(const std::string& name);
    const std::string& TableName() const { return tableName_; }

    std::int32_t UseCount() const { return useCount_; }
    void AddUse() { ++useCount_; }
    bool Opened() const { return opened_; }
    bool InTransaction() const { return transactionActive_; }
    // The table lock or a transaction: dirty records must stay in memory.
    bool WriteLocked() const { return TableLockHeld || transactionActive_; }
    bool WrittenTo() const { return writtenTo_; }
    void MarkWrittenTo() { writtenTo_ = true; }
    bool FilesReadOnly() const { return filesReadOnly_; }
    bool IndexesMustBeRebuilt() const { return rebuildIndexes_; }
    void SetIndexesMustBeRebuilt(bool value) { rebuildIndexes_ = value; }
    // A lost index file, made again and now whole, takes its own name.
    void PublishRebuiltIndex();

    // The file objects, for the operations the cursor passes on unchanged.
    TDataFile* DataFile() const { return dataFile_.get(); }
    TIndexFile* IndexFile() const { return indexFile_.get(); }
    // nullptr unless the table has BLOB fields and its BLOB file is open.
    TBlobFile* BlobFile() const { return BlobFileOpen() ? blobFile_.get() : nullptr; }
    bool HasBlobFields() const { return dataFile_->IsOpen() && dataFile_->BlobFieldCount() > 0; }

    // Opening, closing and the files.
    virtual void Open();
    // Lowers the use count (never below 0); the table stays open while it
    // is in use or in a transaction. A failed write-back leaves it open.
    virtual void Close(bool dropTemporary);
    virtual void CreateTable(const TCreateTableArgs& args);
    virtual void DeleteFiles();
    virtual void RenameFiles(const std::string& newName, bool asBackup);
    void EmptyTable();
    void BackupIndexFile();
    void RestoreIndexFile(bool keepCurrent, bool deleteBackup);

    // Write-back: data file, index file, BLOB file, each header after its
    // records, pages or blocks. Inside a transaction only the in-memory
    // change counters move. The write-back is atomic: every byte it changes
    // is journaled first (table_journal.h), and one that fails puts the
    // files back as they were, drops what was cached and raises.
    void FlushBuffers(bool trim, bool forceDataAndBlobHeaders, bool forceIndexHeader);
    void DropBuffers(bool trim, bool rereadHeaders);
    // Changes that cannot be finished (a repair that fails part-way): what
    // reached the files since the last write-back goes back from the
    // journal, and what is cached, headers and field descriptors included,
    // is read again from the files, so that a close writes nothing.
    void AbandonChanges();
    void FlushFiles();

    // Transactions: the table lock is held from start to end; nothing
    // reaches the files before the commit.
    virtual void StartTransaction();
    // A commit writes only what changed since the last one: a table with
    // nothing to write takes no writer ranges and leaves its files (and the
    // caches other sessions hold of them) alone; in a changed table only
    // the files with changes are written, each with its header. An
    // intermediate commit is seen by others and undone through the journal
    // when its writer dies, but it is not flushed: the final commit (or a
    // rollback) flushes every file written since the last flush. With the
    // session's ForceBufferFlush every write goes through at once.
    // Deferred record unlocks happen for every table either way.
    // The write locks are had before anything changes: when they cannot be
    // had (10249) the transaction stays open. A commit whose write-back
    // fails leaves the files as before the transaction and the transaction
    // open with its changes gone: only a rollback ends it (a further commit
    // raises 9218).
    virtual void Commit(bool endTransaction);
    virtual void Rollback();

    // Locks. The Begin/Lock calls return whether the change check they ran
    // found a change by another session; a skipped call returns false.
    // Under the table lock, a table that took kRecordRegionAfter record
    // bytes (intermediate commits included) tries once to take the whole
    // record-lock region instead, and again at twice as many while another
    // session holds a record byte; the region is
    // given back at the end of the table lock or the close, but for the
    // records still being edited (an intermediate commit keeps it).
    bool LockRecord(std::int32_t recordNumber);
    void UnlockRecord(std::int32_t recordNumber);
    void UnlockRecords(bool deferredOnly);
    bool RecordLockHeld(std::int32_t recordNumber) const { return Has(*heldRecords_, recordNumber); }
    // Records a cursor of this session has locked.
    void MarkRecord(std::int32_t recordNumber);
    void UnmarkRecord(std::int32_t recordNumber);
    bool RecordMarked(std::int32_t recordNumber) const { return Has(*markedRecords_, recordNumber); }
    bool BeginRead();
    void EndRead();
    bool LockForRead();
    void UnlockForRead();
    // Whether another session holds the table semaphore: a writer at work,
    // or waiting for the readers to go, or a transaction. One try, no wait.
    bool SemaphoreHeldElsewhere();
    // Inside a transaction BeginWrite takes nothing: no change reaches the
    // files before the commit, and the table lock keeps other writers out.
    // The commit takes the writer ranges around its write-back.
    bool BeginWrite();
    void EndWrite();
    bool LockTable();
    void UnlockTable();
    bool CheckChanges();
    // The check a cursor's cache miss runs (TTableFileOwner::CheckBeforeMiss);
    // once it saw a change, the cursor's next read bracket runs the whole
    // check, which clears this.
    void CheckBeforeMiss();
    // The same keeping its reader byte while the miss reads, until
    // EndMissRead (TTableFileOwner::CheckBeforeMissHolding).
    bool CheckBeforeMissHolding();
    void EndMissRead();
    bool WritersExcluded() const;
    bool MissSawChange() const { return missSawChange_; }
    // What the table's files see of it.
    TTableFileOwner* FileOwner() const { return owner_.get(); }
    const TTableJournal& Journal() const { return *journal_; }
    bool ReadLocksHeld() const { return readLocksHeld_; }
    bool LongReadLocksHeld() const { return longReadLocksHeld_; }
    bool WriteLocksHeld() const { return writeLocksHeld_; }

    // What the index file will answer when it is open: whether the table has
    // a primary index, and its count of live records (set after a sort).
    // Without an open index file the two fields below stand in.
    virtual bool HasPrimaryIndex() const;
    virtual void SetIndexRecordCount(std::int32_t count);

    bool Exclusive = false;
    bool ReadOnly = false;
    bool InMemory = false;
    bool Temporary = false;
    bool Sequential = false;
    bool QueryResult = false;
    bool PhysicalOrder = false;
    // The data file's table semaphore, held for a whole transaction.
    bool TableLockHeld = false;
    bool NoPrimaryIndex = false;
    std::int32_t IndexRecordCount = 0;

protected:
    TDataDirectory* directory_;
    std::string tableName_;
    std::int32_t useCount_ = 0;
    bool opened_ = false;
    bool transactionActive_ = false;
    bool writtenTo_ = false;

private:
    class TFileOwner;

    static bool Has(const TRecordsBitmap& set, std::int32_t recordNumber);
    static void Add(TRecordsBitmap& set, std::int32_t recordNumber);
    [[noreturn]] void Raise(TEngineErrorCode code) const;
    bool BlobFileOpen() const { return HasBlobFields() && blobFile_->IsOpen(); }
    // The directory's path, or nothing for a table in memory.
    // The path of one of the table's files in its directory.
    std::string FilePath(const std::string& name) const;
    void NameHandlers();
    // Beside the data file; empty for a table that keeps no journal.
    std::string JournalPath() const;
    void OpenFiles();
    bool RecoverBeforeHeaderChecks();
    bool WriteThrough() const;
    void CloseFiles();
    // The table's files as bits, for the write-back of a commit.
    enum : std::uint8_t { kDataFileBit = 1, kIndexFileBit = 2, kBlobFileBit = 4 };
    // The files that hold changes not written yet.
    std::uint8_t UnwrittenFiles() const;
    // A commit's write-back of `files`, each header forced; the files left
    // out keep the change counters they have on disk.
    void WriteBackFiles(std::uint8_t files, bool trim);
    // Flushes the files written since the last flush.
    void FlushWritten();
    void ReleaseLocks();
    // The index and BLOB reader bytes of one kind of read lock.
    void TakeReaderBytes(std::uint16_t& indexByte, std::uint16_t& blobByte);
    bool ReleaseReaderBytes(std::uint16_t& indexByte, std::uint16_t& blobByte);
    bool TakeReadLocks(std::uint16_t& indexByte, std::uint16_t& blobByte, bool& held);
    bool TakeWriteLocks();
    bool ReleaseWriteLocks();
    void NoteRecordHeld(std::int32_t recordNumber);
    // An intermediate commit under the record region: the deferred records
    // leave the held set while the region keeps covering them.
    void ForgetDeferredRecords();
    void TryLockRecordRegion();
    // A write-back that cannot finish: the files go back to their state
    // before it and the caches are read again from them.
    void AbandonWriteBack();
    // A journal left by a writer that died is undone once nobody can be
    // writing: under the write locks (the semaphore, and the writer ranges
    // that keep readers off while the files are put right). True when one
    // was undone; the caches are then dropped.
    bool RecoverStaleJournal();
    bool RecoverHoldingSemaphore();
    bool RecoverHoldingWriteLocks();

    std::unique_ptr<TTableFileOwner> owner_;
    std::unique_ptr<TDataFile> dataFile_;
    std::unique_ptr<TIndexFile> indexFile_;
    std::unique_ptr<TBlobFile> blobFile_;
    std::unique_ptr<TTableJournal> journal_;
    bool commitFailed_ = false;
    // Files written by commits that no flush has reached yet.
    std::uint8_t unflushed_ = 0;
    // The change counters before their in-memory raises of this
    // transaction since its last commit (while countersRaised_).
    bool countersRaised_ = false;
    std::array<std::int32_t, 3> countersBefore_{};
    bool undone_ = false;  // a write-back was undone since the last check
    bool rebuildIndexes_ = false;
    // The index file's own name while a lost one is made again elsewhere.
    std::string indexPending_;
    bool filesReadOnly_ = false;
    std::unique_ptr<TRecordsBitmap> heldRecords_;
    std::unique_ptr<TRecordsBitmap> markedRecords_;
    std::unique_ptr<TRecordsBitmap> deferredRecords_;
    std::int32_t heldRecordCount_ = 0;  // of heldRecords_
    bool recordRegionHeld_ = false;
    std::int32_t recordRegionAt_ = kRecordRegionAfter;  // record bytes taken at the next try
    std::int32_t bytesTakenInTableLock_ = 0;  // record bytes taken since the table lock began
    bool longReadLocksHeld_ = false;
    bool readLocksHeld_ = false;
    bool writeLocksHeld_ = false;
    bool missSawChange_ = false;
    bool missReadHeld_ = false;  // a record miss reads under missByte_
    std::uint16_t missByte_ = 0;
    std::uint16_t readIndexByte_ = 0;
    std::uint16_t readBlobByte_ = 0;
    std::uint16_t longIndexByte_ = 0;
    std::uint16_t longBlobByte_ = 0;
};

}  // namespace vantrel
