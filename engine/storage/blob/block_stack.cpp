/*
 * Keeps the spare blocks of one BLOB file. Pop hands back the last block pushed, cleared and
 * unpinned, or a new block when the pool is empty. Push takes ownership of a block and cuts its
 * recency links.
 */
#include "engine/storage/blob/block_stack.h"

#include <utility>

namespace vantrel {

TBlockStack::TBlockStack(TBlobFile* file) : file_(file) { blocks_.SetCapacity(4095); }

TBlock* TBlockStack::Pop() {
    if (blocks_.Count() == 0) return new TBlock(file_);
    TBlock* block = blocks_.ExtractLast().release();
    block->Clear();
    block->ClearPins();
    return block;
}

void TBlockStack::Push(TBlock*& block) {
    if (!block) return;
    std::unique_ptr<TBlock> owned(std::exchange(block, nullptr));
    owned->Older = nullptr;
    owned->Newer = nullptr;
    blocks_.Add(std::move(owned));
}

void TBlockStack::Clear() { blocks_.Clear(); }

}  // namespace vantrel
