/*
 * Manages a table's BLOB file as a header followed by fixed-size blocks, reached through an
 * offset-keyed cache of blocks drawn from a pool. Header reads and writes go through the change
 * counter so other sessions can tell when the file moved. GetBlock is the way in to a block: it
 * serves hits from the cache, reads misses in runs with read-ahead, or appends at EndOfBlocks.
 * NewBlock, FreeBlock and FreeChain keep the free chain threaded through the blocks' next links,
 * with its head in the header, and FlushBlocks writes dirty blocks back. SetBlockSize must come
 * before Open or CreateNew, because the cache and read-ahead are sized from it.
 */
#include "engine/storage/blob/blob_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/cache/entry_cache.h"
#include "engine/support/files/scrambler.h"

namespace vantrel {
namespace {
constexpr std::int32_t kRecentProbes = 4;
// Entries added at once when a write-locked table has no block to evict.
constexpr std::int32_t kCacheGrowth = 255;
constexpr std::int32_t kMaxCacheSize = 32767;
// Bytes used is 16 bits wide: a larger block could not say how full it is.
constexpr std::uint32_t kMaxBlockSize = 65535 + kBlockHeaderSize;
}  // namespace

// The cache starts with capacity 0 until Open or CreateNew sizes it through SizeCache.
TBlobFile::TBlobFile(TTableFileOwner* owner) : owner_(owner), pool_(this), cache_(pool_, 0) {}

TBlobFile::~TBlobFile() {
    // Close is attempted even though it may throw, so the read and write buffers below are freed
    // either way.
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the registry frees the file object later.
    }
    EngineFreeMem(readBuffer_);
    EngineFreeMem(writeBuffer_);
}

std::string TBlobFile::TableName() const { return owner_ ? owner_->TableName() : FileName(); }

void TBlobFile::Raise(TEngineErrorCode code) const { RaiseEngineError(code, TableName()); }

void TBlobFile::SetBlockSize(std::uint32_t blockSize) {
    // Example: 63 raises, and 64 is the smallest size accepted.
    if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize) Raise(err::HeaderCorrupt);
    const auto size = static_cast<std::int32_t>(blockSize);
    // An unchanged size keeps the cache and the pool as they are.
    if (size == blockSize_) return;
    // Cached and pooled blocks have buffers of the old size.
    DropBlocks();
    pool_.Clear();
    blockSize_ = size;
    // Cache size and read-ahead depend on the block size, so they are computed again.
    SizeCache();
}

bool TBlobFile::IsBlockOffset(std::int64_t offset) const {
    // Example with 512-byte blocks and EndOfBlocks 1536: 512 and 1024 are blocks, 1536 is the
    // append position rather than a block, and 700 is misaligned.
    return offset >= kBlobFileHeaderSize && offset < header_.EndOfBlocks &&
           (offset - kBlobFileHeaderSize) % blockSize_ == 0;
}

bool TBlobFile::WriteLocked() const { return owner_ && owner_->WriteLocked(); }

bool TBlobFile::ShortReadAllowed() const {
    // Blocks appended but not yet written lie beyond the end of the file.
    return owner_ && owner_->ShortReadAllowed(Exclusive);
}

void TBlobFile::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) {
    TFileHandler::WriteAt(offset, buffer, count);
    // Every write through this file, whether header or blocks, tells the owner that the table was
    // written to.
    if (owner_) owner_->MarkWrittenTo();
}

void TBlobFile::SizeCache() {
    // Integer division: 512-byte blocks give a cache of 255 blocks and a read-ahead of 127, and
    // 4096-byte blocks give 31 and 15.
    cacheSize_ = std::min(131070 / blockSize_, kMaxCacheSize);
    readAhead_ = std::max(1, 65535 / blockSize_);
    // A cache that already holds more blocks than the new size keeps its larger capacity here.
    if (cache_.Count() <= cacheSize_) cache_.SetCapacity(cacheSize_);
}

void TBlobFile::ResetHeader() {
    header_ = TBlobFileHeader{};
    header_.Version = kBlobFileVersion;
    header_.FreeChain = 0;
    // An end of blocks equal to the header size means the file has no blocks.
    header_.EndOfBlocks = kBlobFileHeaderSize;
    // Marked changed so that the next WriteHeader writes the new header without being forced.
    headerChanged_ = true;
}

void TBlobFile::Open() {
    TFileHandler::Open();
    try {
        ReadHeader();
        SizeCache();
    } catch (...) {
        Close();
        throw;
    }
}

