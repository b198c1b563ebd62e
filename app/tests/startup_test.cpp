// The program's start on a temporary program directory: a fresh start, old
// data, files brought in from elsewhere, the structure upgrades, the
// quick-pick lists and the old settings, and the error path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "app/startup/data_check.h"
#include "app/startup/single_copy.h"
#include "app/tests/startup_fixture.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/tree_snapshot.h"
#include "platform/dataset/fields/field.h"
#include "shared/schema/create_data_tables.h"
#include "shared/schema/tests/table_file_bytes.h"

namespace panelvault {
namespace {

using namespace dataset;
using vantrel::TVantrelTable;
using testing_support::Int;
using testing_support::ReadBytes;

const std::set<std::string> kTableFiles = {"books.BLB", "books.DAT", "books.IDX", "comic.BLB",
                                           "comic.DAT", "comic.IDX", "trades.DAT", "trades.IDX"};

// Loads the restructure lists with every index fully compressed, as the
// collection's tables have always been.
void FullyCompressed(TVantrelTable& table) {
    table.RestructureFieldDefs().Update();
    table.RestructureIndexDefs().Update();
    for (int i = 0; i < table.RestructureIndexDefs().Count(); ++i)
        table.RestructureIndexDefs().Items(i).Compression = vantrel::kCompressBoth;
}

struct OldField {
    const char* name;
    TFieldType type;
    int size;
};

// A table of an older version made through the engine, with its counter.
void MakeOldTable(const std::string& directory, const std::string& name, std::initializer_list<OldField> fields,
                  std::initializer_list<std::pair<const char*, const char*>> secondary, std::uint16_t major,
                  std::uint16_t minor, std::int32_t lastAutoInc) {
    auto table = Table(directory, name);
    table->SetExclusive(true);
    for (const OldField& f : fields) table->FieldDefs().Add(f.name, f.type, f.size, false);
    table->IndexDefs().Add("", std::data(fields)->name, ixPrimary | ixUnique);
    for (const auto& [index, indexFields] : secondary) table->IndexDefs().Add(index, indexFields, ixCaseInsensitive);
    table->CreateTable();
    FullyCompressed(*table);
    table->AlterTable({.UserMajorVersion = major,
                       .UserMinorVersion = minor,
                       .Description = "old",
                       .LastAutoInc = lastAutoInc,
                       .NoBackup = true});
}

// The titles table of version 3.0, its counter at 500.
void MakeOldTitles(const std::string& directory) {
    MakeOldTable(directory, "books.dat",
                 {{"ID", ftAutoInc, 0},
                  {"Books", ftString, 250},
                  {"Publisher", ftString, 50},
                  {"Year", ftInteger, 0},
                  {"Description", ftString, 50},
                  {"Volume", ftInteger, 0}},
                 {{"main", "Books;Volume"}, {"Stats", "Books;Publisher;Volume"}}, 3, 0, 500);
}

std::vector<std::string> FieldNames(const std::string& directory, const std::string& name) {
    auto table = Table(directory, name);
    table->RestructureFieldDefs().Update();
    std::vector<std::string> names;
    for (int i = 0; i < table->RestructureFieldDefs().Count(); ++i)
        names.push_back(table->RestructureFieldDefs().Items(i).Name);
    return names;
}

// A "No" to the existing-data question takes the fresh-start path. The empty tables are created
// and both main tables are opened. ApplyOptions is the host's first call and ShowMainWindow its
// last.
TEST_F(StartupTest, AFreshStartCreatesTheEmptyCollectionAndShowsTheWindow) {
    prompts_.Answer(ui::TModalResult::No);
    ASSERT_EQ(Start(), TStartResult::Shown);

    // On a fresh start the data question is the only message the user sees.
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"Data files not found! Do you have existing Panvolt data?"});
    EXPECT_EQ(DataFiles(), kTableFiles);
    EXPECT_TRUE(host_->TableBooks().Active());
    EXPECT_TRUE(host_->TableComics().Active());
    EXPECT_EQ(host_->Calls.back(), "ShowMainWindow");
    EXPECT_EQ(host_->Calls.front(), "ApplyOptions");

