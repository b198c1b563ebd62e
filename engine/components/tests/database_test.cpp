// Database components: name rules, shared directories closed in either
// order, temporary databases and their reference counts, data sets closed
// with their database, and the names a session lists.
#include <gtest/gtest.h>

#include "engine/components/database_bound_data_set.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using dataset::FreeComponent;
using dataset::MakeComponent;
using dataset::MakeOwnedComponent;
using dataset::TComponent;

// Each case runs on a fresh database, so a refused name must leave DatabaseName empty rather than
// keep an earlier case's name. Read from the cases: an empty name is accepted. A name may start
// with a letter, an underscore or a byte from 129 to 254, but not with a digit, a blank, 128 or
// 255. A slash or colon is refused unless the database is temporary. The same "9lives" is refused
// when declared and accepted when temporary.
TEST_F(SessionTest, DatabaseNamesAreCheckedWhenWritten) {
    struct Case {
        std::string Name;
        bool Temporary;
        bool Accepted;
    };
    const Case cases[] = {
        {"", false, true},
        {"ComicData", false, true},
        {"_work", false, true},
        {"z9 with spaces", false, true},
        {"\xE9tudes", false, true},   // 233: a letter of the code page
        {"\x81x", false, true},       // 129, the first byte above ASCII taken
        {"\xFEx", false, true},       // 254, the last one
        {"\x80x", false, false},      // 128
        {"\xFFx", false, false},      // 255
        {"9lives", false, false},
        {" lead", false, false},
        {"MEMORY", false, true},
        {"data/comics", false, false},  // a path
        {"C:comics", false, false},
        {"/var/comics", true, true},  // temporary databases take paths
        {"9lives", true, true},
    };
    for (const Case& c : cases) {
        auto database = MakeComponent<TVantrelDatabase>();
        // The temporary flag is set before the name because the name check depends on it.
        database->SetTemporary(c.Temporary);
        // DatabaseErrorOf yields the error message, or an empty string when the action passes, as
        // the accepted branch expects.
        const std::string message = DatabaseErrorOf([&] { database->SetDatabaseName(c.Name); });
        if (c.Accepted) {
            EXPECT_EQ(message, "") << c.Name;
            EXPECT_EQ(database->DatabaseName(), c.Name);
        } else {
            EXPECT_EQ(message, "Database name " + c.Name + " is not valid.");
            EXPECT_EQ(database->DatabaseName(), "") << "a refused name is not kept";
        }
    }
}

TEST_F(SessionTest, DatabaseMisuseIsRefusedWithItsMessage) {
    // The open ComicData gives the in-use and while-open cases something to clash with.
    auto open = Declare("ComicData");
    open->Open();
    auto nameless = MakeComponent<TVantrelDatabase>();
    auto ghost = Declare("Ghost");
    auto tooLong = Declare("Long");
    // One slash plus 300 characters gives a 301-character directory, past the 255 limit checked on
    // Open.
    tooLong->SetDirectory("/" + std::string(300, 'd'));

    struct Case {
        const char* What;
        std::function<void()> Action;
        std::string Message;
    };
    // The in-use case writes "comicdata" in lower case, so the clash with ComicData is found
    // regardless of case. The message repeats the name as it was given.
    const Case cases[] = {
        {"no name", [&] { nameless->Open(); }, "Database name is missing."},
        {"a name in use", [&] { Declare("comicdata"); }, "Database name comicdata already exists."},
        {"directory while open", [&] { open->SetDirectory("/elsewhere/"); },
         "Cannot perform this operation on an open database."},
        {"name while open", [&] { open->SetDatabaseName("Other"); },
         "Cannot perform this operation on an open database."},
        {"session while open", [&] { open->SetSessionName("Other"); },
         "Cannot perform this operation on an open database."},
        {"unknown session", [&] { ghost->SetSessionName("Nowhere"); ghost->Open(); },
         "Session name Nowhere is not valid."},
        {"a directory over the limit", [&] { tooLong->Open(); },
         "The directory " + tooLong->Directory() + " is longer than 255 characters."},
    };
    for (const Case& c : cases) EXPECT_EQ(DatabaseErrorOf(c.Action), c.Message) << c.What;
    // The refused opens leave both databases closed.
    EXPECT_FALSE(ghost->Connected());
    EXPECT_FALSE(tooLong->Connected()) << "a long path is refused, not cut to another directory";
    // The refused SetDirectory left the open database's directory at the fixture directory.
    EXPECT_EQ(open->Directory(), dir_.Dir());
}

