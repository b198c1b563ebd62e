#pragma once
// The text of a file-set swap's record, written by hand as someone who
// plants one would: a header with the number of steps, a line per step
// (paths with their lengths, a move or a retire with its file's device and
// inode, every step with those of the file it replaces or deletes), an end
// line.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

inline std::string SwapRecordPath(const std::string& path) { return std::to_string(path.size()) + " " + path; }

// "<device> <inode>" of `file`, or "0 0" when there is none.
inline std::string SwapIdentity(const std::filesystem::path& file) {
    struct stat st {};
    if (file.empty() || ::lstat(file.c_str(), &st) != 0) return "0 0";
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

// A move (kind "M") or a retire ("R") of `source` to `target`, carrying the
// identity of `file` (the file the source names, wherever it really lies)
// and of `old` (the file the target held, if any).
inline std::string SwapRenameLine(const char* kind, const std::filesystem::path& file, const std::string& source,
                                  const std::string& target, const std::filesystem::path& old = {}) {
    return std::string(kind) + " " + SwapIdentity(file) + " " + SwapIdentity(old) + " " + SwapRecordPath(source) +
           " " + SwapRecordPath(target) + "\n";
}

inline std::string SwapMoveLine(const std::filesystem::path& file, const std::string& source,
                                const std::string& target, const std::filesystem::path& old = {}) {
    return SwapRenameLine("M", file, source, target, old);
}

inline std::string SwapRetireLine(const std::filesystem::path& file, const std::string& source,
                                  const std::string& target, const std::filesystem::path& old = {}) {
    return SwapRenameLine("R", file, source, target, old);
}

// A deletion of `path`, carrying the identity of `file` (the file deleted).
inline std::string SwapDeleteLine(const std::string& path, const std::filesystem::path& file = {}) {
    return "D " + SwapIdentity(file) + " " + SwapRecordPath(path) + "\n";
}

inline std::string SwapRecord(const std::vector<std::string>& lines) {
    std::string text = "pvswap 2 " + std::to_string(lines.size()) + "\n";
    for (const std::string& line : lines) text += line;
    return text + "end\n";
}

}  // namespace testing_support
