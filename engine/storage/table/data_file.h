#pragma once
// The data file of a table (".DAT"): a 127-byte header, the field
// descriptors and then fixed-length records. TDataFile reads and writes the
// header and descriptors, keeps the record cache (with its pool and its
// most-recently-used chain), reads records with read-ahead, allocates,
// deletes and writes back records, and sorts the whole file in place.
// The file owns its descriptors, buffers and cached records; the open table
// is reached through its owner interface, a non-owning link (nullptr for a
// file handled on its own).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cache/entry_cache.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/table/record.h"
#include "engine/storage/table/record_stack.h"
#include "engine/storage/table/repair_log.h"
#include "engine/storage/table/sort_params.h"
#include "engine/storage/table/table_file_owner.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_handler.h"
#include "engine/support/core/system_list.h"

namespace vantrel {

// The cursor a record or block is read for. A miss read for a cursor runs
// the owner's change check first (ETableChanged when another session wrote
// the table); the cursor is asked only what it reads next: the records that
// follow physically consecutive along its current order.
class TRecordReadContext {
public:
    virtual ~TRecordReadContext() = default;
    virtual std::int32_t ConsecutiveRecords(std::int32_t limit) = 0;
    // While the cursor steps along an index: up to `limit` record numbers of
    // the entries it visits next (after the one being read), so that a miss
    // loads them under the same change check. None for a find or a jump.
    virtual std::int32_t FollowingRecords(std::int32_t /*limit*/, std::int32_t* /*numbers*/) { return 0; }
};

inline constexpr std::int32_t kMaxFields = 1024;
inline constexpr std::int32_t kMaxBlobFields = 64;
inline constexpr std::int32_t kMaxRecordLength = 65535;
inline constexpr std::int32_t kMaxRecords = 100000000;
inline constexpr std::int64_t kMaxRecordBytes = 2000000000;
inline constexpr std::int32_t kMaxRecordId = 2147483647;
// Read and write buffers grow in blocks of this many bytes.
inline constexpr std::int64_t kFileBufferStep = 32767;

class TDataFile : public TFileHandler {
public:
    explicit TDataFile(TTableFileOwner* owner = nullptr);
    ~TDataFile() override;

    // Opens the file, reads header and descriptors and sizes the cache;
    // closes it again when any step fails.
    void Open() override;
    // Frees the descriptors, drops the cache and closes the file.
    void Close() override;

    void ReadHeader();
    void WriteHeader(bool force);
    bool HeaderChangedOnDisk();
    // Whether the counter on disk moved, the header kept as it is.
    bool ChangedOnDisk();
    void BumpChangeCounter();
    // Takes back in-memory raises of the counter for changes that came to
    // nothing on disk (a commit that had nothing of this file to write).
    void RestoreChangeCounter(std::int32_t value) { header_.ChangeCounter = value; }
    // A dirty record, a changed header or changed descriptors wait to be written.
    bool HasUnwrittenChanges() const { return headerChanged_ || descriptorsChanged_ || cache_.AnyDirty(); }
    void ReadFieldDescriptors();
    void WriteFieldDescriptors();
    void CreateNewTable(std::int16_t languageId, std::int16_t sortId, bool encrypted, const std::string& password,
                        const std::string& description, std::int32_t fieldCount, const TFieldDescriptor* fields,
                        std::uint32_t blobBlockSize, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion);
    // Truncates after the descriptors and restarts numbering.
    void Empty();
    // The checks of a table's first open: 12035, 15878, else 8961 for any
    // header, descriptor or length that does not fit.
    void CheckHeader();
    // Makes header and descriptors consistent, one log line per fix; the
    // free chain starts empty for the record scan to rebuild. 8961, with
    // nothing changed, when the fields need more than the longest record.
    void RepairHeader(const TRepairLog& log);

    void GetHeader(TDataFileHeader& buffer) const { buffer = header_; }
    void GetFieldDescriptor(std::int32_t position, TFieldDescriptor& buffer) const;
    void GetFieldDescriptorByNumber(std::int32_t number, TFieldDescriptor& buffer) const;
    void GetFieldDescriptorByName(const std::string& name, TFieldDescriptor& buffer) const;
    const TFieldDescriptor& FieldDescriptor(std::int32_t position) const { return *descriptors_[position - 1]; }
    void SetFieldProperties(std::int32_t position, const TFieldDescriptor& descriptor);
    void SetTableProperties(const std::string& password, const std::string& description, std::int32_t lastRecordId,
                            std::uint16_t userMajorVersion, std::uint16_t userMinorVersion);
    std::string GetDescription() const;
    std::string GetPassword() const;
    // The next id; raises 9479 once the last id reached 2147483647.
    std::int32_t NextRecordId();
    void SetLastRecordId(std::int32_t value);
    std::int32_t NextBlobId();

