// Commits of a directory's transaction over several tables: only the tables
// and files that changed are written, so readers elsewhere keep their caches
// of the rest; intermediate commits are seen by others and survive a kill
// of their writer without being flushed, the final commit flushes, and
// ForceBufferFlush still flushes every commit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/storage/locking/lock_regions.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/journal_format.h"
#include "engine/support/core/engine_error.h"
#include "peer_process.h"
#include "platform/os/file_system.h"
#include "storage_fixture.h"
#include "table_session.h"

namespace vantrel {
namespace {

using testing_support::PeerProcess;

// The flushes the OS layer sees, by file name.
std::map<std::string, int> flushes;

// Fault hook that counts only "sync" operations, keyed by the text after the last '/':
// ".../books.DAT" adds one to flushes["books.DAT"], and a path with no '/' gives rfind npos, npos
// + 1 wraps to 0 and the whole path is the key. Returning 0 lets every operation go through.
int CountFlushes(const char* operation, const std::string& path) {
    if (std::strcmp(operation, "sync") == 0) ++flushes[path.substr(path.rfind('/') + 1)];
    return 0;
}

// A record without a memo, so the tests below expect these inserts to leave the BLOB file
// unwritten.
void InsertPlain(TDataTable* table) { storage_tests::InsertRecord(table, nullptr); }

class TableCommit : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The retry setting is global, so it is saved here and restored in TearDown; {4, 1} keeps
        // lock waits short in these tests.
        saved_ = FileLockRetry();
        FileLockRetry() = TFileLockRetry{4, 1};
        // The flush map is a global shared by every test and must start empty.
        flushes.clear();
    }
    void TearDown() override {
        // The hook goes first so that the closes below are not counted or faulted; the peer is
        // stopped before this process's session goes.
        os::SetFaultHook(nullptr);
        peer_.reset();
        db_.reset();
        FileLockRetry() = saved_;
        LibraryTest::TearDown();
    }

    // books and shelf: Id (auto-increment), Notes (memo), blocks of 64 bytes;
    // shelf holds three records with memos.
    void CreateTables() {
        // Replaces any earlier session, so the flush test can call this once per pass after wiping
        // the folder.
        db_ = std::make_unique<storage_tests::TableSession>(dir_.Dir());
        // Layout assigns the field offsets before the descriptors reach CreateTable.
        auto fields = Layout({MakeField(1, "Id", eftInteger, 0, efsAutoIncrement), MakeField(2, "Notes", eftBlob, 0, efsMemo)});
        TCreateTableArgs args;
        args.BlobBlockSize = 64;
        args.FieldCount = static_cast<std::int32_t>(fields.size());
        args.Fields = fields.data();
        for (const char* name : {"books", "shelf"}) {
            TDataTable* table = nullptr;
            ASSERT_EQ(db_->directory->CreateTable(name, args, false, false, table), 0);
            // Each table is closed after creation and reopened below through a plain OpenTable.
            ASSERT_EQ(db_->directory->CloseTable(table, false), 0);
        }
        // shelf stays open in db_; each 150-byte memo is longer than the 64-byte BLOB block, so it
        // spans at least three blocks.
        TDataTable* shelf = Open(*db_, "shelf");
        for (int i = 0; i < 3; ++i) storage_tests::InsertWithMemo(shelf, std::string(150, static_cast<char>('a' + i)));
    }
    static TDataTable* Open(storage_tests::TableSession& db, const char* name) {
        TDataTable* table = nullptr;
        EXPECT_EQ(db.directory->OpenTable(name, table, TTableOpenOptions{}), 0);
        return table;
    }
    std::string Files(const std::string& table) {
        // The three files joined with '|' so one string comparison tells whether any of them
        // changed.
        return dir_.ReadFile(table + ".DAT") + "|" + dir_.ReadFile(table + ".IDX") + "|" + dir_.ReadFile(table + ".BLB");
    }

    TFileLockRetry saved_;
    std::unique_ptr<storage_tests::TableSession> db_;
    std::unique_ptr<PeerProcess> peer_;
};