    // The header bytes that the other programs rely on.
    const auto trades = ReadBytes(DataDir() / "trades.DAT");
    const auto comic = ReadBytes(DataDir() / "comic.DAT");
    const auto books = ReadBytes(DataDir() / "books.DAT");
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& file;
        std::size_t offset;
        int width;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"trades last id", trades, 17, 4, 67},  {"trades fields", trades, 23, 2, 16}, {"trades major", trades, 107, 2, 4},
        {"trades minor", trades, 109, 2, 1},    {"comic last id", comic, 17, 4, 3690}, {"comic fields", comic, 23, 2, 58},
        {"comic minor", comic, 109, 2, 3},      {"books last id", books, 17, 4, 363},  {"books fields", books, 23, 2, 17},
        {"books block size", books, 4, 4, 512}, {"books minor", books, 109, 2, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Int(c.file, c.offset, c.width), c.expected) << c.what;

    // The host's tables are closed before AddRecord opens the files itself. Each new record's id
    // is the stored last id plus one: 363 gives 364, 3690 gives 3691 and 67 gives 68, so the
    // counters in the headers are the ones the engine continues.
    host_->CloseAll();
    const std::string data = DataDir().string();
    EXPECT_EQ(AddRecord(data, "books.dat", "ID", {{"Books", "Alpha"}}), 364);
    EXPECT_EQ(AddRecord(data, "comic.dat", "ID", {{"Books", "Alpha"}}), 3691);
    EXPECT_EQ(AddRecord(data, "trades.dat", "IDNo", {{"Title", "Omnibus"}}), 68);
}

TEST_F(StartupTest, TheSplashStepsComeInOrder) {
    prompts_.Answer(ui::TModalResult::No);
    ASSERT_EQ(Start(), TStartResult::Shown);
    // The gauge climbs by 5 from 0 to 85 and then jumps to 92 and 100, one value per splash step.
    // Labels are checked at the ends and in the four fixed steps after the first.
    EXPECT_EQ(splash_.Gauges,
              (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 92, 100}));
    EXPECT_EQ(splash_.Labels.first(), "Checking data files...");
    EXPECT_EQ(splash_.Labels.mid(1, 4), (QStringList{"Connecting to data source...", "Checking data integrity...",
                                                     "Activating tables...", "Preparing series quicklist..."}));
    EXPECT_EQ(splash_.Labels.last(), "Finishing up...");
    // The report folder and the directory written to the settings are both the temporary program
    // directory with a trailing slash.
    EXPECT_EQ(host_->ReportFolder, QString::fromStdString(ProgramDir().string() + "/reports/"));
    EXPECT_EQ(ini_.ReadString("Options", "Directory", ""), QString::fromStdString(ProgramDir().string() + "/"));
    EXPECT_NE(host_->Help, nullptr);
}

// The report designer finds the default layout from the first start on;
// a layout of the user's under that name stays as it is.
TEST_F(StartupTest, TheDefaultReportLayoutIsThereFromTheFirstStart) {
    const std::filesystem::path layout = ProgramDir() / "reports" / "default.pvr";
    // Reads the whole file again on each call, so the check after the second start sees the file
    // as it is at that moment.
    const auto read = [&layout] {
        std::ifstream in(layout, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    prompts_.Answer(ui::TModalResult::No);
    ASSERT_EQ(Start(), TStartResult::Shown);
    ASSERT_TRUE(std::filesystem::exists(layout));
    // The layout is recognised by its format marker. Streaming read() shows the whole file when
    // the marker is missing.
    EXPECT_NE(read().find("\"format\": \"Panelvault Report\""), std::string::npos) << read();
    // Writing the layout adds no message, so the data question stays the only one.
    EXPECT_EQ(prompts_.Messages().size(), 1u) << "no word of it";
    // The second start runs in a new process on the data the first start created, so no answer to
    // the data question is queued.
    NewProcess();

    // The user's own content takes the layout's place, and the next start must leave that file
    // exactly as it is.
    std::ofstream(layout, std::ios::trunc) << "mine";
    ASSERT_EQ(Start(), TStartResult::Shown);
    EXPECT_EQ(read(), "mine");
}

// A comic.db file marks data of the old format. The start ends with the fixed message and copies
// or creates nothing. The old settings key stays, and no new settings root is made, so settings
// are not moved on this path.
TEST_F(StartupTest, OldFormatDataEndsTheProgramAndTouchesNothing) {
    std::filesystem::create_directories(DataDir());
    std::ofstream(DataDir() / "comic.db") << "old";
    store_.WriteString("Software\\Panvolt\\Options", "FontName", "Arial");

    EXPECT_EQ(Start(), TStartResult::MustEnd);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kOldFormatMessage});
    EXPECT_EQ(DataFiles(), std::set<std::string>{"comic.db"});
    EXPECT_FALSE(host_->Calls.contains("ShowMainWindow"));
    EXPECT_TRUE(store_.KeyExists("Software\\Panvolt\\Options"));
    EXPECT_FALSE(store_.KeyExists(kSettingsRoot));
}

