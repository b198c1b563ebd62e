// Engine start-up, sessions with their settings and passwords, and
// directories with their tables, reference counts and transactions.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/session/engine_startup.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "platform/os/thread.h"
#include "storage_fixture.h"

namespace vantrel {
namespace {

// GetDefaultSession raises EngineNotInitialized before InitializeEngine and again after
// ShutdownEngine. A second InitializeEngine keeps the same default session, and the file list is
// non-null only while the engine is started.
TEST(EngineStartup, DefaultSessionOnlyWhileStarted) {
    EXPECT_EQ(EngineErrorOf([] { GetDefaultSession(); }), err::EngineNotInitialized);
    InitializeEngine();
    TDataSession* first = GetDefaultSession();
    ASSERT_NE(first, nullptr);
    InitializeEngine();  // later calls do nothing
    EXPECT_EQ(GetDefaultSession(), first);
    EXPECT_NE(FileList(), nullptr);

    // A created session can stand in as the default. The first one is set back before FreeSession
    // runs, so the default is not left on the freed session.
    TDataSession* other = CreateSession();
    SetDefaultSession(other);
    EXPECT_EQ(GetDefaultSession(), other);
    SetDefaultSession(first);
    FreeSession(other);
    // FreeSession takes a null pointer without raising.
    FreeSession(nullptr);

    ShutdownEngine();
    EXPECT_EQ(FileList(), nullptr);
    EXPECT_EQ(EngineErrorOf([] { GetDefaultSession(); }), err::EngineNotInitialized);
    ShutdownEngine();  // not started: nothing
}

TEST(Session, DefaultsAndPrivateDirectory) {
    TDataSession session;
    EXPECT_FALSE(session.ForceBufferFlush);
    EXPECT_FALSE(session.StrictChangeDetection);
    EXPECT_EQ(session.LockRetryCount, 15);
    EXPECT_EQ(session.LockWaitTime, 100);
    EXPECT_EQ(session.SortID, 0);
    // StartDir is the process working directory with a trailing slash, and the private directory
    // starts equal to it.
    EXPECT_EQ(session.StartDir(), std::filesystem::current_path().string() + "/");
    EXPECT_EQ(session.GetPrivateDir(), session.StartDir());
    // SetPrivateDir trims surrounding blanks and appends a slash only when one is missing, so "
    // /tmp/private  " and "/tmp/private/" both give "/tmp/private/".
    session.SetPrivateDir("  /tmp/private  ");
    EXPECT_EQ(session.GetPrivateDir(), "/tmp/private/");
    session.SetPrivateDir("/tmp/private/");
    EXPECT_EQ(session.GetPrivateDir(), "/tmp/private/");
    // Empty or all-blank input is ignored and keeps the previous private directory.
    session.SetPrivateDir("");
    session.SetPrivateDir("   ");
    EXPECT_EQ(session.GetPrivateDir(), "/tmp/private/");
}

// Passwords form a case-sensitive set. The repeated "Batman" and the empty string add nothing, so
// the count is 1, and "batman" is a separate entry.
TEST(Session, Passwords) {
    TDataSession session;
    session.AddPassword("Batman");
    session.AddPassword("Batman");
    session.AddPassword("");
    EXPECT_EQ(session.PasswordCount(), 1);
    EXPECT_TRUE(session.HasPassword("Batman"));
    EXPECT_FALSE(session.HasPassword("batman"));
    session.AddPassword("batman");
    session.AddPassword("Robin");
    // Removal matches case exactly: removing "Batman" leaves "batman" and "Robin" in place.
    session.RemovePassword("Batman");
    EXPECT_FALSE(session.HasPassword("Batman"));
    EXPECT_TRUE(session.HasPassword("batman"));
    session.RemoveAllPasswords();
    EXPECT_EQ(session.PasswordCount(), 0);
}

class SessionDirectories : public LibraryTest {};

// Directories are matched by canonical key, not by spelling. Here a second spelling with blanks, a
// trailing slash and other letter case finds the same directory and raises its reference count to
// 2.
TEST_F(SessionDirectories, SamePathSharesOneDirectory) {
    std::filesystem::create_directory(dir_.Path("Comics"));
    TDataSession session;
    TDataDirectory* a = session.OpenDirectory("Collection", dir_.Path("Comics"));
    TDataDirectory* b = session.OpenDirectory("other", "  " + dir_.Path("comics/") + " ");
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->RefCount(), 2);
    // The first open fixes the name, so the alias "other" does not rename it. Path keeps the first
    // spelling plus a slash, while Key is the canonical path without one.
    EXPECT_EQ(a->Name(), "Collection");
    EXPECT_EQ(a->Path(), dir_.Path("Comics/"));
    EXPECT_EQ(a->Key(), std::filesystem::canonical(dir_.Path("Comics")).string());
    // Each close returns 0 and drops one reference. The directory leaves the session's list only
    // when the last reference goes.
    EXPECT_EQ(session.CloseDirectory(a), 0);
    EXPECT_EQ(session.DirectoryCount(), 1);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(session.CloseDirectory(a), 0);
    EXPECT_EQ(session.DirectoryCount(), 0);
    // Failures come back as negated error codes rather than being raised.
    EXPECT_EQ(session.CloseDirectory(a), -err::AccessDenied);  // no longer known
}

// An empty path opens the session's start directory.
TEST_F(SessionDirectories, EmptyPathAndMemoryStore) {
    TDataSession session;
    TDataDirectory* start = session.OpenDirectory("db", "");
    EXPECT_EQ(start->Path(), session.StartDir());
    // "MEMORY" in any letter case names the in-memory store. Its path argument is ignored, both
    // opens share one store, and its Path and Key are empty.
    TDataDirectory* m1 = session.OpenDirectory("MEMORY", "/ignored");
    TDataDirectory* m2 = session.OpenDirectory("memory", "");
    EXPECT_EQ(m1, m2);
    EXPECT_TRUE(m1->IsMemory());
    EXPECT_EQ(m1->Path(), "");
    EXPECT_EQ(m1->Key(), "");
    EXPECT_EQ(m1->RefCount(), 2);
    // The start directory and the memory store are two separate entries.
    EXPECT_EQ(session.DirectoryCount(), 2);
    TDataSession other;
    // A directory opened by another session is not in this session's list, so closing it here
    // gives -AccessDenied, even for the memory store.
    EXPECT_EQ(session.CloseDirectory(other.OpenDirectory("MEMORY", "")), -err::AccessDenied);
}

// The session owns its directories and they own their tables: the last
// reference going frees tables still open or kept for a transaction, and
// closes their files (the sanitizer build reports what is left behind).
TEST_F(SessionDirectories, LastCloseFreesTablesStillListed) {
    TDataSession session;
    TDataDirectory* directory = session.OpenDirectory("db", dir_.Dir());
    TDataTable* open = nullptr;
    // "books" stays open after creation. "series" is closed inside the transaction, so it stays
    // listed with no user and TableCount is still 2.
    ASSERT_EQ(directory->CreateTable("books", {}, false, false, open), 0);
    TDataTable* kept = nullptr;
    ASSERT_EQ(directory->CreateTable("series", {}, false, false, kept), 0);
    directory->StartTransaction();
    ASSERT_EQ(directory->CloseTable(kept, false), 0);
    ASSERT_EQ(directory->TableCount(), 2);
    // Closing the only reference frees both tables, the open one and the one held for the
    // transaction.
    ASSERT_EQ(session.CloseDirectory(directory), 0);
    EXPECT_EQ(session.DirectoryCount(), 0);

    // Both names then open exclusively, which only succeeds if no earlier cursor on those files is
    // still around.
    TDataDirectory* again = session.OpenDirectory("db", dir_.Dir());
    TTableOpenOptions exclusive;
    exclusive.Exclusive = true;
    for (const char* name : {"books", "series"}) {
        TDataTable* table = nullptr;
        EXPECT_EQ(again->OpenTable(name, table, exclusive), 0) << name;
    }
    EXPECT_EQ(again->TableCount(), 2);
    // The session goes with the directory and its tables still open.
}

// A table whose transaction can be made to fail.
class ProbeTable : public TDataTable {
public:
    // The failing set belongs to the directory and is read through a pointer, so a test can change
    // it after the tables exist. A listed name raises LockFailure before the base start is
    // reached.
    ProbeTable(TDataDirectory* directory, const std::set<std::string>* failing)
        : TDataTable(directory), failing_(failing) {}
    void StartTransaction() override {
        if (failing_->count(TableName())) RaiseEngineError(err::LockFailure, TableName());
        TDataTable::StartTransaction();
    }

private:
    const std::set<std::string>* failing_;
};

class ProbeDirectory : public TDataDirectory {
public:
    using TDataDirectory::TDataDirectory;
    // Table names as TableName reports them, such as "b.DAT", whose transaction start must fail.
    std::set<std::string> Failing;

protected:
    // Every table this directory creates or opens is built here, so each one is a ProbeTable
    // sharing the Failing set.
    TDataTable* NewTable() override { return new ProbeTable(this, &Failing); }
};

class DirectoryTables : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // The directory is built directly on the fixture's session and given its identity with
        // SetIdentity. It is owned by the unique_ptr rather than opened through the session.
        directory_ = std::make_unique<ProbeDirectory>(&session_);
        directory_->SetIdentity("db", dir_.Dir(), dir_.Dir());
    }
    void TearDown() override {
        // The directory and its tables go before the base fixture's tear-down runs.
        directory_.reset();
        LibraryTest::TearDown();
    }
    // Returns null on failure; the result code is kept in last_ for the test to check.
    TDataTable* Open(const std::string& name, bool exclusive = false, bool shareExclusive = false) {
        TDataTable* table = nullptr;
        TTableOpenOptions options;
        options.Exclusive = exclusive;
        options.ShareExclusive = shareExclusive;
        last_ = directory_->OpenTable(name, table, options);
        return table;
    }
    // Tables open over their files: each named one is created empty first.
    void MakeTables(std::initializer_list<std::string> names) {
        for (const std::string& name : names) {
            TDataTable* table = nullptr;
            // CreateTable leaves the new table open, so it is closed at once and later opens start
            // from zero users.
            ASSERT_EQ(directory_->CreateTable(name, {}, false, false, table), 0);
            ASSERT_EQ(directory_->CloseTable(table, false), 0);
        }
    }

    TDataSession session_;
    std::unique_ptr<ProbeDirectory> directory_;
    // Result of the most recent Open: 0, or a negated error code.
    std::int32_t last_ = 0;
};

