#include "platform/os/replacing_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/os/file_system.h"

namespace os {
namespace {

// Names tried for the new file before giving up on a crowded directory.
constexpr int kNameAttempts = 100;

}  // namespace

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    file_.Close();
    if (!temporary_.empty()) DeleteFile(temporary_);
    temporary_.clear();
}

int ReplacingFile::Open(const std::string& target) {
    Discard();
    target_ = target;
    offset_ = 0;
    const std::filesystem::path path(target);
    const std::string prefix =
        (path.parent_path() / ("." + path.filename().string() + "-" + std::to_string(::getpid()) + "-")).string();
    OpenOptions options;
    options.NoFollow = true;
    options.MustBeNew = true;
    options.Private = true;
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        const std::string name = prefix + std::to_string(attempt);
        error = file_.Create(name, options);
        if (error == 0) temporary_ = name;
    }
    return error;
}

int ReplacingFile::Write(std::string_view bytes) {
    if (temporary_.empty()) return EBADF;
    std::int64_t done = 0;
    const auto size = static_cast<std::int64_t>(bytes.size());
    const int error = file_.WriteAt(offset_, bytes.data(), size, done);
    offset_ += done;
    if (error != 0) return error;
    return done == size ? 0 : EIO;
}

int ReplacingFile::Commit(std::uint32_t permissions) {
    if (temporary_.empty()) return EBADF;
    if (const int error = file_.Sync()) return error;
    file_.Close();
    if (const int error = SetPermissions(temporary_, permissions)) return error;
    if (const int error = ReplaceFile(temporary_, target_)) return error;
    temporary_.clear();
    return 0;
}

}  // namespace os
