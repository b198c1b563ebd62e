#include "engine/storage/table/data_table.h"

#include <exception>
#include <vector>

#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/table/rebuild/table_file_swap.h"
#include "engine/storage/locking/lock_regions.h"
#include "engine/support/text/field_types.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/files/physical_file.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/text/string_utils.h"
#include "platform/os/file_system.h"

namespace vantrel {
namespace {
constexpr std::int32_t kInitialRecordSets = 8192;
const char* const kDataExt = ".DAT";
const char* const kIndexExt = ".IDX";
const char* const kBlobExt = ".BLB";
const char* const kIndexBackupExt = ".IBK";
const char* const kJournalExt = ".JNL";
// A lost index file is made under this name and takes its own once whole.
const char* const kIndexBuildExt = ".INW";

std::unique_ptr<TRecordsBitmap> NewRecordSet() {
    auto set = std::make_unique<TRecordsBitmap>();
    set->SetRecordCount(kInitialRecordSets);
    return set;
}

bool IsEngineError(const EVantrelEngineError& e, TEngineErrorCode code) {
    return e.ErrorCount() > 0 && e.GetError(0).ErrorCode == code;
}
}  // namespace

// What the index file asks of its table.
class TDataTable::TFileOwner : public TTableFileOwner {
public:
    explicit TFileOwner(TDataTable* table) : table_(table) {}
    std::string TableName() const override { return table_->TableName(); }
    bool WriteLocked() const override { return table_->WriteLocked(); }
    void MarkWrittenTo() override { table_->MarkWrittenTo(); }
    bool ShortReadAllowed(bool exclusive) const override {
        // Entries appended but not yet written lie beyond the end of the file.
        return (exclusive || table_->WriteLocked()) && table_->WrittenTo();
    }
    bool IsBlobField(std::int32_t fieldNumber) const override {
        const TDataFile& data = *table_->DataFile();
        for (std::int32_t position = 1; position <= data.FieldCount(); ++position) {
            const TFieldDescriptor& d = data.FieldDescriptor(position);
            if (d.FieldNumber == fieldNumber) return d.FieldType == eftBlob;
        }
        return false;
    }
    bool HasPrimaryIndex() const override { return table_->HasPrimaryIndex(); }
    bool QueryResult() const override { return table_->QueryResult; }
    void SetIndexRecordCount(std::int32_t count) override { table_->SetIndexRecordCount(count); }
    std::string WorkDirectory() const override {
        const TDataSession* session = table_->Session();
        return session ? session->GetPrivateDir() : std::string();
    }
    void CheckBeforeMiss() override { table_->CheckBeforeMiss(); }
    bool CheckBeforeMissHolding() override { return table_->CheckBeforeMissHolding(); }
    void EndMissRead() override { table_->EndMissRead(); }
    bool WritersExcluded() const override { return table_->WritersExcluded(); }

private:
    TDataTable* table_;
};

TDataTable::TDataTable(TDataDirectory* directory)
    : directory_(directory),
      owner_(std::make_unique<TFileOwner>(this)),
      dataFile_(std::make_unique<TDataFile>(owner_.get())),
      indexFile_(std::make_unique<TIndexFile>()),
      blobFile_(std::make_unique<TBlobFile>(owner_.get())),
      journal_(std::make_unique<TTableJournal>(
          std::array<TFileHandler*, 3>{dataFile_.get(), indexFile_.get(), blobFile_.get()})),
      heldRecords_(NewRecordSet()),
      markedRecords_(NewRecordSet()),
      deferredRecords_(NewRecordSet()) {
    indexFile_->Link = owner_.get();
    dataFile_->WriteObserver = journal_.get();
    indexFile_->WriteObserver = journal_.get();
    blobFile_->WriteObserver = journal_.get();
}

TDataTable::~TDataTable() {
    try {
        Rollback();
        if (opened_) {
            useCount_ = 1;
            Close(true);
        }
    } catch (...) {
        // A destructor cannot report; the files are closed below all the same.
    }
    ReleaseLocks();
    ReleaseQuietly([&] { CloseFiles(); });
}

TDataSession* TDataTable::Session() const { return directory_ ? directory_->Session() : nullptr; }

void TDataTable::SetTableName(const std::string& name) {
    const std::string trimmed = TrimBlanks(name);
    tableName_ = RemoveFileExt(trimmed) == trimmed ? trimmed + kDataExt : trimmed;
}

void TDataTable::Raise(TEngineErrorCode code) const { RaiseEngineError(code, tableName_); }

bool TDataTable::Has(const TRecordsBitmap& set, std::int32_t recordNumber) {
    return recordNumber > 0 && recordNumber <= set.RecordCount() && set.GetBit(recordNumber);
}

void TDataTable::Add(TRecordsBitmap& set, std::int32_t recordNumber) {
    if (recordNumber > set.RecordCount()) set.SetRecordCount(recordNumber);
    set.SetBit(recordNumber);
}

std::string TDataTable::FilePath(const std::string& name) const {
    // A name that already carries its directory is used as it stands.
    if (InMemory || !directory_ || IsPathQualified(name)) return name;
    return directory_->Path() + name;
}

void TDataTable::NameHandlers() {
    const std::string base = FilePath(tableName_);
    const TDataSession* session = Session();
    const bool writeThrough = session && session->ForceBufferFlush;
    struct Target {
        TFileHandler* handler;
        const char* ext;
    };
    for (const Target& t : {Target{dataFile_.get(), kDataExt}, Target{indexFile_.get(), kIndexExt},
                            Target{blobFile_.get(), kBlobExt}}) {
        t.handler->SetFileName(ForceFileExt(base, t.ext));
        t.handler->Exclusive = Exclusive;
        t.handler->InMemory = InMemory;
        t.handler->Temporary = Temporary;
        t.handler->SequentialScan = Sequential;
        t.handler->WriteThrough = writeThrough;
    }
    // The journal is named once the files are open (Open).
    if (!journal_->Active()) {
        journal_->SetPath(std::string());
        journal_->SetWriteThrough(writeThrough);
    }
}

std::string TDataTable::JournalPath() const {
    if (InMemory || Temporary) return std::string();
    // After the data file as it is on disk, so that every opener finds the
    // same journal whatever case it spells the table in.
    return ForceFileExt(os::ResolveName(dataFile_->FileName()), kJournalExt);
}

bool TDataTable::HasPrimaryIndex() const {
    return indexFile_->IsOpen() ? !indexFile_->NoPrimaryIndex() : !NoPrimaryIndex;
}

void TDataTable::SetIndexRecordCount(std::int32_t count) {
    IndexRecordCount = count;
    if (indexFile_->IsOpen()) indexFile_->SetRecordCount(count);
}

// Opening and closing.

void TDataTable::Open() {
    useCount_ = 1;
    if (opened_) return;
    rebuildIndexes_ = false;
    opened_ = true;
    try {
        NameHandlers();
        // A restructure that died while it put its new files in place left
        // them half swapped: finished or undone before any is opened.
        if (!InMemory) FinishInterruptedTableSwap(dataFile_->FileName());
        try {
            OpenFiles();
        } catch (const EVantrelEngineError&) {
            // A header the files' checks refuse may be one a writer that died
            // was rewriting: its journal puts it back first.
            if (!RecoverBeforeHeaderChecks()) throw;
            NameHandlers();
            OpenFiles();
        }
        filesReadOnly_ =
            dataFile_->ReadOnly() || indexFile_->ReadOnly() || (BlobFileOpen() && blobFile_->ReadOnly());
        if (filesReadOnly_) ReadOnly = true;
        readIndexByte_ = readBlobByte_ = longIndexByte_ = longBlobByte_ = 0;
        // Writes made while opening (a lost index file made again) are not
        // part of any write-back.
        journal_->SetPath(JournalPath());
        // What a writer that died left half written is put right before the
        // first read; a live writer's journal is gone once its locks are had.
        if (!filesReadOnly_ && journal_->Exists()) RecoverStaleJournal();
    } catch (...) {
        ReleaseQuietly([&] { CloseFiles(); });
        opened_ = false;
        useCount_ = 0;
        rebuildIndexes_ = false;
        throw;
    }
}

void TDataTable::OpenFiles() {
    try {
        dataFile_->Open();
        indexFile_->Encrypted = dataFile_->Encrypted();
        try {
            indexFile_->Open();
        } catch (const EVantrelEngineError& e) {
            if (!IsEngineError(e, err::InvalidPath)) throw;
            // A lost index file is made again; the first cursor rebuilds it.
            // Only the system index can be made from the records, so the
            // table goes on without a primary index, in physical order. It
            // is made under another name and takes its own once whole
            // (PublishRebuiltIndex): a later opener never finds half of it.
            rebuildIndexes_ = true;
            indexPending_ = indexFile_->FileName();
            indexFile_->SetFileName(ForceFileExt(indexPending_, kIndexBuildExt));
            indexFile_->CreateNew();
            indexFile_->SetNoPrimaryIndex(true);
            indexFile_->WriteHeader(true);
            indexFile_->Close();
            indexFile_->Open();
        }
        if (HasBlobFields()) {
            blobFile_->SetBlockSize(dataFile_->BlobBlockSize());
            blobFile_->Encrypted = dataFile_->Encrypted();
            blobFile_->Open();
        }
    } catch (...) {
        ReleaseQuietly([&] { CloseFiles(); });
        rebuildIndexes_ = false;
        throw;
    }
}

// The files are opened as bare files, without a look at their headers, the
// locks a writer holds taken on them (an exclusive table: its share mode),
// and a journal whose writer is gone applied. True when one was.
bool TDataTable::RecoverBeforeHeaderChecks() {
    const std::string journal = JournalPath();
    if (journal.empty() || !os::PathExists(journal)) return false;
    bool recovered = false;
    bool semaphore = false;
    bool indexRange = false;
    bool blobRange = false;
    try {
        dataFile_->TFileHandler::Open();
        indexFile_->TFileHandler::Open();
        if (blobFile_->Exists()) blobFile_->TFileHandler::Open();
        if (!Exclusive) {
            semaphore = LockTableSemaphore(*dataFile_);
            indexRange = semaphore && LockWriterRange(*indexFile_);
            blobRange = indexRange && (!blobFile_->IsOpen() || LockWriterRange(*blobFile_));
        }
        if (Exclusive || blobRange) {
            journal_->SetPath(journal);
            recovered = journal_->Recover();
        }
    } catch (const EVantrelEngineError&) {
        // The open reports what is wrong with the files.
    }
    if (blobRange && blobFile_->IsOpen()) UnlockWriterRange(*blobFile_);
    if (indexRange) UnlockWriterRange(*indexFile_);
    if (semaphore) UnlockTableSemaphore(*dataFile_);
    journal_->SetPath(std::string());
    ReleaseQuietly([&] { CloseFiles(); });
    return recovered;
}

bool TDataTable::RecoverStaleJournal() {
    if (Exclusive) return RecoverHoldingWriteLocks();  // nobody else has the files open
    if (!LockTableSemaphore(*dataFile_)) Raise(err::LockFailure);
    bool recovered = false;
    try {
        recovered = RecoverHoldingSemaphore();
    } catch (...) {
        UnlockTableSemaphore(*dataFile_);
        throw;
    }
    if (!UnlockTableSemaphore(*dataFile_)) Raise(err::LockFailure);
    return recovered;
}

bool TDataTable::RecoverHoldingSemaphore() {
    if (journal_->Active() || !journal_->Exists()) return false;
    if (!LockWriterRange(*indexFile_)) Raise(err::LockFailure);
    if (BlobFileOpen() && !LockWriterRange(*blobFile_)) {
        UnlockWriterRange(*indexFile_);
        Raise(err::LockFailure);
    }
    bool recovered = false;
    try {
        recovered = RecoverHoldingWriteLocks();
    } catch (...) {
        if (BlobFileOpen()) UnlockWriterRange(*blobFile_);
        UnlockWriterRange(*indexFile_);
        throw;
    }
    bool ok = !BlobFileOpen() || UnlockWriterRange(*blobFile_);
    ok = UnlockWriterRange(*indexFile_) && ok;
    if (!ok) Raise(err::LockFailure);
    return recovered;
}

bool TDataTable::RecoverHoldingWriteLocks() {
    if (journal_->Active() || !journal_->Recover()) return false;
    DropBuffers(true, true);
    undone_ = true;
    return true;
}

void TDataTable::PublishRebuiltIndex() {
    if (indexPending_.empty() || !indexFile_->IsOpen()) return;
    // Nobody else sees the file before it has its name: its writes need no
    // journal.
    const std::string journal = journal_->Path();
    if (!journal_->Active()) journal_->SetPath(std::string());
    try {
        indexFile_->FlushPages();
        indexFile_->WriteHeader(true);
        if (WriteThrough()) indexFile_->Flush();
        indexFile_->Close();
        // The disk says, not the file list: it may still know the lost file.
        if (InMemory ? EngineFileExists(indexPending_, true) : os::FileExists(indexPending_)) {
            // Another opener made it whole first: its file is the one.
            const std::int32_t result = RequireFileList().DeleteFile(indexFile_->FileName(), InMemory);
            if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), indexFile_->FileName());
            indexFile_->SetFileName(indexPending_);
        } else {
            indexFile_->Rename(indexPending_);
        }
        indexPending_.clear();
        indexFile_->Open();
    } catch (...) {
        journal_->SetPath(journal);
        throw;
    }
    journal_->SetPath(journal);
}

