#include "engine/support/files/physical_file.h"

#include <cerrno>
#include <cstring>

#include "engine/support/core/engine_error.h"
#include "platform/os/file_system.h"

namespace vantrel {

using Guard = std::lock_guard<std::recursive_mutex>;

std::int32_t MapOsError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return err::InvalidPath;
        case EMFILE:
        case ENFILE:
            return err::TooManyFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ELOOP:
        case os::kNotSoleName:
        case os::kSharingViolation:
            return err::AccessDenied;
        case EBADF:
            return err::InvalidFileHandle;
        case ENOMEM:
            return err::OutOfMemory;
        case ENODEV:
        case ENXIO:
            return err::DeviceAccessDenied;
        case EXDEV:
            return err::TableMoved;
        default:
            return err::OsError;
    }
}

os::OpenOptions TPhysicalFile::Options() const {
    os::OpenOptions options;
    options.WriteThrough = WriteThrough;
    options.Sequential = SequentialScan;
    // Temporary files are private to this user and never reached through a
    // symbolic link planted under their name.
    options.NoFollow = Temporary;
    options.Private = Temporary;
    return options;
}

std::int32_t TPhysicalFile::Fail(int error) {
    lastError_ = error;
    return -LastErrorCode();
}

int TPhysicalFile::OpenHandle(const std::string& name, std::int32_t mode) {
    os::OpenOptions options = Options();
    const std::int32_t access = mode & 3;
    const std::int32_t share = mode >> 4;
    options.Mode = access == 0 ? os::Access::Read : access == 1 ? os::Access::Write : os::Access::ReadWrite;
    options.Exclusive = share <= 1;
    options.DeleteOnClose = Temporary;
    openMode_ = mode;
    position_ = 0;
    return file_.Open(name, options);
}

int TPhysicalFile::CreateHandle(const std::string& name) {
    position_ = 0;
    // A file the engine makes is never made through a link planted at its
    // name: that would write into whatever the link names.
    os::OpenOptions options = Options();
    options.NoFollow = true;
    return file_.Create(name, options);
}

std::int32_t TPhysicalFile::Open() {
    Guard guard(lock_);
    if (handles_.empty()) {
        ReadOnly = false;
        os::FileAttributes attributes;
        if (const int error = os::GetAttributes(fileName_, attributes)) return Fail(error);
        if (attributes.Directory) return Fail(EISDIR);
        ReadOnly = attributes.ReadOnly;
        const std::int32_t mode = ReadOnly ? (Exclusive ? kModeReadExclusive : kModeReadShared)
                                           : (Exclusive ? kModeReadWriteExclusive : kModeReadWriteShared);
        if (const int error = OpenHandle(fileName_, mode)) return Fail(error);
    }
    return TAbstractFile::Open();
}

std::int32_t TPhysicalFile::CreateNew() {
    Guard guard(lock_);
    if (const int error = CreateHandle(fileName_)) return Fail(error);
    return TAbstractFile::CreateNew();
}

void TPhysicalFile::Close(std::int32_t handle) {
    Guard guard(lock_);
    TAbstractFile::Close(handle);
    if (handles_.empty()) {
        file_.Close();  // releases every operating-system lock of the file
        ClearRegions();
    }
}

std::int32_t TPhysicalFile::Rename(const std::string& newName) {
    Guard guard(lock_);
    if (const int error = os::RenameFile(fileName_, newName)) return Fail(error);
    SetFileName(newName);
    return 0;
}

std::int32_t TPhysicalFile::Delete() {
    Guard guard(lock_);
    if (const int error = os::DeleteFile(fileName_)) return Fail(error);
    return 0;
}

std::int64_t TPhysicalFile::Transferred(int error, std::int64_t done) {
    position_ += done;
    if (error != 0) {
        lastError_ = error;
        if (done == 0) return -1;  // a failure, not an end of file
    }
    return done;
}

std::int64_t TPhysicalFile::Read(std::int32_t, void* buffer, std::int64_t count) {
    Guard guard(lock_);
    std::int64_t done = 0;
    const int error = file_.ReadAt(position_, buffer, count, done);
    return Transferred(error, done);
}

