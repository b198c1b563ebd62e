#include "converter/old_tables.h"

#include <vector>

#include "converter/paradox/paradox_table.h"
#include "platform/os/file_system.h"

namespace panelvault {

bool OldIssuesTableFound(const std::string& dataDir) {
    std::vector<os::DirectoryEntry> entries;
    if (os::ListDirectory(dataDir, entries) != 0) return false;
    const std::string key = os::NameCaseKey(kOldTables[0]);
    for (const os::DirectoryEntry& entry : entries)
        if (os::NameCaseKey(entry.Name) == key) return true;
    return false;
}

void CheckOldTables(const std::string& dataDir) {
    for (const char* name : kOldTables) {
        paradox::TParadoxTable table(dataDir + name);
        table.CheckMemoPointers();
    }
}

}  // namespace panelvault