bool TDataTable::WriteThrough() const {
    const TDataSession* session = Session();
    return session && session->ForceBufferFlush;
}

void TDataTable::CloseFiles() {
    // A write-back still under way cannot finish now; failing the undo, its
    // journal stays for the next opener.
    if (journal_->Active()) ReleaseQuietly([&] { journal_->RollBack(); });
    journal_->Close(true);
    if (!indexPending_.empty()) {
        // An index file never made whole goes; the next opener makes it again.
        const std::string building = indexFile_->FileName();
        indexPending_.clear();
        ReleaseQuietly([&] { indexFile_->Close(); });
        if (!InMemory) os::DeleteFile(building);
    }
    // Each file is closed even when another one fails to.
    std::exception_ptr failure;
    for (TFileHandler* file : {static_cast<TFileHandler*>(indexFile_.get()), static_cast<TFileHandler*>(blobFile_.get()),
                               static_cast<TFileHandler*>(dataFile_.get())}) {
        try {
            file->Close();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TDataTable::ReleaseLocks() {
    // Everything this table holds goes, whatever fails on the way.
    auto attempt = [](auto&& step) {
        try {
            step();
        } catch (...) {
            // Closing goes on; a lock left behind ends with the file's handle.
        }
    };
    if (dataFile_->IsOpen()) {
        attempt([&] { UnlockRecords(false); });
        attempt([&] { EndRead(); });
        attempt([&] { UnlockForRead(); });
        attempt([&] { EndWrite(); });
        attempt([&] { UnlockTable(); });
    }
    heldRecords_->ClearAll();
    markedRecords_->ClearAll();
    deferredRecords_->ClearAll();
    heldRecordCount_ = 0;
    recordRegionHeld_ = false;
    recordRegionAt_ = kRecordRegionAfter;
    bytesTakenInTableLock_ = 0;
    readLocksHeld_ = longReadLocksHeld_ = writeLocksHeld_ = TableLockHeld = false;
    readIndexByte_ = readBlobByte_ = longIndexByte_ = longBlobByte_ = 0;
}

void TDataTable::Close(bool dropTemporary) {
    if (!opened_) return;
    if (useCount_ > 0) --useCount_;
    if (transactionActive_ || useCount_ > 0) return;
    if (Exclusive && !ReadOnly) {
        // A shared table has nothing pending: its changes were written when made.
        if (Temporary && dropTemporary) {
            DropBuffers(true, false);
        } else {
            FlushBuffers(true, false, false);
        }
    }
    // A repair made a lost index file whole: it takes its name.
    if (!rebuildIndexes_) PublishRebuiltIndex();
    ReleaseLocks();
    opened_ = false;
    rebuildIndexes_ = false;
    writtenTo_ = false;
    CloseFiles();
}

void TDataTable::CreateTable(const TCreateTableArgs& args) {
    useCount_ = 1;
    opened_ = true;
    try {
        NameHandlers();
        // A journal at this name belongs to files being replaced. The new
        // table keeps none until it is closed: a creation cut short leaves
        // files to create again, not to roll back.
        journal_->SetPath(JournalPath());
        journal_->Discard();
        journal_->SetPath(std::string());
        dataFile_->CreateNewTable(args.LanguageID, args.SortID, args.Encrypted, args.Password, args.Description,
                                  args.FieldCount, args.Fields, args.BlobBlockSize, args.UserMajorVersion,
                                  args.UserMinorVersion);
        indexFile_->Encrypted = args.Encrypted;
        indexFile_->CreateNew();
        if (args.Indexes) {
            indexFile_->AddPrimaryIndex(args.Indexes[0]);
            for (std::int32_t i = 1; i <= args.IndexCount; ++i) indexFile_->AddSecondaryIndex(args.Indexes[i]);
        }
        if (HasBlobFields()) {
            blobFile_->SetBlockSize(dataFile_->BlobBlockSize());
            blobFile_->Encrypted = args.Encrypted;
            blobFile_->CreateNew();
        }
    } catch (...) {
        try {
            CloseFiles();
        } catch (...) {
            // The creation's failure is the one reported.
        }
        opened_ = false;
        useCount_ = 0;
        throw;
    }
    filesReadOnly_ = false;
}

void TDataTable::DeleteFiles() {
    NameHandlers();
    journal_->SetPath(JournalPath());
    dataFile_->Delete();
    indexFile_->Delete();
    if (blobFile_->Exists()) blobFile_->Delete();
    journal_->Discard();
}

void TDataTable::RenameFiles(const std::string& newName, bool asBackup) {
    NameHandlers();
    const std::string journal = JournalPath();
    const std::string base = FilePath(newName);
    struct Target {
        TFileHandler* handler;
        const char* ext;
    };
    const Target targets[] = {{dataFile_.get(), asBackup ? ".DBK" : kDataExt},
                              {indexFile_.get(), asBackup ? kIndexBackupExt : kIndexExt},
                              {blobFile_.get(), asBackup ? ".BBK" : kBlobExt}};
    for (const Target& t : targets) {
        if (!t.handler->Exists()) continue;
        const std::string target = ForceFileExt(base, t.ext);
        // An older backup is replaced.
        if (asBackup && EngineFileExists(target, InMemory)) {
            const std::int32_t result = RequireFileList().DeleteFile(target, InMemory);
            if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), target);
        }
        t.handler->Rename(target);
    }
    // A journal left by a writer that died goes with the files it undoes.
    if (!asBackup && !journal.empty() && os::PathExists(journal)) {
        const std::string moved = ForceFileExt(os::ResolveName(ForceFileExt(base, kDataExt)), kJournalExt);
        if (const int error = os::RenameFile(journal, moved)) {
            RaiseEngineError(static_cast<TEngineErrorCode>(MapOsError(error)), journal);
        }
    }
}

void TDataTable::EmptyTable() {
    if (dataFile_->IsOpen()) dataFile_->Empty();
    if (indexFile_->IsOpen()) indexFile_->Empty();
    if (BlobFileOpen()) blobFile_->Empty();
    DropBuffers(true, false);
}

void TDataTable::BackupIndexFile() {
    FlushBuffers(false, false, false);
    const std::string backup = FilePath(ForceFileExt(tableName_, kIndexBackupExt));
    if (EngineFileExists(backup, InMemory)) {
        const std::int32_t result = RequireFileList().DeleteFile(backup, InMemory);
        if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), backup);
    }
    indexFile_->CopyTo(backup);
}