std::int64_t TPhysicalFile::ReadMappedAt(std::int32_t, std::int64_t offset, void* buffer, std::int64_t count) {
    Guard guard(lock_);
    if (offset < 0) return -1;
    position_ = offset;
    std::int64_t done = 0;
    const int error = file_.ReadMapped(position_, buffer, count, done);
    return Transferred(error, done);
}

std::int64_t TPhysicalFile::Write(std::int32_t, const void* buffer, std::int64_t count) {
    Guard guard(lock_);
    if (count == 0) {
        if (const int error = file_.Truncate(position_)) {
            lastError_ = error;
            return -1;
        }
        size_ = position_;
        return 0;
    }
    std::int64_t done = 0;
    const int error = file_.WriteAt(position_, buffer, count, done);
    return Transferred(error, done);
}

std::int64_t TPhysicalFile::Seek(std::int32_t, std::int64_t offset, std::int32_t origin) {
    Guard guard(lock_);
    std::int64_t base = 0;
    if (origin == 1) {
        base = position_;
    } else if (origin == 2) {
        if (const int error = file_.GetSize(base)) {
            lastError_ = error;
            return -1;
        }
    }
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

bool TPhysicalFile::LockRegion(std::int64_t start, std::int64_t length) {
    Guard guard(lock_);
    if (!TAbstractFile::LockRegion(start, length)) return false;
    if (const int error = file_.LockRange(start, length)) {
        lastError_ = error;
        TAbstractFile::UnlockRegion(start, length);
        return false;
    }
    return true;
}

bool TPhysicalFile::UnlockRegion(std::int64_t start, std::int64_t length) {
    Guard guard(lock_);
    if (!TAbstractFile::UnlockRegion(start, length)) return false;
    if (const int error = file_.UnlockRange(start, length)) {
        lastError_ = error;
        return false;
    }
    return true;
}

// One system call for the whole run: unlocking a range releases every
// lock the process holds inside it.
bool TPhysicalFile::UnlockByteRun(std::int64_t start, std::int64_t count) {
    Guard guard(lock_);
    if (!TAbstractFile::UnlockByteRun(start, count)) return false;
    if (const int error = file_.UnlockRange(start, count)) {
        lastError_ = error;
        return false;
    }
    return true;
}

// Every handle of the object shares one open file description, whose locks
// the system merges: the caller's bytes join the one lock, and only another
// process's byte refuses it. Other sessions of this process are refused by
// the region list first.
bool TPhysicalFile::LockRegionOver(std::int64_t start, std::int64_t length,
                                   const std::function<bool(std::int64_t)>& own) {
    Guard guard(lock_);
    if (start < 0 || length < 1 || !OnlyOwnBytesIn(start, start + length - 1, own)) return false;
    if (const int error = file_.LockRange(start, length)) {
        lastError_ = error;
        return false;
    }
    MergeRegions(start, length);
    return true;
}

// Only the gaps between the kept bytes are unlocked, which splits the one
// lock around them: a kept byte is never free, not even for a moment.
bool TPhysicalFile::NarrowRegion(std::int64_t start, std::int64_t length, const std::vector<std::int64_t>& keep) {
    Guard guard(lock_);
    if (!TAbstractFile::NarrowRegion(start, length, keep)) return false;
    int failure = 0;
    const auto unlock = [&](std::int64_t from, std::int64_t past) {
        if (past <= from) return;
        if (const int error = file_.UnlockRange(from, past - from)) failure = error;
    };
    std::int64_t from = start;
    for (const std::int64_t byte : keep) {
        unlock(from, byte);
        from = byte + 1;
    }
    unlock(from, start + length);
    if (failure != 0) {
        lastError_ = failure;
        return false;
    }
    return true;
}

bool TPhysicalFile::PeekHead(void* buffer, std::int64_t count) {
    Guard guard(lock_);
    const unsigned char* head = file_.MapHead(count);
    if (head == nullptr) return false;
    std::memcpy(buffer, head, static_cast<std::size_t>(count));
    return true;
}

void TPhysicalFile::FlushBuffers() {
    Guard guard(lock_);
    // As a write-through file has each write: the bytes and the size
    // (a file that grew), without a separate commit for its times.
    if (const int error = file_.SyncData()) lastError_ = error;
}

}  // namespace vantrel