    std::int32_t FieldCount() const { return header_.FieldCount; }
    std::int32_t BlobFieldCount() const { return header_.BlobFieldCount; }
    std::int32_t RecordLength() const { return header_.RecordLength; }
    std::int16_t LanguageID() const { return header_.LanguageId; }
    std::int16_t SortID() const { return header_.SortId; }
    std::uint16_t UserMajorVersion() const { return header_.UserMajorVersion; }
    std::uint16_t UserMinorVersion() const { return header_.UserMinorVersion; }
    bool Encrypted() const { return header_.Encrypted != 0; }
    std::uint32_t BlobBlockSize() const { return header_.BlobBlockSize == 0 ? 512 : header_.BlobBlockSize; }
    std::int32_t RecordCount() const { return header_.NextRecordNumber - 1; }
    std::int32_t NextRecordNumber() const { return header_.NextRecordNumber; }
    std::int32_t FirstFreeRecord() const { return header_.FirstFreeRecord; }
    std::int32_t ChangeCounter() const { return header_.ChangeCounter; }
    bool HeaderChanged() const { return headerChanged_; }
    bool DescriptorsChanged() const { return descriptorsChanged_; }
    std::int32_t ReadAheadCount() const { return readAhead_; }
    std::int32_t CacheSize() const { return cacheSize_; }
    std::int32_t CachedCount() const { return cache_.Count(); }
    std::int32_t CacheCapacity() const { return cache_.Capacity(); }

    // Records. The record comes back pinned; a miss read for a cursor
    // raises ETableChanged, with nothing read, when the table changed.
    void GetRecord(TRecordReadContext* cursor, std::int32_t recordNumber, bool readAhead, bool useCursorOrder,
                   bool forward, TRecord*& record);
    void ReleaseRecord(TRecord* record) {
        if (record) record->Unpin();
    }
    void AllocateRecord(TRecordReadContext* cursor, TRecord*& record);
    // The same, the pin held by `record` until it is released or goes out
    // of scope; a pin held before is released first.
    void GetRecord(TRecordReadContext* cursor, std::int32_t recordNumber, bool readAhead, bool useCursorOrder,
                   bool forward, TPinnedRecord& record) {
        record.Release();
        TRecord* pinned = nullptr;
        GetRecord(cursor, recordNumber, readAhead, useCursorOrder, forward, pinned);
        record.Adopt(pinned);
    }
    void AllocateRecord(TRecordReadContext* cursor, TPinnedRecord& record) {
        record.Release();
        TRecord* pinned = nullptr;
        AllocateRecord(cursor, pinned);
        record.Adopt(pinned);
    }
    // Records first.. first + count - 1 copied into `buffer` (count x record
    // length bytes) as this session sees them: a cached record (changed and
    // appended ones among them) as cached, any other as the file holds it.
    // One read for all of them, after one miss check for a cursor (raising
    // ETableChanged, with nothing copied, when the table changed); the cache
    // is neither filled nor reordered, so a pass over the whole table costs
    // no cache entry per record and leaves the cache as it was. Returns how
    // many of the leading records it copied: fewer only where neither the
    // file nor the cache holds them. With `fromCache`, a flag per record:
    // 1 for a copy of a cached record.
    std::int32_t CopyRecords(TRecordReadContext* cursor, std::int32_t first, std::int32_t count,
                             std::uint8_t* buffer, std::uint8_t* fromCache = nullptr);
    bool IsCached(std::int32_t recordNumber) const;
    void DeleteRecord(TRecord* record);
    bool FlushRecords();
    void TrimCache();
    void DropRecords();
    TRecord* PopRecord() { return pool_.Pop(); }
    void PushRecord(TRecord*& record) { pool_.Push(record); }

    // Sorting the whole file; the live records are renumbered 1, 2, ... in
    // key order and deleted ones left out. The system index no longer fits
    // the file afterwards: the caller lists the records again.
    void SortRecords(const TSortParams& params);
    // Compares two sort keys, with or without their record-id tail.
    int CompareSortKeys(const std::uint8_t* a, const std::uint8_t* b, bool withRecordId) const;

    // Counters that only count.
    std::int64_t CacheHits = 0;
    std::int64_t CacheReads = 0;
    std::int64_t RecordsRead = 0;
    std::int64_t WriteRuns = 0;
    // Every write to the file: copies of records read before stay what the
    // file holds only while it has not moved.
    std::int64_t Writes = 0;
    // Every drop of the cache (another session's change, a rollback).
    std::int64_t Drops = 0;
    // Copies of records taken under an equal stamp are still what this
    // session reads, its cached records aside: no write, no drop of the
    // cache, no change seen from another session and no append since.
    using TReadStamp = std::array<std::int64_t, 4>;
    TReadStamp ReadStamp() const { return {header_.ChangeCounter, Writes, Drops, header_.NextRecordNumber}; }

private:
    std::int64_t DataOffset() const;
    std::int64_t RecordOffset(std::int32_t number) const;
    [[noreturn]] void Raise(TEngineErrorCode code) const;
    void FreeDescriptors();
    void SizeCache();
    void SetFirstFree(std::int32_t number);
    void CheckRoomFor(std::int32_t number) const;
    bool WriteLocked() const;
    bool ShortReadAllowed() const;
    // Seek plus read or write under the file object's access lock.
    using TFileHandler::ReadAt;
    // Also marks the open table as written to since it was opened.
    void WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);

