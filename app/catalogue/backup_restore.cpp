#include "app/catalogue/backup_restore.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <unordered_map>
#include <set>
#include <vector>

#include "engine/support/core/engine_error.h"
#include "platform/os/file_set_swap.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"
#include "shared/backup/backup_file.h"
#include "shared/backup/interrupted_runs.h"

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

// The moves of the restored files into `dataDir`, each onto the existing
// file of its name in any letter case (that spelling stays), and the
// deletions of the journals of the tables restored: a journal would roll
// its table back onto the restored files. An archived journal of such a
// table is not brought in either. The data directory is read once, so a
// restore of many files costs one look per file.
std::vector<os::FileSwapStep> RestoreSteps(const std::string& stagingDir, const fs::path& dataDir) {
    std::vector<os::DirectoryEntry> restored;
    std::vector<os::DirectoryEntry> present;
    if (const int error = os::ListDirectory(stagingDir, restored)) FailMove(stagingDir, error);
    if (const int error = os::ListDirectory(dataDir.string(), present)) FailMove(dataDir.string(), error);
    std::unordered_map<std::string, const os::DirectoryEntry*> existing;
    for (const os::DirectoryEntry& entry : present) existing.emplace(os::NameCaseKey(entry.Name), &entry);
    std::set<std::string> journals;
    for (const os::DirectoryEntry& entry : restored)
        if (IsTableDataFile(entry.Name))
            journals.insert(os::NameCaseKey(fs::path(entry.Name).replace_extension(kJournalExtension).string()));

    std::vector<os::FileSwapStep> steps;
    for (const os::DirectoryEntry& entry : restored) {
        const std::string key = os::NameCaseKey(entry.Name);
        if (journals.count(key) != 0) continue;
        const auto found = existing.find(key);
        // Checked here to name the file: nothing is replaced before it.
        if (found != existing.end() && found->second->Directory) FailMove(entry.Name, EISDIR);
        const std::string name = found != existing.end() ? found->second->Name : entry.Name;
        steps.push_back(os::MoveStep(stagingDir + "/" + entry.Name, (dataDir / name).string()));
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
    TStaging staging{(programDir / (std::string(kRestoreStagingPrefix) + "XXXXXX")).string()};
    if (const int error = os::CreateUniqueDirectory(staging.Path)) {
        staging.Path.clear();
        throw rtl::Exception("Cannot create a directory for the restore: " + std::generic_category().message(error));
    }
    if (!backup.Restore(archive.string(), staging.Path)) return TRestoreOutcome::Failed;

    std::vector<os::FileSwapStep> steps = RestoreSteps(staging.Path, dataDir);
    // Every restored file goes in, and the journals that would roll back
    // onto them go, as one step: a kill leaves the old collection or the
    // restored one, and the next start finishes what the record says.
    if (const int error = os::SwapFileSet((programDir / kRestoreSwapRecord).string(), steps))
        throw rtl::Exception("Cannot put the restored files in place: " + std::generic_category().message(error));
    // The hold's journals are gone by now; its tables close on the old files.
    if (hold != nullptr) hold->Release();
    return TRestoreOutcome::Restored;
}

}  // namespace panelvault
