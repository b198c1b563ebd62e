#include "platform/os/file_handle.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/file_system.h"

namespace os {
namespace {

// Share modes are two marker bytes far above any engine lock region. Every
// open holds a shared lock on the first; an exclusive open holds one on the
// second as well. An open then fails when another description holds the
// byte it must not coexist with: a shared open the second, an exclusive open
// the first. Only shared locks are taken, so read-only descriptors work too;
// when two opens race, at worst both fail, never both succeed.
constexpr std::int64_t kOpenMarker = kShareMarkerOffset;
constexpr std::int64_t kExclusiveMarker = kShareMarkerOffset + 1;

// ReadMapped maps a file whole. Each page of the file it reads stays in the
// process's resident set, and on a virtual machine the first touch of a
// page costs a few system calls' worth: a file up to kWholeViewBytes is
// read through the mapping whatever the length of the read; a larger one
// only for reads up to kMappedReadBytes, small records read one by one
// whose pages are touched again for their neighbours, while reads of whole
// pages, each touched once in a pass, are made with a system call. The
// largest file mapped is far past the largest data file.
constexpr std::int64_t kWholeViewBytes = std::int64_t{16} << 20;
constexpr std::int64_t kMappedReadBytes = 4096;
constexpr std::int64_t kMaxViewBytes = std::int64_t{16} << 30;

int SetLock(int fd, short type, std::int64_t start, std::int64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    return (errno == EACCES || errno == EAGAIN) ? EAGAIN : errno;
}

// True when another open file description holds a lock on the byte.
bool HeldElsewhere(int fd, std::int64_t offset) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = 1;
    fl.l_pid = 0;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: treat as in use
    return fl.l_type != F_UNLCK;
}

int OpenFlags(const OpenOptions& options) {
    int flags = O_CLOEXEC;
    flags |= options.Mode == Access::Read ? O_RDONLY : O_RDWR;
    if (options.NoFollow) flags |= O_NOFOLLOW;
    // A FIFO without a writer would block the open itself.
    if (options.RegularOnly) flags |= O_NONBLOCK;
    if (options.WriteThrough) flags |= O_DSYNC;
    return flags;
}

}  // namespace

File::~File() { Close(); }

int File::AcquireShareMode(bool exclusive) {
    int error = SetLock(fd_, F_RDLCK, kOpenMarker, 1);
    if (error == 0 && exclusive) error = SetLock(fd_, F_RDLCK, kExclusiveMarker, 1);
    if (error != 0) return error == EAGAIN ? kSharingViolation : error;
    if (HeldElsewhere(fd_, exclusive ? kOpenMarker : kExclusiveMarker)) {
        SetLock(fd_, F_UNLCK, kOpenMarker, 2);
        return kSharingViolation;
    }
    return 0;
}

