// The conversion without its window, on a temporary program directory with
// scripted prompts: nothing to do, a full run, the publisher and derived
// field rules, failures that must leave data/ exactly as it was, a run
// killed at each of its renames and unlinks, the order of its flushes, the
// collection program's lock held by another program, and the index file of
// a large collection in no key order written about once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "converter/conversion.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/index/index_descriptor.h"
#include "old_collection.h"
#include "platform/dataset/component/component.h"
#include "engine/storage/tests/peer_process.h"
#include "platform/os/file_system.h"
#include "platform/os/program_lock.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "shared/backup/archive_temporaries.h"
#include "shared/backup/backup_file.h"
#include "shared/recovery/interrupted_runs.h"
#include "shared/recovery/program_swaps.h"
#include "shared/recovery/tests/crafted_records.h"
#include "shared/schema/create_data_tables.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;
using paradox_fixture::OldIssue;
using paradox_fixture::OldTitle;
using paradox_fixture::OldTrade;

using TSnapshot = std::map<std::string, std::string>;

TSnapshot Snapshot(const fs::path& dir) {
    TSnapshot files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string& content = files[entry.path().filename().string()];
        // What is no file is kept by its kind.
        if (entry.is_symlink() && !entry.exists()) content = "<link to nothing>";
        else if (entry.is_directory()) content = "<directory>";
        else {
            std::ifstream in(entry.path(), std::ios::binary);
            content = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

class TRecordingView : public TConversionView {
public:
    void SetStatus(const std::string& text, bool repaint) override { statuses.push_back({text, repaint}); }
    void ShowGauge() override { gaugeShown = true; }
    void SetGaugeMax(int maximum) override { maxima.push_back(maximum); }
    void SetGauge(int position) override { last = position; }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& [text, repaint] : statuses) texts.push_back(text);
        return texts;
    }
    std::vector<std::pair<std::string, bool>> statuses;
    std::vector<int> maxima;
    bool gaugeShown = false;
    int last = -1;
};

// One row of a new table: the named fields' values as text.
using TNewRow = std::map<std::string, std::string>;

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantrel::InitializeSessionList();
        vantrel::DefaultSessionComponent()->SetPrivateDir(privateDir_.Dir());
        fs::create_directories(DataDir());
    }
    void TearDown() override {
        os::SetFaultHook(nullptr);
        vantrel::FinalizeSessionList();
    }

public:
    fs::path Home() const { return fs::path(home_.Dir()); }
    fs::path DataDir() const { return Home() / "data"; }
    std::string BackupDir() const { return home_.Dir() + "backup/"; }

    void WriteCollection(const std::vector<OldIssue>& issues, const std::vector<OldTitle>& titles,
                         const std::vector<OldTrade>& trades) {
        paradox_fixture::WriteOldCollection(DataDir().string(), issues, titles, trades);
    }

    TConversionOutcome Run() {
        ui::TScopedPrompts scope(prompts_);
        TConversion conversion(Home(), view_);
        return conversion.Activate();
    }

    // The rows of a converted table in primary-key order.
    std::vector<TNewRow> Rows(const std::string& table, const std::vector<std::string>& fields) {
        auto component = dataset::MakeComponent<vantrel::TVantrelTable>();
        component->SetDatabaseName(DataDir().string() + "/");
        component->SetTableName(table);
        component->Open();
        std::vector<TNewRow> rows;
        for (component->First(); !component->Eof(); component->Next()) {
            TNewRow row;
            for (const std::string& field : fields) row[field] = component->FieldByName(field).AsString();
            rows.push_back(row);
        }
        return rows;
    }

    bool StagingLeft() const {
        for (const auto& entry : fs::directory_iterator(Home()))
            if (entry.path().filename().string().rfind(".Panelporter", 0) == 0) return true;
        return false;
    }

    testing_support::TempDir home_;
    testing_support::TempDir privateDir_;
    ui::TScriptedPrompts prompts_;
    TRecordingView view_;
};

const std::vector<OldTitle> kTitles = {{"Spider-Man", "Marvel", 1, "first"}, {"Batman", "DC", 2, ""}};
const std::vector<OldTrade> kTrades = {{5, "Year One", "DC", 9.95}, {6, "Maus", "Pantheon", 14.0},
                                       {7, "Watchmen", "DC", 19.99}};

