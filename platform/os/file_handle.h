#pragma once
// One open operating-system file: positioned reads and writes, size,
// truncation, flushing, share modes and byte-range locks. Each File owns one
// descriptor and so one open file description; its locks are OFD locks,
// which conflict with every other description, in this process or another.
#include <cerrno>
#include <cstdint>
#include <string>

namespace os {

enum class Access { Read, Write, ReadWrite };

struct OpenOptions {
    Access Mode = Access::ReadWrite;
    bool Exclusive = false;      // no other open of the file may coexist
    bool WriteThrough = false;   // every write reaches the disk before it returns
    bool Sequential = false;     // read-ahead hint; otherwise random access
    bool DeleteOnClose = false;  // unlinked when this File closes
    bool NoFollow = false;       // refuse a symbolic link as the last component
    bool Private = false;        // a created file gets mode 0600
    bool MustBeNew = false;      // Create fails with EEXIST rather than empty a file
    bool RegularOnly = false;    // anything but a regular file (a FIFO, a device) is refused
    // A regular file with no other name (one link) or refused (kNotSoleName)
    // before a byte is read or written: a hard link planted at a name this
    // program writes would pass its writes to the file it links. One whose
    // name another process removed while it was opened (no link left) is
    // taken as not there: ENOENT, and OpenOrCreate makes the name afresh.
    bool SoleName = false;
    // Open for reading without taking or checking a share mode: only for a
    // file whose share mode the caller holds itself through another open (a
    // backup of tables it has open exclusively).
    bool HeldByCaller = false;
};

// Error returned when an open conflicts with the share mode of another open.
inline constexpr int kSharingViolation = EBUSY;
// Error returned by an open with RegularOnly of a FIFO, device or directory.
inline constexpr int kNotRegularFile = EINVAL;
// Error returned by an open with SoleName of a file with more than one name.
inline constexpr int kNotSoleName = EMLINK;

// Lock offsets at or above this are kept for the share-mode markers.
inline constexpr std::int64_t kShareMarkerOffset = std::int64_t{1} << 32;

class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing file (found case-insensitively). Write access alone is
    // opened as read and write, so that share markers can be read-locked.
    int Open(const std::string& path, const OpenOptions& options);
    // Creates the file or empties an existing one, with read and write access
    // and no sharing. An existing file is emptied only once the share mode
    // is held, so a file in use elsewhere is left untouched.
    int Create(const std::string& path, const OpenOptions& options);
    // Opens the file, making it when missing, with no window between the
    // look and the open: a new name is made with O_EXCL, an existing one
    // opened, and a name removed in between is made again. A link at the
    // name is refused (ELOOP), never followed. Once the share mode is held
    // the file is known to be the one at the name: one unlinked between
    // the open and the share mode (see RemoveHeld) is let go and the name
    // looked at again. `created` tells whether this call made the file.
    int OpenOrCreate(const std::string& path, const OpenOptions& options, bool& created);
    // Removes the name of this open file. Only safe under an exclusive
    // share mode: nobody else has the file open, and an opener that comes
    // meanwhile fails its share mode and looks at the name again.
    int RemoveHeld();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // The descriptor, for a caller's callback that wants to act on the open
    // file; it stays owned by this File.
    int Descriptor() const { return fd_; }

    // Transfer `count` bytes at `offset`; `done` gets the bytes moved, also on
    // failure. A read stops early only at the end of the file.
    int ReadAt(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& done);
    int WriteAt(std::int64_t offset, const void* buffer, std::int64_t count, std::int64_t& done);
    int GetSize(std::int64_t& size);
    int Truncate(std::int64_t size);
    int Sync();
    // Flushes the data and what reading it back needs (the size), not the
    // times: what write-through (O_DSYNC) gives each write.
    int SyncData();
    // The time of the last modification, in seconds since 1970.
    int GetModifyTime(std::int64_t& seconds);
    int SetModifyTime(std::int64_t seconds);
    // The device and inode of the open file: two opens of one file (also
    // through links) have the same.
    int GetIdentity(std::uint64_t& device, std::uint64_t& inode);

    // Non-blocking lock of [start, start + length): exclusive on a writable
    // file, shared on a read-only one (which cannot change the file and so
    // need only keep writers out). EAGAIN when another description holds an
    // overlapping lock; EINVAL for an empty region or one reaching the
    // share markers.
    int LockRange(std::int64_t start, std::int64_t length);
    int UnlockRange(std::int64_t start, std::int64_t length);

    // The file's first `length` bytes (at most a page) seen through a
    // read-only shared mapping: it shows every write to the file, by this
    // process or another, without a system call. The mapping is made at the
    // first call and undone by Close and Truncate. Null when the file is
    // shorter than `length` or cannot be mapped; the caller then reads.
    // Bytes of the file's first page stay mapped while the file is open
    // because no open of it may empty it (a create needs it unshared).
    const unsigned char* MapHead(std::int64_t length);

    // ReadAt through a read-only shared mapping of the whole file: no system
    // call while the bytes lie inside what is mapped (the file grown by a
    // good share is mapped anew; the rest is read). A read of more than
    // 4 KiB from a file past 16 MiB is made with a system call all the
    // same: first touches of its pages would cost more. Only for a caller
    // that knows no other process shrinks the file during the call (it holds
    // a lock that keeps writers out): bytes mapped and then cut off would fault.
    // Truncate drops the mapping for this process's own cuts.
    int ReadMapped(std::int64_t offset, void* buffer, std::int64_t count, std::int64_t& done);

private:
    int AcquireShareMode(bool exclusive);
    int ApplyOptions(const OpenOptions& options);

    void Unmap();
    void UnmapView();
    // Maps the file anew when it reaches past the mapping by a good share.
    void GrowView();

    int fd_ = -1;
    void* head_ = nullptr;           // the mapping of the first page, when made
    std::int64_t headLength_ = 0;    // bytes of the file the mapping covers
    bool headUnmappable_ = false;    // mmap failed: read from now on
    void* view_ = nullptr;           // ReadMapped's mapping of the whole file
    std::int64_t viewLength_ = 0;    // bytes of the file it covers
    std::int64_t viewSeenSize_ = 0;  // the file's size when last looked at
    bool viewRefused_ = false;       // too large to map when last looked at
    bool viewUnmappable_ = false;
    bool writable_ = false;
    bool deleteOnClose_ = false;
    std::string path_;
};

}  // namespace os
