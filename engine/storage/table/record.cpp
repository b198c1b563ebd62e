/*
 * Keeps one record's bytes in memory. The header is a deleted flag at byte 0, then bytes 1-4
 * holding either the record's own number or, once deleted, the next free record, then the record
 * id at kRecordIdOffset; the field area follows. The buffer is either handed in from a pool block
 * or reserved by the record, and SetRecordLength moves it out of the block when it outgrows the
 * block's capacity. LoadFrom and SaveTo are where bytes cross to and from the file: they
 * unscramble or scramble for an encrypted file and leave the record clean, while the header
 * setters mark it dirty. The free functions order records by number or by sort key for the caches
 * and the sort.
 */
#include "engine/storage/table/record.h"

#include <cstring>

#include "engine/storage/table/data_file.h"
#include "engine/storage/cache/entry_cache.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/support/core/byte_fields.h"
#include "engine/support/files/scrambler.h"
#include "engine/support/core/system_list.h"

namespace vantrel {
namespace {
// Passed as the step to ReserveBuffer for the key buffer, where the record buffer passes 1.
constexpr std::int64_t kKeyBufferStep = 127;

}  // namespace

// length_ starts at 0. A file length of zero or less makes the first call return early, and the
// second call then grows the buffer to the header size.
TRecord::TRecord(TDataFile* file) : file_(file) {
    // The header bytes are always there, also for a file without fields.
    SetRecordLength(file ? file->RecordLength() : kRecordHeaderSize);
    if (length_ < kRecordHeaderSize) SetRecordLength(kRecordHeaderSize);
}

// sharedBuffer_ starts true, so the record leaves the pool buffer only when the file's record
// length exceeds capacity.
TRecord::TRecord(TDataFile* file, void* block, std::uint8_t* buffer, std::int64_t capacity)
    : file_(file), block_(block), sharedBuffer_(true), buffer_(buffer), capacity_(capacity) {
    SetRecordLength(file ? file->RecordLength() : kRecordHeaderSize);
    if (length_ < kRecordHeaderSize) SetRecordLength(kRecordHeaderSize);
}

TRecord::~TRecord() {
    // A pool buffer belongs to its block, which TRecordDeleter frees with the block's last record,
    // so only an own buffer is freed here.
    if (!sharedBuffer_) EngineFreeMem(buffer_);
    EngineFreeMem(key_);
}

// Lengths only grow, so length_ is the largest length asked for so far. Example: a pool record
// using 40 bytes of a 40-byte buffer, asked for 60, reserves its own 60 bytes, copies the 40 in
// use and stops sharing.
void TRecord::SetRecordLength(std::int32_t length) {
    if (length <= length_) return;
    if (sharedBuffer_ && length > capacity_) {
        // Outgrowing the pool block: the record takes a buffer of its own.
        std::uint8_t* own = nullptr;
        std::int64_t ownCapacity = 0;
        ReserveBuffer(length, 1, own, ownCapacity);
        std::memcpy(own, buffer_, static_cast<std::size_t>(length_));
        buffer_ = own;
        capacity_ = ownCapacity;
        sharedBuffer_ = false;
    } else {
        ReserveBuffer(length, 1, buffer_, capacity_);
    }
    length_ = length;
}

void TRecord::SetKeyLength(std::int32_t length) {
    // Follows the same grow-only rule as the record length.
    if (length <= keyLength_) return;
    ReserveBuffer(length, kKeyBufferStep, key_, keyCapacity_);
    keyLength_ = length;
}

void TRecord::StoreOwnNumber() { StoreInt32(buffer_ + 1, recordNumber_); }

void TRecord::InitRecord(bool newId) {
    // Bytes 1-4 are written after the fill, so a new record starts live with its own number rather
    // than a free link. It is left clean although its bytes changed.
    std::memset(buffer_, 0, static_cast<std::size_t>(length_));
    if (newId && file_) StoreInt32(buffer_ + kRecordIdOffset, file_->NextRecordId());
    StoreOwnNumber();
    Dirty = false;
}

void TRecord::Clear() {
    // Unlike InitRecord, Clear never takes a new id and also drops the pins.
    std::memset(buffer_, 0, static_cast<std::size_t>(length_));
    StoreOwnNumber();
    Dirty = false;
    ClearPins();
}

void TRecord::LoadFrom(std::uint8_t* data) {
    if (file_ && file_->Encrypted()) {
        // The caller's bytes are unscrambled in place, so data holds plain bytes after the call.
        UnscrambleBuffer(data, static_cast<std::uint32_t>(length_), EngineSettings().PageSeeds);
    }
    std::memcpy(buffer_, data, static_cast<std::size_t>(length_));
    // A deleted record keeps bytes 1-4 as loaded because they are its free-chain link. A live
    // record gets recordNumber_ there, so the number set before loading wins over the stored one.
    if (!IsDeleted()) StoreOwnNumber();
    Dirty = false;
}

void TRecord::SaveTo(std::uint8_t* data) {
    // Only the copy is scrambled, so buffer_ stays plain.
    std::memcpy(data, buffer_, static_cast<std::size_t>(length_));
    if (file_ && file_->Encrypted()) {
        ScrambleBuffer(data, static_cast<std::uint32_t>(length_), EngineSettings().PageSeeds);
    }
    Dirty = false;
}

void TRecord::SetDeleted(bool deleted) {
    buffer_[0] = deleted ? 1 : 0;
    Dirty = true;
}

// Reads 0 for a live record, whose bytes 1-4 hold its own number instead.
std::int32_t TRecord::NextFree() const { return IsDeleted() ? LoadInt32(buffer_ + 1) : 0; }

void TRecord::SetNextFree(std::int32_t number) {
    StoreInt32(buffer_ + 1, number);
    Dirty = true;
}

std::int32_t TRecord::RecordId() const { return LoadInt32(buffer_ + kRecordIdOffset); }

void TRecord::SetRecordId(std::int32_t id) {
    StoreInt32(buffer_ + kRecordIdOffset, id);
    Dirty = true;
}

void TRecord::SetRecordNumber(std::int32_t number) {
    // Does not set Dirty, because a live record's bytes 1-4 are rewritten from the number on every
    // load.
    if (number == recordNumber_) return;
    recordNumber_ = number;
    // A deleted record's bytes 1-4 are its link in the free chain.
    if (!IsDeleted()) StoreOwnNumber();
}

void TRecord::Assign(const TRecord& other) {
    file_ = other.file_;
    Dirty = other.Dirty;
    recordNumber_ = other.recordNumber_;
    // Copies the shorter of the two lengths, so a longer own buffer keeps its tail. The key
    // buffer, pins and RunNumber are not copied.
    const std::int32_t n = length_ < other.length_ ? length_ : other.length_;
    std::memcpy(buffer_, other.buffer_, static_cast<std::size_t>(n));
}

bool TRecord::SameData(const std::uint8_t* data) const {
    // data must hold at least length_ bytes.
    return std::memcmp(data, buffer_, static_cast<std::size_t>(length_)) == 0;
}

void TRecord::SetFieldData(const std::uint8_t* source) {
    // source must be laid out like this record; bytes from kRecordHeaderSize up to length_ are
    // read. Dirty is set even when there is no field area.
    if (length_ > kRecordHeaderSize) {
        std::memcpy(buffer_ + kRecordHeaderSize, source + kRecordHeaderSize,
                    static_cast<std::size_t>(length_ - kRecordHeaderSize));
    }
    Dirty = true;
}

int CompareCachedNumber(const TRecord* item, std::int32_t number) {
    // Gives -1, 0 or 1 for the item's number against number.
    if (item->RecordNumber() < number) return -1;
    return item->RecordNumber() > number ? 1 : 0;
}

int CompareCachedItems(void* a, void* b) {
    return CompareCachedNumber(static_cast<TRecord*>(a), static_cast<TRecord*>(b)->RecordNumber());
}

int CompareRecordKeyTexts(void* a, void* b) {
    const auto* ra = static_cast<TRecord*>(a);
    const auto* rb = static_cast<TRecord*>(b);
    // Both key buffers are compared under the first record's data file.
    return ra->DataFile()->CompareSortKeys(ra->KeyText(), rb->KeyText(), true);
}

bool FindCachedRecord(const TSystemList& list, std::int32_t number, std::int32_t& index) {
    // The lambda gives SearchSortedCache only the numbers, so the list must already be sorted by
    // number, as CompareCachedItems orders it.
    return SearchSortedCache(list.Count(), number, index,
                             [&list](std::int32_t i) { return static_cast<const TRecord*>(list.Get(i))->RecordNumber(); });
}

}  // namespace vantrel
