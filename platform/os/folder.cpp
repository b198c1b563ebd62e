#include "platform/os/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/os/file_system.h"

namespace os {

Folder::~Folder() { Close(); }

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void Folder::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int Folder::Open(const std::string& path) {
    Close();
    path_ = path.empty() ? std::string(".") : path;
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_ >= 0 ? 0 : errno;
}

int Folder::OpenBelow(const Folder& base, const std::string& relative) {
    Close();
    path_ = base.PathOf(relative);
    if (!base.IsOpen()) return ENOENT;
    if (relative.empty() || relative.front() == '/') return EINVAL;
    int current = ::dup(base.fd_);
    if (current < 0) return errno;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == "." || component == "..") {
            ::close(current);
            return EINVAL;
        }
        const int next = ::openat(current, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = next >= 0 ? 0 : errno;
        // A link to a directory answers ENOTDIR to this open: said as a link.
        struct stat st;
        if (error == ENOTDIR && ::fstatat(current, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            error = ELOOP;
        ::close(current);
        if (error != 0) return error;
        current = next;
    }
    fd_ = current;
    return 0;
}

std::string Folder::PathOf(const std::string& name) const { return path_ + (path_ == "/" ? "" : "/") + name; }

int Folder::Stat(const std::string& name, struct stat& st) const {
    if (!IsOpen()) return ENOENT;
    return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int Folder::List(std::vector<std::string>& names) const {
    names.clear();
    if (!IsOpen()) return ENOENT;
    // The listing gets a descriptor of its own: closedir closes it.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return 0;
}

int Folder::RemoveFile(const std::string& name) const {
    struct stat st;
    if (const int error = Stat(name, st)) return error == ENOENT ? 0 : error;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (const int fault = InjectedFault("delete", PathOf(name))) return fault;
    return ::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
}

int Folder::Sync() const {
    if (!IsOpen()) return 0;
    if (const int fault = InjectedFault("sync", path_)) return fault;
    return ::fsync(fd_) == 0 ? 0 : errno;
}

}  // namespace os