int File::ApplyOptions(const OpenOptions& options) {
    NoteOpened(path_);
    struct stat st;
    if (fstat(fd_, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return options.RegularOnly ? kNotRegularFile : EISDIR;
    if (options.RegularOnly && !S_ISREG(st.st_mode)) return kNotRegularFile;
    // No link left: another process removed the name since the open (the
    // last user of an idle file does). That file is gone, not one with a
    // second name.
    if (options.SoleName && S_ISREG(st.st_mode) && st.st_nlink == 0) return ENOENT;
    if (options.SoleName && (!S_ISREG(st.st_mode) || st.st_nlink != 1))
        return S_ISREG(st.st_mode) ? kNotSoleName : kNotRegularFile;
    const bool takesShareMode = !(options.HeldByCaller && options.Mode == Access::Read);
    if (const int error = takesShareMode ? AcquireShareMode(options.Exclusive) : 0) return error;
    posix_fadvise(fd_, 0, 0, options.Sequential ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
    deleteOnClose_ = options.DeleteOnClose;
    return 0;
}

int File::Open(const std::string& path, const OpenOptions& options) {
    Close();
    path_ = ResolveName(path);
    fd_ = open(path_.c_str(), OpenFlags(options));
    if (fd_ < 0) return errno;
    writable_ = options.Mode != Access::Read;
    const int error = ApplyOptions(options);
    if (error != 0) {
        deleteOnClose_ = false;
        Close();
    }
    return error;
}

int File::Create(const std::string& path, const OpenOptions& options) {
    Close();
    path_ = ResolveName(path);
    OpenOptions createOptions = options;
    createOptions.Mode = Access::ReadWrite;
    createOptions.Exclusive = true;
    const int flags = OpenFlags(createOptions) | O_CREAT;
    const mode_t mode = options.Private ? 0600 : 0666;
    bool created = true;
    fd_ = open(path_.c_str(), flags | O_EXCL, mode);
    if (fd_ < 0 && errno == EEXIST && !options.MustBeNew) {
        created = false;
        fd_ = open(path_.c_str(), flags, mode);
    }
    if (fd_ < 0) return errno;
    writable_ = true;
    int error = ApplyOptions(createOptions);
    if (error == 0 && !created) {
        // An empty file is left as it is: on ext4 truncating a file to zero
        // makes its close write its new data back at once (the rename-over
        // safeguard), which a temporary file reserved empty and then written
        // would pay on every close.
        std::int64_t size = 0;
        error = GetSize(size);
        if (error == 0 && size > 0) error = InjectedFault("truncate", path_);
        if (error == 0 && size > 0 && ftruncate(fd_, 0) != 0) error = errno;
    }
    if (error != 0) {
        deleteOnClose_ = false;
        if (created) unlink(path_.c_str());
        Close();
    }
    return error;
}

int File::OpenOrCreate(const std::string& path, const OpenOptions& options, bool& created) {
    Close();
    created = false;
    OpenOptions openOptions = options;
    openOptions.NoFollow = true;
    const int flags = OpenFlags(openOptions);
    const mode_t mode = options.Private ? 0600 : 0666;
    // Each round is lost only to another process removing the name; a few
    // are plenty.
    for (int round = 0; round < 16; ++round) {
        path_ = ResolveName(path);
        created = true;
        fd_ = open(path_.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd_ < 0 && errno == EEXIST) {
            created = false;
            fd_ = open(path_.c_str(), flags);
            if (fd_ < 0 && errno == ENOENT) continue;
        }
        if (fd_ < 0) {
            created = false;
            return errno;
        }
        writable_ = options.Mode != Access::Read;
        const int error = ApplyOptions(openOptions);
        if (error != 0) {
            deleteOnClose_ = false;
            Close();
            // The file at the name was removed meanwhile: the name again.
            if (error == ENOENT) continue;
            created = false;
            return error;
        }
        struct stat st;
        if (fstat(fd_, &st) != 0) {
            const int failure = errno;
            Close();
            return failure;
        }
        if (st.st_nlink > 0) return 0;
        Close();
    }
    created = false;
    return ENOENT;
}

int File::RemoveHeld() {
    if (fd_ < 0) return EBADF;
    if (const int fault = InjectedFault("delete", path_)) return fault;
    return unlink(path_.c_str()) == 0 ? 0 : errno;
}

void File::Close() {
    Unmap();
    UnmapView();
    headUnmappable_ = false;
    viewUnmappable_ = false;
    if (fd_ < 0) return;
    if (deleteOnClose_) unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    writable_ = false;
    deleteOnClose_ = false;
}

int File::ReadAt(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& done) {
    done = 0;
    if (fd_ < 0) return EBADF;
    if (offset < 0 || count < 0) return EINVAL;
    char* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = pread(fd_, out + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        done += n;
    }
    CountRead(path_, done);
    return 0;
}

int File::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count, std::int64_t& done) {
    done = 0;
    if (fd_ < 0) return EBADF;
    if (offset < 0 || count < 0) return EINVAL;
    if (const int fault = InjectedFault("write", path_)) return fault;
    const char* in = static_cast<const char*>(buffer);
    int error = 0;
    while (done < count) {
        const ssize_t n = pwrite(fd_, in + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) {
            error = ENOSPC;
            break;
        }
        done += n;
    }
    CountWrite(path_, done);
    return error;
}

int File::GetSize(std::int64_t& size) {
    size = 0;
    struct stat st;
    if (fd_ < 0) return EBADF;
    if (fstat(fd_, &st) != 0) return errno;
    size = st.st_size;
    return 0;
}

int File::GetIdentity(std::uint64_t& device, std::uint64_t& inode) {
    device = inode = 0;
    struct stat st;
    if (fd_ < 0) return EBADF;
    if (fstat(fd_, &st) != 0) return errno;
    device = static_cast<std::uint64_t>(st.st_dev);
    inode = static_cast<std::uint64_t>(st.st_ino);
    return 0;
}

int File::GetModifyTime(std::int64_t& seconds) {
    seconds = 0;
    struct stat st;
    if (fd_ < 0) return EBADF;
    if (fstat(fd_, &st) != 0) return errno;
    seconds = st.st_mtime;
    return 0;
}

int File::SetModifyTime(std::int64_t seconds) {
    if (fd_ < 0) return EBADF;
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return futimens(fd_, times) == 0 ? 0 : errno;
}

int File::Truncate(std::int64_t size) {
    if (fd_ < 0) return EBADF;
    if (size < 0) return EINVAL;
    if (const int fault = InjectedFault("truncate", path_)) return fault;
    // Mapped bytes past a new end would read as zeros, or fault.
    if (size < headLength_) Unmap();
    if (size < viewLength_ || size < viewSeenSize_) UnmapView();
    return ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int File::Sync() {
    if (fd_ < 0) return EBADF;
    if (const int fault = InjectedFault("sync", path_)) return fault;
    return fsync(fd_) == 0 ? 0 : errno;
}

int File::SyncData() {
    if (fd_ < 0) return EBADF;
    if (const int fault = InjectedFault("sync", path_)) return fault;
    return fdatasync(fd_) == 0 ? 0 : errno;
}

int File::LockRange(std::int64_t start, std::int64_t length) {
    if (fd_ < 0) return EBADF;
    if (start < 0 || length < 1 || start >= kShareMarkerOffset - length + 1) return EINVAL;
    return SetLock(fd_, writable_ ? F_WRLCK : F_RDLCK, start, length);
}

int File::UnlockRange(std::int64_t start, std::int64_t length) {
    if (fd_ < 0) return EBADF;
    if (start < 0 || length < 1 || start >= kShareMarkerOffset - length + 1) return EINVAL;
    return SetLock(fd_, F_UNLCK, start, length);
}

const unsigned char* File::MapHead(std::int64_t length) {
    if (head_ != nullptr && length <= headLength_) return static_cast<const unsigned char*>(head_);
    if (fd_ < 0 || headUnmappable_ || length < 1) return nullptr;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || length > page) return nullptr;
    std::int64_t size = 0;
    if (GetSize(size) != 0 || size < length) return nullptr;
    Unmap();
    void* view = mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
        headUnmappable_ = true;
        return nullptr;
    }
    head_ = view;
    headLength_ = size < page ? size : page;
    return static_cast<const unsigned char*>(head_);
}

int File::ReadMapped(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& done) {
    done = 0;
    if (fd_ < 0) return EBADF;
    if (offset < 0 || count < 0) return EINVAL;
    // Bytes known to be there but not mapped, and a file too large to map,
    // are read without looking at the size again.
    if (offset + count > viewLength_ && offset + count > viewSeenSize_ && !viewRefused_) GrowView();
    if (view_ == nullptr || offset + count > viewLength_ || (count > kMappedReadBytes && viewLength_ > kWholeViewBytes)) {
        return ReadAt(offset, buffer, count, done);
    }
    std::memcpy(buffer, static_cast<const char*>(view_) + offset, static_cast<std::size_t>(count));
    done = count;
    CountRead(path_, done);
    return 0;
}

void File::GrowView() {
    if (viewUnmappable_) return;
    std::int64_t size = 0;
    if (GetSize(size) != 0) return;
    // A file that grows a little at a time is read for its new end rather
    // than mapped again at every step.
    if (size <= viewLength_ + viewLength_ / 8 || size == 0) {
        viewSeenSize_ = std::max(viewSeenSize_, size);
        return;
    }
    UnmapView();
    viewSeenSize_ = size;
    if (size > kMaxViewBytes) {
        viewRefused_ = true;
        return;
    }
    void* view = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
        viewUnmappable_ = true;
        return;
    }
    view_ = view;
    viewLength_ = size;
}

void File::UnmapView() {
    if (view_ != nullptr) munmap(view_, static_cast<std::size_t>(viewLength_));
    view_ = nullptr;
    viewLength_ = 0;
    viewSeenSize_ = 0;
    viewRefused_ = false;
}

void File::Unmap() {
    if (head_ == nullptr) return;
    munmap(head_, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    head_ = nullptr;
    headLength_ = 0;
}

}  // namespace os