// The peer's side: its own session on both tables.
struct PeerTables {
    // Steps start at 1 and each Ask runs one; OpenBoth must come first, since every other step
    // dereferences books or shelf.
    enum Step { OpenBoth = 1, ReadShelf, CheckShelf, CachedShelf, CheckBooks, CountBooks };
    std::int32_t Run(const std::string& folder, std::int32_t step) {
        try {
            switch (step) {
                case OpenBoth:
                    db = std::make_unique<storage_tests::TableSession>(folder);
                    books = TableCommit_Open(*db, "books");
                    shelf = TableCommit_Open(*db, "shelf");
                    return 0;
                case ReadShelf: {
                    // Every record of shelf into this session's cache.
                    shelf->BeginRead();
                    // Record numbers run from 1 to RecordCount.
                    for (std::int32_t n = 1; n <= shelf->DataFile()->RecordCount(); ++n) {
                        TRecord* record = nullptr;
                        shelf->DataFile()->GetRecord(nullptr, n, false, false, true, record);
                        shelf->DataFile()->ReleaseRecord(record);
                    }
                    shelf->EndRead();
                    // The cache size is the step's answer; with shelf's three records it is 3.
                    return shelf->DataFile()->CachedCount();
                }
                case CheckShelf: return shelf->CheckChanges() ? 1 : 0;
                case CachedShelf: return shelf->DataFile()->CachedCount();
                case CheckBooks: return books->CheckChanges() ? 1 : 0;
                case CountBooks: return books->IndexFile()->RecordCount();
                default: return -1;
            }
        } catch (const EVantrelEngineError& e) {
            // An engine error becomes the step's result instead of ending the peer, so the parent
            // sees its code.
            return e.GetError(0).ErrorCode;
        }
    }
    // Static and returning nullptr on failure, so the forked writer of the kill test can use it
    // without a fixture.
    static TDataTable* TableCommit_Open(storage_tests::TableSession& session, const char* name) {
        TDataTable* table = nullptr;
        if (session.directory->OpenTable(name, table, TTableOpenOptions{}) != 0) return nullptr;
        return table;
    }
    std::unique_ptr<storage_tests::TableSession> db;
    TDataTable* books = nullptr;
    TDataTable* shelf = nullptr;
};

TEST_F(TableCommit, AnInterimCommitWritesOnlyWhatChangedAndOthersSeeIt) {
    PeerTables peerTables;
    const std::string folder = dir_.Dir();
    // Forked before this process opens anything.
    peer_ = std::make_unique<PeerProcess>([&](std::int32_t step) { return peerTables.Run(folder, step); });
    ASSERT_TRUE(peer_->Started());
    CreateTables();
    TDataTable* books = Open(*db_, "books");
    TDataTable* shelf = Open(*db_, "shelf");
    ASSERT_NE(books, nullptr);
    ASSERT_NE(shelf, nullptr);
    ASSERT_EQ(peer_->Ask(PeerTables::OpenBoth), 0);
    ASSERT_EQ(peer_->Ask(PeerTables::ReadShelf), 3);
    const std::string shelfBefore = Files("shelf");
    const std::string booksBlobBefore = dir_.ReadFile("books.BLB");

    db_->directory->StartTransaction();
    for (int i = 0; i < 4; ++i) InsertPlain(books);
    // Inside the transaction, before any commit, the peer counts no books.
    EXPECT_EQ(peer_->Ask(PeerTables::CountBooks), 0);
    // Commit(false) is the interim commit: the tables stay in the transaction and shelf keeps its
    // table lock.
    db_->directory->Commit(false);
    EXPECT_TRUE(books->InTransaction());
    EXPECT_TRUE(shelf->TableLockHeld) << "the unchanged table stays in the transaction";

    EXPECT_TRUE(Files("shelf") == shelfBefore) << "an unchanged table is not written";
    EXPECT_TRUE(dir_.ReadFile("books.BLB") == booksBlobBefore) << "nor the BLOB file of a table whose BLOBs did not change";
    EXPECT_EQ(peer_->Ask(PeerTables::CheckShelf), 0) << "a reader of the unchanged table sees no change";
    EXPECT_EQ(peer_->Ask(PeerTables::CachedShelf), 3) << "and keeps its cache";
    EXPECT_EQ(peer_->Ask(PeerTables::CheckBooks), 1);
    EXPECT_EQ(peer_->Ask(PeerTables::CountBooks), 4) << "an interim commit is seen elsewhere";

    // A memo changes the BLOB file at the next commit; shelf stays as it was.
    storage_tests::InsertWithMemo(books, std::string(100, 'm'));
    // Commit(true) ends the transaction and releases the lock held on the unchanged shelf.
    db_->directory->Commit(true);
    EXPECT_FALSE(books->InTransaction());
    EXPECT_FALSE(shelf->TableLockHeld);
    EXPECT_FALSE(dir_.ReadFile("books.BLB") == booksBlobBefore);
    EXPECT_TRUE(Files("shelf") == shelfBefore);
    EXPECT_EQ(peer_->Ask(PeerTables::CheckShelf), 0);
    EXPECT_EQ(peer_->Ask(PeerTables::CachedShelf), 3);
    EXPECT_EQ(peer_->Ask(PeerTables::CheckBooks), 1);
    EXPECT_EQ(peer_->Ask(PeerTables::CountBooks), 5);
    // This session's own counters match the files: no change seen where
    // nothing happened.
    EXPECT_FALSE(books->CheckChanges());
    EXPECT_FALSE(shelf->CheckChanges());
}

