#pragma once
// A disk file of the registry. All handles of the object share one
// operating-system file and one file position; the operating-system file is
// open while at least one handle is. Byte-range locks are taken both in the
// object's region list (so that two handles of this process exclude each
// other) and as operating-system locks (so that other processes do).
#include <cstdint>
#include <string>

#include "engine/support/files/abstract_file.h"
#include "platform/os/file_handle.h"

namespace vantrel {

// Open modes: the low two bits select the access (0 read, 1 write, 2 read
// and write), the high nibble the sharing (0 and 1 none, 2 read, 3 write,
// 4 read and write).
inline constexpr std::int32_t kModeReadExclusive = 16;
inline constexpr std::int32_t kModeReadShared = 64;
inline constexpr std::int32_t kModeReadWriteExclusive = 18;
inline constexpr std::int32_t kModeReadWriteShared = 66;

// The engine code for an operating-system error number.
std::int32_t MapOsError(int error);

class TPhysicalFile : public TAbstractFile {
public:
    using TAbstractFile::TAbstractFile;

    std::int32_t CreateNew() override;
    std::int32_t Open() override;
    void Close(std::int32_t handle) override;
    std::int32_t Rename(const std::string& newName) override;
    std::int32_t Delete() override;
    std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override;
    std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int32_t handle, std::int64_t offset, std::int32_t origin) override;
    bool LockRegion(std::int64_t start, std::int64_t length) override;
    bool UnlockRegion(std::int64_t start, std::int64_t length) override;
    bool UnlockByteRun(std::int64_t start, std::int64_t count) override;
    bool LockRegionOver(std::int64_t start, std::int64_t length,
                        const std::function<bool(std::int64_t)>& own) override;
    bool NarrowRegion(std::int64_t start, std::int64_t length, const std::vector<std::int64_t>& keep) override;
    bool PeekHead(void* buffer, std::int64_t count) override;
    std::int64_t ReadMappedAt(std::int32_t handle, std::int64_t offset, void* buffer, std::int64_t count) override;
    bool IsInMemory() const override { return false; }

    // 0 or an errno value.
    int OpenHandle(const std::string& name, std::int32_t mode);
    int CreateHandle(const std::string& name);
    // Asks the system to write the file's buffers to disk.
    void FlushBuffers();
    // The engine code for the last operating-system failure.
    std::int32_t LastErrorCode() const { return MapOsError(lastError_); }
    // The mode of the last OpenHandle.
    std::int32_t OpenMode() const { return openMode_; }
    bool HasOsHandle() const { return file_.IsOpen(); }

private:
    os::OpenOptions Options() const;
    std::int32_t Fail(int error);
    // Advances the position past what moved; -1 when nothing moved for an error.
    std::int64_t Transferred(int error, std::int64_t done);

    os::File file_;
    std::int64_t position_ = 0;
    int lastError_ = 0;
    std::int32_t openMode_ = 0;
};

}  // namespace vantrel
