#pragma once
// What a restore or a conversion that was killed (or cut off by a power
// failure) leaves in a program directory, and how the next start of either
// program settles it before it touches the collection.
//
// Both put their new files in place through one file-set swap with an
// intent record in the program directory (one record name each); a record
// found here is finished or undone. A record names only what its writer
// could (the swap scopes below): anything else, or a record that cannot be
// read, is refused whole with nothing touched, and the start stops with a
// message that names it. Then the working files of dead runs go: restore
// and conversion staging directories, and archives that were being
// written, by the names these programs give them and only in real folders
// (never through a link). Only while the caller holds the program
// directory's single-copy lock: nobody else is then at work in the
// directory.
#include <filesystem>
#include <string>

#include "platform/os/file_set_swap.h"
#include "shared/backup/archive_temporaries.h"

namespace panelvault {

// The intent records of the two swaps.
inline constexpr const char* kRestoreSwapRecord = ".pvswap-restore";
inline constexpr const char* kConversionSwapRecord = ".pvswap-conversion";
// The name prefixes of the staging directories the runs make while they
// work, each followed by six letters or digits.
inline constexpr const char* kRestoreStagingPrefix = ".pvrestore-";
inline constexpr const char* kConversionStagingPrefix = ".Panelporter-";

// What a restore's record may name, relative to the program directory:
// moves from its staging directory (".pvrestore-XXXXXX/f/<n>/<name>") onto
// the file of that name in any letter case directly in data/, and the
// deletion of journals (".JNL") there.
os::FileSwapScope RestoreSwapScope();
// What a conversion's record may name: moves from its staging directory
// (".Panelporter-XXXXXX/<name>") to the same name in data/, and the
// deletion of the old-format files there.
os::FileSwapScope ConversionSwapScope();

struct TInterruptedRuns {
    std::string Message;  // one line for the user; empty when nothing was found
    bool Failed = false;  // a record could not be settled: the collection may be mixed
};

// Settles an interrupted restore or conversion of `programDir` and removes
// the leftovers of dead runs. Call with the program lock held.
TInterruptedRuns FinishInterruptedRuns(const std::filesystem::path& programDir);

}  // namespace panelvault
