#include "platform/os/replace_contents.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"

namespace os {
namespace {

// A removed temporary on every way out but the rename.
struct TTemporary {
    std::string Path;
    ~TTemporary() {
        if (!Path.empty()) DeleteFile(Path);
    }
};

}  // namespace

int ReplaceContents(const std::string& path, std::string_view contents, std::uint32_t permissions) {
    const std::filesystem::path target(path);
    const std::string prefix =
        (target.parent_path() / ("." + target.filename().string() + "-" + std::to_string(::getpid()) + "-")).string();
    OpenOptions options;
    options.NoFollow = true;
    options.MustBeNew = true;
    options.Private = true;
    File file;
    TTemporary temporary;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        temporary.Path = prefix + std::to_string(attempt);
        error = file.Create(temporary.Path, options);
    }
    if (error != 0) {
        temporary.Path.clear();
        return error;
    }
    std::int64_t done = 0;
    const auto size = static_cast<std::int64_t>(contents.size());
    if (const int writeError = file.WriteAt(0, contents.data(), size, done)) return writeError;
    if (done != size) return EIO;
    if (const int syncError = file.Sync()) return syncError;
    file.Close();
    if (const int modeError = SetPermissions(temporary.Path, permissions)) return modeError;
    if (const int renameError = ReplaceFile(temporary.Path, path)) return renameError;
    temporary.Path.clear();
    return 0;
}

}  // namespace os