// Opens both, closes them in the order given, and checks after the first
// close that the other still works on the directory.
void CloseSharedInOrder(SessionTest& test, TVantrelDatabase& first, TVantrelDatabase& second,
                        TVantrelDatabase& closedFirst, TVantrelDatabase& left, const std::string& table) {
    (void)test;
    // The first database opened owns the engine directory and the second borrows it, so one
    // directory object serves both.
    first.Open();
    second.Open();
    EXPECT_FALSE(first.Borrowed());
    EXPECT_TRUE(second.Borrowed());
    EXPECT_EQ(first.EngineDirectory(), second.EngineDirectory());
    TDataSession* engine = DefaultSessionComponent()->EngineSession();
    EXPECT_EQ(engine->DirectoryCount(), 1);

    // Closing either one must leave the directory to the other. The table and cursor work that
    // follows proves it still works after the first close.
    closedFirst.Close();
    ASSERT_TRUE(left.Connected());
    EXPECT_EQ(engine->DirectoryCount(), 1) << "the directory stays for the database still open";
    CreateTable(left.EngineDirectory(), table);
    TDataCursor cursor(left.EngineDirectory());
    cursor.SetTableName(table);
    cursor.Open();
    cursor.Close(false);
    left.Close();
    // The directory goes only when the last of the two closes.
    EXPECT_EQ(engine->DirectoryCount(), 0);
}

// The same two objects run twice, with opposite close orders. Each run creates its own table in
// the shared directory.
TEST_F(SessionTest, SharedDatabasesCloseInEitherOrder) {
    auto owner = Declare("Shared", true);
    auto borrower = Declare("Shared", true);
    CloseSharedInOrder(*this, *owner, *borrower, *owner, *borrower, "owner_first");
    CloseSharedInOrder(*this, *owner, *borrower, *borrower, *owner, "borrower_first");
}

TEST_F(SessionTest, OnlySharedDatabasesShareAName) {
    auto shared = Declare("Shared", true);
    auto plain = MakeComponent<TVantrelDatabase>();
    // Without HandleShared the name of the shared database counts as taken. Setting HandleShared
    // first lets the same name in.
    EXPECT_EQ(DatabaseErrorOf([&] { plain->SetDatabaseName("Shared"); }), "Database name Shared already exists.");
    plain->SetHandleShared(true);
    EXPECT_EQ(DatabaseErrorOf([&] { plain->SetDatabaseName("Shared"); }), "");

    // Found by owner first: the shared database of the data set's owner.
    auto form = MakeComponent<TComponent>();
    auto* mine = MakeOwnedComponent<TVantrelDatabase>(*form);
    mine->SetHandleShared(true);
    mine->SetDatabaseName("Shared");
    mine->SetDirectory(dir_.Dir());
    // The lookup ignores case and looks first among the components of the given owner. With no
    // owner it returns the database Declare registered.
    EXPECT_EQ(Default().FindDatabaseFor("shared", form.get()), mine);
    EXPECT_EQ(Default().FindDatabaseFor("shared", nullptr), shared.get());
}

TEST_F(SessionTest, TemporaryDatabasesLiveWhileReferenced) {
    // With KeepConnections off, the last CloseDatabase frees a temporary database instead of
    // keeping it connected.
    Default().SetKeepConnections(false);
    TVantrelDatabase* temporary = Default().OpenDatabase(dir_.Dir());
    EXPECT_TRUE(temporary->Temporary());
    EXPECT_EQ(temporary->Owner(), &Default());
    EXPECT_EQ(temporary->Directory(), dir_.Dir()) << "a path name is its own directory";
    EXPECT_EQ(temporary->EngineDirectory()->Name(), "") << "and gives the engine no name";
    EXPECT_EQ(temporary->EngineDirectory()->Path(), dir_.Dir());
    // OpenDatabase with the same path returns the existing temporary database and adds a
    // reference. Here that makes two references, and one close leaves it connected.
    EXPECT_EQ(Default().OpenDatabase(dir_.Dir()), temporary) << "the second open finds it";
    EXPECT_EQ(temporary->RefCount(), 2);
    Default().CloseDatabase(temporary);
    EXPECT_TRUE(temporary->Connected());
    const int bound = Default().DatabaseCount();
    Default().CloseDatabase(temporary);
    EXPECT_EQ(Default().DatabaseCount(), bound - 1) << "the last close frees it";
    // No components are left under the session once the temporary database is freed.
    EXPECT_EQ(Default().ComponentCount(), 0);

    Default().SetKeepConnections(true);
    temporary = Default().OpenDatabase(dir_.Dir());
    Default().CloseDatabase(temporary);
    EXPECT_TRUE(temporary->Connected()) << "kept while KeepConnections is on";
    // With KeepConnections on, the reference count can reach 0 while the connection stays. Only
    // deactivating the session then frees it.
    EXPECT_EQ(temporary->RefCount(), 0);
    Default().SetActive(false);
    EXPECT_EQ(Default().ComponentCount(), 0) << "deactivation frees temporary databases";
}