void TDataTable::RestoreIndexFile(bool keepCurrent, bool deleteBackup) {
    const std::string backup = FilePath(ForceFileExt(tableName_, kIndexBackupExt));
    if (!keepCurrent) {
        indexFile_->CopyFrom(backup);
        // What is cached belongs to the index file that was replaced.
        indexFile_->DropPages(true);
        indexFile_->ReadHeader();
    }
    if (deleteBackup && EngineFileExists(backup, InMemory)) {
        const std::int32_t result = RequireFileList().DeleteFile(backup, InMemory);
        if (result < 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result), backup);
    }
}

// Write-back.

void TDataTable::FlushBuffers(bool trim, bool forceDataAndBlobHeaders, bool forceIndexHeader) {
    if (ReadOnly) return;
    if (transactionActive_) {
        // Other cursors of the session notice the change; the disk does not.
        if (!countersRaised_) {
            countersRaised_ = true;
            countersBefore_ = {dataFile_->ChangeCounter(), indexFile_->ChangeCounter(),
                               BlobFileOpen() ? blobFile_->ChangeCounter() : 0};
        }
        if (dataFile_->IsOpen()) dataFile_->BumpChangeCounter();
        if (indexFile_->IsOpen()) indexFile_->BumpChangeCounter();
        if (BlobFileOpen()) blobFile_->BumpChangeCounter();
        return;
    }
    try {
        if (dataFile_->IsOpen()) {
            dataFile_->FlushRecords();
            dataFile_->WriteHeader(forceDataAndBlobHeaders);
            dataFile_->WriteFieldDescriptors();
            if (trim) dataFile_->TrimCache();
        }
        if (indexFile_->IsOpen()) {
            indexFile_->FlushPages();
            indexFile_->WriteHeader(forceIndexHeader);
            if (trim) indexFile_->TrimPages(true);
        }
        if (BlobFileOpen()) {
            blobFile_->FlushBlocks();
            blobFile_->WriteHeader(forceDataAndBlobHeaders);
            if (trim) blobFile_->TrimBlocks();
        }
        journal_->Complete();
    } catch (...) {
        AbandonWriteBack();
        throw;
    }
}