    // The cache.
    // The allocation target is the first free record rather than a new one.
    bool ReusesFreeRecords() const;
    // A record for `number`, linked at the head of the recency chain but not
    // yet in the sorted cache.
    TRecord* TakeCacheSlot(std::int32_t number);
    // The same, filled from `data` (record length bytes read from the file).
    TRecord* LoadCacheSlot(std::int32_t number, std::uint8_t* data);
    TRecord* TakeCacheSlot(std::int32_t number, bool clear);
    void InsertInCache(TRecord* record);
    // Reads `count` bytes of records at `offset`, short at the end of the file.
    std::int64_t ReadRecords(std::int64_t offset, std::uint8_t* buffer, std::int64_t count);
    // Reads records first.. into the cache; `wanted`, one of them, is kept.
    void ReadRun(std::int32_t first, std::int32_t count, std::int32_t wanted);
    // Reads `count` records from `first` into the read buffer; returns how
    // many whole records came, raising a read error for a short read the
    // file does not allow.
    std::int32_t ReadRunBytes(std::int32_t first, std::int32_t count);
    // Starts a read run: the records it loads are listed at its end.
    void BeginRunSlots();
    // Puts the records of a read run into the sorted cache list in one pass.
    void FinishRunSlots();
    // Ends a read run, on every path out of it.
    void EndRun();
    // Records in the cache, counting those of a read run not yet listed.
    std::int32_t CachedNow() const { return cache_.Count() + runPoolSlots_; }
    // Reads the records the stepping cursor reaches next that are not cached.
    void ReadFollowing(TRecordReadContext& cursor);

    // The sort.
    struct TSortOutput;
    struct KeyOrder;
    void BuildSortKey(TRecord* record);
    void SortInMemory(TSortOutput& out);
    void SortThroughRuns(TSortOutput& out);
    void OutputSorted(TSortOutput& out, TRecord* record);
    void EmitSorted(TSortOutput& out, TRecord* record);
    void FinishGroup(TSortOutput& out);
    void FinishOutput(TSortOutput& out);

    TTableFileOwner* owner_;
    TDataFileHeader header_{};
    bool headerChanged_ = false;
    bool descriptorsChanged_ = false;
    std::vector<std::unique_ptr<TFieldDescriptor>> descriptors_;
    std::uint8_t* readBuffer_ = nullptr;
    std::int64_t readCapacity_ = 0;
    std::uint8_t* writeBuffer_ = nullptr;
    std::int64_t writeCapacity_ = 0;

    TRecordStack pool_;
    TEntryCache<TRecord, &TRecord::RecordNumber, TRecordStack> cache_;
    std::int32_t cacheSize_ = 8191;
    std::int32_t readAhead_ = 1;
    std::int64_t readStart_ = 0;
    std::int64_t readLength_ = 0;
    // While a read run fills slots, evictions and new records are collected
    // here and the sorted list is mended once at its end: one shift per
    // record would cost the whole list each time in a cache that a long
    // transaction has grown.
    bool inRun_ = false;
    std::vector<TRecord*> runSlots_;  // records given a number by the run
    std::vector<TRecord*> runCached_;  // the run's records already cached, by position in the run
    // The records the run evicted from the list: how many, their positions
    // as bits, and the numbers they had there (by position, valid where the
    // bit is set), so that the list can still be searched by number.
    std::int32_t runEvicted_ = 0;
    std::vector<std::uint64_t> runEvictedBits_;
    std::vector<std::int32_t> runEvictedNumbers_;
    // Where the next victim is likely listed: the oldest records are evicted
    // in turn, and a scan read them in number order.
    std::int32_t runNextVictimAt_ = 0;
    std::int32_t runPoolSlots_ = 0;  // slots of the run taken from the pool
    // Position of `number` in the list as it stood when the run began.
    bool FindListedDuringRun(std::int32_t number, std::int32_t& index) const;
    bool EvictedDuringRun(std::int32_t index) const;

    // Sort state, only during a sort.
    std::vector<TFieldDescriptor> sortFields_;
    std::int32_t keyLength_ = 0;
    bool caseInsensitive_ = false;
};

}  // namespace vantrel