TEST_F(StartupTest, FilesBroughtInFromAnotherDirectory) {
    // A complete set of current files with one title, and an old-format set.
    testing_support::TempDir current, old;
    // CreateDataTables writes a full empty set. Adding one title lets the import be told apart
    // from a fresh start by the record count.
    CreateDataTables(current.Path(""));
    AddRecord(current.Dir(), "books.dat", "ID", {{"Books", "Brought in"}});
    // The old set uses mixed-case names. The old-format case below picks it through a lower-case
    // path.
    for (const char* name : {"Books.DB", "Comic.DB", "Graphic Novels.DB"}) old.WriteFile(name, "old");

    struct Case {
        const char* what;
        std::optional<std::string> chosen;
        TStartResult result;
        int titles;
        std::string lastMessage;
    };
    // Each case gives the path the file dialog returns (nullopt when it is cancelled), the
    // expected result, the expected number of titles and the last message. A titles value of -1
    // means the start ended and no table is checked.
    const Case cases[] = {
        {"current set", current.Path("books.dat"), TStartResult::Shown, 1, "Specify the location of your old files..."},
        {"cancelled", std::nullopt, TStartResult::Shown, 0,
         "No complete set of data files was found. Panelvault starts with an empty collection."},
        {"incomplete set", privateDir_.Path("nothing.dat"), TStartResult::Shown, 0,
         "No complete set of data files was found. Panelvault starts with an empty collection."},
        {"old set", old.Path("comic.db"), TStartResult::MustEnd, -1, kOldFormatMessage},
    };
    // Each case starts as a new process with no data directory, so the data question comes again.
    // Yes says there is existing data, Ok acknowledges the location prompt, and Choose sets what
    // the file dialog hands back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewProcess();
        std::filesystem::remove_all(DataDir());
        prompts_.Clear();
        prompts_.Answer(ui::TModalResult::Yes);
        prompts_.Answer(ui::TModalResult::Ok);
        prompts_.Choose(c.chosen);
        ASSERT_EQ(Start(), c.result);
        ASSERT_FALSE(prompts_.Messages().empty());
        EXPECT_EQ(prompts_.Messages().back(), c.lastMessage);
        // Whether the files were copied or created empty, every current table file must be in the
        // data directory. Extra files are allowed, so this is a subset test, and std::includes
        // needs sorted ranges, which std::set gives.
        if (c.titles >= 0) {
            EXPECT_EQ(host_->TableBooks().RecordCount(), c.titles);
            EXPECT_TRUE(std::includes(DataFiles().begin(), DataFiles().end(), kTableFiles.begin(), kTableFiles.end()));
        } else {
            // On the old-format path the chosen old file is in the data directory under its own
            // name when the start ends.
            EXPECT_TRUE(DataFiles().contains("Comic.DB"));
        }
        // The host's tables are closed before the next case removes the data directory.
        host_->CloseAll();
    }
}

TEST_F(StartupTest, AFailedCopyIsReportedWithTheFileNamed) {
    testing_support::TempDir current;
    CreateDataTables(current.Path(""));
    // A directory where the index file should go cannot be copied over.
    std::filesystem::create_directories(DataDir() / "comic.IDX");
    prompts_.Answer(ui::TModalResult::Yes);
    prompts_.Answer(ui::TModalResult::Ok);
    prompts_.Choose(current.Path("comic.dat"));
    // After the failed copy the start may throw while upgrading. Any exception is swallowed
    // because only the messages and the copied files are checked.
    try {
        Start();
    } catch (const std::exception&) {
        // The issues table without its index file cannot be upgraded.
    }
    const std::vector<std::string> messages = prompts_.Messages();
    // The first two messages are the data question and the location prompt. The third must name
    // the source file that failed, followed by its destination.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_TRUE(messages[2].starts_with("Cannot copy " + current.Path("comic.IDX") + " to ")) << messages[2];
    // One failed copy does not stop the others.
    EXPECT_TRUE(DataFiles().contains("books.DAT")) << "the other files are still copied";
}