void TBlobFile::Close() {
    DropBlocks();
    TFileHandler::Close();
}

void TBlobFile::CreateNew() {
    // Blocks of the previous file are dropped first, because the cache is keyed by offset and the
    // new file reuses the same offsets.
    DropBlocks();
    TFileHandler::CreateNew();
    ResetHeader();
    SizeCache();
}

void TBlobFile::Empty() {
    DropBlocks();
    // A zero-length write at the end of the header is how the file is cut back to its header.
    WriteAt(kBlobFileHeaderSize, nullptr, 0);
    const std::int32_t counter = header_.ChangeCounter;
    ResetHeader();
    // Other sessions must still see the change.
    header_.ChangeCounter = counter;
}

void TBlobFile::ReadHeader() {
    TBlobFileHeader image;
    // The header is read as raw bytes and unscrambled in place for an encrypted table before any
    // field is used.
    ReadAt(0, &image, kBlobFileHeaderSize, false);
    if (Encrypted) UnscrambleBuffer(&image, kBlobFileHeaderSize, EngineSettings().PageSeeds);
    header_ = image;
    // The HeaderChanged flag on disk is not carried into memory; headerChanged_ alone tracks
    // unsaved changes.
    header_.HeaderChanged = 0;
    headerChanged_ = false;
}

void TBlobFile::WriteHeader(bool force) {
    // Without force, an unchanged header is not written at all; with force it is written and its
    // counter still rises.
    if (!force && !headerChanged_) return;
    // Each write raises the change counter so that other sessions' ChangedOnDisk sees it.
    ++header_.ChangeCounter;
    // The written flag records whether the header really changed (1) or was only forced out (0).
    header_.HeaderChanged = headerChanged_ ? 1 : 0;
    // The scrambled image is built in the write buffer so that header_ itself stays plain.
    ReserveBuffer(kBlobFileHeaderSize, kFileBufferStep, writeBuffer_, writeCapacity_);
    std::memcpy(writeBuffer_, &header_, kBlobFileHeaderSize);
    if (Encrypted) ScrambleBuffer(writeBuffer_, kBlobFileHeaderSize, EngineSettings().PageSeeds);
    WriteAt(0, writeBuffer_, kBlobFileHeaderSize);
    header_.HeaderChanged = 0;
    headerChanged_ = false;
}

bool TBlobFile::ChangedOnDisk() {
    // ChangeCounterOnDisk gives a quick answer; only when it differs is the full header read and
    // unscrambled to confirm it.
    if (ChangeCounterOnDisk(Encrypted) == header_.ChangeCounter) return false;
    TBlobFileHeader image;
    ReadAt(0, &image, kBlobFileHeaderSize, false);
    if (Encrypted) UnscrambleBuffer(&image, kBlobFileHeaderSize, EngineSettings().PageSeeds);
    // The header in memory stays as it is; HeaderChangedOnDisk is the variant that adopts the copy
    // on disk.
    return image.ChangeCounter != header_.ChangeCounter;
}

bool TBlobFile::HeaderChangedOnDisk() {
    if (ChangeCounterOnDisk(Encrypted) == header_.ChangeCounter) return false;
    TBlobFileHeader image;
    ReadAt(0, &image, kBlobFileHeaderSize, false);
    if (Encrypted) UnscrambleBuffer(&image, kBlobFileHeaderSize, EngineSettings().PageSeeds);
    if (image.ChangeCounter == header_.ChangeCounter) return false;
    // The disk copy replaces header_, so this session carries on from the other session's free
    // chain and end of blocks.
    header_ = image;
    header_.HeaderChanged = 0;
    headerChanged_ = false;
    return true;
}

void TBlobFile::BumpChangeCounter() {
    // Only the counter in memory moves; the header is not marked changed, so a WriteHeader without
    // force will not write it.
    ++header_.ChangeCounter;
    if (owner_) owner_->MarkWrittenTo();
}

// The cache.

void TBlobFile::InsertInCache(TBlock* block) {
    // A failed Insert is raised as corrupt buffers rather than ignored.
    if (!cache_.Insert(block)) Raise(err::BlobBuffersCorrupt);
}

TBlock* TBlobFile::OldestEvictable() const {
    return cache_.OldestEvictable([this](const TBlock* b) { return InReadRun(b); });
}

bool TBlobFile::InReadRun(const TBlock* block) const {
    // Blocks of the run being read are clean but wanted: evicting one, above
    // all the first, would lose the block the reader asked for.
    return readLength_ > 0 && block->Offset() >= readStart_ && block->Offset() < readStart_ + readLength_;
}

