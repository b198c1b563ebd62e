/*
 * Keeps the bookkeeping shared by every handle on one file: the open handles with their positions,
 * the logical size and a map of locked byte regions. Each public method takes the recursive object
 * lock, so FindHandle can lock again, while AddHandle, OnlyOwnBytesIn and MergeRegions rely on
 * their caller holding it. Read and Write here move only the handle's position and the size.
 * Locked regions are kept as non-overlapping inclusive [Start, End] entries keyed by start.
 */
#include "engine/support/files/abstract_file.h"

#include <algorithm>
#include <iterator>

namespace vantrel {

using Guard = std::lock_guard<std::recursive_mutex>;

TAbstractFile::TAbstractFile(const std::string& fileName) : fileName_(fileName) {}

std::int32_t TAbstractFile::FindHandle(std::int32_t handle) {
    Guard guard(lock_);
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i].Handle == handle) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t TAbstractFile::AddHandle() {
    // One above the highest open number is unused by every open handle.
    std::int32_t number = 1;
    // With handles 1 and 3 open the new one is 4; with none open it is 1. A closed number comes
    // back only once every higher number has closed.
    for (const THandleEntry& e : handles_) number = std::max(number, e.Handle + 1);
    handles_.push_back(THandleEntry{number, 0});
    return number;
}

std::int32_t TAbstractFile::Open() {
    Guard guard(lock_);
    return AddHandle();
}

std::int32_t TAbstractFile::CreateNew() {
    Guard guard(lock_);
    size_ = 0;
    return AddHandle();
}

void TAbstractFile::Close(std::int32_t handle) {
    Guard guard(lock_);
    const std::int32_t index = FindHandle(handle);
    if (index >= 0) handles_.erase(handles_.begin() + index);
}

std::int32_t TAbstractFile::Rename(const std::string& newName) {
    Guard guard(lock_);
    fileName_ = newName;
    return 0;
}

std::int32_t TAbstractFile::Delete() { return 0; }

bool TAbstractFile::PeekHead(void*, std::int64_t) { return false; }

std::int64_t TAbstractFile::ReadMappedAt(std::int32_t handle, std::int64_t offset, void* buffer, std::int64_t count) {
    Guard guard(lock_);
    // A negative offset makes Seek return -1, which differs from the offset and gives -1 here.
    if (Seek(handle, offset, 0) != offset) return -1;
    return Read(handle, buffer, count);
}

std::int64_t TAbstractFile::Read(std::int32_t handle, void*, std::int64_t count) {
    Guard guard(lock_);
    const std::int32_t index = FindHandle(handle);
    if (index < 0 || count <= 0) return 0;
    std::int64_t& position = handles_[index].Position;
    if (position >= size_) return 0;
    // The count is clamped to the bytes left: size 100, position 90 and count 20 move 10 bytes and
    // leave the position at 100.
    const std::int64_t n = std::min(count, size_ - position);
    position += n;
    return n;
}

std::int64_t TAbstractFile::Write(std::int32_t handle, const void*, std::int64_t count) {
    Guard guard(lock_);
    const std::int32_t index = FindHandle(handle);
    if (index < 0 || count < 0) return 0;
    std::int64_t& position = handles_[index].Position;
    if (count == 0) {
        size_ = position;
        return 0;
    }
    position += count;
    // Writing past the end grows the size, while writing inside the file leaves it unchanged.
    size_ = std::max(size_, position);
    return count;
}

std::int64_t TAbstractFile::Seek(std::int32_t handle, std::int64_t offset, std::int32_t origin) {
    Guard guard(lock_);
    const std::int32_t index = FindHandle(handle);
    if (index < 0) return 0;
    std::int64_t& position = handles_[index].Position;
    // Any origin other than 1 or 2 counts from the start. With size 100, origin 2 and offset -10
    // give 90.
    const std::int64_t base = origin == 1 ? position : origin == 2 ? size_ : 0;
    if (base + offset < 0) return -1;
    position = base + offset;
    return position;
}