TEST_F(StartupTest, TablesOfVersionThreeReachTheCurrentStructureInOneStart) {
    std::filesystem::create_directories(DataDir());
    const std::string data = DataDir().string();
    MakeOldTitles(data);
    std::vector<OldField> issueFields;
    const std::vector<TSchemaField> schema = IssueSchemaFields();
    // The first 23 fields of the current issue schema stand for the version-3 issues table, and
    // the upgrade must append the rest. The c_str pointers stay valid because schema outlives
    // issueFields.
    for (std::size_t i = 0; i < 23; ++i) issueFields.push_back({schema[i].Name.c_str(), schema[i].Type, schema[i].Size});
    {
        auto table = Table(data, "comic.dat");
        table->SetExclusive(true);
        for (const OldField& f : issueFields) table->FieldDefs().Add(f.name, f.type, f.size, false);
        table->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        // BookIndex starts on two fields. The upgrade must rebuild it on the four current ones.
        table->IndexDefs().Add("BookIndex", "Books;IssueNo", ixCaseInsensitive);
        table->CreateTable();
        FullyCompressed(*table);
        // Only the major version is set for the issues table here, with its counter at 4000.
        table->AlterTable({.UserMajorVersion = 3, .Description = "old", .LastAutoInc = 4000, .NoBackup = true});
    }
    // The trades table starts with three fields and version 3.0. It must gain Pages and reach
    // version 4.1.
    MakeOldTable(data, "trades.dat", {{"IDNo", ftAutoInc, 0}, {"Title", ftString, 250}, {"Value", ftFloat, 0}},
                 {{"main", "Title"}}, 3, 0, 70);
    // These two titles take ids 501 and 502 from the counter at 500.
    AddRecord(data, "books.dat", "ID", {{"Books", "Alpha"}, {"Publisher", "Quill"}});
    AddRecord(data, "books.dat", "ID", {{"Books", "Beta"}, {"Publisher", "Quill"}});
    AddRecord(data, "comic.dat", "ID", {{"Books", "Alpha"}, {"WrittenBy", "Ann"}, {"IssueNoV", "1"}});
    {
        // The newest title goes: its id is not handed out again.
        auto titles = Table(data, "books.dat");
        // Last is the title with id 502. After its deletion the stored counter still says 502, so
        // the next title must get 503.
        titles->Open();
        titles->Last();
        titles->Delete();
        titles->Close();
    }

    // An upgrade from version 3 passes with no message and needs only this one start.
    ASSERT_EQ(Start(), TStartResult::Shown);
    EXPECT_TRUE(prompts_.Messages().empty());
    host_->CloseAll();

    const auto books = ReadBytes(DataDir() / "books.dat");
    const auto comic = ReadBytes(DataDir() / "comic.dat");
    const auto trades = ReadBytes(DataDir() / "trades.dat");
    // The major version times ten plus the minor gives a single number. Titles and issues must
    // reach 4 and 3, which gives 43, and trades must reach 4 and 1, which gives 41.
    EXPECT_EQ(Int(books, 107, 2) * 10 + Int(books, 109, 2), 43);
    EXPECT_EQ(Int(comic, 107, 2) * 10 + Int(comic, 109, 2), 43);
    EXPECT_EQ(Int(trades, 107, 2) * 10 + Int(trades, 109, 2), 41);

    EXPECT_EQ(FieldNames(data, "books.dat"),
              (std::vector<std::string>{"ID", "Books", "Publisher", "Year", "Description", "Volume", "Imprint", "Genre",
                                        "Current", "StartIssue", "FinalIssue", "Subscribed", "Anthology",
                                        "CurrentCover", "DisplayTitle", "Comments", "DefaultThumb"}));
    std::vector<std::string> issueNames;
    for (const TSchemaField& f : schema) issueNames.push_back(f.Name);
    // The upgraded issues table has exactly the current schema's fields, in its order.
    EXPECT_EQ(FieldNames(data, "comic.dat"), issueNames);
    EXPECT_EQ(FieldNames(data, "trades.dat"), (std::vector<std::string>{"IDNo", "Title", "Value", "Pages"}));

    // The records stay, and new ones continue the counters.
    auto titles = Table(data, "books.dat");
    titles->Open();
    EXPECT_EQ(titles->RecordCount(), 1);
    titles->Close();
    // The deleted id 502 is not handed out again: the next title gets 503.
    EXPECT_EQ(AddRecord(data, "books.dat", "ID", {{"Books", "Gamma"}}), 503);
    auto issues = Table(data, "comic.dat");
    issues->Open();
    ASSERT_EQ(issues->RecordCount(), 1);
    // A value written before the upgrade survives the restructure.
    EXPECT_EQ(issues->FieldByName("WrittenBy").AsString(), "Ann");
    issues->Close();
    // The issue added before the upgrade took 4001 from the counter at 4000, so the next one is
    // 4002.
    EXPECT_EQ(AddRecord(data, "comic.dat", "ID", {{"Books", "Beta"}}), 4002);

    // BookIndex is rebuilt on its current fields; every index keeps full
    // key compression.
    issues->UpdateIndexDefs();
    ASSERT_GE(issues->IndexDefs().IndexOf("BookIndex"), 0);
    EXPECT_EQ(issues->IndexDefs()[issues->IndexDefs().IndexOf("BookIndex")].Fields, "Books;TypeL;IssueNo;IssueNoV");
    // Compression is read through a raw cursor on the engine directory, one level below the table
    // component, for each of the three tables.
    vantrel::TVantrelSession& session = *vantrel::DefaultSessionComponent();
    vantrel::TVantrelDatabase* database = session.OpenDatabase(data);
    for (const char* name : {"books.dat", "comic.dat", "trades.dat"}) {
        vantrel::TDataCursor cursor(database->EngineDirectory());
        cursor.SetTableName(name);
        cursor.Open();
        // The loop runs from 0 through GetIndexCount inclusive, reading one more descriptor than
        // the count reports.
        for (std::int32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
            vantrel::TIndexDescriptor d;
            cursor.GetIndexDesc(i, d);
            EXPECT_EQ(d.Compression, vantrel::kCompressBoth) << name << " index " << i;
        }
        cursor.Close(false);
    }
    session.CloseDatabase(database);
}

