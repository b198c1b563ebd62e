// The BLOB file's part of a table's checks: the header check of the first
// open, the header repair, and the chain walks of a repair, which cut a
// damaged chain where it goes wrong instead of raising.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/table/repair_log.h"

namespace vantrel {
namespace {
std::string RecordPart(std::int32_t recordNumber) {
    return " in BLOB file for physical record # " + std::to_string(recordNumber) + ", error fixed";
}
}  // namespace

void TBlobFile::CheckHeader() const {
    if (header_.Version != kBlobFileVersion) Raise(err::WrongVersion);
    // Widened: a damaged end of blocks may lie anywhere in its range.
    const std::int64_t end = header_.EndOfBlocks;
    const std::int64_t free = header_.FreeChain;
    const bool ok = end == kBlobFileHeaderSize ? free == 0
                                               : free == 0 || (free >= kBlobFileHeaderSize && free <= end - blockSize_);
    if (!ok || end < kBlobFileHeaderSize) Raise(err::HeaderCorrupt);
}

void TBlobFile::RepairHeader(const TRepairLog& log) {
    DropBlocks();
    std::int64_t size = GetSize();
    if (size > kBlobFileHeaderSize) {
        if (const std::int64_t partial = (size - kBlobFileHeaderSize) % blockSize_; partial != 0) {
            if (log) log("BLOB blocks not aligned on even block size boundaries, error fixed");
            WriteAt(size - partial, nullptr, 0);
            size -= partial;
        }
    }
    header_.Version = kBlobFileVersion;
    // The scan of the records frees the chains of deleted values again;
    // blocks no record reaches stay unused.
    header_.FreeChain = 0;
    header_.EndOfBlocks = static_cast<std::int32_t>(std::max<std::int64_t>(size, kBlobFileHeaderSize));
    headerChanged_ = true;
}

std::int32_t TBlobFile::FollowChain(TRecordReadContext* cursor, std::int32_t recordNumber, std::int32_t blobId,
                                    std::int32_t firstBlock, std::int32_t length, const TRepairLog& log,
                                    std::vector<std::int32_t>& chain) {
    auto write = [&](const std::string& line) {
        if (log) log(line + RecordPart(recordNumber));
    };
    std::unordered_set<std::int32_t> held{firstBlock};
    chain.assign(1, firstBlock);
    std::int32_t collected = 0;
    TPinnedBlock current;
    GetBlock(cursor, firstBlock, 1, false, current);
    for (;;) {
        const std::int32_t before = collected;
        // A block never yields more than it holds, whatever its count says.
        collected += std::min<std::int32_t>(current->BytesUsed(), DataBytesPerBlock());
        const std::int32_t next = current->Next();
        if (next == 0) break;
        const char* problem = nullptr;
        TPinnedBlock following;
        if (length > 0 && current->BytesUsed() != std::min(DataBytesPerBlock(), length - before)) {
            problem = "Invalid block size";
        } else if (!IsBlockOffset(next)) {
            problem = "Invalid intra-block pointer";
        } else if (held.count(next) != 0) {
            problem = "Recursive intra-block pointer";
        } else {
            GetBlock(cursor, next, 1, false, following);
            if (following->BlobId() != blobId) {
                problem = "Invalid intra-block pointer";
            } else if (length > 0 && following->BytesUsed() > DataBytesPerBlock()) {
                // More bytes than the block holds cannot be read back: the
                // chain ends before that block.
                problem = "Invalid block size";
            }
            if (problem != nullptr) following.Release();
        }
        if (problem != nullptr) {
            write(problem);
            current->SetNext(0);
            break;
        }
        following->SetPrevious(current->Offset());
        current = std::move(following);
        held.insert(next);
        chain.push_back(next);
    }
    return collected;
}

void TBlobFile::CheckChain(TRecordReadContext* cursor, std::int32_t recordNumber, std::int32_t blobId,
                           std::int32_t& firstBlock, const TRepairLog& log) {
    TPinnedBlock first;
    GetBlock(cursor, firstBlock, 1, false, first);
    if (first->BlobId() != blobId) {
        first.Release();
        if (log) log("Invalid BLOB offset" + RecordPart(recordNumber));
        firstBlock = 0;
        return;
    }
    first->SetPrevious(0);
    const std::int32_t length = first->Length();
    const bool overfull = first->BytesUsed() > DataBytesPerBlock();
    first.Release();
    // When not even the first block can be read back, nothing of the value can.
    if (overfull && length > 0 && log) log("Invalid block size" + RecordPart(recordNumber));
    if (length <= 0 || overfull) {
        RepairFreeChain(cursor, recordNumber, blobId, firstBlock, log);
        return;
    }
    std::vector<std::int32_t> chain;
    const std::int32_t collected = FollowChain(cursor, recordNumber, blobId, firstBlock, length, log, chain);
    if (collected != length) {
        if (log) log("BLOB size mismatch" + RecordPart(recordNumber));
        GetBlock(cursor, firstBlock, 1, false, first);
        first->SetLength(collected);
    }
}

void TBlobFile::RepairFreeChain(TRecordReadContext* cursor, std::int32_t recordNumber, std::int32_t blobId,
                                std::int32_t& firstBlock, const TRepairLog& log) {
    TPinnedBlock first;
    GetBlock(cursor, firstBlock, 1, false, first);
    const bool foreign = first->BlobId() != blobId;
    first.Release();
    if (foreign) {
        // The blocks are another value's now: only the reference goes.
        if (log) log("Invalid BLOB offset" + RecordPart(recordNumber));
        firstBlock = 0;
        return;
    }
    std::vector<std::int32_t> chain;
    FollowChain(cursor, recordNumber, blobId, firstBlock, 0, log, chain);
    for (const std::int32_t offset : chain) {
        TPinnedBlock block;
        GetBlock(cursor, offset, 1, false, block);
        FreeBlock(block.Get());
    }
    firstBlock = 0;
}

}  // namespace vantrel
