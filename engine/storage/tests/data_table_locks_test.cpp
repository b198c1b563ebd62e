// The locks a transaction holds against other sessions, in another process
// and in this one: writer ranges only around the commit's write-back, and one
// lock over the whole record-lock region once a transaction holds many
// records, given back around the records still being edited.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/blob/blob_buffer.h"
#include "engine/storage/locking/lock_regions.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/support/core/engine_error.h"
#include "peer_process.h"
#include "storage_fixture.h"
#include "table_session.h"

namespace vantrel {
namespace {

using testing_support::PeerProcess;

using Session = storage_tests::TableSession;

void Insert(TDataTable* table, const std::string& memo) { storage_tests::InsertWithMemo(table, memo); }

// Whether `table` can lock the record now: 0 (and the record is let go
// again) or the engine error.
int TryRecord(TDataTable* table, std::int32_t number) {
    return EngineErrorOf([&] {
        table->LockRecord(number);
        table->EndRead();
        table->UnlockRecord(number);
    });
}

// A transaction's edits: records first..last locked, each posted (unlocked)
// unless `editing` says it is still being edited.
void Edit(TDataTable* table, std::int32_t first, std::int32_t last,
          const std::function<bool(std::int32_t)>& editing = {}) {
    for (std::int32_t n = first; n <= last; ++n) {
        table->LockRecord(n);
        if (!editing || !editing(n)) table->UnlockRecord(n);
    }
}

class TableLocks : public LibraryTest {
protected:
    // The peer's commands: one of these plus a record number, or a plain step.
    enum Command { Open = 1, Count, ReadLock, ReadUnlock, Try = 1000000, Hold = 2000000, Release = 3000000 };
    static constexpr std::int32_t kUntouched = 5000;  // a record no transaction here locks

    void SetUp() override {
        LibraryTest::SetUp();
        saved_ = FileLockRetry();
        FileLockRetry() = TFileLockRetry{4, 1};
        // Forked before this process opens anything.
        peer_ = std::make_unique<PeerProcess>([this](std::int32_t command) { return Run(command); });
        ASSERT_TRUE(peer_->Started());
        CreateBooks();
        db_ = std::make_unique<Session>(dir_.Dir());
        table_ = db_->Open();
        ASSERT_EQ(peer_->Ask(Open), 0);
    }
    void TearDown() override {
        peer_.reset();
        second_.reset();
        db_.reset();
        FileLockRetry() = saved_;
        LibraryTest::TearDown();
    }
    // books: Id (auto-increment), Notes (memo).
    void CreateBooks() {
        Session maker(dir_.Dir());
        auto fields = Layout({MakeField(1, "Id", eftInteger, 0, efsAutoIncrement), MakeField(2, "Notes", eftBlob, 0, efsMemo)});
        TCreateTableArgs args;
        args.BlobBlockSize = 64;
        args.FieldCount = static_cast<std::int32_t>(fields.size());
        args.Fields = fields.data();
        TDataTable* table = nullptr;
        ASSERT_EQ(maker.directory->CreateTable("books", args, false, false, table), 0);
        ASSERT_EQ(maker.directory->CloseTable(table, false), 0);
    }
    // A second session of this process on the same table.
    TDataTable* Second() {
        if (!second_) {
            second_ = std::make_unique<Session>(dir_.Dir());
            secondTable_ = second_->Open();
        }
        return secondTable_;
    }
    // In the peer: 0 or a result, or the engine error code.
    std::int32_t Run(std::int32_t command) {
        try {
            if (command >= Release) return other_->UnlockRecord(command - Release), 0;
            if (command >= Hold) return other_->LockRecord(command - Hold), other_->EndRead(), 0;
            if (command >= Try) return TryRecord(other_, command - Try);
            switch (command) {
                case Open:
                    otherSession_ = std::make_unique<Session>(dir_.Dir());
                    other_ = otherSession_->Open();
                    return 0;
                case Count: return other_->CheckChanges(), other_->IndexFile()->RecordCount();
                case ReadLock: return other_->LockForRead(), 0;
                case ReadUnlock: return other_->UnlockForRead(), 0;
                default: return -1;
            }
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).ErrorCode;
        }
    }

