#pragma once
// The pool of unused records of one data file: records leave the cache into
// it and are taken back from it, so cached records are not reallocated.
// New records are made a block at a time: one engine-heap block holds the
// objects and buffers of several records and is freed when the last of them
// is destroyed, so a growing cache costs one allocation per block.
// The pool owns the records it holds; a popped record belongs to the caller.
#include "engine/storage/table/record.h"
#include "engine/support/core/owning_list.h"

namespace vantrel {

// Destroys a record the way it was made: a record of a pool block leaves the
// block (freed with its last record), any other record is deleted.
struct TRecordDeleter {
    void operator()(TRecord* record) const noexcept;
};

class TRecordStack {
public:
    explicit TRecordStack(TDataFile* file);
    TRecordStack(const TRecordStack&) = delete;
    TRecordStack& operator=(const TRecordStack&) = delete;
    ~TRecordStack() { Clear(); }

    // The last pooled record, cleared; a new record when the pool is empty.
    TRecord* Pop();
    // Takes a non-nil record and clears the caller's reference.
    void Push(TRecord*& record);
    // Destroys the pooled records; records made later get the file's
    // record length of then.
    void Clear();
    std::int32_t Count() const { return records_.Count(); }

private:
    TRecord* MakeRecord();
    void ReleaseBlock();

    TDataFile* file_;
    TOwningList<TRecord, TRecordDeleter> records_;
    // The block new records are made in, its slot and buffer sizes, and its
    // next free slot.
    void* block_ = nullptr;
    std::int64_t slotSize_ = 0;
    std::int64_t bufferCapacity_ = 0;
    std::int32_t nextSlot_ = 0;
    std::int32_t slots_ = 0;
};

}  // namespace vantrel
