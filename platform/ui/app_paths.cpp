/*
 * Works out the program directory from the environment and resolves file names below it.
 * FromEnvironment takes PANELVAULT_HOME when set, otherwise XDG_DATA_HOME or HOME. It makes that
 * path absolute and normalised and creates it before any AppPaths is built. Find and FileExists
 * join a relative name to that directory before asking the os layer.
 */
#include "platform/ui/app_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"

namespace ui {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty text, so callers treat unset and empty alike.
    return value != nullptr ? value : "";
}

std::filesystem::path DefaultProgramDir() {
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    std::filesystem::path base = Environment("XDG_DATA_HOME");
    if (base.empty() || base.is_relative()) {
        const std::string home = Environment("HOME");
        if (home.empty()) throw rtl::Exception("Cannot find the program directory: HOME is not set");
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "Panelvault";
}

}  // namespace

AppPaths::AppPaths(std::filesystem::path programDir) : programDir_(std::move(programDir)) {}

AppPaths AppPaths::FromEnvironment() {
    const std::string override = Environment("PANELVAULT_HOME");
    std::filesystem::path dir = override.empty() ? DefaultProgramDir() : std::filesystem::path(override);
    // The process may change its working directory later.
    dir = std::filesystem::absolute(dir).lexically_normal();
    // lexically_normal keeps a trailing separator ("/a/b/" stays so), which leaves an empty
    // filename; dropping it gives "/a/b". The root "/" has no relative path and is kept as it is.
    if (dir.has_relative_path() && dir.filename().empty()) dir = dir.parent_path();
    if (const int error = os::CreateDirectories(dir.string()); error != 0)
        throw rtl::Exception("Cannot create the program directory " + dir.string() + ": " + std::strerror(error));
    return AppPaths(dir);
}

std::filesystem::path AppPaths::Find(const std::filesystem::path& relative) const { return FindExisting(Join(relative)); }

bool AppPaths::FileExists(const std::filesystem::path& relative) const { return os::FileExists(Join(relative).string()); }

std::string DirectoryText(const std::filesystem::path& directory) {
    std::string text = directory.string();
    // The slash is added only when missing, so "data/" stays "data/" and "data" becomes "data/".
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

std::filesystem::path FindExisting(const std::filesystem::path& path) { return os::ResolveName(path.string()); }

}  // namespace ui