void TDataTable::AbandonWriteBack() {
    // An undo that fails leaves the journal for whoever takes the locks next.
    ReleaseQuietly([&] { journal_->RollBack(); });
    // Entries written before the failure are marked clean; the rest would
    // reach the disk with a later write-back. Neither may stay.
    ReleaseQuietly([&] { DropBuffers(true, true); });
    // The counters read back are those the cursors saved before the
    // change: the next check must still send them back to the files.
    undone_ = true;
}

void TDataTable::AbandonChanges() {
    AbandonWriteBack();
    if (dataFile_->IsOpen() && dataFile_->DescriptorsChanged()) dataFile_->ReadFieldDescriptors();
}

std::uint8_t TDataTable::UnwrittenFiles() const {
    std::uint8_t files = 0;
    if (dataFile_->IsOpen() && dataFile_->HasUnwrittenChanges()) files |= kDataFileBit;
    if (indexFile_->IsOpen() && indexFile_->HasUnwrittenChanges()) files |= kIndexFileBit;
    if (BlobFileOpen() && blobFile_->HasUnwrittenChanges()) files |= kBlobFileBit;
    return files;
}

void TDataTable::WriteBackFiles(std::uint8_t files, bool trim) {
    try {
        if (files & kDataFileBit) {
            dataFile_->FlushRecords();
            dataFile_->WriteHeader(true);
            dataFile_->WriteFieldDescriptors();
        }
        if (files & kIndexFileBit) {
            indexFile_->FlushPages();
            indexFile_->WriteHeader(true);
        }
        if (files & kBlobFileBit) {
            blobFile_->FlushBlocks();
            blobFile_->WriteHeader(true);
        }
        journal_->Complete();
    } catch (...) {
        AbandonWriteBack();
        throw;
    }
    // A file raised in memory only, with nothing written, is as it was on
    // disk: left raised, this session's next check would take it for a
    // change by someone else.
    if (countersRaised_) {
        countersRaised_ = false;
        if (!(files & kDataFileBit) && dataFile_->IsOpen()) dataFile_->RestoreChangeCounter(countersBefore_[0]);
        if (!(files & kIndexFileBit) && indexFile_->IsOpen()) indexFile_->RestoreChangeCounter(countersBefore_[1]);
        if (!(files & kBlobFileBit) && BlobFileOpen()) blobFile_->RestoreChangeCounter(countersBefore_[2]);
    }
    // Files opened write-through have nothing left to flush.
    if (!WriteThrough()) unflushed_ |= files;
    if (trim) {
        if (dataFile_->IsOpen()) dataFile_->TrimCache();
        if (indexFile_->IsOpen()) indexFile_->TrimPages(true);
        if (BlobFileOpen()) blobFile_->TrimBlocks();
    }
}