TBlock* TBlobFile::TakeCacheSlot(std::int32_t offset) {
    TBlock* block = nullptr;
    // Below capacity, a spare block from the pool is used and nothing is evicted.
    if (cache_.Count() < cache_.Capacity()) {
        block = cache_.TakeSpare();
    } else {
        TBlock* victim = OldestEvictable();
        // With nothing evictable, dirty blocks are written back so they can become clean
        // candidates, but not while the table is write-locked.
        if (!victim && !WriteLocked()) {
            FlushBlocks();
            victim = OldestEvictable();
        }
        if (victim) {
            cache_.Remove(victim);
            // The victim is reset to a clean, unpinned block before it takes its new offset.
            victim->Clear();
            victim->ClearPins();
            block = victim;
        } else if (WriteLocked()) {
            // Dirty blocks of a locked table must stay in memory.
            cache_.Grow(kCacheGrowth);
            block = cache_.TakeSpare();
        } else {
            // An unlocked table whose cached blocks are all pinned, dirty after the flush, or in
            // the read run has no slot to give.
            Raise(err::BlobBuffersCorrupt);
        }
    }
    block->SetOffset(offset);
    // The slot becomes the most recently used entry.
    cache_.LinkAtHead(block);
    return block;
}

void TBlobFile::ReadRun(std::int32_t first, std::int32_t count) {
    const std::int64_t bytes = static_cast<std::int64_t>(count) * blockSize_;
    ReserveBuffer(bytes, kFileBufferStep, readBuffer_, readCapacity_);
    // The run's bounds are published so that TakeCacheSlot, called in the loop below, does not
    // evict blocks of this same run.
    readStart_ = first;
    readLength_ = bytes;
    try {
        const std::int64_t got = ReadAt(first, readBuffer_, bytes, true);
        // A short read is an error unless the owner allows it; when it is allowed, only the whole
        // blocks that arrived are loaded.
        if (got < bytes && !ShortReadAllowed()) Raise(err::ReadError);
        ++CacheReads;
        // Example: 2048 bytes asked of 512-byte blocks with 1300 bytes returned gives 2 whole
        // blocks, and the partial third block is dropped.
        const auto whole = static_cast<std::int32_t>(got / blockSize_);
        BlocksRead += whole;
        for (std::int32_t i = 0; i < whole; ++i) {
            const std::int32_t offset = first + i * blockSize_;
            const std::uint8_t* image = readBuffer_ + static_cast<std::int64_t>(i) * blockSize_;
            std::int32_t index = 0;
            if (cache_.Search(offset, index)) {
                TBlock* cached = cache_.At(index);
                // A cached copy that is dirty or pinned is newer or in use, so the disk image does
                // not overwrite it.
                if (!cached->Dirty && !cached->IsPinned()) cached->LoadFrom(image);
                continue;
            }
            TBlock* block = TakeCacheSlot(offset);
            block->LoadFrom(image);
            InsertInCache(block);
        }
    } catch (...) {
        // The run bounds are cleared on every exit; otherwise later evictions would keep skipping
        // these offsets.
        readStart_ = 0;
        readLength_ = 0;
        throw;
    }
    readStart_ = 0;
    readLength_ = 0;
}

void TBlobFile::GetBlock(TRecordReadContext* cursor, std::int32_t offset, std::int32_t count, bool readAhead,
                         TBlock*& block) {
    block = nullptr;
    // Offset 0 is the file header and also marks the end of a link, so asking for it is treated as
    // corruption.
    if (offset == 0) Raise(err::BlobBuffersCorrupt);
    // Asking for EndOfBlocks appends: a fresh slot is cached and pinned, the end moves on by one
    // block and the header is marked changed, with nothing read from disk.
    if (offset == header_.EndOfBlocks) {
        if (header_.EndOfBlocks > kMaxEndOfBlocks) Raise(err::TableFull);
        TBlock* appended = TakeCacheSlot(offset);
        InsertInCache(appended);
        appended->Pin();
        header_.EndOfBlocks += blockSize_;
        headerChanged_ = true;
        block = appended;
        return;
    }
    if (!IsBlockOffset(offset)) Raise(err::BlobBuffersCorrupt);
    TBlock* cached = cache_.Find(offset, kRecentProbes);
    if (cached) {
        ++CacheHits;
    } else {
        // On a miss for a cursor, the owner first checks for changes by other sessions, so nothing
        // is read when the table has changed.
        if (cursor && owner_) owner_->CheckBeforeMiss();
        std::int32_t n = 1;
        if (readAhead) {
            // Read-ahead takes the smallest of the configured read-ahead, the caller's count and
            // the blocks left before the end, and at least 1. Example: 512-byte blocks,
            // EndOfBlocks 5632 and offset 4608 leave 2 blocks, so a count of 50 reads 2.
            const std::int32_t toEnd = (header_.EndOfBlocks - offset) / blockSize_;
            n = std::max(1, std::min({readAhead_, count, toEnd}));
        }
        ReadRun(offset, n);
        std::int32_t index = 0;
        // If the read returned less than one whole block, the block is not cached and this raises.
        if (!cache_.Search(offset, index)) Raise(err::BlobBuffersCorrupt);
        cached = cache_.At(index);
        cache_.MoveToHead(cached);
    }
    // Every path returns the block pinned; the caller releases it with ReleaseBlock or through a
    // TPinnedBlock.
    cached->Pin();
    block = cached;
}

