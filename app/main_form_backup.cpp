// The main window's backup and restore commands and the archive
// component's events. The tables are closed while either command runs
// and held exclusively; the files are handled by the catalogue layer.
#include <QCoreApplication>

#include <functional>

#include "app/catalogue/backup_restore.h"
#include "app/collection_windows.h"
#include "app/file_store.h"
#include "app/form_progress.h"
#include "app/main_form.h"
#include "app/options.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/program_starter.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/screen_cursor.h"
#include "shared/backup/backup_file.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupQuestion = "Any existing backups will be overwritten. Continue?";
constexpr const char* kRestoreQuestion = "You will lose all changes since the last time you backed up! Continue?";
constexpr const char* kBackupCaption = "Backing up data...";
constexpr const char* kRestoreCaption = "Restoring datafiles...";
constexpr const char* kCloseOtherWindows = "Close the other Panelvault windows first.";
constexpr const char* kCollectionInUse = "The collection is in use by another program. Close it and try again.";
constexpr const char* kRestoreFailed = "Restore failed: nothing in the data directory was changed.";
constexpr const char* kRestartFailed = "Panelvault could not restart itself. Please start it again.";
// The restart program is the user's own program: only they may run it.
constexpr std::uint32_t kRestartProgramMode = 0700;

// The archive component at work: the hourglass and the progress window,
// both gone again however the work ends.
class TArchiveRun {
public:
    explicit TArchiveRun(const char* caption) : hourglass_(ui::TCursor::HourGlass) {
        ShowFormProgress().setWindowTitle(caption);
    }
    ~TArchiveRun() {
        if (TFormProgress* progress = FormProgress()) progress->close();
    }
    TArchiveRun(const TArchiveRun&) = delete;
    TArchiveRun& operator=(const TArchiveRun&) = delete;

private:
    ui::TCursorScope hourglass_;
};

// The database's directory as a path without its trailing separator.
fs::path WithoutTrailingSlash(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return fs::path(directory);
}

}  // namespace

std::unique_ptr<TBackupFile> TMainForm::MakeBackupFile(TMainForm& form) {
    auto backup = std::make_unique<TBackupFile>();
    backup->SetBackupMode(TBackupMode::bmAll);
    backup->SetCompressionLevel(TCompressionLevel::clDefault);
    backup->SetRestoreMode(TRestoreMode::rmAll);
    backup->SetMaxSize(0);
    backup->SetSetArchiveFlag(false);
    backup->SetRestoreFullPath(false);
    backup->SetSaveFileID(false);
    backup->SetBackupTitle({});
    backup->OnProgress = [&form](TBackupFile& sender, const std::string& filename, int percent, bool& continueFlag) {
        form.BackupFileProgress(sender, filename, percent, continueFlag);
    };
    backup->OnError = [&form](TBackupFile& sender, std::int32_t error, const std::string& errString) {
        form.BackupFileError(sender, error, errString);
    };
    return backup;
}

void TMainForm::BackupFileProgress(TBackupFile&, const std::string&, int percent, bool&) {
    if (TFormProgress* progress = FormProgress()) progress->SetGauge(percent);
}

void TMainForm::BackupFileError(TBackupFile&, std::int32_t, const std::string& errString) {
    ui::Prompts().Error("Error: " + errString);
}

fs::path TMainForm::ProgramPath() const { return fs::absolute(WithoutTrailingSlash(programDir_.toStdString())); }

void TMainForm::ReopenTables() {
    ComicData_->Open();
    OpenTables();
}

bool TMainForm::BeginArchiveCommand(fs::path& archive, fs::path& dataDir) {
    // Closing the database would close their tables and lose their edits.
    if (CollectionWindowsOpen(this)) {
        ui::Prompts().Warning(kCloseOtherWindows);
        return false;
    }
    archive = BackupArchivePath(ReadBackDir(*settings_, programDir_).toStdString(), ProgramPath());
    dataDir = WithoutTrailingSlash(ComicData_->Directory());
    ComicData_->Close();
    return true;
}

bool TMainForm::RunOnHeldCollection(const char* caption, const fs::path& dataDir,
                                    const std::function<void(TCollectionHold&)>& work) {
    try {
        TCollectionHold hold(dataDir);
        if (!hold.Take()) return false;
        TArchiveRun run(caption);
        work(hold);
    } catch (...) {
        ReopenTables();
        throw;
    }
    return true;
}

void TMainForm::Backup1Click() {
    fs::path archive;
    fs::path dataDir;
    if (!ui::Prompts().Confirm(kBackupQuestion) || !BeginArchiveCommand(archive, dataDir)) return;
    bool completed = false;
    const bool held = RunOnHeldCollection(
        kBackupCaption, dataDir, [&](TCollectionHold&) { completed = BackupCollection(*BackupFile_, archive, dataDir, true); });
    ReopenTables();
    if (!held)
        ui::Prompts().Warning(kCollectionInUse);
    else if (completed)
        ui::Prompts().Information("Database files backed up to " + archive.string() + ".");
    else if (BackupFile_->ArchivePlaced())
        ui::Prompts().Error("Backup failed: " + archive.string() +
                            " was written but could not be flushed to the disk, so it may not survive a power cut. "
                            "Back up again.");
    else
        ui::Prompts().Error("Backup failed: " + archive.string() + " was not changed.");
}

void TMainForm::Restore1Click() {
    fs::path archive;
    fs::path dataDir;
    // Yes replaces the collection with the backup: Enter must not do that.
    if (!ui::Prompts().ConfirmDeletion(kRestoreQuestion) || !BeginArchiveCommand(archive, dataDir)) return;
    TRestoreOutcome outcome = TRestoreOutcome::Failed;
    const bool held = RunOnHeldCollection(kRestoreCaption, dataDir,
                                          [&](TCollectionHold& hold) { outcome = RestoreCollection(*BackupFile_, archive, dataDir, &hold); });
    if (!held || outcome != TRestoreOutcome::Restored) {
        ReopenTables();
        if (!held)
            ui::Prompts().Warning(kCollectionInUse);
        else if (outcome == TRestoreOutcome::NoArchive)
            ui::Prompts().Information("No backup found at " + archive.string() + ".");
        else
            ui::Prompts().Error(kRestoreFailed);
        return;
    }
    ui::Prompts().Information("Database files restored from " + archive.string() + ".\nPanelvault will restart.");
    RestartProgram();
    // The tables stay closed: the program ends here.
    close();
}

// The restart program waits for this program's single-copy lock and then
// starts this very executable again, in the program directory.
void TMainForm::RestartProgram() {
    const fs::path programDir = ProgramPath();
    const fs::path restart = programDir / kRestartProgramFile;
    ui::TProgramStart start;
    start.Program = restart.string();
    start.Arguments = {QCoreApplication::applicationFilePath().toStdString()};
    start.WorkingDirectory = programDir.string();
    const bool started =
        ExtractStoredFile(kRestartProgramFile, restart.string(), kRestartProgramMode) == 0 && ui::Starter().Start(start);
    if (!started) ui::Prompts().Error(kRestartFailed);
}

}  // namespace panelvault