    TFileLockRetry saved_;
    std::unique_ptr<PeerProcess> peer_;
    std::unique_ptr<Session> db_;
    TDataTable* table_ = nullptr;
    std::unique_ptr<Session> second_;
    TDataTable* secondTable_ = nullptr;
    // The peer's own session (used only in the child).
    std::unique_ptr<Session> otherSession_;
    TDataTable* other_ = nullptr;
};

TEST_F(TableLocks, InsideATransactionOnlyTheCommitWaitsForAReader) {
    ASSERT_EQ(peer_->Ask(ReadLock), 0) << "a long reader in the other process";
    table_->StartTransaction();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(EngineErrorOf([&] { Insert(table_, "inside"); }), 0) << "nothing reaches the files yet";
    }
    EXPECT_FALSE(table_->WriteLocksHeld());
    EXPECT_EQ(EngineErrorOf([&] { table_->Commit(false); }), err::LockFailure);
    EXPECT_EQ(EngineErrorOf([&] { table_->Commit(true); }), err::LockFailure);
    EXPECT_TRUE(table_->InTransaction()) << "left open for a retry";
    EXPECT_FALSE(table_->WriteLocksHeld());
    EXPECT_EQ(peer_->Ask(Count), 0);
    ASSERT_EQ(peer_->Ask(ReadUnlock), 0);
    table_->Commit(true);
    EXPECT_FALSE(table_->InTransaction());
    EXPECT_EQ(peer_->Ask(Count), 3);
    EXPECT_EQ(peer_->Ask(ReadLock), 0) << "the commit gave its writer ranges back";
    EXPECT_EQ(peer_->Ask(ReadUnlock), 0);
}

TEST_F(TableLocks, AManyRecordTransactionHoldsEveryRecordAgainstOtherSessions) {
    table_->StartTransaction();
    Edit(table_, 1, 100);
    for (const std::int32_t n : {1, 64, 65, 100, kUntouched}) {
        EXPECT_EQ(peer_->Ask(Try + n), err::RecordInUse) << "record " << n << ", another process";
        EXPECT_EQ(TryRecord(Second(), n), err::RecordInUse) << "record " << n << ", another session of this process";
    }
    EXPECT_EQ(TryRecord(table_, 7000), 0) << "the transaction's own further records";
    table_->Commit(true);
    for (const std::int32_t n : {1, 100, kUntouched, 7000}) {
        EXPECT_EQ(peer_->Ask(Try + n), 0) << "record " << n;
        EXPECT_EQ(TryRecord(Second(), n), 0) << "record " << n;
    }
}

// Records still being edited when the table lock goes stay locked, even one
// posted and then edited again; the others are free. An intermediate commit
// keeps the whole region while the table lock lasts.
TEST_F(TableLocks, RecordsStillBeingEditedKeepTheirLocks) {
    enum End { IntermediateCommit, Commit, Rollback };
    for (const End end : {IntermediateCommit, Commit, Rollback}) {
        SCOPED_TRACE(end);
        const auto editing = [](std::int32_t n) { return n == 50 || n == 100; };
        table_->StartTransaction();
        Edit(table_, 1, 100, editing);
        table_->LockRecord(7);  // posted above, edited again
        ASSERT_EQ(peer_->Ask(Try + kUntouched), err::RecordInUse) << "the whole region is held";
        if (end == IntermediateCommit) {
            table_->Commit(false);
            for (const std::int32_t n : {1, 49, 101, kUntouched}) {
                EXPECT_EQ(peer_->Ask(Try + n), err::RecordInUse) << "the region stays: record " << n;
            }
            EXPECT_FALSE(table_->RecordLockHeld(1)) << "committed";
            EXPECT_TRUE(table_->RecordLockHeld(50)) << "still being edited";
            Edit(table_, 101, 120);
            table_->Commit(true);
        }
        if (end == Commit) table_->Commit(true);
        if (end == Rollback) table_->Rollback();
        for (const std::int32_t n : {7, 50, 100}) {
            EXPECT_EQ(peer_->Ask(Try + n), err::RecordInUse) << "record " << n;
            EXPECT_EQ(TryRecord(Second(), n), err::RecordInUse) << "record " << n;
        }
        for (const std::int32_t n : {1, 49, 51, 99, 101, kUntouched}) EXPECT_EQ(peer_->Ask(Try + n), 0) << "record " << n;
        for (const std::int32_t n : {7, 50, 100}) table_->UnlockRecord(n);
        for (const std::int32_t n : {7, 50, 100}) EXPECT_EQ(peer_->Ask(Try + n), 0) << "record " << n;
    }
}