std::vector<OldIssue> FiveIssues() {
    return {{"Spider-Man", 1.0, "Issue", "First", std::string(299, 's') + "!"},
            {"Spider-Man", std::nullopt, "Issue", "blank one", ""},
            {"Batman", 12.0, "Annual", "Second", "short"},
            {"Batman", 3.0, "Special", "Third", ""},
            {"Batman", std::nullopt, "Issue", "blank last", ""}};
}

TEST_F(ConversionTest, WithoutOldIssuesOnlyTellsThereIsNothingToUpgrade) {
    EXPECT_EQ(Run(), TConversionOutcome::NothingToUpgrade);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kNothingToUpgradeText});
    EXPECT_FALSE(fs::exists(Home() / "backup"));
    EXPECT_TRUE(Snapshot(DataDir()).empty());
}

TEST_F(ConversionTest, AFullRunConvertsArchivesAndRemovesTheOldFiles) {
    WriteCollection(FiveIssues(), kTitles, kTrades);
    const TSnapshot old = Snapshot(DataDir());
    ASSERT_EQ(old.size(), 9u);  // three tables, one memo file, five index files

    EXPECT_EQ(Run(), TConversionOutcome::Completed);
    const std::string archive = BackupDir() + "OldData.bak";
    EXPECT_EQ(prompts_.Messages(),
              (std::vector<std::string>{kReadyText, kBackedUpText + archive, kCompletedText}));
    EXPECT_EQ(view_.Texts(), (std::vector<std::string>{"Preparing to start...", "Backing up old data...",
                                                       "Creating tables...", "Removing blank records...",
                                                       "Moving comic data...", "Moving title data...",
                                                       "Moving trades data...", "Updating fields...",
                                                       "Closing databases...", "Cleaning up..."}));
    EXPECT_FALSE(view_.statuses[1].second) << "the backup status is set without a repaint";
    EXPECT_TRUE(view_.gaugeShown);
    EXPECT_EQ(view_.maxima, (std::vector<int>{5, 3, 2, 3, 3}));

    // Only the new tables are left in data/.
    std::set<std::string> names;
    for (const auto& [name, bytes] : Snapshot(DataDir())) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"books.BLB", "books.DAT", "books.IDX", "comic.BLB", "comic.DAT",
                                            "comic.IDX", "trades.DAT", "trades.IDX"}));
    EXPECT_FALSE(StagingLeft());

    const auto issues = Rows("comic.dat", {"ID", "Books", "IssueNo", "IssueNoV", "TypeL", "Publisher", "Title"});
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0].at("ID"), "3691");
    EXPECT_EQ(issues[2].at("ID"), "3693");
    EXPECT_EQ(issues[0].at("Publisher"), "Marvel");
    EXPECT_EQ(issues[1].at("Publisher"), "DC");
    EXPECT_EQ(issues[1].at("IssueNoV"), "12");
    EXPECT_EQ(issues[2].at("Title"), "Third");
    const auto titles = Rows("books.dat", {"ID", "Books", "Publisher", "Volume"});
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].at("ID"), "364");
    EXPECT_EQ(titles[1].at("Books"), "Batman");
    EXPECT_EQ(titles[1].at("Volume"), "2");
    const auto trades = Rows("trades.dat", {"IDNo", "Title", "Cover"});
    ASSERT_EQ(trades.size(), 3u);
    EXPECT_EQ(trades[0].at("IDNo"), "68");
    EXPECT_EQ(trades[2].at("IDNo"), "70");
    EXPECT_EQ(trades[1].at("Title"), "Maus");

    const auto memo = Rows("comic.dat", {"Synopsis"});
    EXPECT_EQ(memo[0].at("Synopsis"), std::string(299, 's') + "!");
    EXPECT_EQ(Rows("books.dat", {"Comments"})[0].at("Comments"), "first");

    // The archive gives back the old files byte for byte.
    testing_support::TempDir restored;
    TBackupFile backup;
    ASSERT_TRUE(backup.Restore(archive, restored.Dir()));
    TSnapshot back;
    for (const auto& entry : fs::recursive_directory_iterator(restored.Dir()))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            back[os::NameCaseKey(entry.path().filename().string())] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    // The archive keeps the names without their letter case.
    TSnapshot oldByKey;
    for (const auto& [name, bytes] : old) oldByKey[os::NameCaseKey(name)] = bytes;
    EXPECT_TRUE(back == oldByKey) << "the restored files differ from the old ones";
    EXPECT_EQ(back.size(), oldByKey.size());

    // A second run finds nothing to do.
    prompts_.Clear();
    EXPECT_EQ(Run(), TConversionOutcome::NothingToUpgrade);
}

