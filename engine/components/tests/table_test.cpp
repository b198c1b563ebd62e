// The table component: creation from definitions, maintenance through its
// private cursors, index selection, Locate through a lookup cursor, and the
// master link over a titles/issues pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/components/table/vantrel_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/engine_error.h"
#include "platform/os/file_system.h"
#include "platform/dataset/data_set/data_source.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using namespace dataset;
using rtl::Variant;

// Tables here find their directory through the database name, which is set to the fixture's
// temporary directory path.
class TableTest : public SessionTest {
protected:
    TComponentPtr<TVantrelTable> NewTable(const std::string& name) {
        auto table = MakeComponent<TVantrelTable>();
        table->SetDatabaseName(dir_.Dir());
        table->SetTableName(name);
        return table;
    }

    // books: ID (auto-increment), Books, Publisher, Volume; the primary
    // definition comes third.
    void CreateTitles(TVantrelTable& table) {
        // Books is required with size 50. The unnamed primary index is given third so the tests
        // can check that CreateTable moves it to the front.
        table.FieldDefs().Add("ID", ftAutoInc);
        table.FieldDefs().Add("Books", ftString, 50, true);
        table.FieldDefs().Add("Publisher", ftString, 30);
        table.FieldDefs().Add("Volume", ftInteger);
        table.IndexDefs().Add("main", "Books;Volume", ixCaseInsensitive);
        table.IndexDefs().Add("Stats", "Books;Publisher;Volume", 0);
        table.IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        table.CreateTable();
    }

    // comic: ID, Books, IssueNo; ByBooks on Books;IssueNo, ByBooksId on
    // Books;ID.
    void CreateIssues(TVantrelTable& table) {
        table.FieldDefs().Add("ID", ftAutoInc);
        table.FieldDefs().Add("Books", ftString, 50);
        table.FieldDefs().Add("IssueNo", ftInteger);
        table.IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        table.IndexDefs().Add("ByBooks", "Books;IssueNo", ixCaseInsensitive);
        table.IndexDefs().Add("ByBooksId", "Books;ID", ixCaseInsensitive);
        table.CreateTable();
    }

    // Each call appends exactly one record: it sets each named field from its Variant and then
    // posts.
    static void Add(TDataSet& table, const std::vector<std::pair<std::string, Variant>>& values) {
        table.Append();
        for (const auto& [name, value] : values) table.FieldByName(name).SetValue(value);
        table.Post();
    }

    // Walks from First to Eof, reading each field as a string, and leaves the data set at its end.
    static std::vector<std::string> Column(TDataSet& table, const std::string& field) {
        std::vector<std::string> values;
        for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsString());
        return values;
    }
};

// A table that tells whether its Locate got a lookup cursor.
class TLocateProbe : public TVantrelTable {
public:
    using TVantrelTable::TVantrelTable;
    // Asks counts every request for a lookup cursor, and Served counts the requests that got a
    // non-null one. Asks stays 0 when Locate used the table's own index without asking.
    int Asks = 0;
    int Served = 0;

protected:
    TDataCursor* GetLookupCursor(const std::string& keyFields, bool caseInsensitive) override {
        ++Asks;
        TDataCursor* cursor = TVantrelTable::GetLookupCursor(keyFields, caseInsensitive);
        if (cursor != nullptr) ++Served;
        return cursor;
    }
};

// Gives one entry per definition as name:type:size:R-flag then field number. For example, Books
// with size 50, required, second field reads "Books:<ftString>:50:R2 ".
std::string FieldText(const TFieldDefs& defs) {
    std::string text;
    for (int i = 0; i < defs.Count(); ++i)
        text += defs[i].Name + ":" + std::to_string(defs[i].DataType) + ":" + std::to_string(defs[i].Size) + ":" +
                (defs[i].Required ? "R" : "") + std::to_string(defs[i].FieldNo) + " ";
    return text;
}