TEST_F(SessionTest, ADeclaredDatabaseTakesTheNameOfAnUnusedTemporaryOne) {
    Default().SetKeepConnections(true);
    TVantrelDatabase* temporary = Default().OpenDatabase("MEMORY");
    auto declared = MakeComponent<TVantrelDatabase>();
    // The temporary MEMORY database holds a reference at this point, so its name is taken. The
    // check ignores case.
    EXPECT_EQ(DatabaseErrorOf([&] { declared->SetDatabaseName("memory"); }), "Database name memory already exists.")
        << "referenced";
    Default().CloseDatabase(temporary);
    // With no references left, the declared name wins and the unused temporary database is freed.
    EXPECT_EQ(DatabaseErrorOf([&] { declared->SetDatabaseName("memory"); }), "");
    EXPECT_EQ(Default().ComponentCount(), 0) << "the unreferenced temporary database was freed";
    // OpenDatabase finds the declared database regardless of case instead of making a new
    // temporary one. The name still gives a memory engine directory.
    EXPECT_EQ(Default().OpenDatabase("Memory"), declared.get());
    EXPECT_FALSE(declared->Temporary());
    EXPECT_TRUE(declared->EngineDirectory()->IsMemory());
    Default().CloseDatabase(declared.get());
    EXPECT_TRUE(declared->Connected()) << "a declared database keeps its connection";
    // A declared database stays connected after its last close until KeepConnection is turned off.
    // Turning it off with no references disconnects it.
    declared->SetKeepConnection(false);
    EXPECT_FALSE(declared->Connected()) << "no references left";
}

TEST_F(SessionTest, AFailedOpenFreesTheTemporaryDatabase) {
    const std::string longName = std::string(256, 'n');
    // A 256-character name is one over the limit. The temporary database that OpenDatabase made
    // for it must not be left behind.
    EXPECT_EQ(DatabaseErrorOf([&] { Default().OpenDatabase(longName); }),
              "Database name " + longName + " is longer than 255 characters.");
    EXPECT_EQ(Default().ComponentCount(), 0);
}

// A data set that registers with its database on construction and, when the database closes it,
// records its name and unregisters.
class UsingDataSet : public TComponent, public TDatabaseBoundDataSet {
public:
    UsingDataSet(TComponent* owner, TVantrelDatabase& database, std::vector<std::string>& closed, std::string name)
        : TComponent(owner), database_(&database), closed_(closed), name_(std::move(name)) {
        database.AddDataSet(this);
    }
    const std::string& GetSessionName() const override { return session_; }
    void SetSessionName(const std::string& name) override { session_ = name; }
    void StoreSessionName(const std::string& name) override { session_ = name; }
    // The check fails if the database disconnected before closing its data sets. RemoveDataSet is
    // what brings DataSetCount back to 0.
    void CloseForDatabase() override {
        EXPECT_TRUE(database_->Connected()) << "data sets close before their database";
        closed_.push_back(name_);
        database_->RemoveDataSet(this);
    }

private:
    TVantrelDatabase* database_;
    // The list belongs to the test and must outlive the data set.
    std::vector<std::string>& closed_;
    std::string name_;
    std::string session_;
};

TEST_F(SessionTest, ClosingADatabaseClosesItsDataSetsFirst) {
    auto database = Declare("ComicData");
    database->Open();
    std::vector<std::string> closed;
    auto first = MakeComponent<UsingDataSet>(*database, closed, "first");
    auto second = MakeComponent<UsingDataSet>(*database, closed, "second");
    EXPECT_EQ(database->DataSetCount(), 2);
    database->Close();
    // The data sets close in the reverse of the order they were added.
    EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"})) << "last first";
    EXPECT_EQ(database->DataSetCount(), 0);
}