TEST_F(TableCommit, OnlyTheFinalCommitFlushesUnlessEveryWriteIsForced) {
    struct TCase {
        bool forceFlush;
        bool flushedAtInterim;  // the data and index files at each interim commit
    };
    // Pass one keeps the default; pass two forces a flush at every interim commit.
    for (const TCase& c : {TCase{false, false}, TCase{true, true}}) {
        SCOPED_TRACE(c.forceFlush ? "ForceBufferFlush" : "default");
        // Each pass starts from an empty folder, so the previous pass's files and counts do not
        // carry over.
        std::filesystem::remove_all(dir_.Dir());
        std::filesystem::create_directories(dir_.Dir());
        CreateTables();
        db_->session.ForceBufferFlush = c.forceFlush;
        // The directory is rebuilt over the session after the flag is set and the tables are
        // reopened through it.
        db_->directory.reset();
        db_->directory = std::make_unique<TDataDirectory>(&db_->session);
        db_->directory->SetIdentity("db", dir_.Dir(), dir_.Dir());
        TDataTable* books = Open(*db_, "books");
        Open(*db_, "shelf");
        // Counts from creating and opening are dropped; only the commits below are counted.
        flushes.clear();
        os::SetFaultHook(CountFlushes);
        db_->directory->StartTransaction();
        for (int commit = 1; commit <= 3; ++commit) {
            InsertPlain(books);
            db_->directory->Commit(false);
            // Default: 0 after each interim commit. Forced: 1, 2, 3 after commits 1, 2, 3.
            EXPECT_EQ(flushes["books.DAT"], c.flushedAtInterim ? commit : 0) << commit;
            EXPECT_EQ(flushes["books.IDX"], c.flushedAtInterim ? commit : 0) << commit;
        }
        storage_tests::InsertWithMemo(books, "last");
        db_->directory->Commit(true);
        os::SetFaultHook(nullptr);
        // The final commit adds one flush: default 0 + 1 = 1, forced 3 + 1 = 4.
        EXPECT_EQ(flushes["books.DAT"], c.flushedAtInterim ? 4 : 1);
        EXPECT_EQ(flushes["books.IDX"], c.flushedAtInterim ? 4 : 1);
        // Only the final commit's memo changes the BLOB file.
        EXPECT_EQ(flushes["books.BLB"], 1) << "written once, flushed once";
        EXPECT_EQ(flushes["shelf.DAT"] + flushes["shelf.IDX"] + flushes["shelf.BLB"], 0) << "nothing of shelf changed";
        db_.reset();
    }
}

// A writer killed after an intermediate commit: its committed rows stay,
// those after it are gone, and the table reads whole.
TEST_F(TableCommit, AKillAfterAnInterimCommitKeepsItsRows) {
    CreateTables();
    // The parent holds nothing open while the child writes.
    db_.reset();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string folder = dir_.Dir();
    // The child commits six memo inserts, adds three uncommitted plain ones, reports through the
    // pipe and then waits in pause so that the kill finds it mid-transaction.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        int code = 0;
        try {
            storage_tests::TableSession db(folder);
            TDataTable* books = PeerTables::TableCommit_Open(db, "books");
            PeerTables::TableCommit_Open(db, "shelf");
            db.directory->StartTransaction();
            for (int i = 0; i < 6; ++i) storage_tests::InsertWithMemo(books, std::string(90, 'k'));
            db.directory->Commit(false);
            for (int i = 0; i < 3; ++i) InsertPlain(books);
        } catch (...) {
            code = 1;
        }
        // Exit code 2 on a short write; the parent's read check then fails.
        if (write(ready[1], &code, sizeof code) != sizeof code) _exit(2);
        pause();
        _exit(0);
    }
    close(ready[1]);
    int code = -1;
    ASSERT_EQ(read(ready[0], &code, sizeof code), static_cast<ssize_t>(sizeof code));
    close(ready[0]);
    // SIGKILL gives the child no chance to roll back, close or flush.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked only after the child is reaped, so a failure never leaves it running.
    ASSERT_EQ(code, 0);

    db_ = std::make_unique<storage_tests::TableSession>(dir_.Dir());
    TDataTable* books = Open(*db_, "books");
    ASSERT_NE(books, nullptr);
    books->BeginRead();
    EXPECT_EQ(books->IndexFile()->RecordCount(), 6);
    EXPECT_EQ(books->DataFile()->RecordCount(), 6) << "no record of the uncommitted inserts reached the file";
    for (std::int32_t n = 1; n <= 6; ++n) {
        TRecord* record = nullptr;
        books->DataFile()->GetRecord(nullptr, n, false, false, true, record);
        std::int32_t id = 0;
        // Id is the auto-increment field at record offset 5, four bytes; the six committed rows
        // hold 1 to 6.
        std::memcpy(&id, record->Buffer() + 5, 4);
        EXPECT_EQ(id, n);
        books->DataFile()->ReleaseRecord(record);
    }
    books->EndRead();
}