void TDataTable::FlushWritten() {
    if (unflushed_ == 0 || ReadOnly) return;
    if ((unflushed_ & kDataFileBit) && dataFile_->IsOpen()) dataFile_->Flush();
    if ((unflushed_ & kIndexFileBit) && indexFile_->IsOpen()) indexFile_->Flush();
    if ((unflushed_ & kBlobFileBit) && BlobFileOpen()) blobFile_->Flush();
    unflushed_ = 0;
}

void TDataTable::DropBuffers(bool trim, bool rereadHeaders) {
    if (rereadHeaders) countersRaised_ = false;
    if (dataFile_->IsOpen()) {
        dataFile_->DropRecords();
        if (trim) dataFile_->TrimCache();
        if (rereadHeaders) dataFile_->ReadHeader();
    }
    if (indexFile_->IsOpen()) {
        indexFile_->DropPages(true);
        if (trim) indexFile_->TrimPages(true);
        if (rereadHeaders) indexFile_->ReadHeader();
    }
    if (BlobFileOpen()) {
        blobFile_->DropBlocks();
        if (trim) blobFile_->TrimBlocks();
        if (rereadHeaders) blobFile_->ReadHeader();
    }
}

void TDataTable::FlushFiles() {
    const TDataSession* session = Session();
    // Files opened write-through need no further flush.
    if (ReadOnly || (session && session->ForceBufferFlush)) return;
    if (dataFile_->IsOpen()) dataFile_->Flush();
    if (indexFile_->IsOpen()) indexFile_->Flush();
    if (BlobFileOpen()) blobFile_->Flush();
    unflushed_ = 0;
}

// Transactions.

void TDataTable::StartTransaction() {
    if (ReadOnly || transactionActive_) return;
    if (Exclusive) FlushBuffers(false, false, false);
    transactionActive_ = true;
    try {
        LockTable();
    } catch (...) {
        transactionActive_ = false;
        throw;
    }
}