// Gives one entry per definition as name:fields:options, separated by spaces; an unnamed primary
// starts with a colon.
std::string IndexText(const TIndexDefs& defs) {
    std::string text;
    for (int i = 0; i < defs.Count(); ++i)
        text += defs[i].Name + ":" + defs[i].Fields + ":" + std::to_string(defs[i].Options) + " ";
    return text;
}

TEST_F(TableTest, CreateTableMovesThePrimaryDefinitionFirst) {
    auto titles = NewTable("books");
    CreateTitles(*titles);
    EXPECT_TRUE(titles->Exists());
    auto reader = NewTable("books");
    reader->UpdateIndexDefs();
    const int primary = ixPrimary | ixUnique;
    // The primary definition comes back first. main and Stats keep the order in which they were
    // given.
    EXPECT_EQ(IndexText(reader->IndexDefs()), ":ID:" + std::to_string(primary) + " main:Books;Volume:" +
                                                  std::to_string(ixCaseInsensitive) + " Stats:Books;Publisher;Volume:0 ");

    // A table without a primary definition is created as-is. Its cursor reports no primary index,
    // and the single secondary index is read back.
    auto loose = NewTable("loose");
    loose->FieldDefs().Add("Name", ftString, 10);
    loose->IndexDefs().Add("ByName", "Name", 0);
    loose->CreateTable();
    auto looseReader = NewTable("loose");
    looseReader->Open();
    EXPECT_TRUE(looseReader->Cursor()->HasNoPrimaryIndex());
    EXPECT_EQ(looseReader->IndexDefs().Count(), 1);
}

TEST_F(TableTest, DefinitionsOfAClosedTableComeThroughAMaintenanceCursor) {
    auto titles = NewTable("books");
    // A fresh table has nothing to store. StoreDefs turns true once definitions have been given.
    EXPECT_FALSE(titles->StoreDefs());
    CreateTitles(*titles);
    EXPECT_TRUE(titles->StoreDefs()) << "definitions given";
    auto other = NewTable("other");
    other->FieldDefs().Add("Code", ftInteger);
    other->IndexDefs().Add("", "Code", ixPrimary | ixUnique);
    other->CreateTable();

    auto closed = NewTable("books");
    // On a closed table, Update reads the definitions through a maintenance cursor. Field numbers
    // run 1 to 4 in declaration order, and only Books is marked required.
    closed->FieldDefs().Update();
    EXPECT_EQ(FieldText(closed->FieldDefs()), "ID:" + std::to_string(ftAutoInc) + ":0:1 Books:" +
                                                  std::to_string(ftString) + ":50:R2 Publisher:" +
                                                  std::to_string(ftString) + ":30:3 Volume:" +
                                                  std::to_string(ftInteger) + ":0:4 ");
    closed->UpdateIndexDefs();
    EXPECT_EQ(closed->IndexDefs().Count(), 3);
    EXPECT_FALSE(closed->Active());
    // Reading definitions neither opens the table nor keeps the database bound.
    EXPECT_EQ(closed->Database(), nullptr) << "the database is let go after reading";

    // The definitions read make the same table again.
    auto copy = NewTable("copy");
    copy->FieldDefs().Assign(closed->FieldDefs());
    copy->IndexDefs().Assign(closed->IndexDefs());
    copy->CreateTable();
    auto copyReader = NewTable("copy");
    copyReader->UpdateIndexDefs();
    EXPECT_EQ(FieldText(copyReader->FieldDefs()), FieldText(closed->FieldDefs()));
    EXPECT_EQ(IndexText(copyReader->IndexDefs()), IndexText(closed->IndexDefs()));

    // Another table name makes both lists stale.
    closed->SetTableName("other");
    closed->UpdateIndexDefs();
    EXPECT_EQ(FieldText(closed->FieldDefs()), "Code:" + std::to_string(ftInteger) + ":0:1 ");
    EXPECT_EQ(IndexText(closed->IndexDefs()), ":Code:" + std::to_string(ixPrimary | ixUnique) + " ");
    // Reading definitions without a table name is refused.
    EXPECT_EQ(DatabaseErrorOf([] { MakeComponent<TVantrelTable>()->FieldDefs().Update(); }), "Missing table name.");

    // Editing the index definitions sets StoreDefs back to true, even after it was switched off.
    closed->SetStoreDefs(false);
    closed->IndexDefs().Add("ByCode", "Code", 0);
    EXPECT_TRUE(closed->StoreDefs());
    EXPECT_EQ(closed->EngineVersion(), "2.08");
}

