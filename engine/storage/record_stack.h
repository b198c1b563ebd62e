#pragma once
// The pool of unused records of one data file: records leave the cache into
// it and are taken back from it, so cached records are not reallocated.
// The pool owns the records it holds; a popped record belongs to the caller.
#include "engine/storage/record.h"
#include "engine/support/system_list.h"

namespace vantrel {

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
    void Clear();
    std::int32_t Count() const { return records_.Count(); }

private:
    TDataFile* file_;
    TSystemList records_;
};

}  // namespace vantrel
