/*
 * Wraps POSIX file calls so that a path whose spelling differs only in ASCII letter case from what
 * is on disk still reaches the file: ResolveName rewrites such paths, and most operations here
 * resolve through it first. RenameFile never replaces an existing file, and it falls back to a
 * synced copy when the target lies on another file system. RenameFile and DeleteFile refuse, with
 * kSharingViolation, a file whose share-marker byte another open holds locked. Process-wide hooks
 * for injected faults, opened files and byte counts are set by the Set functions and consulted on
 * every later call.
 */
#include "platform/os/file_system.h"

#include "platform/os/file_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace os {
namespace {

// Atomics so that a hook can be set and read from any thread without a lock; nullptr means no
// hook, and a call then does nothing extra.
std::atomic<FaultHook> faultHook{nullptr};
std::atomic<OpenedHook> openedHook{nullptr};
std::atomic<ByteCounter> writeCounter{nullptr};
std::atomic<ByteCounter> readCounter{nullptr};

// The rename of a file to another file system: a full, synced copy under the
// new name before the old name goes, so that one of them is always whole.
int CopyAcross(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st;
    if (fstat(in, &st) != 0) {
        const int error = errno;
        close(in);
        return error;
    }
    // O_EXCL makes an existing target fail with EEXIST instead of being overwritten. The copy
    // keeps the source's permission and special bits (07777).
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        close(in);
        return error;
    }
    int error = 0;
    char buffer[65536];
    // Retries reads and writes cut short by EINTR, and loops on short writes until the whole
    // buffer is out.
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) error = errno;
            break;
        }
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) error = errno;
            else done += w;
        }
        if (error != 0) break;
    }
    if (error == 0 && fsync(out) != 0) error = errno;
    if (close(out) != 0 && error == 0) error = errno;
    close(in);
    // The source is unlinked only after the copy is flushed. On any error the copy is removed
    // again, including when that unlink fails, so the source alone is left.
    if (error == 0 && unlink(from.c_str()) != 0) error = errno;
    if (error != 0) unlink(to.c_str());
    return error;
}

// Uses lstat, so a dangling symlink counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Folds only ASCII a-z; bytes above 127 must match exactly.
char FoldNameChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldNameChar(a[i]) != FoldNameChar(b[i])) return false;
    }
    return true;
}

// The first entry of `directory` (in name order) equal to `name` ignoring
// case; empty when none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
    std::vector<DirectoryEntry> entries;
    // An empty directory means the current one. A directory that cannot be listed reads as having
    // no match.
    if (ListDirectory(directory.empty() ? "." : directory, entries) != 0) return {};
    for (const DirectoryEntry& e : entries) {
        if (SameNameIgnoringCase(e.Name, name)) return e.Name;
    }
    return {};
}

}  // namespace

// Returns the same key for exactly the names SameNameIgnoringCase treats as equal, e.g.
// "Readme.txt" and "README.txt" both give "README.TXT".
std::string NameCaseKey(std::string name) {
    for (char& c : name) c = FoldNameChar(c);
    return name;
}

