#pragma once
// The two swaps that put files into a program directory's data/: a
// restore's and a conversion's. Each run stages its new files in a folder
// of its own beside data/ and moves them in through one file-set swap
// whose intent record lies in the program directory.
//
// A record found there is a file others may plant, so it may name only
// what its run writes. Every staged name is therefore built by one
// function here, which the run calls to stage its files and the check of
// a found record calls to rebuild the name it reads: the check takes
// exactly what the writer writes, and nothing else.
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/os/file_set_swap.h"

namespace panelvault {

// The intent records of the two swaps.
inline constexpr const char* kRestoreSwapRecord = ".pvswap-restore";
inline constexpr const char* kConversionSwapRecord = ".pvswap-conversion";
// The name prefixes of the runs' staging folders.
inline constexpr const char* kRestoreStagingPrefix = ".pvrestore-";
inline constexpr const char* kConversionStagingPrefix = ".Panelporter-";

// The pattern os::CreateUniqueDirectory completes into a new staging folder
// of the run of `prefix` in `programDir`.
std::string StagingFolderPattern(const std::filesystem::path& programDir, const char* prefix);
// Whether `name` is one that StagingFolderPattern's folders get.
bool IsStagingFolderName(const std::string& name, const char* prefix);

// Where a restore stages a file `name` of the archive: in numbered folders
// below its staging folder, "<staging folder>/f/<folder>/<name>".
std::string RestoreStagedPath(const std::string& stagingFolder, std::size_t folder, const std::string& name);
// The name of the file that `path` (relative to the program directory)
// stages for a restore; empty when RestoreStagedPath makes no such path.
std::string RestoreStagedName(const std::string& path);

// Where a conversion stages a new table file: "<staging folder>/<name>".
std::string ConversionStagedPath(const std::string& stagingFolder, const std::string& name);
// The name of the file that `path` (relative to the program directory)
// stages for a conversion; empty when ConversionStagedPath makes no such path.
std::string ConversionStagedName(const std::string& path);

// What a restore's record may name, relative to the program directory:
// moves of its staged files onto the file of the same name in any letter
// case directly in data/, and the deletion of journals (".JNL") there.
os::FileSwapScope RestoreSwapScope();
// What a conversion's record may name: moves of its staged files to the
// same name in data/, and the deletion of the old-format files there.
os::FileSwapScope ConversionSwapScope();

}  // namespace panelvault
