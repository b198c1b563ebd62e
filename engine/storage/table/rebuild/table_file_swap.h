#pragma once
// Putting a rebuilt table in place of the one it replaces. The new files
// must already be complete in the old table's directory under a temporary
// name; only renames within that directory follow: the old files are
// retired (to their backup names, or to retire names when no backup is
// kept), then the new ones take the table's name and the permissions of
// its old data file. A failing step undoes the
// steps before it, so the old table stays whole and usable; retired files
// are deleted only once the new table is in place.
#include <string>

namespace vantrel {

// Bases are paths without extension (".DAT", ".IDX" and ".BLB" are added;
// a file that does not exist is skipped). Raises the failing rename's
// engine error.
void ReplaceTableFiles(const std::string& stagedBase, const std::string& tableBase, bool keepBackup, bool inMemory);

// Renames the files of one table to another base (the same skips and
// errors); nothing stays renamed when one of them fails.
void MoveTableFiles(const std::string& fromBase, const std::string& toBase, bool inMemory);

}  // namespace vantrel
