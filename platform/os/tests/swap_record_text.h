#pragma once
// The text of a file-set swap's record, written by hand as someone who
// plants one would: a header with the number of steps, a line per step
// (paths with their lengths, a move with the new file's device and inode),
// an end line.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

inline std::string SwapRecordPath(const std::string& path) { return std::to_string(path.size()) + " " + path; }

// A move of `source` to `target`, carrying the identity of `file` (the
// file the source names, wherever it really lies).
inline std::string SwapMoveLine(const std::filesystem::path& file, const std::string& source,
                                const std::string& target) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return "M " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + SwapRecordPath(source) + " " +
           SwapRecordPath(target) + "\n";
}

inline std::string SwapDeleteLine(const std::string& path) { return "D " + SwapRecordPath(path) + "\n"; }

inline std::string SwapRecord(const std::vector<std::string>& lines) {
    std::string text = "pvswap 1 " + std::to_string(lines.size()) + "\n";
    for (const std::string& line : lines) text += line;
    return text + "end\n";
}

}  // namespace testing_support