TEST_F(ConversionTest, PublisherAndDerivedFieldRules) {
    const std::vector<OldTitle> titles = {{"Spider-Woman", "First Publisher", 1, ""},
                                          {"Spider-Man", "Second Publisher", 1, ""},
                                          {"Batman", "DC", 1, ""}};
    struct Case {
        OldIssue issue;
        const char* publisher;
        const char* typeL;
        const char* issueNoV;
    };
    const std::vector<Case> cases = {
        {{"Spider", 1.0, "Issue", "", ""}, "First Publisher", "A", "1"},       // the first title beginning with it
        {{"Spider-Man", 2.0, "Annual", "", ""}, "Second Publisher", "M", "2"},
        {{"spider-man", 3.0, "Special", "", ""}, "", "Z", "3"},               // case-sensitive: none
        {{"", 4.0, "issue", "", ""}, "", "", "4"},                            // no title name: none; type not exact
        {{"Batman", 2.5, "Issue", "", ""}, "DC", "A", "2"},                   // halves go to even
        {{"Batman", 3.5, "Issue", "", ""}, "DC", "A", "4"},
        {{"Batman", 12.0, "Issue", "", ""}, "DC", "A", "12"},
    };
    std::vector<OldIssue> issues;
    for (const Case& c : cases) issues.push_back(c.issue);
    WriteCollection(issues, titles, {});
    ASSERT_EQ(Run(), TConversionOutcome::Completed);
    const auto rows = Rows("comic.dat", {"Books", "Publisher", "TypeL", "IssueNoV", "IssueNo"});
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].issue.books + " " + cases[i].issue.type);
        EXPECT_EQ(rows[i].at("Publisher"), cases[i].publisher);
        EXPECT_EQ(rows[i].at("TypeL"), cases[i].typeL);
        EXPECT_EQ(rows[i].at("IssueNoV"), cases[i].issueNoV);
        EXPECT_EQ(rows[i].at("IssueNo"), cases[i].issueNoV);
    }
    EXPECT_TRUE(Rows("trades.dat", {"IDNo"}).empty()) << "an empty trades table gives none";
}

int FailArchiveWrites(const char* operation, const std::string& path) {
    return std::string(operation) == "write" && path.find("/backup/") != std::string::npos ? ENOSPC : 0;
}

// A flush fails: of the folder that takes the archive's name (the archive
// is then no backup), or of data/ once the new files are in (the swap is
// then not durable and is undone).
int FailBackupFolderFlush(const char* operation, const std::string& path) {
    return std::string(operation) == "sync" && path.ends_with("/backup") ? EIO : 0;
}
int FailDataFolderFlush(const char* operation, const std::string& path) {
    return std::string(operation) == "sync" && path.ends_with("/data") ? EIO : 0;
}

// The last new file cannot be moved into data/: the ones moved before it go
// back out.
int FailMovingTrades(const char* operation, const std::string& path) {
    return std::string(operation) == "replace" && path.find("/data/trades.") != std::string::npos ? EACCES : 0;
}

// A file system that makes no hard links: the old tables cannot be kept
// under second names while the new ones move in.
int FailLinks(const char* operation, const std::string&) { return std::string(operation) == "link" ? EPERM : 0; }

// Writes to the new issues' index file fail from the derived fields on:
// from the close of the issues table, or only once the build of the
// secondary indexes has begun (it first copies the index file aside).
const TRecordingView* failingView = nullptr;
bool failOnlyInIndexBuild = false;
bool indexBuildBegun = false;

int FailIndexWritesWhileUpdating(const char* operation, const std::string& path) {
    if (std::string(operation) != "write" || failingView == nullptr ||
        failingView->Texts().back() != "Updating fields...")
        return 0;
    if (path.ends_with("/comic.IBK")) indexBuildBegun = true;
    return path.ends_with("/comic.IDX") && (indexBuildBegun || !failOnlyInIndexBuild) ? ENOSPC : 0;
}

