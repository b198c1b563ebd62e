// Open tables over their three files: write-back order and change counters,
// exclusive tables, transactions, lost index files, renames, and the locks
// between two processes that share a table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/storage/blob/blob_buffer.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/locking/lock_regions.h"
#include "engine/support/core/engine_error.h"
#include "peer_process.h"
#include "storage_fixture.h"
#include "table_session.h"

namespace vantrel {
namespace {

using testing_support::PeerProcess;

using Database = storage_tests::TableSession;

void Insert(TDataTable* table, const std::string& memo) { storage_tests::InsertWithMemo(table, memo); }

std::int32_t Records(TDataTable* table) { return table->IndexFile()->RecordCount(); }

class TableFiles : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        saved_ = FileLockRetry();
        FileLockRetry() = TFileLockRetry{4, 1};
    }
    void TearDown() override {
        db_.reset();
        FileLockRetry() = saved_;
        LibraryTest::TearDown();
    }
    // books: Id (auto-increment), Notes (memo); blocks of 64 bytes.
    void CreateBooks() {
        db_ = std::make_unique<Database>(dir_.Dir());
        auto fields = Layout({MakeField(1, "Id", eftInteger, 0, efsAutoIncrement), MakeField(2, "Notes", eftBlob, 0, efsMemo)});
        TCreateTableArgs args;
        args.BlobBlockSize = 64;
        args.FieldCount = static_cast<std::int32_t>(fields.size());
        args.Fields = fields.data();
        TDataTable* table = nullptr;
        ASSERT_EQ(db_->directory->CreateTable("books", args, false, false, table), 0);
        ASSERT_EQ(db_->directory->CloseTable(table, false), 0);
    }
    std::string Files() {
        return dir_.ReadFile("books.DAT") + "|" + dir_.ReadFile("books.IDX") + "|" + dir_.ReadFile("books.BLB");
    }
    std::int32_t Counter(const std::string& file) { return ReadLE<std::int32_t>(dir_.ReadFile(file), 0); }

    TFileLockRetry saved_;
    std::unique_ptr<Database> db_;
};

TEST_F(TableFiles, WriteBackRaisesEveryCounterAndExclusiveTablesWait) {
    CreateBooks();
    for (const char* name : {"books.DAT", "books.IDX", "books.BLB"}) EXPECT_TRUE(std::filesystem::exists(dir_.Path(name)));
    TDataTable* shared = db_->Open();
    ASSERT_NE(shared->BlobFile(), nullptr);
    EXPECT_EQ(shared->BlobFile()->BlockSize(), 64);
    const std::int32_t data = Counter("books.DAT");
    const std::int32_t index = Counter("books.IDX");
    const std::int32_t blob = Counter("books.BLB");
    Insert(shared, std::string(200, 'x'));
    EXPECT_EQ(Counter("books.DAT"), data + 1);
    EXPECT_EQ(Counter("books.IDX"), index + 1);
    EXPECT_EQ(Counter("books.BLB"), blob + 1);
    ASSERT_EQ(db_->directory->CloseTable(shared, false), 0);

    TDataTable* exclusive = db_->Open(true);
    const std::string before = Files();
    Insert(exclusive, "kept in memory");
    Insert(exclusive, std::string(300, 'y'));
    EXPECT_TRUE(Files() == before) << "an exclusive table writes at its close";
    ASSERT_EQ(db_->directory->CloseTable(exclusive, false), 0);
    EXPECT_FALSE(Files() == before);
    TDataTable* again = db_->Open();
    EXPECT_EQ(Records(again), 3);
}

TEST_F(TableFiles, TransactionChangesNothingOnDiskUntilCommit) {
    CreateBooks();
    TDataTable* table = db_->Open();
    Insert(table, "before");
    const std::string before = Files();
    table->StartTransaction();
    EXPECT_TRUE(table->TableLockHeld);
    const std::int32_t counter = table->DataFile()->ChangeCounter();
    for (int i = 0; i < 40; ++i) Insert(table, std::string(300, static_cast<char>('a' + i % 26)));
    EXPECT_TRUE(Files() == before);
    EXPECT_GT(table->DataFile()->ChangeCounter(), counter) << "the session's other cursors see a change";
    EXPECT_EQ(Records(table), 41);
    table->Rollback();
    EXPECT_FALSE(table->TableLockHeld);
    EXPECT_EQ(Records(table), 1);
    EXPECT_TRUE(Files() == before);

    table->StartTransaction();
    Insert(table, "committed");
    table->Commit(true);
    EXPECT_FALSE(table->InTransaction());
    EXPECT_FALSE(Files() == before);
    table->Close(false);
    TDataTable* again = db_->Open();
    EXPECT_EQ(Records(again), 2);
}