// A commit whose dirty records lie a few records apart writes them in one
// piece with the records between them, read for the purpose: the journal
// keeps that read as the originals. Every entry it saved holds the bytes
// the file had before the commit.
TEST_F(TableCommit, JournalOriginalsEqualTheFileBytesBeforeTheCommit) {
    CreateTables();
    TDataTable* books = Open(*db_, "books");
    // 60 plain records committed outside any transaction, so before holds them all.
    for (int i = 0; i < 60; ++i) InsertPlain(books);
    const std::string before = dir_.ReadFile("books.DAT");
    books->StartTransaction();
    books->BeginWrite();
    // n = 2, 5, ..., 59: twenty records, with two clean records between each pair.
    for (std::int32_t n = 2; n <= 60; n += 3) {
        TRecord* record = nullptr;
        books->DataFile()->GetRecord(nullptr, n, false, false, true, record);
        // Setting byte 9 without writing a BLOB changes the record's bytes; Dirty makes the flush
        // write it.
        record->Buffer()[9] = 1;  // the memo field's presence byte
        record->Dirty = true;
        books->DataFile()->ReleaseRecord(record);
    }
    // The flush inside the transaction writes the dirty records and journals what it overwrites,
    // before Commit(true).
    books->FlushBuffers(false, true, true);
    books->EndWrite();
    books->Commit(true);

    using namespace journal_format;
    const std::string journal = dir_.ReadFile("books.JNL");
    std::int32_t entries = 0;
    std::int64_t saved = 0;
    // Walks the entries after the journal header; it stops at a wrong marker or at an entry whose
    // data would run past the end of the journal.
    for (std::size_t at = kHeaderSize; at + kEntryHeaderSize <= journal.size();) {
        TEntryHeader entry{};
        std::memcpy(&entry, journal.data() + at, kEntryHeaderSize);
        if (entry.Marker != kEntryMarker || at + kEntryHeaderSize + entry.Length > journal.size()) break;
        // File 0 is the data file; only its entries are compared with the bytes read before.
        if (entry.File == 0) {
            ++entries;
            saved += entry.Length;
            // An entry reaching past the old data file's end could not hold original bytes.
            ASSERT_LE(entry.Offset + entry.Length, static_cast<std::int64_t>(before.size()));
            EXPECT_EQ(journal.substr(at + kEntryHeaderSize, static_cast<std::size_t>(entry.Length)),
                      before.substr(static_cast<std::size_t>(entry.Offset), static_cast<std::size_t>(entry.Length)))
                << "entry at " << entry.Offset;
        }
        at += kEntryHeaderSize + static_cast<std::size_t>(entry.Length);
    }
    EXPECT_GT(entries, 0);
    const std::int32_t length = books->DataFile()->RecordLength();
    // Records 2 to 59 are 58 records, so the saved originals cover at least 58 record lengths.
    EXPECT_GE(saved, std::int64_t{58} * length) << "records 2 to 59, the ones between the changed ones included";
    const std::string after = dir_.ReadFile("books.DAT");
    ASSERT_EQ(after.size(), before.size());
    std::int32_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i] ? 1 : 0;
    // Twenty records each got a changed byte 9, so at least 20 bytes differ.
    EXPECT_GE(changed, 20) << "the records changed (and the header)";
}

}  // namespace
}  // namespace vantrel
