#pragma once
// The temporary names a backup writes its volumes under until the whole
// archive is written: ".pvbackup-<process id>-<n>" beside the archive, so
// that two programs never pick the same one. A backup that is killed
// leaves them behind; these functions tell them from every other file and
// remove them.
#include <string>

#include "platform/os/folder.h"

namespace panelvault {

inline constexpr const char* kArchiveInProgressPrefix = ".pvbackup-";

// The start of hidden temporary names beside `target`, ".<tag>-<process
// id>-", so that two programs never pick the same.
std::string SiblingPrefix(const std::string& target, const char* tag);

// The start of the temporary names for a volume named `volumeName`: in its
// folder, with this process's id.
std::string ArchiveTemporaryPrefix(const std::string& volumeName);

// True for a name of exactly that form; `writer` gets the process id.
bool IsArchiveTemporaryName(const std::string& name, long& writer);

enum class TArchiveWriters {
    // Whoever wrote them: the caller knows that no backup into the folder
    // runs (it holds the program directory's single-copy lock).
    Any,
    // Only this user's files whose writing process is gone: other programs
    // may be backing up into the same folder.
    Gone,
};

// Removes the temporary archive files in `folder`: regular files only,
// never a link or a directory of such a name.
void RemoveArchiveTemporaries(const os::Folder& folder, TArchiveWriters writers);

}  // namespace panelvault