TEST_F(StartupTest, AnIssuesTableOfVersionFourIsRestructuredTwice) {
    std::filesystem::create_directories(DataDir());
    const std::string data = DataDir().string();
    // A current set is made first. Then only the issues files are removed and rebuilt as a
    // version-4 table.
    CreateDataTables(data);
    std::filesystem::remove(DataDir() / "comic.DAT");
    std::filesystem::remove(DataDir() / "comic.IDX");
    std::filesystem::remove(DataDir() / "comic.BLB");
    {
        auto table = Table(data, "comic.dat");
        table->SetExclusive(true);
        for (const TSchemaField& f : IssueSchemaFields())
            table->FieldDefs().Add(f.Name, f.Name == "PercBookVal" ? ftInteger : f.Type, f.Size, false);
        table->IndexDefs().Add("", "ID", ixPrimary | ixUnique);
        table->IndexDefs().Add("BookIndex", "Books;IssueNo", ixCaseInsensitive);
        table->CreateTable();
        FullyCompressed(*table);
        table->AlterTable({.UserMajorVersion = 4, .Description = "old", .LastAutoInc = 3690, .NoBackup = true});
    }
    // The integer 75 must read back as the float 75.0 once the field type has changed.
    AddRecord(data, "comic.dat", "ID", {{"Books", "Alpha"}, {"PercBookVal", "75"}});

    ASSERT_EQ(Start(), TStartResult::Shown);
    host_->CloseAll();

    auto issues = Table(data, "comic.dat");
    // Here the version is read through the table's own accessors rather than from the header
    // bytes, with the same 43 expected.
    EXPECT_EQ(issues->GetUserMajorVersion() * 10 + issues->GetUserMinorVersion(), 43);
    issues->Open();
    EXPECT_EQ(issues->FieldByName("PercBookVal").DataType(), ftFloat);
    EXPECT_DOUBLE_EQ(issues->FieldByName("PercBookVal").AsFloat(), 75.0);
    issues->UpdateIndexDefs();
    EXPECT_EQ(issues->IndexDefs()[issues->IndexDefs().IndexOf("BookIndex")].Fields, "Books;TypeL;IssueNo;IssueNoV");
    issues->Close();
    // The engine keeps the old structure's files.
    EXPECT_TRUE(DataFiles().contains("comic.DBK"));
}