void TDataTable::Commit(bool endTransaction) {
    if (ReadOnly || !transactionActive_) return;
    if (commitFailed_) Raise(err::WriteError);
    const std::uint8_t files = UnwrittenFiles();
    // Nothing changes before the write locks are had: a commit that cannot
    // get them leaves the transaction open for a retry or a rollback.
    if (files != 0) TakeWriteLocks();
    if (endTransaction) {
        transactionActive_ = false;
        try {
            WriteBackFiles(files, true);
            FlushWritten();
        } catch (...) {
            // The files are as before the transaction, whose changes are
            // gone from the caches: it stays open until rolled back.
            transactionActive_ = true;
            commitFailed_ = true;
            if (files != 0) ReleaseWriteLocks();
            throw;
        }
        if (files != 0) EndWrite();
        UnlockTable();
        return;
    }
    // An intermediate commit: written like a change outside a transaction,
    // while the table semaphore stays held; the flush waits for the end.
    const bool tableLock = TableLockHeld;
    transactionActive_ = false;
    TableLockHeld = false;
    try {
        if (files != 0) WriteBackFiles(files, false);
        if (recordRegionHeld_ && tableLock) {
            ForgetDeferredRecords();
        } else {
            UnlockRecords(true);
        }
    } catch (...) {
        transactionActive_ = true;
        TableLockHeld = tableLock;
        commitFailed_ = true;
        if (files != 0) ReleaseWriteLocks();
        throw;
    }
    transactionActive_ = true;
    TableLockHeld = tableLock;
    if (files != 0) EndWrite();
}

void TDataTable::Rollback() {
    if (ReadOnly || !transactionActive_) return;
    transactionActive_ = false;
    commitFailed_ = false;
    DropBuffers(true, true);
    UnlockTable();
    // What intermediate commits wrote stays: it is flushed as a final
    // commit would have.
    FlushWritten();
}

// Locks.

bool TDataTable::LockRecord(std::int32_t recordNumber) {
    if ((Exclusive && !TableLockHeld) || filesReadOnly_) return false;
    if (TableLockHeld && Has(*heldRecords_, recordNumber)) {
        // Posted earlier in the transaction and edited again: it must outlast
        // an intermediate commit like any record being edited.
        if (Has(*deferredRecords_, recordNumber)) deferredRecords_->ClearBit(recordNumber);
        return false;
    }
    if (recordNumber <= 0) Raise(err::RecordInUse);
    if (recordRegionHeld_ && recordNumber <= kRecordRegionRecords) {
        // Covered by the table's one lock over every record (and no check
        // runs under the table lock).
        NoteRecordHeld(recordNumber);
        return false;
    }
    const TDataSession* session = Session();
    const bool strict = session && session->StrictChangeDetection;
    bool changed = false;
    bool tookReadLocks = false;
    const auto takeReadLocks = [&] {
        if (Exclusive || strict) return;
        const bool had = readLocksHeld_;
        changed = BeginRead() || changed;
        tookReadLocks = !had && readLocksHeld_;
    };
    // The reader bytes taken for this call are held only while trying: the
    // holder's post needs the writer ranges, which cover them.
    const auto releaseReadLocks = [&] {
        if (!tookReadLocks) return;
        tookReadLocks = false;
        EndRead();
    };
    takeReadLocks();
    const std::int32_t attempts = (session ? session->LockRetryCount : 15) + 1;
    const std::int32_t waitMs = session ? session->LockWaitTime : 100;
    if (!LockRecordByte(*dataFile_, recordNumber, attempts, waitMs, {releaseReadLocks, takeReadLocks})) {
        releaseReadLocks();
        Raise(err::RecordInUse);
    }
    NoteRecordHeld(recordNumber);
    // Counted over the whole table lock: intermediate commits every few
    // dozen rows would otherwise keep the count below the escalation.
    if (TableLockHeld && ++bytesTakenInTableLock_ >= recordRegionAt_) TryLockRecordRegion();
    return changed;
}

void TDataTable::NoteRecordHeld(std::int32_t recordNumber) {
    if (!Has(*heldRecords_, recordNumber)) {
        Add(*heldRecords_, recordNumber);
        ++heldRecordCount_;
    }
    if (Has(*deferredRecords_, recordNumber)) deferredRecords_->ClearBit(recordNumber);
}

// One try, without waiting: a session that holds a record elsewhere makes
// this one go on byte by byte until it holds twice as many.
void TDataTable::TryLockRecordRegion() {
    if (LockRecordRegion(*dataFile_, [&](std::int32_t n) { return Has(*heldRecords_, n); })) {
        recordRegionHeld_ = true;
    } else if (recordRegionAt_ <= kRecordRegionRecords) {
        recordRegionAt_ *= 2;
    }
}

void TDataTable::UnlockRecord(std::int32_t recordNumber) {
    if ((Exclusive && !TableLockHeld) || filesReadOnly_) return;
    if (recordNumber <= 0) Raise(err::CannotUnlock);
    if (TableLockHeld) {
        // Released at the end of the transaction.
        Add(*deferredRecords_, recordNumber);
        return;
    }
    if (!Has(*heldRecords_, recordNumber) || !UnlockRecordByte(*dataFile_, recordNumber)) Raise(err::CannotUnlock);
    heldRecords_->ClearBit(recordNumber);
    --heldRecordCount_;
}