// Records locked in parts between intermediate commits count together: a
// load committed every few dozen rows still ends up with the one lock.
TEST_F(TableLocks, RecordsLockedAcrossIntermediateCommitsEscalate) {
    table_->StartTransaction();
    Edit(table_, 1, 40);
    table_->Commit(false);
    EXPECT_EQ(peer_->Ask(Try + kUntouched), 0) << "40 records: byte by byte";
    Edit(table_, 41, 80);
    table_->Commit(false);
    EXPECT_EQ(peer_->Ask(Try + kUntouched), err::RecordInUse) << "80 records over two parts: the region";
    table_->Commit(true);
    EXPECT_EQ(peer_->Ask(Try + kUntouched), 0);
    EXPECT_EQ(peer_->Ask(Try + 50), 0);
}

// Fewer records than the region takes, scattered over the record set's
// words (runs across word edges, records far apart): the commit frees
// exactly the posted ones, whichever way the transaction ends.
TEST_F(TableLocks, ScatteredRecordsAreFreedByteByByte) {
    enum End { IntermediateCommit, Commit };
    const std::int32_t posted[] = {1, 2, 31, 32, 33, 64, 65, 96, 97, 1000, 4097};
    const std::int32_t editing[] = {3, 63, 2048};
    for (const End end : {IntermediateCommit, Commit}) {
        SCOPED_TRACE(end);
        table_->StartTransaction();
        for (const std::int32_t n : posted) Edit(table_, n, n);
        for (const std::int32_t n : editing) Edit(table_, n, n, [](std::int32_t) { return true; });
        ASSERT_EQ(peer_->Ask(Try + kUntouched), 0) << "locked byte by byte";
        for (const std::int32_t n : posted) ASSERT_EQ(peer_->Ask(Try + n), err::RecordInUse) << "record " << n;
        if (end == IntermediateCommit) table_->Commit(false);
        if (end == Commit) table_->Commit(true);
        for (const std::int32_t n : posted) EXPECT_EQ(peer_->Ask(Try + n), 0) << "record " << n;
        for (const std::int32_t n : editing) {
            EXPECT_EQ(peer_->Ask(Try + n), err::RecordInUse) << "record " << n;
            EXPECT_TRUE(table_->RecordLockHeld(n)) << "record " << n;
            table_->UnlockRecord(n);
        }
        if (end == IntermediateCommit) table_->Commit(true);
        for (const std::int32_t n : editing) EXPECT_EQ(peer_->Ask(Try + n), 0) << "record " << n;
    }
}

// With a record of the region held by another session the table goes on
// locking byte by byte, and tries again once it holds twice as many.
TEST_F(TableLocks, ARecordHeldElsewhereKeepsLockingByteByByte) {
    enum Holder { OtherProcess, SessionOfThisProcess };
    for (const Holder holder : {OtherProcess, SessionOfThisProcess}) {
        SCOPED_TRACE(holder);
        const std::int32_t held = 500;
        if (holder == OtherProcess) {
            ASSERT_EQ(peer_->Ask(Hold + held), 0);
        } else {
            Second()->LockRecord(held);
            Second()->EndRead();
        }
        table_->StartTransaction();
        Edit(table_, 1, 64);
        EXPECT_EQ(peer_->Ask(Try + kUntouched), 0) << "not escalated";
        EXPECT_EQ(peer_->Ask(Try + 64), err::RecordInUse);
        EXPECT_EQ(TryRecord(table_, held), err::RecordInUse);
        if (holder == OtherProcess) {
            ASSERT_EQ(peer_->Ask(Release + held), 0);
        } else {
            EXPECT_EQ(peer_->Ask(Try + held), err::RecordInUse) << "the other session's record stays its own";
            Second()->UnlockRecord(held);
        }
        Edit(table_, 65, 127);
        EXPECT_EQ(peer_->Ask(Try + kUntouched), 0) << "the next try is at 128 records";
        Edit(table_, 128, 128);
        EXPECT_EQ(peer_->Ask(Try + kUntouched), err::RecordInUse) << "escalated at 128 records";
        table_->Commit(true);
        EXPECT_EQ(peer_->Ask(Try + kUntouched), 0);
    }
}

// The region goes with the table even while another session of this process
// keeps the file, and so its locks, open.
TEST_F(TableLocks, ClosingReleasesTheRegion) {
    ASSERT_NE(Second(), nullptr);
    table_->LockTable();
    Edit(table_, 1, 100, [](std::int32_t) { return true; });
    ASSERT_EQ(peer_->Ask(Try + kUntouched), err::RecordInUse);
    ASSERT_EQ(db_->directory->CloseTable(table_, false), 0);
    for (const std::int32_t n : {1, 100, kUntouched}) {
        EXPECT_EQ(peer_->Ask(Try + n), 0) << "record " << n;
        EXPECT_EQ(TryRecord(Second(), n), 0) << "record " << n;
    }
}

}  // namespace
}  // namespace vantrel
