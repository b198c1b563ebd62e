#pragma once
// The collection's backup and restore under the two commands of the main
// window: where the archive goes, which files it takes, the hold on the
// three tables while either runs, and a restore that changes the data
// directory only when the whole archive was read.
//
// The archive component (TBackupFile) belongs to the caller, with its
// progress and error events; these functions only run it.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/components/table/vantrel_table.h"
#include "platform/dataset/component/component.h"

namespace panelvault {

class TBackupFile;

inline constexpr const char* kBackupArchiveName = "backup.bak";

// The archive in the backup directory `backDir` (the setting; a relative
// one lies below the program directory, never the process's current one).
std::filesystem::path BackupArchivePath(const std::string& backDir, const std::filesystem::path& programDir);

// The data directory's files, without its subdirectories, in the file
// pattern the archive component takes.
std::string DataFileSpec(const std::filesystem::path& dataDir);

// The collection's three tables (books.dat, comic.dat, trades.dat) opened
// exclusively through the engine: while held, no other program has one of
// them open, so a backup copies whole tables and a restore renames no file
// from under a reader. Opening recovers what a writer that died left.
class TCollectionHold {
public:
    explicit TCollectionHold(const std::filesystem::path& dataDir);
    ~TCollectionHold();
    TCollectionHold(const TCollectionHold&) = delete;
    TCollectionHold& operator=(const TCollectionHold&) = delete;

    // False, with nothing held, when another program has a table open;
    // other engine errors raise.
    bool Take();
    void Release();

private:
    dataset::TComponentPtr<vantrel::TVantrelTable> tables_[3];
};

// Backs the data directory up into `archive`; true when the archive was
// completed (it then replaced any earlier one). `held`: the caller holds
// the tables (TCollectionHold), whose files are then read through it.
bool BackupCollection(TBackupFile& backup, const std::filesystem::path& archive,
                      const std::filesystem::path& dataDir, bool held = false);

enum class TRestoreOutcome {
    Restored,   // the archive's files replaced theirs in the data directory
    NoArchive,  // there is no archive: nothing was done
    Failed,     // the archive could not be read whole: nothing was changed
};

// Restores `archive` into a new private directory beside `dataDir` and,
// only when the whole archive was read, puts its files into `dataDir` as
// one step that a kill cannot leave half done (the next start of either
// program finishes it): each replaces the file of the same name in any
// letter case (the existing spelling stays). Other files of `dataDir` stay,
// except the journal of a table the archive restores, which the engine
// would roll back onto the restored files. `hold`, when given, is released
// afterwards (its tables close on the replaced files). The staging
// directory goes in every case. A failure to put the files in place
// raises, with nothing in `dataDir` changed; so does an archive with two
// entries whose names differ only in letter case (naming both), which the
// data directory would take as one file.
TRestoreOutcome RestoreCollection(TBackupFile& backup, const std::filesystem::path& archive,
                                  const std::filesystem::path& dataDir, TCollectionHold* hold = nullptr);

}  // namespace panelvault
