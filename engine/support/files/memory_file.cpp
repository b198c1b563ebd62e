#include "engine/support/files/memory_file.h"

#include <cstring>

namespace vantrel {
namespace {
constexpr std::int64_t kGrowStep = 65535;
}  // namespace

using Guard = std::lock_guard<std::recursive_mutex>;

TMemoryFile::~TMemoryFile() { SetBufferSize(0); }

void TMemoryFile::SetBufferSize(std::int64_t size) { ReserveBuffer(size, kGrowStep, buffer_, capacity_); }

std::int32_t TMemoryFile::CreateNew() {
    Guard guard(lock_);
    SetBufferSize(0);
    return TAbstractFile::CreateNew();
}

std::int64_t TMemoryFile::Read(std::int32_t handle, void* buffer, std::int64_t count) {
    Guard guard(lock_);
    const std::int32_t index = FindHandle(handle);
    if (index < 0) return 0;
    const std::int64_t from = handles_[index].Position;
    const std::int64_t n = TAbstractFile::Read(handle, buffer, count);
    if (n > 0) std::memcpy(buffer, buffer_ + from, static_cast<std::size_t>(n));
    return n;
}

std::int64_t TMemoryFile::Write(std::int32_t handle, const void* buffer, std::int64_t count) {
    Guard guard(lock_);
    const std::int32_t index = FindHandle(handle);
    if (index < 0 || count < 0) return 0;
    const std::int64_t at = handles_[index].Position;
    const std::int64_t oldSize = size_;
    const std::int64_t newEnd = at + count;
    // Grow first: a failed allocation raises and leaves the file as it was.
    if (count > 0 && newEnd > oldSize) SetBufferSize(newEnd);
    if (count == 0) SetBufferSize(at);
    const std::int64_t n = TAbstractFile::Write(handle, buffer, count);
    // Bytes between the old end and a later write read as zeros, as on disk,
    // not as what an earlier truncation left in the buffer.
    if (at > oldSize) std::memset(buffer_ + oldSize, 0, static_cast<std::size_t>(at - oldSize));
    if (n > 0) std::memcpy(buffer_ + at, buffer, static_cast<std::size_t>(n));
    return n;
}

}  // namespace vantrel
