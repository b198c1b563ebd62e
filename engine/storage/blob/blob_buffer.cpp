#include "engine/storage/blob/blob_buffer.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/support/core/engine_error.h"

namespace vantrel {
void TBlobBuffer::SetSize(std::int32_t size) {
    if (size < 0) size = 0;
    if (size == size_) return;
    EngineReallocMem(data_, size);
    size_ = size;
    Modified = true;
}

void TBlobBuffer::Load() {
    if (FirstBlock == 0) {
        SetSize(0);
        Modified = false;
        return;
    }
    TPinnedBlock block;
    file_->GetBlock(cursor_, FirstBlock, 1, false, block);
    if (block->BlobId() != BlobId) file_->Raise(err::RecordChanged);
    const std::int32_t length = block->Length();
    const std::int32_t perBlock = file_->DataBytesPerBlock();
    // No chain of the file can be longer than all its blocks together.
    const std::int64_t blocksInFile = (file_->EndOfBlocks() - kBlobFileHeaderSize) / file_->BlockSize();
    if (length < 0 || length > blocksInFile * perBlock) file_->Raise(err::EndOfBlob);
    SetSize(length);

    // Blocks are unpinned as soon as they are copied, so a value of any size
    // loads; a chain that runs into itself is caught by the offsets seen.
    std::unordered_set<std::int32_t> seen{FirstBlock};
    std::int32_t done = 0;
    while (true) {
        done += block->ReadData(0, std::min(perBlock, length - done), data_ + done);
        const std::int32_t next = block->Next();
        if (done >= length || next == 0) break;
        if (!file_->IsBlockOffset(next) || !seen.insert(next).second) file_->Raise(err::BlobBuffersCorrupt);
        const std::int32_t remaining = length - done;
        // The block read before is unpinned only once the next is in.
        TPinnedBlock fetched;
        file_->GetBlock(cursor_, next, (remaining + perBlock - 1) / perBlock, true, fetched);
        block = std::move(fetched);
        if (block->BlobId() != BlobId) file_->Raise(err::RecordChanged);
    }
    if (done < length) file_->Raise(err::EndOfBlob);
    Modified = false;
}

TPinnedBlock TBlobBuffer::FetchBlock(std::int32_t offset, std::int32_t count, bool readAhead) {
    TPinnedBlock block;
    // Saving runs under the write locks: a change found now means the value
    // is no longer the one this buffer was opened on.
    try {
        if (offset == 0) {
            file_->NewBlock(cursor_, block);
        } else {
            file_->GetBlock(cursor_, offset, count, readAhead, block);
        }
    } catch (const ETableChanged&) {
        file_->Raise(err::RecordChanged);
    }
    return block;
}

void TBlobBuffer::Save() {
    if (size_ <= 0) return;
    const std::int32_t perBlock = file_->DataBytesPerBlock();
    TPinnedBlock block = FetchBlock(FirstBlock, 1, false);
    // The rest of a longer old chain still carries the old id.
    const std::int32_t oldId = FirstBlock != 0 ? block->BlobId() : BlobId;
    FirstBlock = block->Offset();
    block->SetBlobId(BlobId);
    block->SetLength(size_);
    block->SetPrevious(0);

    std::unordered_set<std::int32_t> used{FirstBlock};
    std::int32_t done = 0;
    while (true) {
        const std::int32_t n = std::min(perBlock, size_ - done);
        block->WriteData(0, n, data_ + done);
        done += n;
        if (done >= size_) break;
        std::int32_t next = block->Next();
        if (next != 0 && (!file_->IsBlockOffset(next) || used.count(next) != 0)) {
            file_->Raise(err::BlobBuffersCorrupt);
        }
        TPinnedBlock nextBlock = FetchBlock(next, 1, false);
        next = nextBlock->Offset();
        if (!used.insert(next).second) file_->Raise(err::BlobBuffersCorrupt);
        block->SetNext(next);
        nextBlock->SetPrevious(block->Offset());
        nextBlock->SetBlobId(BlobId);
        nextBlock->SetLength(0);
        block = std::move(nextBlock);
    }
    if (done < size_) file_->Raise(err::EndOfBlob);
    std::int32_t tail = block->Next();
    if (tail != 0) {
        file_->FreeChain(cursor_, false, oldId, tail, &used);
        block->SetNext(0);
    }
}

void TBlobBuffer::FreeBlocks() {
    if (FirstBlock == 0) return;
    file_->FreeChain(cursor_, true, BlobId, FirstBlock);
}

}  // namespace vantrel