TEST_F(TableTest, ExistsRenameEmptyAndDelete) {
    auto table = NewTable("books");
    EXPECT_FALSE(table->Exists());
    CreateTitles(*table);
    table->Open();
    Add(*table, {{"Books", Variant("Saga")}});
    EXPECT_TRUE(table->Exists());
    // EmptyTable refuses an open data set, so the table must be closed first.
    EXPECT_EQ(DatabaseErrorOf([&] { table->EmptyTable(); }), "Cannot perform this operation on an open dataset");
    table->Close();

    // Renaming moves the stored table. The old name no longer exists, and the one record comes
    // with it.
    table->RenameTable("series");
    EXPECT_EQ(table->TableName(), "series");
    EXPECT_TRUE(table->Exists());
    EXPECT_FALSE(NewTable("books")->Exists());
    table->Open();
    EXPECT_EQ(table->RecordCount(), 1);
    table->Close();
    // Emptying keeps the table but removes its records.
    table->EmptyTable();
    table->Open();
    EXPECT_EQ(table->RecordCount(), 0);
    table->Close();
    table->DeleteTable();
    EXPECT_FALSE(table->Exists());
    // An empty table name means Exists is false and Open is refused.
    EXPECT_FALSE(NewTable("")->Exists());
    EXPECT_EQ(DatabaseErrorOf([&] { NewTable("")->Open(); }), "Missing table name.");

    auto byPath = MakeComponent<TVantrelTable>();
    // A table name with a path is split: the directory, with its trailing slash, becomes the
    // database name and the rest becomes the table name.
    byPath->SetTableName(dir_.Dir() + "/issues");
    EXPECT_EQ(byPath->TableName(), "issues");
    EXPECT_EQ(byPath->DatabaseName(), dir_.Dir() + "/");
}

TEST_F(TableTest, InMemoryTableLivesBesideTheDiskTables) {
    auto table = MakeComponent<TVantrelTable>();
    // An in-memory table reports the database name "Memory". A path in the table name is stripped
    // but does not move the table.
    table->SetInMemory(true);
    EXPECT_EQ(table->DatabaseName(), "Memory");
    table->SetTableName(dir_.Dir() + "/books");
    EXPECT_EQ(table->TableName(), "books");
    EXPECT_EQ(table->DatabaseName(), "Memory") << "a path does not move an in-memory table";
    EXPECT_FALSE(table->Exists());
    CreateTitles(*table);
    EXPECT_TRUE(table->Exists());
    // The in-memory table shares its name with no disk table, so a disk table named books does not
    // exist.
    EXPECT_FALSE(NewTable("books")->Exists());
    table->Open();
    Add(*table, {{"Books", Variant("Saga")}});
    table->Close();
    // Records survive Close and Open until DeleteTable removes the table from memory.
    table->Open();
    EXPECT_EQ(Column(*table, "Books"), std::vector<std::string>{"Saga"});
    table->Close();
    table->DeleteTable();
    EXPECT_FALSE(table->Exists());
}

