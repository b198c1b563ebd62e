#pragma once
// The BLOB file of a table (".BLB"): a 512-byte header, then blocks of the
// table's block size that hold BLOB values as chains. TBlobFile reads and
// writes the header, keeps the block cache (with its pool and its
// most-recently-used chain), reads blocks with read-ahead, hands out new
// blocks from the free chain or at the end, frees blocks and whole chains,
// and writes dirty blocks back in runs. The file owns its cached blocks and
// buffers; the open table is reached through its owner interface, a
// non-owning link (nullptr for a file handled on its own). The block size is not stored here: the owner sets it from
// the data file header before Open or CreateNew.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/storage/blob/block.h"
#include "engine/storage/blob/block_stack.h"
#include "engine/storage/cache/entry_cache.h"
#include "engine/storage/table/data_file.h"
#include "engine/storage/table/repair_log.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_handler.h"
#include "engine/support/core/system_list.h"

namespace vantrel {

inline constexpr std::int32_t kBlobFileHeaderSize = 512;
inline constexpr std::uint8_t kBlobFileVersion = 4;
inline constexpr std::int64_t kMaxEndOfBlocks = 2000000000;
inline constexpr std::uint32_t kMinBlockSize = 64;

#pragma pack(push, 1)
struct TBlobFileHeader {
    std::int32_t ChangeCounter;
    std::uint8_t Reserved1[4];
    std::uint8_t Version;  // 4
    std::int32_t FreeChain;    // first free block, 0 when none
    std::int32_t EndOfBlocks;  // where the next new block goes; 512 without blocks
    std::uint8_t HeaderChanged;
    std::uint8_t Reserved2[494];
};
#pragma pack(pop)
static_assert(sizeof(TBlobFileHeader) == kBlobFileHeaderSize);

class TBlobFile : public TFileHandler {
public:
    explicit TBlobFile(TTableFileOwner* owner = nullptr);
    ~TBlobFile() override;

    // The table's block size; below 64, or too large for the 16-bit bytes
    // used of a block, is the header corruption error 8961.
    void SetBlockSize(std::uint32_t blockSize);
    std::int32_t BlockSize() const { return blockSize_; }

    // Opens the file, reads the header and sizes the cache; closes it again
    // when a step fails (a version other than 4 is 12035).
    void Open() override;
    // Drops the cache and closes the file.
    void Close() override;
    // A new file: version 4, no blocks, header changed.
    void CreateNew() override;
    // Cuts the file back to its header; no blocks, header changed.
    void Empty();

    void ReadHeader();
    void WriteHeader(bool force);
    bool HeaderChangedOnDisk();
    // Whether the counter on disk moved, the header kept as it is.
    bool ChangedOnDisk();
    void BumpChangeCounter();
    // See TDataFile::RestoreChangeCounter.
    void RestoreChangeCounter(std::int32_t value) { header_.ChangeCounter = value; }
    // A dirty block or a changed header waits to be written.
    bool HasUnwrittenChanges() const { return headerChanged_ || cache_.AnyDirty(); }
    const TBlobFileHeader& Header() const { return header_; }

    // The pinned block at offset (offset = end of blocks appends one). A
    // miss read for a cursor raises ETableChanged, with nothing read, when
    // another session changed the table.
    void GetBlock(TRecordReadContext* cursor, std::int32_t offset, std::int32_t count, bool readAhead,
                  TBlock*& block);
    void ReleaseBlock(TBlock* block) {
        if (block) block->Unpin();
    }
    // A pinned, cleared block from the free chain or the end of the file.
    void NewBlock(TRecordReadContext* cursor, TBlock*& block);
    // The same two, the pin held by `block` until it is released or goes
    // out of scope; a pin held before is released first.
    void GetBlock(TRecordReadContext* cursor, std::int32_t offset, std::int32_t count, bool readAhead,
                  TPinnedBlock& block) {
        block.Release();
        TBlock* pinned = nullptr;
        GetBlock(cursor, offset, count, readAhead, pinned);
        block.Adopt(pinned);
    }
    void NewBlock(TRecordReadContext* cursor, TPinnedBlock& block) {
        block.Release();
        TBlock* pinned = nullptr;
        NewBlock(cursor, pinned);
        block.Adopt(pinned);
    }
    // Puts the block at the head of the free chain.
    void FreeBlock(TBlock* block);
    // Puts every block of the chain on the free chain and clears firstBlock.
    // Blocks must carry blobId unless adopted (they then take it); a link
    // out of range or a chain that runs into itself (or into `visited`) is
    // 8963. Nothing is freed when a miss raises ETableChanged.
    void FreeChain(TRecordReadContext* cursor, bool adopt, std::int32_t blobId, std::int32_t& firstBlock,
                   std::unordered_set<std::int32_t>* visited = nullptr);