// A path that exists as spelled comes back unchanged. Otherwise each missing component becomes the
// first entry of its directory equal to it ignoring case. Example: "data/Foo.txt" with
// "DATA/foo.txt" on disk gives "DATA/foo.txt". From the first component with no match, the rest is
// kept as given.
std::string ResolveName(const std::string& path) {
    if (path.empty() || Exists(path)) return path;
    // Walk the components, keeping what exists and looking up what does not.
    std::string resolved;
    std::size_t pos = 0;
    if (path[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    bool lookingUp = true;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        const bool last = slash == path.size();
        if (!part.empty()) {
            std::string candidate = resolved + part;
            // "." and ".." are never looked up, only copied.
            if (lookingUp && part != "." && part != ".." && !Exists(candidate)) {
                std::string found = FindIgnoringCase(resolved, part);
                if (found.empty()) {
                    lookingUp = false;  // nothing below a missing directory exists
                } else {
                    candidate = resolved + found;
                }
            }
            resolved = candidate;
            if (!last) resolved += '/';
        } else if (!last && !resolved.empty() && resolved.back() != '/') {
            resolved += '/';
        }
        pos = slash + 1;
    }
    return resolved;
}

int GetAttributes(const std::string& path, FileAttributes& attributes) {
    struct stat st;
    // stat follows links, so a link reports its target. ReadOnly means no write bit is set for
    // anyone.
    if (stat(ResolveName(path).c_str(), &st) != 0) return errno;
    attributes.Directory = S_ISDIR(st.st_mode);
    attributes.ReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    attributes.Size = st.st_size;
    attributes.Permissions = st.st_mode & 0777;
    attributes.ModifyTime = st.st_mtime;
    return 0;
}

int SetPermissions(const std::string& path, std::uint32_t permissions) {
    // Opens the file and uses fchmod, so O_NOFOLLOW refuses a symlink and O_NONBLOCK keeps a FIFO
    // from blocking. Only the nine permission bits are applied.
    const int fd = open(ResolveName(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = fchmod(fd, static_cast<mode_t>(permissions & 0777)) == 0 ? 0 : errno;
    close(fd);
    return error;
}

bool FileExists(const std::string& path) {
    FileAttributes attributes;
    return GetAttributes(path, attributes) == 0 && !attributes.Directory;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first;
    struct stat second;
    // Equal device and inode, so two hard links, or two spellings differing in case, are the same
    // file.
    return stat(ResolveName(a).c_str(), &first) == 0 && stat(ResolveName(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void SetFaultHook(FaultHook hook) { faultHook.store(hook); }

namespace {

// True when some open of the file holds its share marker: on this platform
// a file can be unlinked or renamed under the program that has it open,
// which would leave that program writing to a file nobody finds again.
bool OpenElsewhere(const std::string& resolved) {
    // A file that cannot be opened reads as not held.
    const int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;  // the delete or rename itself reports why
    struct stat st;
    bool held = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(kShareMarkerOffset);
        fl.l_len = 1;
        // F_OFD_GETLK reports a lock by any other open file description that would conflict with a
        // write lock on the marker byte; this probe holds none itself. A failing fcntl counts as
        // held. Files that are not regular are never held.
        held = fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
    }
    close(fd);
    return held;
}

}  // namespace

int InjectedFault(const char* operation, const std::string& path) {
    const FaultHook hook = faultHook.load();
    // A nonzero hook result is returned as the operation's error before anything on disk is
    // touched.
    return hook ? hook(operation, path) : 0;
}

void SetOpenedHook(OpenedHook hook) { openedHook.store(hook); }

void NoteOpened(const std::string& path) {
    if (const OpenedHook hook = openedHook.load()) hook(path);
}

void SetWriteCounter(ByteCounter counter) { writeCounter.store(counter); }
void SetReadCounter(ByteCounter counter) { readCounter.store(counter); }

void CountWrite(const std::string& path, std::int64_t bytes) {
    // Zero and negative counts are not reported.
    if (bytes <= 0) return;
    if (const ByteCounter counter = writeCounter.load()) counter(path, bytes);
}

void CountRead(const std::string& path, std::int64_t bytes) {
    if (bytes <= 0) return;
    if (const ByteCounter counter = readCounter.load()) counter(path, bytes);
}

// Unlike Exists this follows links and does no case lookup, and a directory answers false.
bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int SyncDirectory(const std::string& directory) {
    if (const int fault = InjectedFault("sync", directory)) return fault;
    // An empty name means the current directory.
    const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

int RenameFile(const std::string& oldPath, const std::string& newPath) {
    if (const int fault = InjectedFault("rename", oldPath)) return fault;
    const std::string from = ResolveName(oldPath);
    const std::string to = ResolveName(newPath);
    if (OpenElsewhere(from)) return kSharingViolation;
    // Both names resolving to the same existing path means a case-only rename. Example: "a/readme"
    // to "a/README" with only "a/readme" on disk: both resolve to "a/readme", and the target
    // becomes that directory plus "README".
    if (Exists(to)) {
        if (to != from) return EEXIST;
        // A change of letter case only: the target found is the source itself.
        const std::size_t slash = to.rfind('/');
        const std::size_t nameStart = newPath.rfind('/');
        const std::string target = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) +
                                   newPath.substr(nameStart == std::string::npos ? 0 : nameStart + 1);
        return rename(from.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    // RENAME_NOREPLACE makes the kernel refuse a target created after the Exists check.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error == EXDEV) return CopyAcross(from, to);
    if (error != EINVAL && error != ENOSYS) return error;
    // File systems without RENAME_NOREPLACE: the target was checked above.
    if (rename(from.c_str(), to.c_str()) == 0) return 0;
    return errno == EXDEV ? CopyAcross(from, to) : errno;
}

int DeleteFile(const std::string& path) {
    if (const int fault = InjectedFault("delete", path)) return fault;
    const std::string resolved = ResolveName(path);
    struct stat st;
    // lstat, so a symlink itself is removed and never its target.
    if (lstat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    if (OpenElsewhere(resolved)) return kSharingViolation;
    return unlink(resolved.c_str()) == 0 ? 0 : errno;
}

// Unlike RenameFile this replaces the target, skips the share-marker check, and returns EXDEV
// across file systems instead of copying. The fault hook is keyed on the target.
int ReplaceFile(const std::string& source, const std::string& target) {
    if (const int fault = InjectedFault("replace", target)) return fault;
    return rename(ResolveName(source).c_str(), ResolveName(target).c_str()) == 0 ? 0 : errno;
}

// Creates parents first by recursion. A non-directory anywhere on the path gives ENOTDIR. EEXIST
// from mkdir is accepted, e.g. when another process created the directory meanwhile, and the final
// stat confirms a directory.
int CreateDirectories(const std::string& path) {
    std::string resolved = ResolveName(path);
    while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    struct stat st;
    if (stat(resolved.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const std::size_t slash = resolved.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = CreateDirectories(resolved.substr(0, slash))) return error;
    }
    if (mkdir(resolved.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    return stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// `base` is used as given. Each component below it is checked with lstat, so a link gives ELOOP.
// Example: "/data" and "x/./y" check or create "/data/x", then "/data/x/y". A ".." fails with
// EINVAL, after any earlier components were already created.
int CreateDirectoriesBelow(const std::string& base, const std::string& relative) {
    std::string path = base;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") return EINVAL;
        path = ResolveName(path + "/" + component);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
            if (lstat(path.c_str(), &st) != 0) return errno;
        }
        if (S_ISLNK(st.st_mode)) return ELOOP;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
}

int ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    DIR* dir = opendir(directory.c_str());
    if (!dir) return errno;
    const int dirFd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // Regular follows links, so a link to a file counts as regular; Directory does not, so a
        // link to a directory is no directory. An entry failing both stats is kept with both
        // false.
        const bool regular = fstatat(dirFd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        const bool directory = fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        entries.push_back(DirectoryEntry{std::move(name), regular, directory});
    }
    closedir(dir);
    // Byte-order sorting fixes which match FindIgnoringCase returns first.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.Name < b.Name; });
    return 0;
}

int ReadRegularFile(const std::string& path, std::int64_t maxSize, std::string& contents) {
    contents.clear();
    // O_NONBLOCK keeps a FIFO from hanging the open; the read then refuses it as not regular.
    // Closer closes the descriptor on every return.
    const int fd = open(ResolveName(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    std::int64_t size = 0;
    return ReadOpenRegularFile(fd, maxSize, contents, size);
}

int ReadOpenRegularFile(int fd, std::int64_t maxSize, std::string& contents, std::int64_t& size) {
    contents.clear();
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    size = st.st_size;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // Refuses an oversized file before allocating. A file that grows after fstat is read only up
    // to its fstat size.
    if (st.st_size > maxSize) return EFBIG;
    contents.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t got = read(fd, contents.data() + done, contents.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            contents.clear();
            return error;
        }
        if (got == 0) break;  // the file shrank meanwhile
        done += static_cast<std::size_t>(got);
    }
    contents.resize(done);
    return 0;
}

int CreateExclusiveFile(const std::string& path) {
    // Created with owner-only permissions and no case lookup, so the exact spelling is created or
    // EEXIST is returned.
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    // Empty on any failure, including a path that does not exist.
    if (!realpath(ResolveName(path).c_str(), buffer)) return {};
    return buffer;
}

int CreateUniqueDirectory(std::string& pattern) {
    // Rewrites `pattern` in place; as mkdtemp requires, it must end in "XXXXXX".
    if (::mkdtemp(pattern.data()) == nullptr) return errno;
    return 0;
}

}  // namespace os
