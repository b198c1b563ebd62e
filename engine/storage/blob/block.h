#pragma once
// One block of a BLOB file held in memory: the unit of the block cache and
// of the block pool. A block is an 18-byte block header (links, bytes used,
// BLOB id, value length) followed by the block's data bytes; the block
// scrambles and unscrambles both parts of an encrypted table at the file
// boundary and carries the cache's bookkeeping (dirty flag, pins, recency
// links). The BLOB file it belongs to is a non-owning link; the block owns
// its data buffer.
#include <cstdint>

#include "engine/storage/cache/cache_entry.h"
#include "engine/storage/cache/pinned.h"
#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TBlobFile;

inline constexpr std::int32_t kBlockHeaderSize = 18;

class TBlock : public TCacheEntry<TBlock> {
public:
    explicit TBlock(TBlobFile* file);
    TBlock(const TBlock&) = delete;
    TBlock& operator=(const TBlock&) = delete;
    ~TBlock();

    // Header fields and data zero, clean; the offset and pins stay.
    void Clear();
    // Takes a block image of the file's block size (unscrambled first when
    // the table is encrypted; the image is left as it was).
    void LoadFrom(const std::uint8_t* image);
    // Writes the block image, scrambled when encrypted; clears dirty.
    void SaveTo(std::uint8_t* image);

    // Copies at most the bytes used from Position on; returns the count.
    std::int32_t ReadData(std::int32_t position, std::int32_t count, void* buffer) const;
    // Bytes used becomes position + count; marks the block dirty.
    void WriteData(std::int32_t position, std::int32_t count, const void* buffer);

    std::int32_t Offset() const { return offset_; }
    void SetOffset(std::int32_t offset) { offset_ = offset; }
    std::int32_t Previous() const { return previous_; }
    std::int32_t Next() const { return next_; }
    std::uint16_t BytesUsed() const { return bytesUsed_; }
    std::int32_t BlobId() const { return blobId_; }
    std::int32_t Length() const { return length_; }
    // Each marks the block dirty only when the value changes.
    void SetPrevious(std::int32_t value);
    void SetNext(std::int32_t value);
    void SetBlobId(std::int32_t value);
    void SetLength(std::int32_t value);

    const std::uint8_t* RawHeader() const { return rawHeader_; }
    const std::uint8_t* Data() const { return data_; }
    std::int32_t DataSize() const { return dataSize_; }


private:
    [[noreturn]] void RaiseLength() const;

    TBlobFile* file_;
    std::int32_t offset_ = 0;
    std::uint8_t rawHeader_[kBlockHeaderSize] = {};
    std::uint8_t* data_ = nullptr;
    std::int32_t dataSize_ = 0;
    std::int32_t previous_ = 0;
    std::int32_t next_ = 0;
    std::uint16_t bytesUsed_ = 0;
    std::int32_t blobId_ = 0;
    std::int32_t length_ = 0;
};

// A block pin released when it goes out of scope.
using TPinnedBlock = TPinned<TBlock>;

}  // namespace vantrel