    // The checks of a table's first open (12035, else 8961).
    void CheckHeader() const;
    // Cuts a partial block off, then no free blocks and the end of blocks at
    // the file's end.
    void RepairHeader(const TRepairLog& log);
    // A repair's walks of one record's value: a chain that goes wrong is
    // cut there and logged rather than raised. CheckChain mends a live
    // value's links and length (firstBlock 0 when it is another value's);
    // RepairFreeChain frees a deleted value's blocks.
    void CheckChain(TRecordReadContext* cursor, std::int32_t recordNumber, std::int32_t blobId,
                    std::int32_t& firstBlock, const TRepairLog& log);
    void RepairFreeChain(TRecordReadContext* cursor, std::int32_t recordNumber, std::int32_t blobId,
                         std::int32_t& firstBlock, const TRepairLog& log);

    bool FlushBlocks();
    void DropBlocks();
    void TrimBlocks();

    std::int32_t EndOfBlocks() const { return header_.EndOfBlocks; }
    // The first free block; the end of blocks when the chain is empty.
    std::int32_t FreeChainHead() const { return header_.FreeChain == 0 ? header_.EndOfBlocks : header_.FreeChain; }
    std::int32_t DataBytesPerBlock() const { return blockSize_ - kBlockHeaderSize; }
    std::int32_t ChangeCounter() const { return header_.ChangeCounter; }
    bool HeaderChanged() const { return headerChanged_; }
    std::int32_t ReadAheadCount() const { return readAhead_; }
    std::int32_t CacheSize() const { return cacheSize_; }
    std::int32_t CachedCount() const { return cache_.Count(); }
    std::int32_t CacheCapacity() const { return cache_.Capacity(); }
    // The table's name for messages, else the file's.
    std::string TableName() const;
    // True when offset is the start of an existing block.
    bool IsBlockOffset(std::int64_t offset) const;
    [[noreturn]] void Raise(TEngineErrorCode code) const;

    // Set by the owner before Open or CreateNew.
    bool Encrypted = false;

    // Counters that only count.
    std::int64_t CacheHits = 0;
    std::int64_t CacheReads = 0;
    std::int64_t BlocksRead = 0;
    std::int64_t WriteRuns = 0;

private:
    void SizeCache();
    void ResetHeader();
    // Follows the chain from firstBlock, cutting it at the first bad link;
    // gives the bytes used of the blocks kept, which it lists in chain.
    std::int32_t FollowChain(TRecordReadContext* cursor, std::int32_t recordNumber, std::int32_t blobId,
                             std::int32_t firstBlock, std::int32_t length, const TRepairLog& log,
                             std::vector<std::int32_t>& chain);
    bool WriteLocked() const;
    bool ShortReadAllowed() const;
    // Also marks the table written to.
    void WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);

    // The cache.
    TBlock* TakeCacheSlot(std::int32_t offset);
    // The least recently used block that is clean, unpinned and outside the
    // read in progress.
    TBlock* OldestEvictable() const;
    bool InReadRun(const TBlock* block) const;
    void InsertInCache(TBlock* block);
    void ReadRun(std::int32_t first, std::int32_t count);

    TTableFileOwner* owner_;
    TBlobFileHeader header_{};
    bool headerChanged_ = false;
    std::int32_t blockSize_ = 512;
    std::uint8_t* readBuffer_ = nullptr;
    std::int64_t readCapacity_ = 0;
    std::uint8_t* writeBuffer_ = nullptr;
    std::int64_t writeCapacity_ = 0;

    TBlockStack pool_;
    TEntryCache<TBlock, &TBlock::Offset, TBlockStack> cache_;
    std::int32_t cacheSize_ = 256;
    std::int32_t readAhead_ = 127;
    std::int64_t readStart_ = 0;
    std::int64_t readLength_ = 0;
};

}  // namespace vantrel
