#pragma once
// The previous version's three tables in data/, as a whole: whether the
// old issues table is there at all, and the check of all three that comes
// before anything is archived or converted, so that a table the reader
// would refuse stops the run before the archive takes its time.
#include <string>

namespace panelvault {

inline constexpr const char* kOldTables[] = {"Comic.DB", "Books.DB", "Graphic Novels.DB"};

// True when `dataDir` holds an entry named Comic.DB in any letter case, of
// any kind: a directory or a link to nothing there is an old table that
// cannot be read, not a missing one.
bool OldIssuesTableFound(const std::string& dataDir);

// Reads and checks the three tables of `dataDir` (with its trailing "/"):
// headers, field descriptors, block chains, record counts, sizes and every
// memo pointer. Raises paradox::EParadoxError naming the file and what is
// wrong with it.
void CheckOldTables(const std::string& dataDir);

}  // namespace panelvault
