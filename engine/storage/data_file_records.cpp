// The record side of the data file: cache, read-ahead, allocation through the
// free chain, deletion and write-back.
#include <algorithm>
#include <cstring>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/entry_cache.h"
#include "engine/storage/recency_chain.h"
#include "engine/support/engine_error.h"

namespace vantrel {
namespace {
constexpr std::int32_t kRecentProbes = 4;
// Records a stepping cursor's miss reads beyond its own.
constexpr std::int32_t kFollowingReads = 32;
constexpr std::int32_t kCacheGrowth = 255;
}  // namespace

bool TDataFile::WriteLocked() const { return table_ && table_->WriteLocked(); }

bool TDataFile::ShortReadAllowed() const {
    // Records appended but not yet written lie beyond the end of the file.
    return table_ && (Exclusive || table_->WriteLocked()) && table_->WrittenTo();
}

void TDataFile::CheckRoomFor(std::int32_t number) const {
    if (static_cast<std::int64_t>(number) + 1 > kMaxRecords ||
        static_cast<std::int64_t>(number) * header_.RecordLength > kMaxRecordBytes) {
        Raise(err::TableFull);
    }
}

void TDataFile::SetFirstFree(std::int32_t number) {
    if (header_.FirstFreeRecord == number) return;
    header_.FirstFreeRecord = number;
    headerChanged_ = true;
}

using TRecordChain = TRecencyChain<TRecord, &TRecord::Older, &TRecord::Newer>;

void TDataFile::LinkAtHead(TRecord* record) { TRecordChain::PushHead(newest_, oldest_, record); }
void TDataFile::Unlink(TRecord* record) { TRecordChain::Unlink(newest_, oldest_, record); }
void TDataFile::MoveToHead(TRecord* record) { TRecordChain::MoveToHead(newest_, oldest_, record); }

bool TDataFile::ReusesFreeRecords() const {
    // Tables without a primary index only append and keep insertion order.
    return header_.FirstFreeRecord != 0 && (!table_ || table_->HasPrimaryIndex());
}

TRecord* TDataFile::FindInCache(std::int32_t number) {
    TRecord* record = newest_;
    for (std::int32_t i = 0; record && i < kRecentProbes; ++i, record = record->Older) {
        if (record->RecordNumber() == number) break;
    }
    if (!record || record->RecordNumber() != number) {
        std::int32_t index = 0;
        if (!FindCachedRecord(cache_, number, index)) return nullptr;
        record = static_cast<TRecord*>(cache_.Get(index));
    }
    MoveToHead(record);
    return record;
}

void TDataFile::InsertInCache(TRecord* record) {
    std::int32_t index = 0;
    if (FindCachedRecord(cache_, record->RecordNumber(), index)) Raise(err::RecordBuffersCorrupt);
    cache_.Insert(index, record);
}

TRecord* TDataFile::OldestEvictable(std::int32_t& passed) {
    // Records that cannot go are moved to the newest end as they are passed,
    // so that the dirty records of a long transaction are not walked again
    // at every eviction.
    passed = 0;
    for (std::int32_t n = cache_.Count(); n > 0 && oldest_; --n) {
        TRecord* r = oldest_;
        if (!r->Dirty && !r->IsPinned()) return r;
        MoveToHead(r);
        ++passed;
    }
    return nullptr;
}

TRecord* TDataFile::TakeCacheSlot(std::int32_t number, std::int32_t* vacated) {
    if (vacated) *vacated = -1;
    TRecord* record = nullptr;
    if (cache_.Count() < cache_.Capacity()) {
        record = pool_.Pop();
    } else {
        std::int32_t passed = 0;
        TRecord* victim = OldestEvictable(passed);
        if (!victim && !WriteLocked()) {
            FlushRecords();
            victim = OldestEvictable(passed);
        }
        // A locked table whose cache is mostly dirty grows it instead, so
        // that clean records stay many and quick to find.
        if (victim && WriteLocked() && passed > cache_.Count() / 2) victim = nullptr;
        if (victim) {
            std::int32_t index = 0;
            if (FindCachedRecord(cache_, victim->RecordNumber(), index)) {
                if (vacated) {
                    *vacated = index;
                } else {
                    cache_.Delete(index);
                }
            }
            Unlink(victim);
            victim->Clear();
            record = victim;
        } else if (WriteLocked()) {
            // Dirty records of a locked table must stay in memory. Growing by
            // half keeps the search for a clean record above rare in a long
            // transaction, where nearly every cached record is dirty.
            cache_.SetCapacity(cache_.Capacity() + std::max(kCacheGrowth, cache_.Capacity() / 2));
            record = pool_.Pop();
        } else {
            Raise(err::RecordBuffersCorrupt);
        }
    }
    record->SetRecordNumber(number);
    LinkAtHead(record);
    return record;
}

void TDataFile::PlaceInCache(TRecord* record, std::int32_t index, std::int32_t vacated) {
    if (vacated < 0) {
        cache_.Insert(index, record);
        return;
    }
    void** items = cache_.Items();
    if (vacated < index) {
        // The entries between move down into the vacated one.
        --index;
        std::memmove(items + vacated, items + vacated + 1, static_cast<std::size_t>(index - vacated) * sizeof(void*));
    } else {
        std::memmove(items + index + 1, items + index, static_cast<std::size_t>(vacated - index) * sizeof(void*));
    }
    items[index] = record;
}

void TDataFile::ReadRun(std::int32_t first, std::int32_t count, std::int32_t wanted) {
    const std::int32_t length = header_.RecordLength;
    const std::int64_t bytes = static_cast<std::int64_t>(count) * length;
    ReserveBuffer(bytes, kFileBufferStep, readBuffer_, readCapacity_);
    readStart_ = RecordOffset(first);
    readLength_ = bytes;
    try {
        const std::int64_t got = ReadAt(readStart_, readBuffer_, bytes, true);
        if (got < bytes && !ShortReadAllowed()) Raise(err::ReadError);
        ++CacheReads;
        const std::int32_t whole = static_cast<std::int32_t>(got / length);
        RecordsRead += whole;
        auto load = [&](std::int32_t i) {
            const std::int32_t number = first + i;
            std::uint8_t* data = readBuffer_ + static_cast<std::int64_t>(i) * length;
            std::int32_t index = 0;
            if (FindCachedRecord(cache_, number, index)) {
                auto* cached = static_cast<TRecord*>(cache_.Get(index));
                if (!cached->Dirty && !cached->IsPinned()) cached->LoadFrom(data);
                return;
            }
            // `index` is the record's place while an evicted one still
            // holds its entry.
            std::int32_t vacated = -1;
            TRecord* record = TakeCacheSlot(number, &vacated);
            record->LoadFrom(data);
            PlaceInCache(record, index, vacated);
        };
        // The wanted record last: in a cache full of dirty records the only
        // clean ones may be those of this run, and the others must not
        // evict it again.
        const std::int32_t wantedAt = wanted - first;
        for (std::int32_t i = 0; i < whole; ++i) {
            if (i != wantedAt) load(i);
        }
        if (wantedAt >= 0 && wantedAt < whole) load(wantedAt);
    } catch (...) {
        readStart_ = 0;
        readLength_ = 0;
        throw;
    }
    readStart_ = 0;
    readLength_ = 0;
}

bool TDataFile::GetRecord(TRecordReadContext* cursor, std::int32_t recordNumber, bool readAhead,
                          bool useCursorOrder, bool forward, TRecord*& record) {
    record = nullptr;
    const std::int32_t next = header_.NextRecordNumber;
    if (recordNumber <= 0 || recordNumber > next) Raise(err::RecordBuffersCorrupt);
    if (recordNumber == next) {
        CheckRoomFor(recordNumber);
        TRecord* appended = TakeCacheSlot(recordNumber);
        InsertInCache(appended);
        appended->Pin();
        ++header_.NextRecordNumber;
        headerChanged_ = true;
        record = appended;
        return true;
    }
    TRecord* cached = FindInCache(recordNumber);
    if (cached) {
        ++CacheHits;
    } else {
        TDataSession* session = table_ ? table_->Session() : nullptr;
        const bool strict = session && session->StrictChangeDetection;
        if (cursor && !strict && cursor->TableChangedBeforeRead()) return false;
        std::int32_t count = 1;
        if (readAhead) {
            count = useCursorOrder && cursor ? cursor->ConsecutiveRecords(readAhead_) : readAhead_;
            count = std::clamp(count, 1, readAhead_);
        }
        std::int32_t first = recordNumber;
        if (forward) {
            count = std::min(count, next - recordNumber);
        } else {
            // Backwards the run ends at the record and never starts before record 1.
            first = std::max(1, recordNumber - count + 1);
            count = recordNumber - first + 1;
        }
        ReadRun(first, count, recordNumber);
        std::int32_t index = 0;
        if (!FindCachedRecord(cache_, recordNumber, index)) Raise(err::RecordBuffersCorrupt);
        cached = static_cast<TRecord*>(cache_.Get(index));
        MoveToHead(cached);
        // Pinned first, so that the records read next cannot evict it.
        cached->Pin();
        if (cursor && readAhead && useCursorOrder) ReadFollowing(*cursor);
        record = cached;
        return true;
    }
    cached->Pin();
    record = cached;
    return true;
}

void TDataFile::ReadFollowing(TRecordReadContext& cursor) {
    // Along a secondary index the next records lie anywhere in the file: one
    // check for a page's worth of them instead of one per record. A small
    // share of the cache, so that they do not push out what is still used.
    std::int32_t numbers[kFollowingReads];
    const std::int32_t limit = std::min(kFollowingReads, std::max(0, cache_.Capacity() / 4));
    std::int32_t count = cursor.FollowingRecords(limit, numbers);
    count = std::clamp(count, 0, limit);
    std::sort(numbers, numbers + count);
    const std::int32_t next = header_.NextRecordNumber;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t number = numbers[i];
        std::int32_t index = 0;
        if (number <= 0 || number >= next || FindCachedRecord(cache_, number, index)) continue;
        // Records read ahead in number order: neighbours come in one read.
        std::int32_t run = 1;
        while (i + run < count && numbers[i + run] == number + run) ++run;
        try {
            ReadRun(number, run, number);
        } catch (const EVantrelEngineError&) {
            // Only read ahead: the record raises again when it is asked for.
            return;
        }
        i += run - 1;
    }
}

