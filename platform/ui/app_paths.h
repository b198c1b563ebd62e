#pragma once
// AppPaths: the program directory and the folders the program keeps beside
// it (data/, reports/, backup archives). An installed executable's own
// directory is not writable, so the program directory is the user's data
// directory ($XDG_DATA_HOME or ~/.local/share, + "Panelvault"), made on first
// use; PANELVAULT_HOME names another one (tests give each case its own).
//
// Paths are joined with std::filesystem, never by pasting separators; the
// engine takes directories as text ending in "/" (DirectoryText).
// Existing files are found as the engine finds them: the exact name first,
// then a case-insensitive match (os::ResolveName), so that "data/Comic.DB"
// finds "data/comic.db".
#include <filesystem>
#include <string>

namespace ui {

class AppPaths {
public:
    // The program directory of this process's environment, created with its
    // parents when missing; raises rtl::Exception when it cannot be.
    static AppPaths FromEnvironment();
    explicit AppPaths(std::filesystem::path programDir);

    const std::filesystem::path& ProgramDir() const { return programDir_; }
    std::filesystem::path DataDir() const { return programDir_ / "data"; }
    std::filesystem::path ReportsDir() const { return programDir_ / "reports"; }
    // A path below the program directory ("data/comic.DAT").
    std::filesystem::path Join(const std::filesystem::path& relative) const { return programDir_ / relative; }
    // The existing file that `relative` names, found case-insensitively; a
    // name that matches nothing comes back as given.
    std::filesystem::path Find(const std::filesystem::path& relative) const;
    // True when an existing file (not a directory) matches `relative`.
    bool FileExists(const std::filesystem::path& relative) const;

private:
    std::filesystem::path programDir_;
};

// The directory as the engine and the windows' texts take it: ending in "/".
std::string DirectoryText(const std::filesystem::path& directory);
// An existing path found case-insensitively, or the path as given.
std::filesystem::path FindExisting(const std::filesystem::path& path);

}  // namespace ui