TEST_F(DirectoryTables, SharedAndExclusiveOpens) {
    MakeTables({"books"});
    // Names are trimmed, compared without case and matched with or without the extension. The
    // listed name keeps the first spelling, "books.dat".
    TDataTable* a = Open("books.dat");
    TDataTable* b = Open("  BOOKS ");  // without extension: the same table
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(a->TableName(), "books.dat");
    // An exclusive open is refused with -AccessDenied while a shared user holds the table.
    EXPECT_EQ(Open("books", true), nullptr);
    EXPECT_EQ(last_, -err::AccessDenied);
    EXPECT_EQ(directory_->CloseTable(a, false), 0);
    EXPECT_EQ(directory_->CloseTable(a, false), 0);
    EXPECT_EQ(directory_->TableCount(), 0);  // unused and not in a transaction: freed

    // With an exclusive holder, a plain open is refused, but ShareExclusive returns the same
    // cursor and counts a second use.
    TDataTable* only = Open("books", true);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(Open("books"), nullptr);
    EXPECT_EQ(last_, -err::AccessDenied);
    EXPECT_EQ(Open("books", false, true), only);  // a clone of the exclusive cursor
    EXPECT_EQ(only->UseCount(), 2);
    // A table built on this directory but never opened through it is not in its list, so closing
    // it gives -InvalidPath.
    TDataTable stranger(directory_.get());
    EXPECT_EQ(directory_->CloseTable(&stranger, false), -err::InvalidPath);
}

