#include "app/catalogue/backup_restore.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/support/core/engine_error.h"
#include "platform/os/file_set_swap.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"
#include "shared/backup/backup_file.h"
#include "shared/recovery/program_swaps.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCollectionTables[] = {"books.dat", "comic.dat", "trades.dat"};
constexpr const char* kJournalExtension = ".JNL";

// The engine's answers to an exclusive open that another opener prevents.
bool MeansInUse(vantrel::TEngineErrorCode code) {
    return code == vantrel::err::AccessDenied || code == vantrel::err::TableInUse ||
           code == vantrel::err::TableLocked;
}

bool IsTableDataFile(const std::string& name) {
    std::string extension = fs::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".dat";
}

// The staging directory and what is left in it go however the restore ends.
struct TStaging {
    std::string Path;
    ~TStaging() {
        std::error_code ignored;
        if (!Path.empty()) fs::remove_all(Path, ignored);
    }
};

[[noreturn]] void FailMove(const std::string& what, int error) {
    throw rtl::Exception("Cannot put the restored file " + what + " in place: " + std::generic_category().message(error));
}

// Restored files wait in small folders below the staging directory, a few
// dozen to a folder, in the order the archive holds them: every name the
// archive component looks for ignoring case is then looked for among a few
// entries (a name missing from a directory is looked for in all of it), so
// that a restore takes time in proportion to its entries however many the
// archive holds.
constexpr std::size_t kStagingFolderSize = 32;

struct TStagedFile {
    std::string Path;  // where it waits
    std::string Name;  // its bare name, as the archive holds it
};

// Directs each file the archive component restores into its folder, for
// as long as it lives; the caller's own choice of the file is asked first.
// Two entries whose names differ only in letter case would be one file in
// the data directory: the first such pair is kept for the refusal, and
// nothing more is restored.
class TStagingLayout {
public:
    TStagingLayout(TBackupFile& backup, const std::string& stagingDir)
        : backup_(backup), callers_(backup.OnRestoreFile), dir_(stagingDir) {
        backup.OnRestoreFile = [this](TBackupFile& sender, std::string& filename, std::int32_t date, bool& doRestore) {
            if (callers_) callers_(sender, filename, date, doRestore);
            if (!doRestore) return;
            const std::string name = fs::path(filename).filename().string();
            if (!clash_.first.empty() || Clashes(name)) {
                doRestore = false;
                return;
            }
            // One folder holds the small ones: the staging directory itself,
            // where the component looks for each name first, stays at one entry.
            filename = RestoreStagedPath(dir_, files_.size() / kStagingFolderSize, name);
            files_.push_back({filename, name});
        };
    }
    ~TStagingLayout() { backup_.OnRestoreFile = callers_; }
    TStagingLayout(const TStagingLayout&) = delete;
    TStagingLayout& operator=(const TStagingLayout&) = delete;

    const std::vector<TStagedFile>& Files() const { return files_; }
    // The first two entries whose names differ only in letter case; empty
    // when there are none.
    const std::pair<std::string, std::string>& Clash() const { return clash_; }

private:
    // A name spelt once already in another case (the same spelling twice is
    // one file, the later wins).
    bool Clashes(const std::string& name) {
        const auto [known, added] = spellings_.emplace(os::NameCaseKey(name), name);
        if (added || known->second == name) return false;
        clash_ = {known->second, name};
        return true;
    }

    TBackupFile& backup_;
    TRestoreFileEvent callers_;
    std::string dir_;
    std::vector<TStagedFile> files_;
    std::unordered_map<std::string, std::string> spellings_;
    std::pair<std::string, std::string> clash_;
};

