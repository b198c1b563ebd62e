#include "engine/storage/blob/block_stack.h"

namespace vantrel {

TBlockStack::TBlockStack(TBlobFile* file) : file_(file) { blocks_.SetCapacity(4095); }

TBlock* TBlockStack::Pop() {
    if (blocks_.Count() == 0) return new TBlock(file_);
    auto* block = static_cast<TBlock*>(blocks_.Last());
    blocks_.Delete(blocks_.Count() - 1);
    block->Clear();
    block->ClearPins();
    return block;
}

void TBlockStack::Push(TBlock*& block) {
    if (!block) return;
    block->Older = nullptr;
    block->Newer = nullptr;
    blocks_.Add(block);
    block = nullptr;
}

void TBlockStack::Clear() {
    for (std::int32_t i = 0; i < blocks_.Count(); ++i) delete static_cast<TBlock*>(blocks_.Get(i));
    blocks_.Clear();
}

}  // namespace vantrel