void FailIndexWrites(ConversionTest& t, bool onlyInIndexBuild) {
    failingView = &t.view_;
    failOnlyInIndexBuild = onlyInIndexBuild;
    indexBuildBegun = false;
    os::SetFaultHook(&FailIndexWritesWhileUpdating);
}

TEST_F(ConversionTest, FailuresLeaveTheDataDirectoryAsItWas) {
    struct Case {
        const char* name;
        std::function<void(ConversionTest&)> prepare;
        std::string message;  // part of the last box
        const char* status;   // the status the run stopped at
    };
    const std::vector<Case> cases = {
        {"an old field the new table lacks",
         [](ConversionTest& t) {
             paradox_fixture::Table issues = paradox_fixture::OldIssuesTable(FiveIssues());
             issues.columns.push_back({"Colour", paradox_fixture::Kind::Alpha, 10});
             for (auto& row : issues.rows) row.push_back(std::string("red"));
             paradox_fixture::WriteTable(t.DataDir().string(), "Comic", issues);
         },
         "Comic.DB: record 1, field 'Colour': the new table comic.dat has no field of this name",
         "Moving comic data..."},
        {"an old title name longer than the new field",
         [](ConversionTest& t) {
             std::vector<OldIssue> issues = FiveIssues();
             issues[2].books = std::string(70, 'b');
             paradox_fixture::Table table = paradox_fixture::OldIssuesTable(issues);
             table.columns[1].size = 80;
             paradox_fixture::WriteTable(t.DataDir().string(), "Comic", table);
         },
         "Comic.DB: record 3, field 'Books': the text of 70 characters is longer than the new field, which holds 50",
         "Moving comic data..."},
        {"a price that is no number",
         [](ConversionTest& t) {
             paradox_fixture::Table table = paradox_fixture::OldIssuesTable(FiveIssues());
             table.rows[3][5] = std::numeric_limits<double>::quiet_NaN();
             paradox_fixture::WriteTable(t.DataDir().string(), "Comic", table);
         },
         "Comic.DB: record 4, field 'CoverPrice': the value is not a number (NaN)", "Moving comic data..."},
        {"an issue number no whole number of the new table holds",
         [](ConversionTest& t) {
             std::vector<OldIssue> issues = FiveIssues();
             issues[0].issueNo = 1e300;
             paradox_fixture::WriteOldCollection(t.DataDir().string(), issues, kTitles, kTrades);
         },
         "Comic.DB: record 1, field 'IssueNo': the number 1e+300 is beyond the whole numbers the new field holds",
         "Moving comic data..."},
        {"the old issues table is a directory",
         [](ConversionTest& t) {
             fs::remove(t.DataDir() / "Comic.DB");
             fs::create_directory(t.DataDir() / "Comic.DB");
         },
         "Comic.DB: the table cannot be read: it is a directory or another thing that is not a file",
         "Preparing to start..."},
        {"the old issues table is a link to nothing",
         [](ConversionTest& t) {
             fs::remove(t.DataDir() / "Comic.DB");
             fs::create_symlink("gone", t.DataDir() / "Comic.DB");
         },
         "Comic.DB: the table cannot be read: it is missing, or is a link to nothing", "Preparing to start..."},
        {"a damaged memo file",
         [](ConversionTest& t) { fs::resize_file(t.DataDir() / "Comic.MB", 4096 + 100); },
         "Comic.MB: a memo pointer (4096) names no memo slot", "Preparing to start..."},
        {"the backup directory is a file",
         [](ConversionTest& t) { std::ofstream(t.Home() / "backup") << "not a directory"; },
         "The old tables could not be backed up to ", "Backing up old data..."},
        {"the archive cannot be written",
         [](ConversionTest&) { os::SetFaultHook(&FailArchiveWrites); },
         "The old tables could not be backed up to ", "Backing up old data..."},
        {"the archive's folder cannot be flushed", [](ConversionTest&) { os::SetFaultHook(&FailBackupFolderFlush); },
         "The old tables could not be backed up to ", "Backing up old data..."},
        {"data/ cannot be flushed once the new tables are in",
         [](ConversionTest&) { os::SetFaultHook(&FailDataFolderFlush); }, "Cannot move the new tables into ",
         "Cleaning up..."},
        {"a password-protected old table",
         [](ConversionTest& t) {
             paradox_fixture::Table titles = paradox_fixture::OldTitlesTable(kTitles);
             titles.password = 0x1234;
             paradox_fixture::WriteTable(t.DataDir().string(), "Books", titles);
         },
         "Books.DB is password-protected; Panelporter cannot read it.", "Preparing to start..."},
        {"a new table file cannot be moved into data/",
         [](ConversionTest&) { os::SetFaultHook(&FailMovingTrades); }, "Cannot move the new tables into ",
         "Cleaning up..."},
        {"the new issues table cannot be closed", [](ConversionTest& t) { FailIndexWrites(t, false); }, "comic.IDX",
         "Updating fields..."},
        {"the secondary indexes cannot be written", [](ConversionTest& t) { FailIndexWrites(t, true); }, "comic.IDX",
         "Updating fields..."},
        {"current tables already in data/",
         [](ConversionTest& t) { std::ofstream(t.DataDir() / "COMIC.dat") << "current"; }, kCurrentTablesText,
         "Preparing to start..."},
        {"a data folder whose file system makes no hard links", [](ConversionTest&) { os::SetFaultHook(&FailLinks); },
         "cannot keep the old files during the swap", "Cleaning up..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(DataDir());
        fs::remove_all(Home() / "backup");
        fs::create_directories(DataDir());
        WriteCollection(FiveIssues(), kTitles, kTrades);
        c.prepare(*this);
        const TSnapshot before = Snapshot(DataDir());
        prompts_.Clear();
        view_ = TRecordingView();
        EXPECT_EQ(Run(), TConversionOutcome::Stopped);
        os::SetFaultHook(nullptr);
        ASSERT_FALSE(prompts_.Messages().empty());
        EXPECT_NE(prompts_.Messages().back().find(c.message), std::string::npos) << prompts_.Messages().back();
        EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
        EXPECT_EQ(view_.Texts().back(), c.status);
        EXPECT_EQ(Snapshot(DataDir()), before);
        EXPECT_FALSE(StagingLeft());
        // Every check of the old tables comes before the archive.
        if (std::string(c.status) == "Preparing to start...") {
            EXPECT_TRUE(Snapshot(Home() / "backup").empty());
        }
    }
}

TEST_F(ConversionTest, ARepairedRunConvertsOnceAndKeepsTheFirstArchive) {
    paradox_fixture::Table issues = paradox_fixture::OldIssuesTable(FiveIssues());
    issues.columns.push_back({"Colour", paradox_fixture::Kind::Alpha, 10});
    for (auto& row : issues.rows) row.push_back(std::string("red"));
    WriteCollection(FiveIssues(), kTitles, kTrades);
    paradox_fixture::WriteTable(DataDir().string(), "Comic", issues);
    ASSERT_EQ(Run(), TConversionOutcome::Stopped);
    const std::string first = BackupDir() + "OldData.bak";
    const TSnapshot archives = Snapshot(BackupDir());
    ASSERT_EQ(archives.size(), 1u);

    // Repaired: the old issues without the extra field.
    paradox_fixture::WriteTable(DataDir().string(), "Comic", paradox_fixture::OldIssuesTable(FiveIssues()));
    prompts_.Clear();
    ASSERT_EQ(Run(), TConversionOutcome::Completed);
    EXPECT_EQ(prompts_.Messages().at(1), kBackedUpText + BackupDir() + "OldData-2.bak");
    EXPECT_EQ(Snapshot(BackupDir()).at("OldData.bak"), archives.at("OldData.bak")) << "the first archive is kept";
    EXPECT_EQ(Rows("comic.dat", {"ID"}).size(), 3u) << "no issue twice";
    EXPECT_EQ(Rows("books.dat", {"ID"}).size(), 2u);
    EXPECT_EQ(Rows("trades.dat", {"IDNo"}).size(), 3u);
}

// Records someone else planted in the program directory (see
// crafted_records.h): Panelporter shows why it stops, names the record and
// says what to do, and touches nothing, in the program directory or
// outside it; once the record is gone it runs.
TEST_F(ConversionTest, ACraftedRecordStopsTheRunWithNothingTouched) {
    testing_support::TempDir outside;
    const crafted::TPlaces places{Home(), outside.Path("outside")};
    // The single-copy lock the run takes is its own file.
    auto snapshot = [](const fs::path& root) {
        auto entries = testing_support::TreeSnapshot(root);
        entries.erase(os::kProgramLockName);
        return entries;
    };
    for (const crafted::TCase& c : crafted::Cases(places)) {
        SCOPED_TRACE(c.Label);
        crafted::Furnish(places);
        c.Plant(places);
        const auto program = snapshot(places.Program);
        const auto others = snapshot(places.Outside);
        prompts_.Clear();
        EXPECT_EQ(Run(), TConversionOutcome::Refused);
        EXPECT_EQ(prompts_.Messages().size(), 1u);
        crafted::ExpectRefusal(prompts_.Messages().empty() ? std::string() : prompts_.Messages()[0], places, c);
        EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
        EXPECT_EQ(snapshot(places.Program), program);
        EXPECT_EQ(snapshot(places.Outside), others);
        crafted::Clear(places);
    }
    prompts_.Clear();
    EXPECT_EQ(Run(), TConversionOutcome::NothingToUpgrade) << "with the record removed";
}

// Renames, links and unlinks outside the run's own staging directory
// (what happens inside it is thrown away with it).
int killAt = -1;

int KillBefore(const char* operation, const std::string& path) {
    const std::string name = operation;
    if ((name == "replace" || name == "rename" || name == "delete" || name == "link") &&
        path.find(kConversionStagingPrefix) == std::string::npos && killAt-- == 0)
        raise(SIGKILL);
    return 0;
}

// A conversion killed before each rename, link and unlink outside its
// staging directory: what the next start settles is either the old
// collection (Panelporter converts it) or the converted one (Panelvault
// opens it), never both or neither, with nothing else left behind.
TEST_F(ConversionTest, AKillAtEveryRenameOrUnlinkLeavesTheOldOrTheConvertedCollection) {
    const std::set<std::string> converted = {"books.BLB", "books.DAT", "books.IDX", "comic.BLB",
                                             "comic.DAT", "comic.IDX", "trades.DAT", "trades.IDX"};
    int killed = 0;
    for (int point = 0;; ++point) {
        SCOPED_TRACE("killed before operation " + std::to_string(point));
        fs::remove_all(DataDir());
        fs::remove_all(Home() / "backup");
        fs::create_directories(DataDir());
        WriteCollection(FiveIssues(), kTitles, kTrades);
        const TSnapshot old = Snapshot(DataDir());
        const pid_t child = fork();
        if (child == 0) {
            killAt = point;
            os::SetFaultHook(&KillBefore);
            _exit(Run() == TConversionOutcome::Completed ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const TInterruptedRuns settled = FinishInterruptedRuns(Home());
        EXPECT_FALSE(settled.Failed) << settled.Message;
        const TSnapshot after = Snapshot(DataDir());
        std::set<std::string> names;
        for (const auto& [name, bytes] : after) names.insert(name);
        std::set<std::string> home;
        for (const auto& entry : fs::directory_iterator(Home())) home.insert(entry.path().filename().string());
        home.erase("backup");
        EXPECT_EQ(home, (std::set<std::string>{"Panelvault.lock", "data"}));
        const TSnapshot archives = Snapshot(Home() / "backup");
        for (const auto& [name, bytes] : archives) EXPECT_EQ(name, "OldData.bak") << "no partial archive";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(names, converted);
            break;
        }
        ++killed;
        ASSERT_TRUE(WIFSIGNALED(status));
        if (names == converted) {
            EXPECT_EQ(Rows("comic.dat", {"ID"}).size(), 3u);
            EXPECT_EQ(Rows("books.dat", {"ID"}).size(), 2u);
            EXPECT_EQ(Rows("trades.dat", {"IDNo"}).size(), 3u);
            EXPECT_EQ(archives.size(), 1u) << "a finished conversion keeps its archive";
        } else {
            EXPECT_TRUE(after == old) << "a mix: " << ::testing::PrintToString(names);
        }
        ASSERT_LT(point, 200);
    }
    EXPECT_GT(killed, 20);
}

std::vector<std::pair<std::string, std::string>> operations;

int RecordOperation(const char* operation, const std::string& path) {
    operations.emplace_back(operation, path);
    return 0;
}

// Every new table file and the archive reach the disk before the first old
// file is deleted or replaced.
TEST_F(ConversionTest, NewTablesAndTheArchiveAreFlushedBeforeAnOldFileGoes) {
    WriteCollection(FiveIssues(), kTitles, kTrades);
    operations.clear();
    os::SetFaultHook(&RecordOperation);
    ASSERT_EQ(Run(), TConversionOutcome::Completed);
    os::SetFaultHook(nullptr);
    std::size_t firstChange = operations.size();
    for (std::size_t i = 0; i < operations.size() && firstChange == operations.size(); ++i) {
        const auto& [operation, path] = operations[i];
        if ((operation == "delete" || operation == "replace") && path.find("/data/") != std::string::npos) firstChange = i;
    }
    ASSERT_LT(firstChange, operations.size());
    std::set<std::string> flushed;
    bool archiveFlushed = false;
    for (std::size_t i = 0; i < firstChange; ++i) {
        const auto& [operation, path] = operations[i];
        if (operation != "sync") continue;
        if (path.find(kConversionStagingPrefix) != std::string::npos) flushed.insert(fs::path(path).filename().string());
        if (path.find("/backup/" + std::string(kArchiveInProgressPrefix)) != std::string::npos) archiveFlushed = true;
    }
    for (const char* name : {"books.BLB", "books.DAT", "books.IDX", "comic.BLB", "comic.DAT", "comic.IDX", "trades.DAT",
                             "trades.IDX"})
        EXPECT_EQ(flushed.count(name), 1u) << name << " not flushed before the first old file went";
    EXPECT_TRUE(archiveFlushed);
}

// Another program with the collection program's lock (Panelvault, or a
// second Panelporter in the middle of its run): the run is refused and
// nothing changes; once it has gone, the run converts, and two runs never
// write over each other's archive.
TEST_F(ConversionTest, AnotherHolderOfTheCollectionRefusesTheRun) {
    testing_support::PeerProcess peer([this](std::int32_t command) -> std::int32_t {
        static std::unique_ptr<os::ProgramLock> lock;
        if (command == 1) return os::ProgramLock::TryAcquire(Home().string(), lock);
        lock.reset();
        return static_cast<std::int32_t>(Run());
    });
    ASSERT_TRUE(peer.Started());
    WriteCollection(FiveIssues(), kTitles, kTrades);
    const TSnapshot before = Snapshot(DataDir());
    ASSERT_EQ(peer.Ask(1), 0);
    EXPECT_EQ(Run(), TConversionOutcome::Refused);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kCollectionInUseText});
    EXPECT_EQ(Snapshot(DataDir()), before);
    EXPECT_FALSE(fs::exists(Home() / "backup"));

    EXPECT_EQ(peer.Ask(2), static_cast<std::int32_t>(TConversionOutcome::Completed)) << "the other run converts";
    peer.Stop();
    prompts_.Clear();
    EXPECT_EQ(Run(), TConversionOutcome::NothingToUpgrade);
    EXPECT_EQ(Snapshot(Home() / "backup").size(), 1u);
}

