#pragma once
// One record of a data file held in memory: the unit of the record cache and
// of the record pool. It knows the record header bytes (deleted flag, own
// number or next free record, record id), scrambles and unscrambles the
// record of an encrypted table at the file boundary, and carries the cache's
// bookkeeping (dirty flag, pins, recency links) and the sort's key buffer.
// The data file it belongs to is a non-owning link; the record owns its two
// buffers.
#include <cstdint>

#include "engine/storage/cache/cache_entry.h"
#include "engine/storage/cache/pinned.h"
#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TDataFile;

class TRecord : public TCacheEntry<TRecord> {
public:
    explicit TRecord(TDataFile* file);
    // A record whose object and buffer lie in `block`, a block of the record
    // pool shared by several records; `buffer` holds `capacity` bytes.
    TRecord(TDataFile* file, void* block, std::uint8_t* buffer, std::int64_t capacity);
    TRecord(const TRecord&) = delete;
    TRecord& operator=(const TRecord&) = delete;
    ~TRecord();

    // Grow the buffer when longer than the length in use; shorter is ignored.
    void SetRecordLength(std::int32_t length);
    void SetKeyLength(std::int32_t length);
    // Zero-fills the buffer; with newId, takes the file's next record id.
    void InitRecord(bool newId);
    // Zero-fills the buffer, keeps the own number in bytes 1-4, clean, no pins.
    void Clear();
    // Unscrambles `data` in place for an encrypted table, then copies it.
    void LoadFrom(std::uint8_t* data);
    // Copies the record to `data`, scrambled for an encrypted table.
    void SaveTo(std::uint8_t* data);

    bool IsDeleted() const { return buffer_[0] != 0; }
    void SetDeleted(bool deleted);
    std::int32_t NextFree() const;
    void SetNextFree(std::int32_t number);
    std::int32_t RecordId() const;
    void SetRecordId(std::int32_t id);
    std::int32_t RecordNumber() const { return recordNumber_; }
    void SetRecordNumber(std::int32_t number);

    void Assign(const TRecord& other);
    bool SameData(const std::uint8_t* data) const;
    // Copies the field area of a record buffer; the header bytes stay.
    void SetFieldData(const std::uint8_t* source);
    // Bytes 1-4 hold the record's own number.
    void StoreOwnNumber();

    std::uint8_t* Buffer() const { return buffer_; }
    std::uint8_t* KeyText() const { return key_; }
    std::int32_t RecordLength() const { return length_; }
    std::int32_t KeyLength() const { return keyLength_; }
    TDataFile* DataFile() const { return file_; }
    // The pool block holding this record; nullptr for a record of its own.
    void* PoolBlock() const { return block_; }

    // The run the record came from during a merge.
    std::int32_t RunNumber = 0;

private:
    TDataFile* file_;
    void* block_ = nullptr;
    // The buffer lies in the pool block until the record outgrows it.
    bool sharedBuffer_ = false;
    std::int32_t recordNumber_ = 0;
    std::uint8_t* buffer_ = nullptr;
    std::int64_t capacity_ = 0;
    std::int32_t length_ = 0;
    std::uint8_t* key_ = nullptr;
    std::int64_t keyCapacity_ = 0;
    std::int32_t keyLength_ = 0;
};

// A record pin released when it goes out of scope.
using TPinnedRecord = TPinned<TRecord>;

// Three-way orders of the caches, which keep their items sorted by number.
int CompareCachedNumber(const TRecord* item, std::int32_t number);
int CompareCachedItems(void* a, void* b);
// The data file's sort-key comparison of two records' key buffers.
int CompareRecordKeyTexts(void* a, void* b);

class TSystemList;
// Binary search of a cache list by number: true with the item's index, or
// false with the position where it would be inserted.
bool FindCachedRecord(const TSystemList& list, std::int32_t number, std::int32_t& index);

}  // namespace vantrel