void TDataTable::UnlockRecords(bool deferredOnly) {
    bool failed = false;
    const auto due = [&](std::int32_t n) {
        return heldRecords_->GetBit(n) && (!deferredOnly || Has(*deferredRecords_, n));
    };
    const auto release = [&](std::int32_t n) {
        heldRecords_->ClearBit(n);
        --heldRecordCount_;
        if (Has(*deferredRecords_, n)) deferredRecords_->ClearBit(n);
    };
    // The held records, highest first, skipping empty words: an
    // intermediate commit of a large table holds a few dozen records.
    const auto priorHeld = [&](std::int32_t& n) {
        std::int32_t counter = 0;
        return heldRecords_->FindPrior(n, 1, counter);
    };
    if (recordRegionHeld_) {
        // The records still being edited keep their bytes through the release.
        std::vector<std::int32_t> keep;
        for (std::int32_t n = heldRecords_->RecordCount() + 1; priorHeld(n);) {
            if (due(n)) {
                release(n);
            } else {
                keep.push_back(n);
            }
        }
        recordRegionHeld_ = false;
        if (!UnlockRecordRegion(*dataFile_, keep)) Raise(err::CannotUnlock);
        return;
    }
    // Highest record first, that is lowest lock offset first: the system
    // keeps a process's locks sorted by offset and finds each at the front.
    // Adjacent records (a long transaction's inserts) go in one call.
    for (std::int32_t n = heldRecords_->RecordCount() + 1; priorHeld(n);) {
        if (!due(n)) continue;
        std::int32_t first = n;
        while (first > 1 && due(first - 1)) --first;
        if (!UnlockRecordBytes(*dataFile_, first, n)) {
            for (std::int32_t k = n; k >= first; --k) {
                if (!UnlockRecordByte(*dataFile_, k)) failed = true;
            }
        }
        for (std::int32_t k = n; k >= first; --k) release(k);
        n = first;
    }
    if (failed) Raise(err::CannotUnlock);
}

// The one lock over every record stays until the table lock ends: taking
// the records' bytes one by one again after every intermediate commit
// would cost a lock call per row. Only the bookkeeping lets them go.
void TDataTable::ForgetDeferredRecords() {
    for (std::int32_t n = heldRecords_->RecordCount() + 1;;) {
        std::int32_t counter = 0;
        if (!heldRecords_->FindPrior(n, 1, counter)) break;
        if (!Has(*deferredRecords_, n)) continue;
        heldRecords_->ClearBit(n);
        deferredRecords_->ClearBit(n);
        --heldRecordCount_;
    }
}

void TDataTable::MarkRecord(std::int32_t recordNumber) {
    if (recordNumber > 0) Add(*markedRecords_, recordNumber);
}

void TDataTable::UnmarkRecord(std::int32_t recordNumber) {
    if (Has(*markedRecords_, recordNumber)) markedRecords_->ClearBit(recordNumber);
}

void TDataTable::TakeReaderBytes(std::uint16_t& indexByte, std::uint16_t& blobByte) {
    if (!LockReaderByte(*indexFile_, indexByte)) Raise(err::LockFailure);
    if (BlobFileOpen() && !LockReaderByte(*blobFile_, blobByte)) {
        UnlockReaderByte(*indexFile_, indexByte);
        indexByte = 0;
        Raise(err::LockFailure);
    }
}

bool TDataTable::ReleaseReaderBytes(std::uint16_t& indexByte, std::uint16_t& blobByte) {
    bool ok = UnlockReaderByte(*indexFile_, indexByte);
    if (blobByte != 0) ok = UnlockReaderByte(*blobFile_, blobByte) && ok;
    indexByte = 0;
    blobByte = 0;
    return ok;
}

bool TDataTable::BeginRead() { return TakeReadLocks(readIndexByte_, readBlobByte_, readLocksHeld_); }

// The change check runs under the reader bytes just taken; a check that
// cannot read the headers leaves none of them held.
bool TDataTable::TakeReadLocks(std::uint16_t& indexByte, std::uint16_t& blobByte, bool& held) {
    if (readLocksHeld_ || longReadLocksHeld_ || writeLocksHeld_ || TableLockHeld || Exclusive || filesReadOnly_) {
        return false;
    }
    TakeReaderBytes(indexByte, blobByte);
    held = true;
    try {
        bool recovered = false;
        // While a reader byte is held no writer is at work: a journal found
        // is one whose writer died.
        if (journal_->ExistsKeepingOpen()) {
            held = false;
            if (!ReleaseReaderBytes(indexByte, blobByte)) Raise(err::CannotUnlock);
            recovered = RecoverStaleJournal();
            TakeReaderBytes(indexByte, blobByte);
            held = true;
        }
        return CheckChanges() || recovered;
    } catch (...) {
        held = false;
        ReleaseReaderBytes(indexByte, blobByte);
        throw;
    }
}

void TDataTable::EndRead() {
    if (!readLocksHeld_ || Exclusive || filesReadOnly_) return;
    readLocksHeld_ = false;
    if (!ReleaseReaderBytes(readIndexByte_, readBlobByte_)) Raise(err::CannotUnlock);
}

bool TDataTable::LockForRead() { return TakeReadLocks(longIndexByte_, longBlobByte_, longReadLocksHeld_); }

void TDataTable::UnlockForRead() {
    if (!longReadLocksHeld_ || Exclusive || filesReadOnly_) return;
    longReadLocksHeld_ = false;
    if (!ReleaseReaderBytes(longIndexByte_, longBlobByte_)) Raise(err::CannotUnlock);
}

bool TDataTable::SemaphoreHeldElsewhere() {
    if (Exclusive || filesReadOnly_ || TableLockHeld || writeLocksHeld_) return false;
    if (!dataFile_->LockRegion(kTableSemaphoreOffset, 1, true)) return true;
    if (!dataFile_->LockRegion(kTableSemaphoreOffset, 1, false)) Raise(err::LockFailure);
    return false;
}

bool TDataTable::BeginWrite() {
    // A long reader elsewhere then holds up only the commit.
    if (transactionActive_ && TableLockHeld) return false;
    return TakeWriteLocks();
}