// A start whose upgrade of the titles table cannot keep the old files
// during the swap (a file system without hard links) leaves books.* as
// they were, every file under its own name and nothing beside them, and
// says that the table was not restructured and why; the next start, where
// hard links can be made, upgrades it.
TEST_F(StartupTest, AnUpgradeWithoutHardLinksKeepsTheTitlesTableWhole) {
    std::filesystem::create_directories(DataDir());
    const std::string data = DataDir().string();
    CreateDataTables(data);
    // Only the titles files are replaced, by a 3.0 table holding one record. The titles table is
    // therefore the one that needs an upgrade.
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(DataDir() / (std::string("books") + ext));
    MakeOldTitles(data);
    AddRecord(data, "books.dat", "ID", {{"Books", "Alpha"}, {"Publisher", "Quill"}});
    // The titles table's files and whatever a swap of them would leave.
    auto titleFiles = [&] {
        auto entries = testing_support::TreeSnapshot(DataDir());
        std::erase_if(entries, [](const auto& entry) {
            return !entry.first.starts_with("books.") && !entry.first.starts_with(".");
        });
        return entries;
    };
    const auto before = titleFiles();

    // The hook fails every hard-link attempt with EPERM and lets all other operations through with
    // 0. It must be cleared before the second start.
    os::SetFaultHook([](const char* operation, const std::string&) {
        return std::string(operation) == "link" ? EPERM : 0;
    });
    // The start stops with the engine's error, which the program shows.
    std::string said;
    // The start throws the engine's error, and its text is kept for the checks below.
    try {
        Start();
    } catch (const std::exception& e) {
        said = e.what();
    }
    os::SetFaultHook(nullptr);
    host_->CloseAll();
    // The titles files are unchanged and nothing was left beside them.
    EXPECT_EQ(titleFiles(), before);
    EXPECT_NE(said.find("File swap error for table '" + (DataDir() / "books.dat").string() +
                        "' - the table was not restructured and is as it was: the file system of "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("cannot keep the old files during the swap"), std::string::npos) << said;

    // With hard links working again, a new start upgrades the table and keeps its record.
    NewProcess();
    ASSERT_EQ(Start(), TStartResult::Shown);
    host_->CloseAll();
    const auto books = ReadBytes(DataDir() / "books.dat");
    EXPECT_EQ(Int(books, 107, 2) * 10 + Int(books, 109, 2), 43);
    auto titles = Table(data, "books.dat");
    titles->Open();
    EXPECT_EQ(titles->RecordCount(), 1);
    EXPECT_EQ(titles->FieldByName("Books").AsString(), "Alpha");
    titles->Close();
}

TEST_F(StartupTest, QuickPickListsAreSeededOnceAndOldSettingsMove) {
    std::filesystem::create_directories(DataDir());
    const std::string data = DataDir().string();
    CreateDataTables(data);
    AddRecord(data, "books.dat", "ID", {{"Books", "Alpha"}, {"Publisher", "Quill"}});
    AddRecord(data, "comic.dat", "ID", {{"Books", "Alpha"}, {"WrittenBy", "Ann"}, {"InksBy", "Ivo"}});
    // The second issue has no writer, which is where the empty entry in Writers comes from. Its
    // two reviewer fields both feed Reviewers.
    AddRecord(data, "comic.dat", "ID", {{"Books", "Alpha"}, {"Reviewer1", "Rae"}, {"Reviewer2", "Sol"}});
    // An inkers list that exists, even empty, is not refilled.
    store_.CreateKey(kSettingsRoot + "\\Quicklists\\Inkers");
    // Keys under the old root must move into the new settings. The old quick-list entry and the
    // WantList section are not carried over, and the old root is deleted.
    store_.WriteString("Software\\Panvolt\\Options", "FontName", "Arial");
    store_.WriteString("Software\\Panvolt\\QuickLists\\Writers", "Old Writer", "");
    store_.WriteString("Software\\Panvolt\\WantList", "Type", "1");

    ASSERT_EQ(Start(), TStartResult::Shown);

    // Each list is seeded from the distinct values in the tables. An empty value becomes an
    // unnamed entry placed first.
    EXPECT_EQ(ReadQuickList(ini_, "Series"), QStringList{"Alpha"});
    EXPECT_EQ(ReadQuickList(ini_, "Publishers"), QStringList{"Quill"});
    // The issue without a writer gives the unnamed entry.
    EXPECT_EQ(ReadQuickList(ini_, "Writers"), (QStringList{"", "Ann"}));
    EXPECT_TRUE(ReadQuickList(ini_, "Inkers").isEmpty());
    EXPECT_TRUE(ini_.SectionExists("Quicklists\\Inkers"));
    EXPECT_EQ(ReadQuickList(ini_, "Reviewers"), (QStringList{"", "Rae", "Sol"}));

    // The host receives one list per QuickLists() entry, in that order. Index 2 is the writers
    // list, which is checked by content.
    ASSERT_EQ(host_->Lists.size(), QuickLists().size());
    for (std::size_t i = 0; i < host_->Lists.size(); ++i) EXPECT_EQ(host_->Lists[i].first, QuickLists()[i].Key);
    EXPECT_EQ(host_->Lists[2].second, (QStringList{"", "Ann"}));

    EXPECT_EQ(ini_.ReadString("Options", "FontName", ""), "Arial");
    EXPECT_FALSE(store_.KeyExists("Software\\Panvolt"));
    EXPECT_FALSE(ReadQuickList(ini_, "Writers").contains("Old Writer"));
    EXPECT_FALSE(ini_.SectionExists("WantList"));
}

TEST_F(StartupTest, AFailureWhileOpeningIsReportedWithTheMailLinkAndTheWindowStillShows) {
    std::filesystem::create_directories(DataDir());
    const std::string data = DataDir().string();
    CreateDataTables(data);
    // The titles table opens on an index it does not have (an index the
    // start puts back is no failure).
    host_->TableBooks().SetIndexName("Lost");
    // The support address is read from the settings, and both the message and the mail link carry
    // it.
    store_.WriteString(kSettingsRoot + "\\Options", "SupportAddress", "help@collect.example");

    // The failure is reported, yet the start still shows the window. The titles table is left
    // inactive.
    ASSERT_EQ(Start(), TStartResult::Shown);
    EXPECT_EQ(prompts_.Messages(),
              std::vector<std::string>{"An error has occurred! Please contact the author at help@collect.example to "
                                       "correct the problem."});
    // The mail link carries a fixed subject and a body whose line breaks are written as %0D%0A.
    EXPECT_EQ(prompts_.Urls(), std::vector<std::string>{
                                   "mailto:help@collect.example?Subject=Startup error in Panelvault 4.0&Body=Please "
                                   "describe the fault in as much detail as possible:%0D%0A%0D%0A"});
    EXPECT_EQ(host_->Calls.back(), "ShowMainWindow");
    EXPECT_FALSE(host_->TableBooks().Active());
}

TEST_F(StartupTest, TheSupportAddressHasADefault) {
    // With nothing stored, SupportAddress returns its built-in default, and StartupMailUrl places
    // it after mailto: and ahead of the subject.
    EXPECT_EQ(SupportAddress(ini_), "support@panelvault.example");
    EXPECT_TRUE(StartupMailUrl(SupportAddress(ini_)).startsWith("mailto:support@panelvault.example?Subject="));
}

// The lock another copy holds is said and refused; once it goes the next
// start takes it. A lock file that cannot be opened (a link planted at its
// name) refuses the start too, saying why.
TEST_F(StartupTest, OneCopyRunsPerProgramDirectory) {
    const std::string dir = ProgramDir().string();
    // The lock lasts as long as the returned object. Resetting it frees the lock for the next
    // taker.
    std::unique_ptr<os::ProgramLock> first = TakeSingleCopyLock(dir);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(prompts_.Messages().empty());
    // A second attempt while the first lock is held returns null and says so once.
    EXPECT_EQ(TakeSingleCopyLock(dir), nullptr);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kAlreadyRunning});
    first.reset();
    EXPECT_NE(TakeSingleCopyLock(dir), nullptr);

    prompts_.Clear();
    // A symlink at the lock file's name points to a path that does not exist. The attempt must
    // fail with one message and must not create the target.
    const std::filesystem::path planted = home_.Path("planted");
    std::filesystem::create_directories(planted);
    std::filesystem::create_symlink(home_.Path("elsewhere"), planted / os::kProgramLockName);
    EXPECT_EQ(TakeSingleCopyLock(planted.string()), nullptr);
    ASSERT_EQ(prompts_.Messages().size(), 1u);
    EXPECT_TRUE(prompts_.Messages()[0].starts_with("Panelvault cannot lock its program directory "));
    EXPECT_FALSE(std::filesystem::exists(home_.Path("elsewhere"))) << "the link is not followed";
}

}  // namespace
}  // namespace panelvault