bool TDataFile::AllocateRecord(TRecordReadContext* cursor, TRecord*& record) {
    const std::int32_t target = ReusesFreeRecords() ? header_.FirstFreeRecord : header_.NextRecordNumber;
    if (!GetRecord(cursor, target, false, false, true, record)) return false;
    SetFirstFree(record->IsDeleted() ? record->NextFree() : 0);
    return true;
}

void TDataFile::DeleteRecord(TRecord* record) {
    // Deleting twice would link the record to itself in the free chain.
    if (!record || record->IsDeleted()) return;
    record->SetDeleted(true);
    record->SetNextFree(ReusesFreeRecords() ? header_.FirstFreeRecord : 0);
    SetFirstFree(record->RecordNumber());
}

bool TDataFile::FlushRecords() {
    return WriteBackDirtyRuns<TRecord>(
        cache_, header_.RecordLength, readStart_, readLength_, kFileBufferStep, writeBuffer_, writeCapacity_,
        WriteRuns, [this](const TRecord* r) { return RecordOffset(r->RecordNumber()); },
        [this](std::int64_t offset, const std::uint8_t* bytes, std::int64_t count) { WriteAt(offset, bytes, count); });
}

void TDataFile::TrimCache() {
    TrimCleanEntries<TRecord>(cache_, cacheSize_, [this](TRecord* r) { Unlink(r); }, pool_);
}

void TDataFile::DropRecords() {
    for (std::int32_t i = 0; i < cache_.Count(); ++i) {
        auto* r = static_cast<TRecord*>(cache_.Get(i));
        r->Older = nullptr;
        r->Newer = nullptr;
        pool_.Push(r);
    }
    cache_.Clear();
    cache_.SetCapacity(cacheSize_);
    newest_ = nullptr;
    oldest_ = nullptr;
}

}  // namespace vantrel
