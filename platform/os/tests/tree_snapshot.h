#pragma once
// Everything below a folder as a test compares it before and after: every
// entry by its relative path, with its kind, and for a file its inode,
// size and a hash of its bytes (a large one's size only); links are not
// followed. Equal snapshots mean nothing was created, deleted, moved or
// written.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/os/tests/temp_dir.h"

namespace testing_support {

inline constexpr off_t kLargeSnapshotFile = 1 << 20;

inline std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        if (S_ISLNK(st.st_mode)) entries[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (S_ISDIR(st.st_mode)) entries[name] = "folder";
        else if (S_ISREG(st.st_mode) && st.st_size > kLargeSnapshotFile)
            entries[name] = "large file " + std::to_string(st.st_ino) + " of " + std::to_string(st.st_size) + " bytes";
        else if (S_ISREG(st.st_mode))
            entries[name] = "file " + std::to_string(st.st_ino) + " of " + std::to_string(st.st_size) + " bytes, " +
                            std::to_string(std::hash<std::string>{}(ReadWholeFile(it->path())));
        else entries[name] = "other";
    }
    return entries;
}

}  // namespace testing_support