TEST_F(TableTest, AddAndDropAnIndexAndSelectIndexes) {
    auto table = NewTable("books");
    CreateTitles(*table);
    table->Open();
    for (const char* name : {"Watchmen", "Akira", "Maus"}) Add(*table, {{"Books", Variant(name)}, {"Publisher", Variant("P")}});
    table->Close();
    // Every publisher is "P", so the descending index orders by Books from the end: Watchmen,
    // Maus, Akira.
    table->AddIndex("ByPublisher", "Publisher;Books", ixDescending);
    table->SetIndexName("ByPublisher");
    table->Open();
    EXPECT_EQ(Column(*table, "Books"), (std::vector<std::string>{"Watchmen", "Maus", "Akira"}));
    // Choosing index fields clears IndexName, and the order becomes ascending by Books.
    table->SetIndexFieldNames("Books");
    EXPECT_EQ(table->IndexFieldNames(), "Books");
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_EQ(Column(*table, "Books"), (std::vector<std::string>{"Akira", "Maus", "Watchmen"}));
    table->SetIndexName("");
    table->Close();
    // Once ByPublisher is deleted, selecting it fails only at Open. Fields with no matching index
    // give their own message.
    table->DeleteIndex("ByPublisher");
    table->SetIndexName("ByPublisher");
    EXPECT_NE(DatabaseErrorOf([&] { table->Open(); }), "");
    table->SetIndexFieldNames("Nothing");
    EXPECT_EQ(DatabaseErrorOf([&] { table->Open(); }), "No index for fields 'Nothing'");
}

// Which cursor answers a Locate: the table's own index when it matches, a
// clone on another matching index (same case flag), else the built filter;
// every path finds the same record, and a range keeps Locate inside it.
TEST_F(TableTest, LocatePathsOfTheTableComponent) {
    auto titles = NewTable("books");
    CreateTitles(*titles);
    titles->Open();
    // Record i gets ID i and Books "Title i". Even IDs get DC and odd IDs get Image, and Volume is
    // i mod 3. For example, 104 is the first DC, Volume 2 record in main's text order: Title 1,
    // 10, 100, 102 and 103 fail on publisher or volume.
    for (int i = 1; i <= 200; ++i)
        Add(*titles, {{"Books", Variant("Title " + std::to_string(i))},
                      {"Publisher", Variant(i % 2 == 0 ? "DC" : "Image")},
                      {"Volume", Variant(i % 3)}});
    titles->Close();
    // own means no lookup cursor was asked for. lookup means a clone was served. filter means one
    // was asked for but none came, so the built filter answered.
    enum Path { own, lookup, filter };
    struct Question {
        const char* what;
        const char* index;
        const char* fields;
        Variant values;
        TLocateOptions options;
        Path path;
        int expectId;  // 0: none
    };
    const Question questions[] = {
        {"own index", "main", "Books", Variant("title 150"), {.caseInsensitive = true}, own, 150},
        {"clone on main", "", "Books", Variant("title 150"), {.caseInsensitive = true}, lookup, 150},
        {"clone on main, two fields", "", "Books;Volume", rtl::VarArrayOf({"TITLE 7", 1}),
         {.caseInsensitive = true}, lookup, 7},
        {"clone on Stats", "", "Books;Publisher", rtl::VarArrayOf({"Title 8", "DC"}), {}, lookup, 8},
        {"clone on Stats, no match", "", "Books;Publisher", rtl::VarArrayOf({"Title 8", "Image"}), {}, lookup, 0},
        {"case flag differs from main", "", "Books", Variant("Title 9"), {}, filter, 9},
        {"case flag differs, wrong case", "", "Books", Variant("title 9"), {}, filter, 0},
        {"no index over the field: the first in the table's order", "main", "Publisher;Volume",
         rtl::VarArrayOf({"DC", 2}), {}, filter, 104},
        {"partial on a clone", "", "Books", Variant("title 19*"), {.caseInsensitive = true, .partialKey = true},
         lookup, 19},
        {"clone on the primary index", "main", "ID", Variant(77), {}, lookup, 77},
    };
    for (const Question& q : questions) {
        SCOPED_TRACE(q.what);
        // A new probe for each question starts its counters and position clean.
        auto table = MakeComponent<TLocateProbe>();
        table->SetDatabaseName(dir_.Dir());
        table->SetTableName("books");
        table->SetIndexName(q.index);
        table->Open();
        table->First();
        const bool found = table->Locate(q.fields, q.values, q.options);
        EXPECT_EQ(found, q.expectId != 0);
        if (found) {
            EXPECT_EQ(table->FieldByName("ID").AsInteger(), q.expectId);
        }
        // The path taken is read from the probe's counters, not from the record found.
        EXPECT_EQ(table->Asks, q.path == own ? 0 : 1);
        EXPECT_EQ(table->Served, q.path == lookup ? 1 : 0);
        // With no index chosen the table runs in primary ID order. After a Locate through a clone,
        // Next reaching ID+1 shows the table's own cursor was moved to the found record.
        if (found && q.path == lookup && std::string(q.index).empty()) {
            table->Next();
            EXPECT_EQ(table->FieldByName("ID").AsInteger(), q.expectId + 1)
                << "browsing goes on in the table's own order";
        }
    }

    auto table = MakeComponent<TLocateProbe>();
    table->SetDatabaseName(dir_.Dir());
    table->SetTableName("books");
    table->Open();
    // From the first record, MoveBy(9) lands on ID 10.
    table->MoveBy(9);
    // Title 42 is even, so DC, and 42 mod 3 is 0. Lookup returns that without moving the active
    // record.
    EXPECT_EQ(table->Lookup("Books;Publisher", rtl::VarArrayOf({"Title 42", "DC"}), "Volume").AsInteger(), 0);
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 10) << "Lookup leaves the active record";
    // The range covers IDs 20 to 29 on the primary order. Under it Locate uses no clone, and Title
    // 25 has Volume 1 because 25 mod 3 is 1.
    table->SetRange({Variant(20)}, {Variant(29)});
    EXPECT_FALSE(table->Locate("Books;Volume", rtl::VarArrayOf({"title 7", 1}), {.caseInsensitive = true}))
        << "outside the range";
    EXPECT_TRUE(table->Locate("Books;Volume", rtl::VarArrayOf({"title 25", 1}), {.caseInsensitive = true}));
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 25);
    EXPECT_EQ(table->Served, 1) << "only the Lookup before the range had a clone";
    table->CancelRange();
    // With the filter on, both Locates go through clones. Title 9 is odd and so filtered out, and
    // Served rises from 1 to 3.
    table->SetFilter("Publisher = 'DC'");
    table->SetFiltered(true);
    EXPECT_FALSE(table->Locate("Books", Variant("title 9"), {.caseInsensitive = true})) << "filtered out";
    EXPECT_TRUE(table->Locate("Books", Variant("title 8"), {.caseInsensitive = true}));
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 8);
    EXPECT_EQ(table->Served, 3) << "both through a clone, which carries the filter";
    table->SetFiltered(false);
    // A key beyond the last one raises nothing and leaves the table on the last record, ID 200.
    EXPECT_EQ(DatabaseErrorOf([&] { table->FindNearest({Variant(500)}); }), "");
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 200) << "beyond the last key: the end";
}

