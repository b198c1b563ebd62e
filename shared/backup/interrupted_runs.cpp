#include "shared/backup/interrupted_runs.h"

#include <system_error>
#include <vector>

#include "platform/os/file_set_swap.h"
#include "platform/os/file_system.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

struct TSwapKind {
    const char* Record;
    const char* Finished;
    const char* Undone;
    const char* Failed;
};

constexpr TSwapKind kSwaps[] = {
    {kRestoreSwapRecord, "A restore that was interrupted has been finished: the data directory holds the restored files.",
     "A restore that was interrupted could not be finished and was undone: the data directory is as it was before it.",
     "A restore that was interrupted could not be finished or undone"},
    {kConversionSwapRecord,
     "A conversion that was interrupted has been finished: the new tables are in place and the old ones removed.",
     "A conversion that was interrupted could not be finished and was undone: the old tables are kept. Run Panelporter "
     "again.",
     "A conversion that was interrupted could not be finished or undone"},
};

bool StartsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// Removes the entries of `directory` that a run makes under `prefix`, of
// the given kind; a symbolic link is never followed.
void RemoveLeftovers(const fs::path& directory, const char* prefix, bool directories) {
    std::vector<os::DirectoryEntry> entries;
    if (os::ListDirectory(directory.string(), entries) != 0) return;
    for (const os::DirectoryEntry& entry : entries) {
        if (!StartsWith(entry.Name, prefix)) continue;
        const fs::path path = directory / entry.Name;
        std::error_code ignored;
        if (directories && entry.Directory) fs::remove_all(path, ignored);
        else if (!directories && entry.Regular && !fs::is_symlink(path, ignored)) os::DeleteFile(path.string());
    }
}

}  // namespace

TInterruptedRuns FinishInterruptedRuns(const fs::path& programDir) {
    TInterruptedRuns result;
    for (const TSwapKind& kind : kSwaps) {
        std::string description;
        switch (os::RecoverFileSetSwap((programDir / kind.Record).string(), description)) {
        case os::FileSwapRecovery::None: continue;
        case os::FileSwapRecovery::Finished: result.Message = kind.Finished; break;
        case os::FileSwapRecovery::UndoneToOld: result.Message = kind.Undone; break;
        case os::FileSwapRecovery::Failed:
            // Its files stay as they are for the next start to try again.
            result.Message = std::string(kind.Failed) + ": " + description + ".";
            result.Failed = true;
            return result;
        }
    }
    RemoveLeftovers(programDir, kRestoreStagingPrefix, true);
    RemoveLeftovers(programDir, kConversionStagingPrefix, true);
    RemoveLeftovers(programDir, kArchiveInProgressPrefix, false);
    RemoveLeftovers(programDir / "backup", kArchiveInProgressPrefix, false);
    return result;
}

}  // namespace panelvault
