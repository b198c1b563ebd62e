#include "shared/recovery/interrupted_runs.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "platform/os/file_set_swap.h"
#include "platform/os/folder.h"
#include "shared/backup/archive_temporaries.h"
#include "shared/recovery/program_swaps.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

struct TSwapKind {
    const char* Record;
    os::FileSwapScope (*Scope)();
    const char* Finished;
    const char* Undone;
    const char* Failed;
};

constexpr TSwapKind kSwaps[] = {
    {kRestoreSwapRecord, &RestoreSwapScope,
     "A restore that was interrupted has been finished: the data directory holds the restored files.",
     "A restore that was interrupted could not be finished and was undone: the data directory is as it was before it.",
     "A restore that was interrupted could not be finished or undone"},
    {kConversionSwapRecord, &ConversionSwapScope,
     "A conversion that was interrupted has been finished: the new tables are in place and the old ones removed.",
     "A conversion that was interrupted could not be finished and was undone: the old tables are kept. Run Panelporter "
     "again.",
     "A conversion that was interrupted could not be finished or undone"},
};

// The working files of dead runs, by the names the runs give them, in the
// program directory and its real backup folder.
void RemoveLeftovers(const fs::path& programDir) {
    os::Folder program;
    std::vector<std::string> names;
    if (program.Open(programDir.string()) != 0 || program.List(names) != 0) return;
    for (const std::string& name : names) {
        struct stat st;
        if (!IsStagingFolderName(name, kRestoreStagingPrefix) && !IsStagingFolderName(name, kConversionStagingPrefix))
            continue;
        if (program.Stat(name, st) != 0 || !S_ISDIR(st.st_mode)) continue;
        std::error_code ignored;
        fs::remove_all(program.PathOf(name), ignored);
    }
    RemoveArchiveTemporaries(program, TArchiveWriters::Any);
    os::Folder backup;
    if (backup.OpenBelow(program, "backup") == 0) RemoveArchiveTemporaries(backup, TArchiveWriters::Any);
}

}  // namespace

TInterruptedRuns FinishInterruptedRuns(const fs::path& programDir) {
    TInterruptedRuns result;
    for (const TSwapKind& kind : kSwaps) {
        const std::string record = (programDir / kind.Record).string();
        std::string description;
        switch (os::RecoverFileSetSwap(record, kind.Scope(), description)) {
        case os::FileSwapRecovery::None: continue;
        case os::FileSwapRecovery::Finished: result.Message = kind.Finished; break;
        case os::FileSwapRecovery::UndoneToOld: result.Message = kind.Undone; break;
        case os::FileSwapRecovery::Refused:
            // Nothing was touched: what the record names may be anybody's.
            result.Message =
                std::string(kind.Failed) + ": " + os::RefusedRecordText("record", record, description, "start") + ".";
            result.Failed = true;
            return result;
        case os::FileSwapRecovery::Failed:
            // Its files stay as they are for the next start to try again.
            result.Message = std::string(kind.Failed) + ": " + description + ".";
            result.Failed = true;
            return result;
        }
    }
    RemoveLeftovers(programDir);
    return result;
}

}  // namespace panelvault
