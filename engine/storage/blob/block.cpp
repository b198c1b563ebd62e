/*
 * Holds one BLOB block in memory: the parsed header fields (previous and next links, bytes used,
 * blob id and value length), the raw header bytes, and a data buffer of the file's data bytes per
 * block. LoadFrom fills the block from a disk image and SaveTo writes one back, scrambling or
 * unscrambling header and data separately when the file is encrypted. The setters and WriteData
 * mark the block dirty so the cache writes it back, and ReadData and WriteData refuse ranges
 * outside the data buffer.
 */
#include "engine/storage/blob/block.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/blob/blob_file.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/byte_fields.h"
#include "engine/support/files/scrambler.h"

namespace vantrel {
namespace {

// Offsets inside the block header.
constexpr std::size_t kPreviousAt = 0;
constexpr std::size_t kNextAt = 4;
// Bytes used is stored in two bytes; the other fields take four bytes each.
constexpr std::size_t kBytesUsedAt = 8;
constexpr std::size_t kBlobIdAt = 10;
constexpr std::size_t kLengthAt = 14;
}  // namespace

TBlock::TBlock(TBlobFile* file) : file_(file) {
    dataSize_ = file ? file->DataBytesPerBlock() : 0;
    // A block made without a file, or with no data bytes, has no data buffer, and the data copies
    // below skip it.
    if (dataSize_ > 0) data_ = static_cast<std::uint8_t*>(EngineGetMem(dataSize_));
}

TBlock::~TBlock() { EngineFreeMem(data_); }

void TBlock::Clear() {
    std::memset(rawHeader_, 0, sizeof rawHeader_);
    if (data_) std::memset(data_, 0, static_cast<std::size_t>(dataSize_));
    previous_ = 0;
    next_ = 0;
    bytesUsed_ = 0;
    blobId_ = 0;
    length_ = 0;
    Dirty = false;
}

void TBlock::LoadFrom(const std::uint8_t* image) {
    // The whole raw header is kept, so bytes outside the five fields survive a later SaveTo.
    std::memcpy(rawHeader_, image, kBlockHeaderSize);
    if (data_) std::memcpy(data_, image + kBlockHeaderSize, static_cast<std::size_t>(dataSize_));
    if (file_ && file_->Encrypted) {
        const TScramblerSeeds seeds = EngineSettings().PageSeeds;
        UnscrambleBuffer(rawHeader_, kBlockHeaderSize, seeds);
        if (data_) UnscrambleBuffer(data_, static_cast<std::uint32_t>(dataSize_), seeds);
    }
    previous_ = LoadInt32(rawHeader_ + kPreviousAt);
    next_ = LoadInt32(rawHeader_ + kNextAt);
    std::memcpy(&bytesUsed_, rawHeader_ + kBytesUsedAt, 2);
    blobId_ = LoadInt32(rawHeader_ + kBlobIdAt);
    length_ = LoadInt32(rawHeader_ + kLengthAt);
    // The block now matches the disk, so it is clean.
    Dirty = false;
}

void TBlock::SaveTo(std::uint8_t* image) {
    // The fields are stored into the raw header first, so the image carries their current values.
    StoreInt32(rawHeader_ + kPreviousAt, previous_);
    StoreInt32(rawHeader_ + kNextAt, next_);
    std::memcpy(rawHeader_ + kBytesUsedAt, &bytesUsed_, 2);
    StoreInt32(rawHeader_ + kBlobIdAt, blobId_);
    StoreInt32(rawHeader_ + kLengthAt, length_);
    std::memcpy(image, rawHeader_, kBlockHeaderSize);
    if (data_) std::memcpy(image + kBlockHeaderSize, data_, static_cast<std::size_t>(dataSize_));
    if (file_ && file_->Encrypted) {
        const TScramblerSeeds seeds = EngineSettings().PageSeeds;
        // Only the image is scrambled; the block's own buffers stay plain for further use.
        ScrambleBuffer(image, kBlockHeaderSize, seeds);
        ScrambleBuffer(image + kBlockHeaderSize, static_cast<std::uint32_t>(dataSize_), seeds);
    }
    Dirty = false;
}

void TBlock::RaiseLength() const {
    RaiseEngineError(err::InvalidBlobLength, file_ ? file_->TableName() : std::string());
}

std::int32_t TBlock::ReadData(std::int32_t position, std::int32_t count, void* buffer) const {
    // The check is written as position > dataSize_ - count so that position + count cannot
    // overflow.
    if (position < 0 || count < 0 || count > dataSize_ || position > dataSize_ - count) RaiseLength();
    // Reads stop at bytes used. Example: with 100 bytes used, position 90 and count 20 give 10
    // bytes, and position 120 gives 0.
    const std::int32_t available = std::max(0, static_cast<std::int32_t>(bytesUsed_) - position);
    const std::int32_t n = std::min(count, available);
    if (n > 0) std::memcpy(buffer, data_ + position, static_cast<std::size_t>(n));
    return n;
}

void TBlock::WriteData(std::int32_t position, std::int32_t count, const void* buffer) {
    if (position < 0 || count < 0 || count > dataSize_ || position > dataSize_ - count) RaiseLength();
    if (count > 0) std::memcpy(data_ + position, buffer, static_cast<std::size_t>(count));
    // Bytes used becomes the end of this write, so a shorter write truncates the value. Example:
    // with 300 bytes used, WriteData(0, 100, ...) leaves 100. The value fits 16 bits because the
    // data size does.
    bytesUsed_ = static_cast<std::uint16_t>(position + count);
    Dirty = true;
}

void TBlock::SetPrevious(std::int32_t value) {
    // Setting the value already held leaves the block clean, so rewriting an unchanged field costs
    // no write.
    if (previous_ == value) return;
    previous_ = value;
    Dirty = true;
}

void TBlock::SetNext(std::int32_t value) {
    if (next_ == value) return;
    next_ = value;
    Dirty = true;
}

void TBlock::SetBlobId(std::int32_t value) {
    if (blobId_ == value) return;
    blobId_ = value;
    Dirty = true;
}

void TBlock::SetLength(std::int32_t value) {
    if (length_ == value) return;
    length_ = value;
    Dirty = true;
}

}  // namespace vantrel