TEST_F(TableFiles, LostIndexFileIsMadeAgain) {
    CreateBooks();
    std::filesystem::remove(dir_.Path("books.IDX"));
    TDataTable* table = db_->Open();
    EXPECT_TRUE(table->IndexesMustBeRebuilt());
    // Made under another name until a cursor has made it whole; a table
    // closed before that leaves no half-made index file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("books.IDX")));
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("books.INW")));
    db_->directory->CloseTable(table, false);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("books.INW")));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("books.IDX")));
    std::filesystem::remove(dir_.Path("books.BLB"));
    TDataTable* none = nullptr;
    EXPECT_EQ(EngineErrorOf([&] { db_->directory->OpenTable("books", none, {}); }), err::InvalidPath);
}

TEST_F(TableFiles, BadBlockSizeInTheHeaderRefusesTheOpen) {
    CreateBooks();
    for (std::int32_t bad : {1, 63}) {
        std::string image = dir_.ReadFile("books.DAT");
        image.replace(4, 4, reinterpret_cast<const char*>(&bad), 4);
        dir_.WriteFile("books.DAT", image);
        TDataTable table(db_->directory.get());
        table.SetTableName("books");
        EXPECT_EQ(EngineErrorOf([&] { table.Open(); }), err::HeaderCorrupt);
        EXPECT_FALSE(table.Opened());
        EXPECT_FALSE(table.DataFile()->IsOpen());
    }
}

TEST_F(TableFiles, RenameMovesFilesAndBackupsReplaceOlderOnes) {
    CreateBooks();
    dir_.WriteFile("books.IBK", "old backup");
    ASSERT_EQ(db_->directory->RenameTable("books", "books", false, true), 0);
    for (const char* name : {"books.DBK", "books.IBK", "books.BBK"}) EXPECT_TRUE(std::filesystem::exists(dir_.Path(name)));
    EXPECT_NE(dir_.ReadFile("books.IBK"), "old backup");
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("books.DAT")));

    CreateBooks();
    std::filesystem::create_directory(dir_.Path("elsewhere"));
    ASSERT_EQ(db_->directory->RenameTable("books", dir_.Path("elsewhere/series"), false, false), 0);
    for (const char* name : {"elsewhere/series.DAT", "elsewhere/series.IDX", "elsewhere/series.BLB"}) {
        EXPECT_TRUE(std::filesystem::exists(dir_.Path(name))) << name;
    }
}

TEST_F(TableFiles, EmptyTableLeavesHeadersOnly) {
    CreateBooks();
    TDataTable* table = db_->Open(true);
    Insert(table, std::string(500, 'm'));
    table->FlushBuffers(false, false, false);
    table->EmptyTable();
    EXPECT_EQ(table->BlobFile()->EndOfBlocks(), 512);
    table->Close(false);
    EXPECT_EQ(dir_.ReadFile("books.BLB").size(), 512u);
}

// Two processes on one table: the peer runs the numbered steps below.
class SharedTable : public TableFiles {
protected:
    enum Step { OpenTable = 1, Check, Count, LockOne, UnlockOne, Write, EndWriting, InsertOne, ReadLock, ReadUnlock };

    void SetUp() override {
        TableFiles::SetUp();
        // Forked before this process opens anything.
        peer_ = std::make_unique<PeerProcess>([this](std::int32_t step) { return Run(step); });
        ASSERT_TRUE(peer_->Started());
        CreateBooks();
        table_ = db_->Open();
        ASSERT_EQ(peer_->Ask(OpenTable), 0);
    }
    void TearDown() override {
        peer_.reset();
        TableFiles::TearDown();
    }
    // In the peer: 0 or a result, or the engine error code.
    std::int32_t Run(std::int32_t step) {
        try {
            switch (step) {
                case OpenTable:
                    other_ = std::make_unique<Database>(dir_.Dir());
                    otherTable_ = other_->Open();
                    return 0;
                case Check: return otherTable_->CheckChanges() ? 1 : 0;
                case Count: return Records(otherTable_);
                case LockOne: return otherTable_->LockRecord(1), otherTable_->EndRead(), 0;
                case UnlockOne: return otherTable_->UnlockRecord(1), 0;
                case Write: return otherTable_->BeginWrite(), 0;
                case EndWriting: return otherTable_->EndWrite(), 0;
                case InsertOne: return Insert(otherTable_, "from the peer"), 0;
                case ReadLock: return otherTable_->LockForRead(), 0;
                case ReadUnlock: return otherTable_->UnlockForRead(), 0;
                default: return -1;
            }
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).ErrorCode;
        }
    }

    std::unique_ptr<PeerProcess> peer_;
    TDataTable* table_ = nullptr;
    // The peer's own session (used only in the child).
    std::unique_ptr<Database> other_;
    TDataTable* otherTable_ = nullptr;
};