// Bytes written per file name (lower case) while a run is counted.
std::map<std::string, std::int64_t> written;

void CountWrites(const std::string& path, std::int64_t bytes) {
    std::string name = fs::path(path).filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    written[name] += bytes;
}

// A text of `length` capital letters; capitals only, so that the
// case-insensitive BookIndex orders them as bytes.
std::string Letters(std::mt19937& random, std::size_t length) {
    std::string text(length, ' ');
    for (char& c : text) c = static_cast<char>('A' + random() % 26);
    return text;
}

// The index descriptors of each index of a table in `directory`, without
// what the records make of them (root page, free pages).
std::vector<std::string> IndexDefinitions(const std::string& directory, const std::string& table) {
    vantrel::TVantrelSession& session = *vantrel::DefaultSessionComponent();
    vantrel::TVantrelDatabase* database = session.OpenDatabase(directory);
    vantrel::TDataCursor cursor(database->EngineDirectory());
    cursor.SetTableName(table);
    cursor.Open();
    std::vector<std::string> definitions;
    for (std::int32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
        vantrel::TIndexDescriptor d;
        cursor.GetIndexDesc(i, d);
        const auto* bytes = reinterpret_cast<const char*>(&d);
        definitions.emplace_back(bytes, bytes + offsetof(vantrel::TIndexDescriptor, RootPage));
    }
    cursor.Close(false);
    session.CloseDatabase(database);
    return definitions;
}