TEST_F(TableTest, RestructureReportsItsNotices) {
    auto table = NewTable("books");
    CreateTitles(*table);
    table->Open();
    for (const char* name : {"Saga", "Saga", "Maus", "Saga"}) Add(*table, {{"Books", Variant(name)}, {"Volume", Variant(1)}});
    table->Close();
    auto fresh = NewTable("books");
    // Stored order is primary, main, Stats. Delete(1) removes main, and a unique main is added.
    // Delete(0) then removes the primary, which is added last, so the list reads Stats, main,
    // primary.
    fresh->RestructureFieldDefs().Update();
    fresh->RestructureIndexDefs().Update();
    ASSERT_EQ(fresh->RestructureIndexDefs().Count(), 3);
    fresh->RestructureIndexDefs().Delete(1);
    fresh->RestructureIndexDefs().Add("main", "Books;Volume", ixCaseInsensitive | ixUnique);
    fresh->RestructureIndexDefs().Delete(0);
    fresh->RestructureIndexDefs().Add("", "ID", ixPrimary | ixUnique);  // last: moved first
    int notices = 0;
    int progress = 0;
    // The unique main index on Books;Volume leaves three Saga, 1 records colliding. Two are
    // dropped, each with a notice, and setting go lets the restructure continue.
    fresh->OnDataLost = [&](TVantrelTable&, TDataLossCause, const std::string&, bool& go, bool&) {
        ++notices;
        go = true;
    };
    fresh->OnRestructureProgress = [&](TVantrelTable&, std::int32_t, std::int16_t) { ++progress; };
    fresh->AlterTable({.UserMajorVersion = 4, .UserMinorVersion = 3});
    EXPECT_EQ(notices, 2) << "two duplicates of Saga given up";
    EXPECT_GT(progress, 0);
    EXPECT_EQ(fresh->GetUserMajorVersion(), 4);
    EXPECT_EQ(fresh->GetUserMinorVersion(), 3);
    fresh->Open();
    EXPECT_EQ(fresh->RecordCount(), 2);
    fresh->UpdateIndexDefs();
    const int primary = ixPrimary | ixUnique;
    // After AlterTable the primary is first and the others keep their relative order.
    EXPECT_EQ(IndexText(fresh->IndexDefs()), ":ID:" + std::to_string(primary) + " Stats:Books;Publisher;Volume:0 main:Books;Volume:" +
                                                 std::to_string(ixCaseInsensitive | ixUnique) + " ")
        << "the primary moved first, the others in their order";
}