TEST_F(SharedTable, ChangesAreSeenThroughTheCounters) {
    EXPECT_EQ(peer_->Ask(Check), 0);
    Insert(table_, "first");
    EXPECT_EQ(peer_->Ask(Check), 1);
    EXPECT_EQ(peer_->Ask(Count), 1);
    EXPECT_EQ(peer_->Ask(Check), 0) << "seen once";
    ASSERT_EQ(peer_->Ask(InsertOne), 0);
    EXPECT_TRUE(table_->CheckChanges());
    EXPECT_EQ(Records(table_), 2);
}

TEST_F(SharedTable, ALockedRecordCannotBeLockedElsewhere) {
    Insert(table_, "one");
    Insert(table_, "two");
    ASSERT_EQ(peer_->Ask(LockOne), 0);
    EXPECT_EQ(EngineErrorOf([&] { table_->LockRecord(1); }), err::RecordInUse);
    EXPECT_FALSE(table_->ReadLocksHeld()) << "a failed record lock lets its reader bytes go";
    EXPECT_FALSE(table_->RecordLockHeld(1));
    table_->LockRecord(2);
    table_->EndRead();
    ASSERT_EQ(peer_->Ask(UnlockOne), 0);
    table_->LockRecord(1);
    table_->EndRead();
    EXPECT_TRUE(table_->RecordLockHeld(1));
    EXPECT_EQ(peer_->Ask(LockOne), err::RecordInUse);
    table_->UnlockRecords(false);
    EXPECT_EQ(peer_->Ask(LockOne), 0);
}

TEST_F(SharedTable, TheTableSemaphoreLetsOneWriterAtATime) {
    ASSERT_EQ(peer_->Ask(Write), 0);
    EXPECT_EQ(EngineErrorOf([&] { table_->BeginWrite(); }), err::LockFailure);
    EXPECT_FALSE(table_->WriteLocksHeld());
    EXPECT_EQ(EngineErrorOf([&] { table_->BeginRead(); }), err::LockFailure) << "no reader while a writer writes";
    ASSERT_EQ(peer_->Ask(EndWriting), 0);
    table_->BeginWrite();
    EXPECT_EQ(peer_->Ask(Write), err::LockFailure);
    table_->EndWrite();
    EXPECT_EQ(peer_->Ask(Write), 0);
    EXPECT_EQ(peer_->Ask(EndWriting), 0);
}

TEST_F(SharedTable, TransactionIsInvisibleUntilCommitAndGoneAfterRollback) {
    Insert(table_, "before");
    ASSERT_EQ(peer_->Ask(Check), 1);
    table_->StartTransaction();
    Insert(table_, "inside");
    EXPECT_EQ(peer_->Ask(Check), 0);
    EXPECT_EQ(peer_->Ask(Count), 1);
    EXPECT_EQ(peer_->Ask(Write), err::LockFailure) << "nobody else writes during the transaction";
    table_->Rollback();
    EXPECT_EQ(Records(table_), 1);
    EXPECT_EQ(peer_->Ask(Check), 0);

    table_->StartTransaction();
    Insert(table_, "committed");
    // A reader in the peer keeps the commit from its write locks: the
    // transaction stays open and commits once the reader is gone.
    ASSERT_EQ(peer_->Ask(ReadLock), 0);
    EXPECT_EQ(EngineErrorOf([&] { table_->Commit(true); }), err::LockFailure);
    EXPECT_TRUE(table_->InTransaction());
    EXPECT_EQ(peer_->Ask(Count), 1);
    ASSERT_EQ(peer_->Ask(ReadUnlock), 0);
    table_->Commit(true);
    EXPECT_FALSE(table_->InTransaction());
    EXPECT_EQ(peer_->Ask(Check), 1);
    EXPECT_EQ(peer_->Ask(Count), 2);
}

TEST_F(SharedTable, ClosingReleasesEveryLock) {
    Insert(table_, "one");
    table_->LockForRead();
    table_->LockRecord(1);
    EXPECT_EQ(peer_->Ask(Write), err::LockFailure);
    EXPECT_EQ(peer_->Ask(LockOne), err::RecordInUse);
    ASSERT_EQ(db_->directory->CloseTable(table_, false), 0);
    EXPECT_EQ(peer_->Ask(LockOne), 0);
    EXPECT_EQ(peer_->Ask(Write), 0);
}

}  // namespace
}  // namespace vantrel
