#pragma once
// One shared file object of the process-wide registry: the name, open
// options, logical size, the handles open on it and the byte regions locked
// in it. A file is opened once per process; every further open of it adds a
// handle here. Owned by the registry (TFileList); handlers hold it by raw
// pointer while their handle is open.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TAbstractFile : public TEngineObject {
public:
    explicit TAbstractFile(const std::string& fileName);
    TAbstractFile(const TAbstractFile&) = delete;
    TAbstractFile& operator=(const TAbstractFile&) = delete;
    virtual ~TAbstractFile() = default;

    // Index of the entry with that number; -1 when none.
    virtual std::int32_t FindHandle(std::int32_t handle);
    // Both return a new handle number (position 0) or a negated engine code.
    virtual std::int32_t CreateNew();
    virtual std::int32_t Open();
    // An unknown number is ignored.
    virtual void Close(std::int32_t handle);
    virtual std::int32_t Rename(const std::string& newName);
    virtual std::int32_t Delete();
    // Bytes moved, or -1 on a failure of the medium.
    virtual std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count);
    // A count of 0 sets the size to the handle's position.
    virtual std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count);
    // Origin 0 start, 1 current, 2 end. Returns the new position; 0 for an
    // unknown handle; -1, with the position unchanged, when the result
    // would lie before the start.
    virtual std::int64_t Seek(std::int32_t handle, std::int64_t offset, std::int32_t origin);
    virtual bool LockRegion(std::int64_t start, std::int64_t length);
    virtual bool UnlockRegion(std::int64_t start, std::int64_t length);
    // Releases `count` adjacent bytes from `start` on, each locked as a
    // region of its own, in one step; false, with nothing released, unless
    // every one of them is so held.
    virtual bool UnlockByteRun(std::int64_t start, std::int64_t count);
    // Locks [start, start + length) as one region over the single bytes in
    // it that the caller holds already (`own` says which, by offset): false,
    // with nothing changed, while any other region lies in it. Those bytes
    // become part of the one region.
    virtual bool LockRegionOver(std::int64_t start, std::int64_t length,
                                const std::function<bool(std::int64_t)>& own);
    // Releases a region taken by LockRegionOver but for the bytes at `keep`
    // (ascending, inside it), which stay locked throughout, each a region of
    // its own again; false, with nothing released, unless the region is held.
    virtual bool NarrowRegion(std::int64_t start, std::int64_t length, const std::vector<std::int64_t>& keep);
    // Copies the file's first `count` bytes without a system call and
    // without moving any position, where the object can; false when the
    // caller must read them.
    virtual bool PeekHead(void* buffer, std::int64_t count);
    // Seek to `offset` and read, through a mapping of the file where the
    // object has one (see os::File::ReadMapped for what the caller must
    // hold); bytes moved, or -1.
    virtual std::int64_t ReadMappedAt(std::int32_t handle, std::int64_t offset, void* buffer, std::int64_t count);

    virtual bool IsInMemory() const = 0;

    // The object's lock, re-entrant; taken after the registry's lock.
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    const std::string& FileName() const { return fileName_; }
    std::int64_t Size() const { return size_; }
    std::int32_t HandleCount() const { return static_cast<std::int32_t>(handles_.size()); }

    bool Exclusive = false;
    bool ReadOnly = false;  // the disk file's read-only attribute at the first open
    bool Temporary = false;
    bool WriteThrough = false;
    bool SequentialScan = false;

protected:
    struct THandleEntry {
        std::int32_t Handle;
        std::int64_t Position;
    };
    struct TLockedRegion {
        std::int64_t Start;
        std::int64_t End;  // Start + Length - 1
        std::int64_t Length;
    };

    std::int32_t AddHandle();
    void SetFileName(const std::string& name) { fileName_ = name; }
    void ClearRegions() { regions_.clear(); }
    // Whether every region within [start, end] is a single byte `own` accepts.
    bool OnlyOwnBytesIn(std::int64_t start, std::int64_t end, const std::function<bool(std::int64_t)>& own) const;
    // The regions within [start, start + length) become that one region.
    void MergeRegions(std::int64_t start, std::int64_t length);

    std::recursive_mutex lock_;
    std::string fileName_;
    std::int64_t size_ = 0;
    std::vector<THandleEntry> handles_;
    // By start; regions never overlap, so a lookup is logarithmic even with
    // every record of a long transaction locked.
    std::map<std::int64_t, TLockedRegion> regions_;
};

}  // namespace vantrel