TEST_F(TableTest, RepairsADamagedTable) {
    auto table = NewTable("books");
    CreateTitles(*table);
    table->Open();
    Add(*table, {{"Books", Variant("Saga")}});
    table->Close();
    std::filesystem::path data;
    // The data file's extension case may vary, so both spellings are accepted.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir()))
        if (entry.path().stem() == "books" && (entry.path().extension() == ".DAT" || entry.path().extension() == ".dat"))
            data = entry.path();
    ASSERT_FALSE(data.empty());
    {
        std::ofstream append(data, std::ios::binary | std::ios::app);
        // Appending three stray bytes leaves a partial record, and the next Open fails.
        append.write("xyz", 3);  // half a record
    }
    EXPECT_NE(DatabaseErrorOf([&] { table->Open(); }), "");
    // The user version can be read from a table that will not open. This table, made without
    // versions, reports 1.0.
    EXPECT_EQ(table->GetUserMajorVersion(), 1) << "read without opening the table";
    EXPECT_EQ(table->GetUserMinorVersion(), 0);
    std::vector<std::string> log;
    int progress = 0;
    table->OnRepairLog = [&](TVantrelTable&, const std::string& line) { log.push_back(line); };
    table->OnRepairProgress = [&](TVantrelTable&, std::int32_t, std::int16_t) { ++progress; };
    // The repair reports through its log and progress events. The second log line mentions the
    // fixed error, and afterwards the one real record is intact.
    table->RepairTable();
    ASSERT_GE(log.size(), 3u);
    EXPECT_NE(log[1].find("error fixed"), std::string::npos) << log[1];
    table->Open();
    EXPECT_EQ(Column(*table, "Books"), std::vector<std::string>{"Saga"});
}

// Fault hook that makes every write operation fail with ENOSPC and lets all other operations
// through.
int FailWrites(const char* operation, const std::string&) { return std::string(operation) == "write" ? ENOSPC : 0; }

// A close that cannot write the table's last changes (a full disk) lets go
// of the database all the same: the table, once freed, is not left in the
// database's list for the database's close to reach.
TEST_F(TableTest, AFailedCloseLetsGoOfTheDatabase) {
    auto database = Declare("ComicData");
    database->Open();
    auto table = MakeComponent<TVantrelTable>();
    table->SetDatabaseName("ComicData");
    table->SetTableName("comic.dat");
    CreateIssues(*table);
    // An exclusive table with an appended record gives Close something to write. With writes
    // failing, Close throws.
    table->SetExclusive(true);
    table->Open();
    Add(*table, {{"Books", Variant("Batman")}, {"IssueNo", Variant(1)}});
    ASSERT_EQ(database->DataSetCount(), 1);
    os::SetFaultHook(&FailWrites);
    EXPECT_ANY_THROW(table->Close());
    os::SetFaultHook(nullptr);
    // Even after the failed close the table is inactive and out of the database's list. Freeing it
    // therefore leaves the database nothing stale to close.
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(database->DataSetCount(), 0);
    table.reset();
    database->Close();
    EXPECT_FALSE(database->Connected());
}

