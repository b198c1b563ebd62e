#pragma once
// What a restore or a conversion that was killed (or cut off by a power
// failure) leaves in a program directory, and how the next start of either
// program settles it before it touches the collection.
//
// Both put their new files in place through one file-set swap with an
// intent record in the program directory (one record name each); a record
// found here is finished or undone. Then the working files of dead runs
// go: restore and conversion staging directories, and archives that were
// being written. Only while the caller holds the program directory's
// single-copy lock: nobody else is then at work in the directory.
#include <filesystem>
#include <string>

namespace panelvault {

// The intent records of the two swaps.
inline constexpr const char* kRestoreSwapRecord = ".pvswap-restore";
inline constexpr const char* kConversionSwapRecord = ".pvswap-conversion";
// The name prefixes of what the runs make while they work.
inline constexpr const char* kRestoreStagingPrefix = ".pvrestore-";
inline constexpr const char* kConversionStagingPrefix = ".Panelporter-";
inline constexpr const char* kArchiveInProgressPrefix = ".pvbackup-";

struct TInterruptedRuns {
    std::string Message;  // one line for the user; empty when nothing was found
    bool Failed = false;  // a record could not be settled: the collection may be mixed
};

// Settles an interrupted restore or conversion of `programDir` and removes
// the leftovers of dead runs. Call with the program lock held.
TInterruptedRuns FinishInterruptedRuns(const std::filesystem::path& programDir);

}  // namespace panelvault