TEST_F(DirectoryTables, CreateRenameDeleteRefuseTablesInUse) {
    TDataTable* table = nullptr;
    // A name that is empty once blanks and the extension are dropped is refused with -InvalidPath.
    EXPECT_EQ(directory_->CreateTable(" .DAT", {}, false, false, table), -err::InvalidPath);
    // A created table comes back open exclusively with one use. Creating it again under another
    // spelling, renaming it and deleting it are all refused with -AccessDenied until it is closed.
    ASSERT_EQ(directory_->CreateTable("new", {}, false, false, table), 0);
    EXPECT_TRUE(table->Exclusive);
    EXPECT_EQ(table->UseCount(), 1);
    TDataTable* again = nullptr;
    EXPECT_EQ(directory_->CreateTable("NEW.dat", {}, false, false, again), -err::AccessDenied);
    EXPECT_EQ(directory_->RenameTable("new", "old", false, false), -err::AccessDenied);
    EXPECT_EQ(directory_->DeleteTable("new", false), -err::AccessDenied);
    // The in-memory setting is part of a table's identity: there is no such
    // table in memory to delete.
    EXPECT_EQ(EngineErrorOf([&] { directory_->DeleteTable("new", true); }), err::InvalidPath);
    // TableExists also takes the in-memory flag, and only the disk table is found.
    EXPECT_TRUE(directory_->TableExists("new", false));
    EXPECT_FALSE(directory_->TableExists("new", true));
    EXPECT_EQ(directory_->CloseTable(table, false), 0);
    // Once the close drops the last use, the delete succeeds.
    EXPECT_EQ(directory_->DeleteTable("new", false), 0);
}