// The moves of the restored files into `dataDir`, each onto the existing
// file of its name in any letter case (that spelling stays; of two entries
// of one spelling the later in the archive wins), and the deletions of the
// journals of the tables restored: a journal would roll its table back onto
// the restored files. An archived journal of such a table is not brought in
// either. The data directory is read once.
std::vector<os::FileSwapStep> RestoreSteps(const std::vector<TStagedFile>& staged, const fs::path& dataDir) {
    std::vector<os::DirectoryEntry> present;
    if (const int error = os::ListDirectory(dataDir.string(), present)) FailMove(dataDir.string(), error);
    std::unordered_map<std::string, const os::DirectoryEntry*> existing;
    for (const os::DirectoryEntry& entry : present) existing.emplace(os::NameCaseKey(entry.Name), &entry);
    std::unordered_map<std::string, std::size_t> lastOfName;
    std::set<std::string> journals;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        lastOfName[os::NameCaseKey(staged[i].Name)] = i;
        if (IsTableDataFile(staged[i].Name))
            journals.insert(os::NameCaseKey(fs::path(staged[i].Name).replace_extension(kJournalExtension).string()));
    }

    std::vector<os::FileSwapStep> steps;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        const std::string key = os::NameCaseKey(staged[i].Name);
        if (lastOfName.at(key) != i || journals.count(key) != 0) continue;
        const auto found = existing.find(key);
        // Checked here to name the file: nothing is replaced before it.
        if (found != existing.end() && found->second->Directory) FailMove(staged[i].Name, EISDIR);
        const std::string name = found != existing.end() ? found->second->Name : staged[i].Name;
        steps.push_back(os::MoveStep(staged[i].Path, (dataDir / name).string()));
    }
    for (const std::string& key : journals) {
        const auto found = existing.find(key);
        if (found != existing.end() && !found->second->Directory)
            steps.push_back(os::DeleteStep((dataDir / found->second->Name).string()));
    }
    return steps;
}

}  // namespace

fs::path BackupArchivePath(const std::string& backDir, const fs::path& programDir) {
    fs::path dir = backDir.empty() ? programDir : fs::path(backDir);
    if (dir.is_relative()) dir = programDir / dir;
    return (dir / kBackupArchiveName).lexically_normal();
}

std::string DataFileSpec(const fs::path& dataDir) { return (dataDir / "*.*").string(); }

TCollectionHold::TCollectionHold(const fs::path& dataDir) {
    std::string directory = dataDir.string();
    if (directory.empty() || directory.back() != '/') directory += '/';
    for (std::size_t i = 0; i < std::size(tables_); ++i) {
        tables_[i] = dataset::MakeComponent<vantrel::TVantrelTable>();
        tables_[i]->SetDatabaseName(directory);
        tables_[i]->SetTableName(kCollectionTables[i]);
        tables_[i]->SetExclusive(true);
    }
}

TCollectionHold::~TCollectionHold() { Release(); }

bool TCollectionHold::Take() {
    try {
        for (auto& table : tables_) table->Open();
    } catch (const vantrel::EVantrelEngineError& error) {
        Release();
        if (MeansInUse(error.GetError(0).ErrorCode)) return false;
        throw;
    } catch (...) {
        Release();
        throw;
    }
    return true;
}

void TCollectionHold::Release() {
    for (auto& table : tables_)
        if (table) table->Close();
}

bool BackupCollection(TBackupFile& backup, const fs::path& archive, const fs::path& dataDir, bool held) {
    backup.SetSourcesHeld(held);
    const bool completed = backup.Backup({DataFileSpec(dataDir)}, archive.string());
    backup.SetSourcesHeld(false);
    return completed;
}

TRestoreOutcome RestoreCollection(TBackupFile& backup, const fs::path& archive, const fs::path& dataDir,
                                  TCollectionHold* hold) {
    if (!os::FileExists(archive.string())) return TRestoreOutcome::NoArchive;
    const fs::path programDir = dataDir.parent_path();
    // Beside the data directory, so that moving the files in is a rename.
    TStaging staging{StagingFolderPattern(programDir, kRestoreStagingPrefix)};
    if (const int error = os::CreateUniqueDirectory(staging.Path)) {
        staging.Path.clear();
        throw rtl::Exception("Cannot create a directory for the restore: " + std::generic_category().message(error));
    }
    std::vector<TStagedFile> staged;
    {
        TStagingLayout layout(backup, staging.Path);
        const bool read = backup.Restore(archive.string(), staging.Path);
        if (const auto& [first, second] = layout.Clash(); !first.empty())
            throw rtl::Exception("The archive holds both " + first + " and " + second +
                                 ", whose names differ only in letter case: the data directory takes them as one "
                                 "file. Nothing was restored.");
        if (!read) return TRestoreOutcome::Failed;
        staged = layout.Files();
    }
    std::vector<os::FileSwapStep> steps = RestoreSteps(staged, dataDir);
    // Every restored file goes in, and the journals that would roll back
    // onto them go, as one step: a kill leaves the old collection or the
    // restored one, and the next start finishes what the record says.
    const os::FileSwapResult swapped =
        os::SwapFileSet((programDir / kRestoreSwapRecord).string(), steps, RestoreSwapScope());
    if (swapped.Error != 0) throw rtl::Exception("Cannot put the restored files in place: " + swapped.Text());
    // The hold's journals are gone by now; its tables close on the old files.
    if (hold != nullptr) hold->Release();
    return TRestoreOutcome::Restored;
}

}  // namespace panelvault