bool TAbstractFile::LockRegion(std::int64_t start, std::int64_t length) {
    Guard guard(lock_);
    if (start < 0 || length < 1) return false;
    // End is inclusive: start 10 with length 4 covers bytes 10 to 13.
    const std::int64_t end = start + length - 1;
    // Record bytes are mostly taken in order, each below or above all those
    // held: the ends of the list are tried before a search.
    if (regions_.empty() || end < regions_.begin()->first) {
        regions_.emplace_hint(regions_.begin(), start, TLockedRegion{start, end, length});
        return true;
    }
    if (start > std::prev(regions_.end())->second.End) {
        regions_.emplace_hint(regions_.end(), start, TLockedRegion{start, end, length});
        return true;
    }
    // The region starting last at or before `end` is the only one that can
    // reach into [start, end].
    const auto after = regions_.upper_bound(end);
    // With regions [5,9] and [20,29], locking 8..12 finds [5,9] just before the first start past
    // 12. It fails because 9 reaches 8.
    if (after != regions_.begin() && std::prev(after)->second.End >= start) return false;
    regions_.emplace_hint(after, start, TLockedRegion{start, end, length});
    return true;
}

bool TAbstractFile::UnlockRegion(std::int64_t start, std::int64_t length) {
    Guard guard(lock_);
    const auto found = regions_.find(start);
    // A region is released only whole, with the same start and length it was locked with.
    if (found == regions_.end() || found->second.Length != length) return false;
    regions_.erase(found);
    return true;
}

bool TAbstractFile::UnlockByteRun(std::int64_t start, std::int64_t count) {
    Guard guard(lock_);
    if (count < 1) return false;
    const auto first = regions_.find(start);
    auto past = first;
    // Every byte is checked before any is erased, so a gap or a wider region at start + i leaves
    // all regions in place.
    for (std::int64_t i = 0; i < count; ++i, ++past) {
        if (past == regions_.end() || past->first != start + i || past->second.Length != 1) return false;
    }
    regions_.erase(first, past);
    return true;
}

bool TAbstractFile::OnlyOwnBytesIn(std::int64_t start, std::int64_t end,
                                   const std::function<bool(std::int64_t)>& own) const {
    const auto first = regions_.lower_bound(start);
    // A region that starts before `start` but reaches into the range cannot be merged. Regions
    // starting inside can reach past `end` only if longer than one byte, which the loop refuses.
    if (first != regions_.begin() && std::prev(first)->second.End >= start) return false;
    for (auto it = first; it != regions_.end() && it->first <= end; ++it) {
        if (it->second.Length != 1 || !own(it->first)) return false;
    }
    return true;
}

void TAbstractFile::MergeRegions(std::int64_t start, std::int64_t length) {
    const std::int64_t end = start + length - 1;
    // Erases every region starting within [start, end]. The check run before it made them all
    // single bytes, so none reaches beyond end.
    const auto past = regions_.erase(regions_.lower_bound(start), regions_.upper_bound(end));
    regions_.emplace_hint(past, start, TLockedRegion{start, end, length});
}

bool TAbstractFile::LockRegionOver(std::int64_t start, std::int64_t length,
                                   const std::function<bool(std::int64_t)>& own) {
    Guard guard(lock_);
    if (start < 0 || length < 1 || !OnlyOwnBytesIn(start, start + length - 1, own)) return false;
    MergeRegions(start, length);
    return true;
}

bool TAbstractFile::NarrowRegion(std::int64_t start, std::int64_t length, const std::vector<std::int64_t>& keep) {
    Guard guard(lock_);
    const auto found = regions_.find(start);
    if (found == regions_.end() || found->second.Length != length) return false;
    const std::int64_t end = found->second.End;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        // The keep offsets must be strictly ascending and inside the region; a repeated or outside
        // byte refuses the call before anything is erased.
        if (keep[i] < start || keep[i] > end || (i > 0 && keep[i] <= keep[i - 1])) return false;
    }
    auto next = regions_.erase(found);
    // Each insert hints just past the previous single byte, keeping the inserts in order; an empty
    // keep releases the whole region.
    for (const std::int64_t byte : keep) next = std::next(regions_.emplace_hint(next, byte, TLockedRegion{byte, byte, 1}));
    return true;
}

}  // namespace vantrel