TEST_F(DirectoryTables, TableNamesAndTemporaryNames) {
    // Files on disk count as tables only with the .DAT extension, matched without case. notes.txt
    // is skipped, and the listed name keeps the file's own spelling.
    dir_.WriteFile("SERIES.DAT", "");
    dir_.WriteFile("notes.txt", "");
    EXPECT_TRUE(directory_->TableExists("series", false));
    std::vector<std::string> names;
    directory_->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"SERIES.DAT"});

    // A temporary name is the per-thread prefix, the lowest free number and ".DAT". A file
    // numbered 0 on disk moves the choice to 1, and an open table numbered 1 moves it to 2.
    const std::string prefix = TempNamePrefix(os::CurrentThreadId());
    EXPECT_EQ(directory_->GetTempTableName(false), prefix + "0.DAT");
    dir_.WriteFile(prefix + "0.DAT", "");
    EXPECT_EQ(directory_->GetTempTableName(false), prefix + "1.DAT");
    MakeTables({prefix + "1"});
    Open(prefix + "1");
    EXPECT_EQ(directory_->GetTempTableName(false), prefix + "2.DAT");
    // With the in-memory flag, disk files and open disk tables are not counted, so 0 is free
    // again.
    EXPECT_EQ(directory_->GetTempTableName(true), prefix + "0.DAT");
}

TEST_F(DirectoryTables, TransactionSpansAllTables) {
    MakeTables({"a", "b", "c"});
    TDataTable* a = Open("a");
    TDataTable* b = Open("b");
    // StartTransaction starts one in every table open in the directory.
    directory_->StartTransaction();
    EXPECT_TRUE(directory_->InTransaction());
    EXPECT_TRUE(a->InTransaction() && b->InTransaction());
    TDataTable* c = Open("c");  // opened inside: joins at once
    EXPECT_TRUE(c->InTransaction());
    // A close inside a transaction drops the use count to 0 but keeps the table listed, so the
    // transaction can still end on it.
    EXPECT_EQ(directory_->CloseTable(c, true), 0);
    EXPECT_EQ(directory_->TableCount(), 3);  // kept until the transaction ends
    EXPECT_EQ(c->UseCount(), 0);

    directory_->Commit(false);  // intermediate: the tables stay in theirs
    EXPECT_FALSE(directory_->InTransaction());
    EXPECT_TRUE(a->InTransaction());
    // Commit(true) ends each table's own transaction and frees listed tables with no users, so 3
    // tables become 2.
    directory_->Commit(true);
    EXPECT_FALSE(a->InTransaction());
    EXPECT_EQ(directory_->TableCount(), 2);  // the unused one is gone
    EXPECT_EQ(a->UseCount(), 1);
    directory_->Rollback();  // nothing open: changes nothing
    EXPECT_EQ(a->UseCount(), 1);
    EXPECT_EQ(directory_->CloseTable(a, true), 0);
    EXPECT_EQ(directory_->CloseTable(b, true), 0);
    directory_->Commit(true);
    EXPECT_EQ(directory_->TableCount(), 0);
}

TEST_F(DirectoryTables, FailedStartRollsBackAndRaises) {
    MakeTables({"a", "b", "c"});
    TDataTable* a = Open("a");
    Open("b");
    TDataTable* c = Open("c");
    // The name carries the upper-case extension that opening "b" gave it.
    directory_->Failing.insert("b.DAT");
    // When one table fails to start, the tables already started are rolled back and the error is
    // raised again. Neither the directory nor any table stays in a transaction, and use counts are
    // unchanged.
    EXPECT_EQ(EngineErrorOf([&] { directory_->StartTransaction(); }), err::LockFailure);
    EXPECT_FALSE(directory_->InTransaction());
    EXPECT_FALSE(a->InTransaction());
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(a->UseCount(), 1);
    directory_->Failing.clear();
    // With the failing set cleared, the retry starts normally. Rollback ends it for all three
    // tables without freeing any, since each still has a user.
    directory_->StartTransaction();
    EXPECT_TRUE(c->InTransaction());
    directory_->Rollback();
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(directory_->TableCount(), 3);
}

}  // namespace
}  // namespace vantrel
