#include "engine/storage/table/record_stack.h"

#include <algorithm>
#include <new>
#include <utility>

#include "engine/storage/table/data_file.h"
#include "engine/storage/table/field_descriptor.h"

namespace vantrel {
namespace {
// A block starts with its count of holders: the records made in it that are
// not destroyed yet, and the pool while it makes records there.
struct TBlockHeader {
    std::int64_t Holders;
};
constexpr std::int64_t kSlotAlign = 16;
constexpr std::int64_t kMaxRecordsPerBlock = 32;
constexpr std::int64_t kBlockBytes = 65536;

std::int64_t RoundUp(std::int64_t n, std::int64_t step) { return (n + step - 1) / step * step; }
std::int64_t ObjectSize() { return RoundUp(static_cast<std::int64_t>(sizeof(TRecord)), kSlotAlign); }
std::int64_t HeaderSize() { return RoundUp(static_cast<std::int64_t>(sizeof(TBlockHeader)), kSlotAlign); }

void DropHolder(void* block) {
    if (--static_cast<TBlockHeader*>(block)->Holders == 0) EngineFreeMem(block);
}

}  // namespace

void TRecordDeleter::operator()(TRecord* record) const noexcept {
    void* block = record->PoolBlock();
    if (!block) {
        delete record;
        return;
    }
    record->~TRecord();
    DropHolder(block);
}

TRecordStack::TRecordStack(TDataFile* file) : file_(file) { records_.SetCapacity(16383); }

TRecord* TRecordStack::MakeRecord() {
    if (!block_ || nextSlot_ == slots_) {
        ReleaseBlock();
        std::int32_t length = file_ ? file_->RecordLength() : kRecordHeaderSize;
        if (length < kRecordHeaderSize) length = kRecordHeaderSize;
        // Each buffer holds exactly the record: a long transaction keeps
        // every record it touched, and rounding them up would cost more
        // than the records themselves.
        bufferCapacity_ = length;
        slotSize_ = ObjectSize() + bufferCapacity_;
        slots_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(kBlockBytes / slotSize_, 1, kMaxRecordsPerBlock));
        block_ = EngineGetMem(HeaderSize() + slotSize_ * slots_);
        static_cast<TBlockHeader*>(block_)->Holders = 1;
        nextSlot_ = 0;
    }
    // The objects lie together before the buffers, so that walking the
    // cache's lists touches few memory lines; only the objects need aligning.
    auto* objects = static_cast<std::uint8_t*>(block_) + HeaderSize();
    auto* object = objects + ObjectSize() * nextSlot_;
    auto* buffer = objects + ObjectSize() * slots_ + bufferCapacity_ * nextSlot_;
    auto* record = ::new (static_cast<void*>(object)) TRecord(file_, block_, buffer, bufferCapacity_);
    ++nextSlot_;
    ++static_cast<TBlockHeader*>(block_)->Holders;
    return record;
}

void TRecordStack::ReleaseBlock() {
    if (!block_) return;
    DropHolder(block_);
    block_ = nullptr;
    nextSlot_ = 0;
    slots_ = 0;
}

TRecord* TRecordStack::Pop() {
    if (records_.Count() == 0) return MakeRecord();
    TRecord* record = records_.ExtractLast().release();
    record->Clear();
    return record;
}

void TRecordStack::Push(TRecord*& record) {
    if (!record) return;
    records_.Add(decltype(records_)::Owned(std::exchange(record, nullptr)));
}

void TRecordStack::Clear() {
    records_.Clear();
    ReleaseBlock();
}

}  // namespace vantrel
