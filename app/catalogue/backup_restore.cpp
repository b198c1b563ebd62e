#include "app/catalogue/backup_restore.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "engine/support/core/engine_error.h"
#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"
#include "shared/backup/backup_file.h"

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
    // Beside the data directory, so that moving the files in is a rename.
    TStaging staging{(dataDir.parent_path() / ".pvrestore-XXXXXX").string()};
    if (const int error = os::CreateUniqueDirectory(staging.Path)) {
        staging.Path.clear();
        throw rtl::Exception("Cannot create a directory for the restore: " + std::generic_category().message(error));
    }
    if (!backup.Restore(archive.string(), staging.Path)) return TRestoreOutcome::Failed;

    std::vector<os::DirectoryEntry> restored;
    os::ListDirectory(staging.Path, restored);
    for (const os::DirectoryEntry& entry : restored) {
        os::File file;
        os::OpenOptions options;
        options.Mode = os::Access::Read;
        const std::string path = staging.Path + "/" + entry.Name;
        if (const int error = file.Open(path, options) != 0 ? EIO : file.Sync()) FailMove(entry.Name, error);
    }
    for (const os::DirectoryEntry& entry : restored)
        if (const int error = os::ReplaceFile(staging.Path + "/" + entry.Name, (dataDir / entry.Name).string()))
            FailMove(entry.Name, error);
    os::SyncDirectory(dataDir.string());
    // A journal that would undo something was rolled back when the hold
    // opened the tables; the file goes once the hold lets go of it.
    if (hold != nullptr) hold->Release();
    for (const os::DirectoryEntry& entry : restored) {
        if (!IsTableDataFile(entry.Name)) continue;
        const std::string journal =
            os::ResolveName((dataDir / fs::path(entry.Name).replace_extension(kJournalExtension)).string());
        if (os::FileExists(journal))
            if (const int error = os::DeleteFile(journal)) FailMove(journal, error);
    }
    return TRestoreOutcome::Restored;
}

}  // namespace panelvault
