#include "converter/conversion.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "converter/old_record_copy.h"
#include "converter/old_tables.h"
#include "converter/paradox/paradox_data_set.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/component/component.h"
#include "platform/os/file_set_swap.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/app_paths.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/screen_cursor.h"
#include "shared/backup/backup_file.h"
#include "shared/recovery/interrupted_runs.h"
#include "shared/recovery/program_swaps.h"
#include "shared/schema/collection_files.h"
#include "shared/schema/create_data_tables.h"

namespace panelvault {

namespace {

using dataset::MakeComponent;
using dataset::TComponentPtr;
using paradox::TParadoxDataSet;
using vantrel::TVantrelDatabase;
using vantrel::TVantrelTable;

std::string ErrnoText(int error) { return std::to_string(error); }

// The staging directory of one run: created beside data/ (so that its
// files move into data/ by a rename) and removed with everything in it when
// the run ends, whatever the outcome.
class TStagingDirectory {
public:
    explicit TStagingDirectory(const std::filesystem::path& programDir) {
        path_ = StagingFolderPattern(programDir, kConversionStagingPrefix);
        if (const int error = os::CreateUniqueDirectory(path_); error != 0)
            throw rtl::Exception("Cannot create a working directory in " + programDir.string() + " (" +
                                 ErrnoText(error) + ")");
    }
    ~TStagingDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TStagingDirectory(const TStagingDirectory&) = delete;
    TStagingDirectory& operator=(const TStagingDirectory&) = delete;

    std::filesystem::path Path() const { return path_; }

private:
    std::string path_;
};

// The components of the copying steps; they close when the object goes,
// the new tables before their database.
struct TTables {
    TComponentPtr<TVantrelDatabase> ComicDatabase = MakeComponent<TVantrelDatabase>();
    TComponentPtr<TVantrelTable> TableComicNew = MakeComponent<TVantrelTable>();
    TComponentPtr<TVantrelTable> TableBookNew = MakeComponent<TVantrelTable>();
    TComponentPtr<TVantrelTable> TableGNNew = MakeComponent<TVantrelTable>();
    TComponentPtr<TParadoxDataSet> TableComicsOld = MakeComponent<TParadoxDataSet>();
    TComponentPtr<TParadoxDataSet> TableBooksOld = MakeComponent<TParadoxDataSet>();
    TComponentPtr<TParadoxDataSet> TableGNOld = MakeComponent<TParadoxDataSet>();

    ~TTables() {
        TableComicNew.reset();
        TableBookNew.reset();
        TableGNNew.reset();
        ComicDatabase.reset();
    }
};

// The publisher of the first old title, in the old table's order, whose name
// begins with the issue's title name (case-sensitive); nothing when none
// does or the issue has no title name. One search per distinct name.
class TPublisherLookup {
public:
    explicit TPublisherLookup(dataset::TDataSet& titles) {
        dataset::TField& books = titles.FieldByName("Books");
        dataset::TField& publisher = titles.FieldByName("Publisher");
        for (titles.First(); !titles.Eof(); titles.Next()) titles_.emplace_back(books.AsString(), publisher.Value());
    }