// Old issues in no title order, with title names and types of 50 letters so
// that the index keys are wide and the index passes 16 MB (4,096 pages, what
// the engine keeps in memory) with fewer issues: the new issues table is
// filled without its secondary indexes, which are then built from their
// sorted keys, so the index file is written about once. Inserting each
// issue with its indexes present wrote it 80 times over at this size.
TEST_F(ConversionTest, ALargeCollectionInNoKeyOrderWritesItsIndexFileAboutOnce) {
    constexpr int kIssues = 42000;
    std::mt19937 random(76);
    std::vector<OldIssue> issues;
    for (int i = 0; i < kIssues; ++i)
        issues.push_back({Letters(random, 50), static_cast<double>(1 + random() % 900), Letters(random, 50), "", ""});
    issues[7].type = "Annual";
    WriteCollection(issues, kTitles, kTrades);
    written.clear();
    os::SetWriteCounter(&CountWrites);
    const TConversionOutcome outcome = Run();
    os::SetWriteCounter(nullptr);
    ASSERT_EQ(outcome, TConversionOutcome::Completed);
    EXPECT_EQ(view_.Texts(), (std::vector<std::string>{"Preparing to start...", "Backing up old data...",
                                                       "Creating tables...", "Removing blank records...",
                                                       "Moving comic data...", "Moving title data...",
                                                       "Moving trades data...", "Updating fields...",
                                                       "Closing databases...", "Cleaning up..."}));
    EXPECT_EQ(view_.maxima, (std::vector<int>{kIssues, kIssues, 2, 3, kIssues}));

    // Every index file, whatever name a rebuild gives it on the way.
    std::int64_t indexBytes = 0;
    for (const auto& [name, bytes] : written)
        if (name.ends_with(".idx")) indexBytes += bytes;
    const auto indexSize = static_cast<std::int64_t>(fs::file_size(DataDir() / "comic.IDX"));
    EXPECT_GT(indexSize, std::int64_t{4096} * 4096) << "the index must pass what the engine keeps in memory";
    EXPECT_LE(indexBytes, 2 * indexSize) << "comic.IDX written " << written["comic.idx"] << " bytes, its size "
                                         << indexSize;

    // The indexes are the schema's: names, fields, options, compression.
    testing_support::TempDir fresh;
    CreateDataTables(fresh.Dir());
    for (const char* table : {"comic.dat", "books.dat", "trades.dat"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(IndexDefinitions(DataDir().string() + "/", table), IndexDefinitions(fresh.Dir(), table));
    }

    // Every issue once in each index's order.
    auto component = dataset::MakeComponent<vantrel::TVantrelTable>();
    component->SetDatabaseName(DataDir().string() + "/");
    component->SetTableName("comic.dat");
    using TBookKey = std::tuple<std::string, std::string, int, std::string>;
    using TWantKey = std::tuple<std::string, int, std::string>;
    std::vector<TBookKey> bookOrder;
    std::vector<TWantKey> wantOrder;
    for (const char* index : {"BookIndex", "WantIndex"}) {
        component->SetIndexName(index);
        component->Open();
        for (component->First(); !component->Eof(); component->Next()) {
            const std::string books = component->FieldByName("Books").AsString();
            const int issueNo = component->FieldByName("IssueNo").AsInteger();
            if (index == std::string("BookIndex"))
                bookOrder.emplace_back(books, component->FieldByName("TypeL").AsString(), issueNo,
                                       component->FieldByName("IssueNoV").AsString());
            else
                wantOrder.emplace_back(books, issueNo, component->FieldByName("Type").AsString());
        }
        component->Close();
    }
    EXPECT_EQ(bookOrder.size(), issues.size());
    EXPECT_EQ(wantOrder.size(), issues.size());
    EXPECT_TRUE(std::is_sorted(bookOrder.begin(), bookOrder.end()));
    EXPECT_TRUE(std::is_sorted(wantOrder.begin(), wantOrder.end()));
    std::set<TWantKey> expected;
    for (const OldIssue& issue : issues) expected.emplace(issue.books, static_cast<int>(*issue.issueNo), issue.type);
    EXPECT_TRUE(std::set<TWantKey>(wantOrder.begin(), wantOrder.end()) == expected);
    EXPECT_EQ(std::count(bookOrder.begin(), bookOrder.end(),
                         TBookKey(issues[7].books, "M", static_cast<int>(*issues[7].issueNo),
                                  std::to_string(static_cast<int>(*issues[7].issueNo)))),
              1);
}

}  // namespace
}  // namespace panelvault
