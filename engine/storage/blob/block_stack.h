#pragma once
// The pool of unused blocks of one BLOB file: blocks leave the cache into it
// and are taken back from it, so cached blocks are not reallocated. The pool
// owns the blocks it holds; a popped block belongs to the caller.
#include "engine/storage/blob/block.h"
#include "engine/support/core/owning_list.h"

namespace vantrel {

class TBlockStack {
public:
    explicit TBlockStack(TBlobFile* file);
    TBlockStack(const TBlockStack&) = delete;
    TBlockStack& operator=(const TBlockStack&) = delete;

    // The last pooled block, cleared; a new block when the pool is empty.
    TBlock* Pop();
    // Takes a non-nil block and clears the caller's reference.
    void Push(TBlock*& block);
    void Clear();
    std::int32_t Count() const { return blocks_.Count(); }

private:
    TBlobFile* file_;
    TOwningList<TBlock> blocks_;
};

}  // namespace vantrel