    std::optional<rtl::Variant> Find(const std::string& name) {
        if (name.empty()) return std::nullopt;
        auto known = found_.find(name);
        if (known == found_.end()) {
            int match = -1;
            for (std::size_t i = 0; i < titles_.size(); ++i)
                if (titles_[i].first.compare(0, name.size(), name) == 0) {
                    match = static_cast<int>(i);
                    break;
                }
            known = found_.emplace(name, match).first;
        }
        if (known->second < 0) return std::nullopt;
        return titles_[static_cast<std::size_t>(known->second)].second;
    }

private:
    std::vector<std::pair<std::string, rtl::Variant>> titles_;
    std::unordered_map<std::string, int> found_;
};

}  // namespace

TConversion::TConversion(std::filesystem::path programDir, TConversionView& view)
    : programDir_(std::move(programDir)), view_(view) {}

TConversionOutcome TConversion::Activate() {
    // The collection program's single-copy lock, for the whole run: neither
    // Panelvault nor a second Panelporter works on the directory meanwhile.
    if (const int error = os::ProgramLock::TryAcquire(programDir_.string(), lock_); error != 0 && error != ENOENT) {
        ui::Prompts().Error(error == EWOULDBLOCK ? std::string(kCollectionInUseText)
                                                 : "Panelporter cannot lock " + programDir_.string() + " (" +
                                                       ErrnoText(error) + "); nothing was changed.");
        return TConversionOutcome::Refused;
    }
    if (lock_) {
        const TInterruptedRuns interrupted = FinishInterruptedRuns(programDir_);
        if (interrupted.Failed) {
            ui::Prompts().Error(interrupted.Message);
            return TConversionOutcome::Refused;
        }
        if (!interrupted.Message.empty()) ui::Prompts().Information(interrupted.Message);
    }
    if (!OldIssuesTableFound(DataDir().string())) {
        ui::Prompts().Information(kNothingToUpgradeText);
        return TConversionOutcome::NothingToUpgrade;
    }
    ui::Prompts().Information(kReadyText);
    try {
        return Upgrade();
    } catch (...) {
        ui::Prompts().Error(rtl::ExceptionMessage(std::current_exception()));
        return TConversionOutcome::Stopped;
    }
}

bool TConversion::BackupData(std::string& archiveName) {
    archiveName = ui::DirectoryText(programDir_ / "backup") + kOldDataArchive;
    const std::string dataDir = ui::DirectoryText(DataDir());
    const std::vector<std::string> files = {dataDir + "Comic.*", dataDir + "Books.*", dataDir + "Graphic Novels.*"};
    panelvault::TBackupFile backup;
    backup.SetBackupMode(TBackupMode::bmAll);
    backup.SetCompressionLevel(TCompressionLevel::clDefault);
    backup.SetRestoreMode(TRestoreMode::rmAll);
    backup.SetMaxSize(0);
    backup.SetSetArchiveFlag(false);
    backup.SetRestoreFullPath(false);
    backup.SetSaveFileID(false);
    // An earlier archive (of a run that stopped) is kept: this one takes the
    // next free name, and never a name that some file took meanwhile.
    backup.SetKeepExistingArchives(true);
    // The component has no box of its own here.
    backup.OnError = [](TBackupFile&, std::int32_t, const std::string& text) { ui::Prompts().Error(text); };
    ui::TCursorScope hourGlass(ui::TCursor::HourGlass);
    const bool completed = backup.Backup(files, archiveName);
    archiveName = backup.ArchiveName();
    return completed && backup.ErrorCode() == 0 && os::FileExists(archiveName);
}

TConversionOutcome TConversion::Upgrade() {
    view_.SetStatus("Preparing to start...", true);
    if (!OldIssuesTableFound(DataDir().string())) return TConversionOutcome::NothingToUpgrade;
    for (const char* name : kCurrentFiles)
        if (os::FileExists((DataDir() / name).string())) {
            ui::Prompts().Error(kCurrentTablesText);
            return TConversionOutcome::Stopped;
        }
    // A table the reader refuses stops the run before the archive.
    CheckOldTables(ui::DirectoryText(DataDir()));

    view_.SetStatus("Backing up old data...", false);
    std::string archiveName = ui::DirectoryText(programDir_ / "backup") + kOldDataArchive;
    const int made = os::CreateDirectories((programDir_ / "backup").string());
    if (made != 0 || !BackupData(archiveName)) {
        ui::Prompts().Error("The old tables could not be backed up to " + archiveName + "; nothing was converted.");
        return TConversionOutcome::Stopped;
    }
    ui::Prompts().Information(kBackedUpText + archiveName);

    view_.SetStatus("Creating tables...", true);
    TStagingDirectory staging(programDir_);
    FillTables(ui::DirectoryText(staging.Path()));

    view_.SetStatus("Cleaning up...", true);
    SwapIntoPlace(staging.Path());
    ui::Prompts().Information(kCompletedText);
    return TConversionOutcome::Completed;
}

void TConversion::FillTables(const std::string& stagingDir) {
    CreateDataTables(stagingDir);
    TTables t;
    t.ComicDatabase->SetDatabaseName(kConverterDatabaseName);
    t.ComicDatabase->SetDirectory(stagingDir);
    const std::pair<TVantrelTable*, const char*> newTables[] = {
        {t.TableComicNew.get(), "comic.dat"}, {t.TableBookNew.get(), "books.dat"}, {t.TableGNNew.get(), "trades.dat"}};
    for (auto [table, name] : newTables) {
        table->SetDatabaseName(kConverterDatabaseName);
        table->SetTableName(name);
        table->SetExclusive(true);
    }
    const std::string dataDir = ui::DirectoryText(DataDir());
    t.TableComicsOld->SetFileName(dataDir + "Comic.DB");
    t.TableBooksOld->SetFileName(dataDir + "Books.DB");
    t.TableGNOld->SetFileName(dataDir + "Graphic Novels.DB");

    t.ComicDatabase->Open();
    // The new tables are filled without their secondary indexes, which come
    // back built from their sorted keys once every issue has its derived
    // fields: inserted record by record in no key order (old issues are in
    // no title order), each insert would write index pages all over again.
    for (auto [table, name] : newTables) RestructureSchemaIndexes(*table, TSchemaIndexSet::PrimaryOnly);
    t.TableComicsOld->Open();
    t.TableBooksOld->Open();
    t.TableGNOld->Open();
    t.TableComicNew->Open();
    t.TableBookNew->Open();
    t.TableGNNew->Open();

    // Blank issues are passed over while copying; the old table is only read.
    TParadoxDataSet& oldIssues = *t.TableComicsOld;
    dataset::TField& oldIssueNo = oldIssues.FieldByName("IssueNo");
    oldIssues.First();
    view_.ShowGauge();
    view_.SetGaugeMax(oldIssues.RecordCount());
    view_.SetGauge(0);
    view_.SetStatus("Removing blank records...", true);
    int visited = 0;
    int blanks = 0;
    for (; !oldIssues.Eof(); oldIssues.Next()) {
        if (oldIssueNo.IsNull()) ++blanks;
        view_.SetGauge(++visited);
    }
    view_.SetGauge(0);

    view_.SetStatus("Moving comic data...", true);
    view_.SetGaugeMax(oldIssues.RecordCount() - blanks);
    TPublisherLookup publishers(*t.TableBooksOld);
    TVantrelTable& issues = *t.TableComicNew;
    dataset::TField& books = issues.FieldByName("Books");
    dataset::TField& publisher = issues.FieldByName("Publisher");
    int copied = 0;
    for (oldIssues.First(); !oldIssues.Eof(); oldIssues.Next()) {
        if (oldIssueNo.IsNull()) continue;
        issues.Insert();
        CopyOldRecord(oldIssues, issues, 1, "comic.dat");
        if (std::optional<rtl::Variant> found = publishers.Find(books.AsString())) publisher.SetValue(*found);
        issues.Post();
        view_.SetGauge(++copied);
    }
    oldIssues.Close();
    view_.SetGauge(0);

    // The gauge shows one more than the titles copied, and the trades copied
    // before the current one.
    CopyTable(*t.TableBooksOld, *t.TableBookNew, "books.dat", "Moving title data...", 1, 1);
    CopyTable(*t.TableGNOld, *t.TableGNNew, "trades.dat", "Moving trades data...", 0, -1);

    view_.SetStatus("Updating fields...", true);
    view_.SetGaugeMax(issues.RecordCount());
    dataset::TField& issueNo = issues.FieldByName("IssueNo");
    dataset::TField& issueNoV = issues.FieldByName("IssueNoV");
    dataset::TField& type = issues.FieldByName("Type");
    dataset::TField& typeL = issues.FieldByName("TypeL");
    int updated = 0;
    for (issues.First(); !issues.Eof(); issues.Next()) {
        issues.Edit();
        issueNoV.SetAsString(std::to_string(issueNo.AsInteger()));
        const std::string kind = type.AsString();
        if (kind == "Issue") typeL.SetAsString("A");
        else if (kind == "Annual") typeL.SetAsString("M");
        else if (kind == "Special") typeL.SetAsString("Z");
        issues.Post();
        view_.SetGauge(++updated);
    }
    issues.Close();
    t.TableBookNew->Close();
    t.TableGNNew->Close();
    for (auto [table, name] : newTables) RestructureSchemaIndexes(*table, TSchemaIndexSet::All);

    view_.SetStatus("Closing databases...", true);
    t.ComicDatabase->Close();
}

void TConversion::CopyTable(TParadoxDataSet& from, dataset::TDataSet& to, const std::string& newTable,
                            const std::string& status, int firstField, int gaugeLead) {
    view_.SetGaugeMax(from.RecordCount());
    view_.SetStatus(status, true);
    int copied = 0;
    for (from.First(); !from.Eof(); from.Next()) {
        to.Insert();
        CopyOldRecord(from, to, firstField, newTable);
        to.Post();
        view_.SetGauge(++copied + gaugeLead);
    }
    from.Close();
    view_.SetGauge(0);
}

// The new files move into data/ and the old ones (every spelling of each
// name) go as one step: a kill or a power cut leaves the old collection or
// the converted one, never both or neither, and the next start of either
// program finishes what the record says.
void TConversion::SwapIntoPlace(const std::filesystem::path& stagingDir) {
    std::vector<os::DirectoryEntry> made;
    std::vector<os::DirectoryEntry> present;
    if (const int error = os::ListDirectory(stagingDir.string(), made); error != 0)
        throw rtl::Exception("Cannot read the working directory " + stagingDir.string() + " (" + ErrnoText(error) + ")");
    if (const int error = os::ListDirectory(DataDir().string(), present); error != 0)
        throw rtl::Exception("Cannot read " + DataDir().string() + " (" + ErrnoText(error) + ")");
    std::vector<os::FileSwapStep> steps;
    for (const os::DirectoryEntry& entry : made)
        if (entry.Regular)
            steps.push_back(
                os::MoveStep(ConversionStagedPath(stagingDir.string(), entry.Name), (DataDir() / entry.Name).string()));
    for (const char* name : kOldFormatFiles)
        for (const os::DirectoryEntry& entry : present)
            if (entry.Regular && os::NameCaseKey(entry.Name) == os::NameCaseKey(name))
                steps.push_back(os::DeleteStep((DataDir() / entry.Name).string()));
    const os::FileSwapResult swapped =
        os::SwapFileSet((programDir_ / kConversionSwapRecord).string(), steps, ConversionSwapScope());
    if (swapped.Error == 0) return;
    // Words for what stood in the way (a file system without hard links);
    // the number alone otherwise, as the other failures here.
    throw rtl::Exception("Cannot move the new tables into " + DataDir().string() + " (" +
                         (swapped.Reason.empty() ? ErrnoText(swapped.Error) : swapped.Reason) + ")");
}

}  // namespace panelvault
