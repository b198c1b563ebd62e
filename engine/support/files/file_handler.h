#pragma once
// One open handle on one named file, disk or in-memory, and the base of the
// table's data, index and BLOB file classes. Every open, create, close,
// rename, delete and copy goes through the file registry; failures are
// raised as engine errors that name this handler's file. The shared file
// object belongs to the registry; the handler only holds it while open.
// Descendants whose Close does more than this one's must close in their own
// destructor.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/support/files/abstract_file.h"
#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TFileHandler;

// Told of every write and truncation of a handler before it reaches the
// file, under the file object's lock; a failure it raises stops the write.
// The table's write-back journal is one. Not owned by the handler.
class TFileWriteObserver {
public:
    virtual ~TFileWriteObserver() = default;
    // `count` 0: the file is about to end at `offset`.
    virtual void BeforeWrite(TFileHandler& file, std::int64_t offset, std::int64_t count) = 0;
    // The `count` bytes at `offset` as the file holds them, read by the
    // writer itself just before it overwrites them: what the observer would
    // otherwise read again.
    virtual void KnownOriginal(TFileHandler& /*file*/, std::int64_t /*offset*/, const void* /*bytes*/,
                               std::int64_t /*count*/) {}
};

class TFileHandler : public TEngineObject {
public:
    TFileHandler() = default;
    TFileHandler(const TFileHandler&) = delete;
    TFileHandler& operator=(const TFileHandler&) = delete;
    virtual ~TFileHandler();

    virtual void Open();
    virtual void Close();
    // Creates (or empties) the file, held exclusively by this handle.
    virtual void CreateNew();
    virtual std::int32_t Delete();
    virtual void Rename(const std::string& newName);
    virtual void CopyTo(const std::string& newName);
    // Bytes read at the current position; fewer than count raise 9217 unless
    // allowShort is set.
    virtual std::int64_t Read(void* buffer, std::int64_t count, bool allowShort);
    // A count of 0 sets the end of the file at the current position.
    virtual void Write(const void* buffer, std::int64_t count);
    virtual void Flush();

    // Copies the named file over this one from offset 0 (not truncated).
    void CopyFrom(const std::string& sourceName);
    bool Exists() const;
    std::int64_t Seek(std::int64_t offset, std::int32_t origin);
    std::int64_t GetSize();
    bool LockRegion(std::int64_t offset, std::int64_t length, bool lock);
    // `count` adjacent bytes, each locked on its own, released at once.
    bool UnlockByteRun(std::int64_t offset, std::int64_t count);
    // One lock over a region in which the caller already holds single bytes,
    // and its release but for some of them (TAbstractFile::LockRegionOver,
    // TAbstractFile::NarrowRegion).
    bool LockRegionOver(std::int64_t offset, std::int64_t length, const std::function<bool(std::int64_t)>& own);
    bool NarrowRegion(std::int64_t offset, std::int64_t length, const std::vector<std::int64_t>& keep);
    // A seek and the read or write that follows, under the access lock.
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count, bool allowShort);
    // The same through a mapping of the file, for a caller holding a lock
    // that keeps every other writer out until it returns: another process
    // must not cut the file short meanwhile.
    std::int64_t ReadMappedAt(std::int64_t offset, void* buffer, std::int64_t count, bool allowShort);
    void WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);
    // The change counter every table file keeps in its first four bytes, as
    // it is on disk now: taken from a mapping of the file's start where the
    // file has one (no system call), read otherwise. `scrambled`: the file's
    // header is written scrambled.
    std::int32_t ChangeCounterOnDisk(bool scrambled);
    // Hold the shared file object's lock around a seek and the read or write
    // that follows: all handles of a disk file share one position.
    void BeginAccess();
    void EndAccess();

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    TAbstractFile* FileObject() const { return fileObject_; }
    std::int32_t HandleNumber() const { return handle_; }
    bool IsOpen() const { return isOpen_; }
    bool ReadOnly() const { return readOnly_; }

    // Options, set by the owner before Open or CreateNew.
    bool InMemory = false;
    bool Exclusive = false;
    bool Temporary = false;
    bool WriteThrough = false;
    bool SequentialScan = false;
    TFileWriteObserver* WriteObserver = nullptr;

protected:
    [[noreturn]] void Fail(std::int32_t code) const;

private:
    TAbstractFile* fileObject_ = nullptr;
    std::string fileName_;
    std::int32_t handle_ = 0;
    bool readOnly_ = false;
    bool isOpen_ = false;
};

}  // namespace vantrel