void TBlobFile::NewBlock(TRecordReadContext* cursor, TBlock*& block) {
    block = nullptr;
    const std::int32_t head = header_.FreeChain;
    // An empty free chain falls back to appending at the end of blocks.
    if (head == 0) return GetBlock(cursor, header_.EndOfBlocks, 1, false, block);
    TPinnedBlock taken;
    GetBlock(cursor, head, 1, false, taken);
    const std::int32_t next = taken->Next();
    // A free chain that leaves the file or points back at its head would
    // hand one block to two values.
    if (next != 0 && (next == head || !IsBlockOffset(next))) Raise(err::BlobBuffersCorrupt);
    header_.FreeChain = next;
    headerChanged_ = true;
    taken->Clear();
    // Detach hands the pin on to the caller instead of releasing it.
    block = taken.Detach();
}

void TBlobFile::FreeBlock(TBlock* block) {
    // The freed block links to the old head and becomes the new head; its data bytes are left as
    // they were.
    block->SetNext(header_.FreeChain);
    // Also a block appended and freed before it reached the disk is written.
    block->Dirty = true;
    header_.FreeChain = block->Offset();
    headerChanged_ = true;
}

void TBlobFile::FreeChain(TRecordReadContext* cursor, bool adopt, std::int32_t blobId, std::int32_t& firstBlock,
                          std::unordered_set<std::int32_t>* visited) {
    // The whole chain is checked before any block is freed, so a damaged
    // chain raises with the file as it was.
    std::unordered_set<std::int32_t> local;
    // A visited set from the caller carries across several chains, so blocks shared between chains
    // are caught as well.
    std::unordered_set<std::int32_t>& seen = visited ? *visited : local;
    std::vector<std::int32_t> chain;
    for (std::int32_t offset = firstBlock; offset != 0;) {
        if (!IsBlockOffset(offset) || !seen.insert(offset).second) Raise(err::BlobBuffersCorrupt);
        TPinnedBlock block;
        GetBlock(cursor, offset, 1, false, block);
        const bool foreign = block->BlobId() != blobId;
        const std::int32_t next = block->Next();
        // Each block is released before the next one is fetched, so this pass never holds more
        // than one pin.
        block.Release();
        if (foreign && !adopt) Raise(err::BlobBuffersCorrupt);
        chain.push_back(offset);
        offset = next;
    }
    for (const std::int32_t offset : chain) {
        TPinnedBlock block;
        GetBlock(cursor, offset, 1, false, block);
        // Adopted blocks take the value's blob id as they are freed; for blocks that already carry
        // it, this changes nothing.
        block->SetBlobId(blobId);
        FreeBlock(block.Get());
    }
    firstBlock = 0;
}

bool TBlobFile::FlushBlocks() {
    // The cache writes dirty blocks back through the write buffer and the WriteAt below, so each
    // write also marks the table written to.
    return cache_.WriteBackDirty(
        blockSize_, readStart_, readLength_, kFileBufferStep, writeBuffer_, writeCapacity_, WriteRuns,
        [](const TBlock* b) { return static_cast<std::int64_t>(b->Offset()); },
        [this](std::int64_t offset, const std::uint8_t* bytes, std::int64_t count) { WriteAt(offset, bytes, count); });
}

// Brings the cache back toward cacheSize_ after it has grown.
void TBlobFile::TrimBlocks() { cache_.Trim(cacheSize_); }

void TBlobFile::DropBlocks() { cache_.Clear(cacheSize_); }

}  // namespace vantrel