TEST_F(SessionTest, SessionsListTheirDatabasesAndTables) {
    auto comics = Declare("Comics", true);
    auto archive = Declare("archive");
    auto sharedCopy = Declare("Comics", true);
    Default().SetKeepConnections(true);
    // A path-named temporary database is kept open but is not listed.
    Default().OpenDatabase(dir_.Dir());  // a path: not listed
    rtl::TStringList names;
    names.Add("stale");
    // The stale entry is cleared first. The two databases named Comics appear once.
    Default().GetDatabaseNames(names);
    EXPECT_EQ(names.Text(), "archive\nComics\n");
    (void)comics;
    (void)sharedCopy;

    comics->Open();
    CreateTable(comics->EngineDirectory(), "issues");
    CreateTable(comics->EngineDirectory(), "series");
    comics->Close();
    comics->SetKeepConnection(false);
    // GetTableNames opens the closed database for the listing, names the files with their .DAT
    // suffix and closes it again, since KeepConnection is off.
    Default().GetTableNames("Comics", names);
    // The list is sorted so the check does not depend on the listing's order.
    names.Sort();
    EXPECT_EQ(names.Text(), "issues.DAT\nseries.DAT\n");
    EXPECT_FALSE(comics->Connected()) << "opened for the listing only";
}

TEST_F(SessionTest, DatabasesLetGoOfASessionThatGoes) {
    auto form = MakeComponent<TComponent>();
    auto* session = MakeOwnedComponent<TVantrelSession>(*form);
    session->SetSessionName("Form");
    auto* declared = MakeOwnedComponent<TVantrelDatabase>(*form);
    declared->SetSessionName("Form");
    declared->SetDatabaseName("ComicData");
    declared->SetDirectory(dir_.Dir());
    EXPECT_EQ(declared->Session(), session);
    declared->Open();

    // Taken from the owner both share: the database is closed and unbound.
    auto taken = form->RemoveComponent(session);
    EXPECT_FALSE(declared->Connected());
    EXPECT_EQ(declared->Session(), nullptr);
    EXPECT_EQ(session->DatabaseCount(), 0);

    // Freed while a database is bound to it: the database forgets it.
    auto loose = Declare("Loose");
    loose->SetSessionName("Form");
    loose->Open();
    EXPECT_EQ(loose->Session(), session);
    // Freeing the session leaves Loose closed and unbound. With no session named Form left,
    // opening again is refused.
    taken.reset();
    EXPECT_EQ(loose->Session(), nullptr);
    EXPECT_FALSE(loose->Connected());
    EXPECT_EQ(DatabaseErrorOf([&] { loose->Open(); }), "Session name Form is not valid.");
}

TEST_F(SessionTest, LoadingConnectsAtTheEnd) {
    auto database = MakeComponent<TVantrelDatabase>();
    database->BeginLoading();
    // A name starting with a digit, refused at other times, is kept while loading. A connect
    // request is held back until Loaded.
    database->SetDatabaseName("9 is kept while loading");
    database->SetConnected(true);
    EXPECT_FALSE(database->Connected());
    database->SetDatabaseName("ComicData");
    database->SetDirectory(dir_.Dir());
    // Loaded applies the held-back connect, using the name and directory set last.
    database->Loaded();
    EXPECT_TRUE(database->Connected());
}

TEST_F(SessionTest, TheSessionHearsOfItsDatabases) {
    std::vector<std::pair<TDatabaseEvent, TVantrelDatabase*>> events;
    Default().OnDatabaseEvent = [&](TDatabaseEvent event, TVantrelDatabase* database) {
        events.emplace_back(event, database);
    };
    {
        auto database = Declare("Heard");
        database->Open();
        database->Close();
        // The raw pointer is kept so the events can be compared after the database is freed.
        TVantrelDatabase* raw = database.get();
        database.reset();
        const std::vector<std::pair<TDatabaseEvent, TVantrelDatabase*>> expected = {
            {TDatabaseEvent::Bound, raw},
            {TDatabaseEvent::Opened, raw},
            {TDatabaseEvent::Closing, raw},
            {TDatabaseEvent::Unbound, raw}};
        EXPECT_EQ(events, expected);
    }
    // The handler captures the local events list by reference, so it is cleared before the list
    // goes out of scope.
    Default().OnDatabaseEvent = nullptr;
}

}  // namespace
}  // namespace vantrel