TEST_F(TableTest, MasterLinkOverTitlesAndIssues) {
    auto titles = NewTable("books");
    CreateTitles(*titles);
    auto issues = NewTable("comic");
    CreateIssues(*issues);
    titles->SetIndexName("main");
    titles->Open();
    for (const char* name : {"Akira", "Maus", "Saga"}) Add(*titles, {{"Books", Variant(name)}});
    issues->Open();
    for (const auto& [name, no] : std::vector<std::pair<const char*, int>>{{"Akira", 1}, {"Saga", 2}, {"Saga", 1}, {"Maus", 5}})
        Add(*issues, {{"Books", Variant(name)}, {"IssueNo", Variant(no)}});
    issues->Close();

    auto source = MakeComponent<TDataSource>();
    // Each move in titles re-ranges issues on ByBooks by the Books field.
    source->SetDataSet(titles.get());
    issues->SetIndexName("ByBooks");
    issues->SetMasterSource(source.get());
    issues->SetMasterFields("Books");
    issues->Open();
    titles->First();
    // The first title is Akira, whose one issue is number 1.
    EXPECT_EQ(Column(*issues, "IssueNo"), std::vector<std::string>{"1"}) << "Akira";
    issues->Last();
    titles->Last();
    // Moving the master to Saga puts the detail on the first record of the new range, issue 1 in
    // ByBooks order.
    EXPECT_EQ(issues->FieldByName("IssueNo").AsInteger(), 1) << "the range's first record";
    EXPECT_EQ(Column(*issues, "IssueNo"), (std::vector<std::string>{"1", "2"})) << "Saga";

    issues->Append();
    // An appended detail takes the master's current key.
    EXPECT_EQ(issues->FieldByName("Books").AsString(), "Saga") << "a new detail takes the master key";
    issues->FieldByName("IssueNo").SetAsInteger(3);
    // Moving the master posts the pending detail first, so it is saved under Saga.
    titles->Prior();  // the pending detail is posted first
    EXPECT_EQ(issues->State(), dsBrowse);
    EXPECT_EQ(Column(*issues, "IssueNo"), std::vector<std::string>{"5"}) << "Maus";
    titles->Last();
    EXPECT_EQ(Column(*issues, "IssueNo"), (std::vector<std::string>{"1", "2", "3"}));
    issues->SetIndexName("ByBooksId");
    // Switching index keeps the range. ByBooksId orders Saga's issues by ID: issue 2 has ID 2,
    // issue 1 has ID 3 and the new issue 3 has ID 5.
    EXPECT_EQ(Column(*issues, "IssueNo"), (std::vector<std::string>{"2", "1", "3"})) << "the range on the new index";
    issues->SetIndexName("ByBooks");

    auto loop = NewTable("books");
    auto back = MakeComponent<TDataSource>();
    back->SetDataSet(issues.get());
    loop->SetMasterSource(back.get());
    auto loopSource = MakeComponent<TDataSource>();
    loopSource->SetDataSet(loop.get());
    // The link that would close the loop issues, loop, issues is refused, and the existing master
    // source stays in place.
    EXPECT_EQ(DatabaseErrorOf([&] { issues->SetMasterSource(loopSource.get()); }),
              "Circular datalinks are not allowed");
    EXPECT_EQ(issues->MasterSource(), source.get());
    titles->Close();
    // With the master closed there is no range, so all five issues show.
    EXPECT_EQ(static_cast<int>(Column(*issues, "IssueNo").size()), 5) << "the master closed: no range";
}

}  // namespace
}  // namespace vantrel