bool TDataTable::TakeWriteLocks() {
    if (writeLocksHeld_ || Exclusive || filesReadOnly_) return false;
    const bool semaphore = !TableLockHeld;
    if (semaphore && !LockTableSemaphore(*dataFile_)) Raise(err::LockFailure);
    if (!LockWriterRange(*indexFile_)) {
        if (semaphore) UnlockTableSemaphore(*dataFile_);
        Raise(err::LockFailure);
    }
    if (BlobFileOpen() && !LockWriterRange(*blobFile_)) {
        UnlockWriterRange(*indexFile_);
        if (semaphore) UnlockTableSemaphore(*dataFile_);
        Raise(err::LockFailure);
    }
    writeLocksHeld_ = true;
    try {
        // Holding every write lock, a journal found is one whose writer died.
        const bool recovered = RecoverHoldingWriteLocks();
        if (TableLockHeld) return recovered;
        return CheckChanges() || recovered;
    } catch (...) {
        // A check that cannot read the headers leaves nothing held.
        ReleaseWriteLocks();
        throw;
    }
}

bool TDataTable::ReleaseWriteLocks() {
    // A write-back left unfinished (its operation failed) is undone while
    // nobody else can look.
    if (journal_->Active()) AbandonWriteBack();
    writeLocksHeld_ = false;
    bool ok = !BlobFileOpen() || UnlockWriterRange(*blobFile_);
    ok = UnlockWriterRange(*indexFile_) && ok;
    if (!TableLockHeld) ok = UnlockTableSemaphore(*dataFile_) && ok;
    return ok;
}

void TDataTable::EndWrite() {
    if (!writeLocksHeld_ || Exclusive || filesReadOnly_) return;
    if (!ReleaseWriteLocks()) Raise(err::LockFailure);
}

bool TDataTable::LockTable() {
    if (TableLockHeld || filesReadOnly_) return false;
    if (!LockTableSemaphore(*dataFile_)) Raise(err::LockFailure);
    bool recovered = false;
    try {
        recovered = !Exclusive && RecoverHoldingSemaphore();
    } catch (...) {
        UnlockTableSemaphore(*dataFile_);
        throw;
    }
    TableLockHeld = true;
    return Exclusive ? false : CheckChanges() || recovered;
}

void TDataTable::UnlockTable() {
    if (!TableLockHeld || filesReadOnly_) return;
    if (!UnlockTableSemaphore(*dataFile_)) Raise(err::LockFailure);
    TableLockHeld = false;
    bytesTakenInTableLock_ = 0;
    recordRegionAt_ = kRecordRegionAfter;
    if (!Exclusive) UnlockRecords(true);
}

void TDataTable::CheckBeforeMiss() {
    if (CheckBeforeMissHolding()) EndMissRead();
}

bool TDataTable::CheckBeforeMissHolding() {
    const TDataSession* session = Session();
    if (session && session->StrictChangeDetection) return false;
    if (Exclusive || filesReadOnly_ || readLocksHeld_ || longReadLocksHeld_ || writeLocksHeld_ || TableLockHeld ||
        missReadHeld_) {
        return false;
    }
    // The index file's reader byte alone keeps every writer away: a writer
    // holds the index file's writer range whenever it holds the BLOB file's,
    // and changes no file (nor the journal) without both. A record miss
    // keeps the byte while it reads; a BLOB reader byte would only cost a
    // lock and an unlock per miss.
    std::uint16_t indexByte = 0;
    if (!LockReaderByte(*indexFile_, indexByte)) Raise(err::LockFailure);
    bool stale = false;
    bool changed = false;
    try {
        stale = journal_->ExistsKeepingOpen();
        changed = !stale && (indexFile_->ChangedOnDisk() || dataFile_->ChangedOnDisk() ||
                             (BlobFileOpen() && blobFile_->ChangedOnDisk()));
    } catch (...) {
        UnlockReaderByte(*indexFile_, indexByte);
        throw;
    }
    if (!stale && !changed) {
        missByte_ = indexByte;
        missReadHeld_ = true;
        return true;
    }
    if (!UnlockReaderByte(*indexFile_, indexByte)) Raise(err::CannotUnlock);
    // A journal found under the byte is one whose writer died (see
    // TakeReadLocks): the files are put right, and the cursor's next read
    // bracket starts over from them.
    if (stale) RecoverStaleJournal();
    missSawChange_ = true;
    throw ETableChanged();
}

void TDataTable::EndMissRead() {
    if (!missReadHeld_) return;
    missReadHeld_ = false;
    if (!UnlockReaderByte(*indexFile_, missByte_)) Raise(err::CannotUnlock);
}

bool TDataTable::WritersExcluded() const {
    // Read-only files are read without any lock: others may write them.
    return Exclusive || (!filesReadOnly_ && (missReadHeld_ || readLocksHeld_ || longReadLocksHeld_ ||
                                             writeLocksHeld_ || TableLockHeld));
}

bool TDataTable::CheckChanges() {
    missSawChange_ = false;
    bool changed = undone_;
    undone_ = false;
    if (indexFile_->HeaderChangedOnDisk()) {
        indexFile_->DropPages(true);
        dataFile_->ReadHeader();
        dataFile_->DropRecords();
        changed = true;
    } else if (dataFile_->HeaderChangedOnDisk()) {
        dataFile_->DropRecords();
        changed = true;
    }
    if (BlobFileOpen() && blobFile_->HeaderChangedOnDisk()) {
        blobFile_->DropBlocks();
        changed = true;
    }
    return changed;
}

}  // namespace vantrel
