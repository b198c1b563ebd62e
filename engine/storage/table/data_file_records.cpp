// The record side of the data file: cache, read-ahead, allocation through the
// free chain, deletion and write-back.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/storage/table/data_file.h"
#include "engine/storage/cache/entry_cache.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/byte_fields.h"
#include "engine/support/core/engine_settings.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/files/scrambler.h"

namespace vantrel {
namespace {
constexpr std::int32_t kRecentProbes = 4;
// Records a stepping cursor's miss reads beyond its own.
constexpr std::int32_t kFollowingReads = 32;
constexpr std::int32_t kCacheGrowth = 255;

// A record miss's change check and the reader byte it keeps while the miss
// reads, let go on every path out.
class TMissRead {
public:
    explicit TMissRead(TTableFileOwner* owner) : owner_(owner && owner->CheckBeforeMissHolding() ? owner : nullptr) {}
    TMissRead(const TMissRead&) = delete;
    TMissRead& operator=(const TMissRead&) = delete;
    ~TMissRead() {
        if (owner_) ReleaseQuietly([this] { owner_->EndMissRead(); });
    }
    void End() {
        if (TTableFileOwner* owner = std::exchange(owner_, nullptr)) owner->EndMissRead();
    }

private:
    TTableFileOwner* owner_;
};

// Dirty records at most this far apart go out in one write with the bytes
// between them rewritten as they are on disk: a commit of records spread
// over the file then costs a few large writes (and journal entries)
// instead of one per record, while a lone record still writes only itself.
constexpr std::int64_t kMaxFilledGap = 16384;
}  // namespace

std::int64_t TDataFile::ReadRecords(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
    // While no other writer can change or cut the file, records are copied
    // out of a mapping of it: no system call for each read.
    if (owner_ && owner_->WritersExcluded()) return ReadMappedAt(offset, buffer, count, true);
    return ReadAt(offset, buffer, count, true);
}

bool TDataFile::WriteLocked() const { return owner_ && owner_->WriteLocked(); }

bool TDataFile::ShortReadAllowed() const {
    // Records appended but not yet written lie beyond the end of the file.
    return owner_ && owner_->ShortReadAllowed(Exclusive);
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

bool TDataFile::ReusesFreeRecords() const {
    // Tables without a primary index only append and keep insertion order.
    return header_.FirstFreeRecord != 0 && (!owner_ || owner_->HasPrimaryIndex());
}

void TDataFile::InsertInCache(TRecord* record) {
    if (!cache_.Insert(record)) Raise(err::RecordBuffersCorrupt);
}

TRecord* TDataFile::TakeCacheSlot(std::int32_t number) { return TakeCacheSlot(number, true); }

TRecord* TDataFile::LoadCacheSlot(std::int32_t number, std::uint8_t* data) {
    // The whole buffer is overwritten: a reused record need not be zeroed first.
    TRecord* record = TakeCacheSlot(number, false);
    record->LoadFrom(data);
    return record;
}

TRecord* TDataFile::TakeCacheSlot(std::int32_t number, bool clear) {
    TRecord* record = nullptr;
    if (CachedNow() < cache_.Capacity()) {
        record = cache_.TakeSpare();
        if (inRun_) ++runPoolSlots_;
    } else {
        std::int32_t passed = 0;
        // Records that cannot go are moved to the newest end as they are
        // passed, so that the dirty records of a long transaction are not
        // walked again at the next eviction.
        TRecord* victim = cache_.OldestEvictableRotating(CachedNow(), passed);
        if (!victim && !WriteLocked()) {
            FlushRecords();
            victim = cache_.OldestEvictableRotating(CachedNow(), passed);
        }
        // A locked table whose cache is mostly dirty grows it instead, so
        // that clean records stay many and quick to find.
        if (victim && WriteLocked() && passed > CachedNow() / 2) victim = nullptr;
        if (victim) {
            if (inRun_) {
                // A slot the run gave out earlier is not listed yet.
                std::int32_t index = runNextVictimAt_;
                const bool atHint = index < cache_.Count() && cache_.At(index) == victim && !EvictedDuringRun(index);
                if (atHint || (FindListedDuringRun(victim->RecordNumber(), index) && cache_.At(index) == victim)) {
                    ++runEvicted_;
                    runEvictedNumbers_[static_cast<std::size_t>(index)] = victim->RecordNumber();
                    const auto p = static_cast<std::size_t>(index);
                    runEvictedBits_[p / 64] |= std::uint64_t{1} << (p % 64);
                    runNextVictimAt_ = index + 1;
                }
            } else {
                std::int32_t index = 0;
                if (cache_.Search(victim->RecordNumber(), index)) cache_.List().Delete(index);
            }
            cache_.Unlink(victim);
            if (clear) victim->Clear();
            record = victim;
        } else if (WriteLocked()) {
            // Dirty records of a locked table must stay in memory. Growing by
            // half keeps the search for a clean record above rare in a long
            // transaction, where nearly every cached record is dirty.
            cache_.Grow(std::max(kCacheGrowth, cache_.Capacity() / 2));
            record = cache_.TakeSpare();
            if (inRun_) ++runPoolSlots_;
        } else {
            Raise(err::RecordBuffersCorrupt);
        }
    }
    record->SetRecordNumber(number);
    cache_.LinkAtHead(record);
    if (inRun_) runSlots_.push_back(record);
    return record;
}

bool TDataFile::EvictedDuringRun(std::int32_t index) const {
    const auto p = static_cast<std::size_t>(index);
    return (runEvictedBits_[p / 64] >> (p % 64)) & 1U;
}

bool TDataFile::FindListedDuringRun(std::int32_t number, std::int32_t& index) const {
    return SearchSortedCache(cache_.Count(), number, index, [this](std::int32_t i) {
        if (EvictedDuringRun(i)) return runEvictedNumbers_[static_cast<std::size_t>(i)];
        return cache_.At(i)->RecordNumber();
    });
}

void TDataFile::FinishRunSlots() {
    inRun_ = false;
    runPoolSlots_ = 0;
    if (runSlots_.empty() && runEvicted_ == 0) return;
    // Out with the evicted: positions only, no record is touched. Their bits
    // give them in list order.
    void** items = cache_.List().Items();
    const std::int32_t count = cache_.Count();
    std::int32_t kept = count;
    if (runEvicted_ > 0) {
        std::int32_t at = -1;  // the last evicted position moved past
        kept = -1;
        for (std::size_t w = 0; w < runEvictedBits_.size(); ++w) {
            for (std::uint64_t bits = runEvictedBits_[w]; bits != 0; bits &= bits - 1) {
                const auto gone = static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
                if (kept < 0) {
                    kept = gone;
                } else if (gone > at + 1) {
                    std::memmove(items + kept, items + at + 1, sizeof(void*) * static_cast<std::size_t>(gone - at - 1));
                    kept += gone - at - 1;
                }
                at = gone;
            }
        }
        if (count > at + 1) {
            std::memmove(items + kept, items + at + 1, sizeof(void*) * static_cast<std::size_t>(count - at - 1));
        }
        kept += count - at - 1;
    }
    cache_.List().SetCount(kept);
    runEvicted_ = 0;
    // In with the run's records: a slot evicted again within the run is
    // listed once, under its last number. All lie within the run's numbers,
    // so only that stretch of the list is merged and the rest moves once.
    // A run hands out its numbers in order but for the wanted record last:
    // then one merge of the sorted tail does instead of a sort.
    const auto byNumber = [](const TRecord* a, const TRecord* b) { return a->RecordNumber() < b->RecordNumber(); };
    const auto unsorted = std::is_sorted_until(runSlots_.begin(), runSlots_.end(), byNumber);
    if (unsorted != runSlots_.end()) {
        if (unsorted + 1 == runSlots_.end()) {
            // Only the wanted record is out of place: moved into it, no merge buffer.
            const auto at = std::upper_bound(runSlots_.begin(), unsorted, *unsorted, byNumber);
            std::rotate(at, unsorted, runSlots_.end());
        } else if (std::is_sorted(unsorted, runSlots_.end(), byNumber)) {
            std::inplace_merge(runSlots_.begin(), unsorted, runSlots_.end(), byNumber);
        } else {
            std::sort(runSlots_.begin(), runSlots_.end(), byNumber);
        }
    }
    runSlots_.erase(std::unique(runSlots_.begin(), runSlots_.end()), runSlots_.end());
    if (!runSlots_.empty()) {
        std::int32_t from = 0;
        std::int32_t to = 0;
        cache_.Search(runSlots_.front()->RecordNumber(), from);
        cache_.Search(runSlots_.back()->RecordNumber(), to);
        const auto added = static_cast<std::int32_t>(runSlots_.size());
        cache_.List().SetCount(kept + added);
        items = cache_.List().Items();
        if (kept > to) {
            std::memmove(items + to + added, items + to, sizeof(void*) * static_cast<std::size_t>(kept - to));
        }
        std::int32_t listed = to - 1;
        auto slot = added - 1;
        for (std::int32_t at = to + added - 1; slot >= 0; --at) {
            if (listed >= from && static_cast<TRecord*>(items[listed])->RecordNumber() > runSlots_[slot]->RecordNumber()) {
                items[at] = items[listed--];
            } else {
                items[at] = runSlots_[slot--];
            }
        }
    }
    runSlots_.clear();
}

std::int32_t TDataFile::ReadRunBytes(std::int32_t first, std::int32_t count) {
    const std::int32_t length = header_.RecordLength;
    const std::int64_t bytes = static_cast<std::int64_t>(count) * length;
    ReserveBuffer(bytes, kFileBufferStep, readBuffer_, readCapacity_);
    readStart_ = RecordOffset(first);
    readLength_ = bytes;
    const std::int64_t got = ReadRecords(readStart_, readBuffer_, bytes);
    if (got < bytes && !ShortReadAllowed()) Raise(err::ReadError);
    ++CacheReads;
    const auto whole = static_cast<std::int32_t>(got / length);
    RecordsRead += whole;
    return whole;
}

void TDataFile::BeginRunSlots() {
    runEvictedBits_.assign(static_cast<std::size_t>(cache_.Count()) / 64 + 1, 0);
    if (runEvictedNumbers_.size() < static_cast<std::size_t>(cache_.Count())) {
        runEvictedNumbers_.resize(static_cast<std::size_t>(cache_.Count()));
    }
    runNextVictimAt_ = 0;
    inRun_ = true;
}

void TDataFile::EndRun() {
    FinishRunSlots();
    readStart_ = 0;
    readLength_ = 0;
}

void TDataFile::ReadRun(std::int32_t first, std::int32_t count, std::int32_t wanted) {
    const std::int32_t length = header_.RecordLength;
    try {
        const std::int32_t whole = ReadRunBytes(first, count);
        // The run's records already cached, found in one walk of the list
        // before anything in it moves.
        std::vector<TRecord*>& cached = runCached_;
        cached.assign(static_cast<std::size_t>(std::max(whole, 0)), nullptr);
        std::int32_t index = 0;
        cache_.Search(first, index);
        for (; index < cache_.Count(); ++index) {
            TRecord* r = cache_.At(index);
            if (r->RecordNumber() >= first + whole) break;
            cached[static_cast<std::size_t>(r->RecordNumber() - first)] = r;
        }
        BeginRunSlots();
        auto load = [&](std::int32_t i) {
            const std::int32_t number = first + i;
            std::uint8_t* data = readBuffer_ + static_cast<std::int64_t>(i) * length;
            // A cached record that the run itself evicted has another number now.
            TRecord* hit = cached[static_cast<std::size_t>(i)];
            if (hit && hit->RecordNumber() == number) {
                if (!hit->Dirty && !hit->IsPinned()) hit->LoadFrom(data);
                return;
            }
            LoadCacheSlot(number, data);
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
        EndRun();
        throw;
    }
    EndRun();
}

void TDataFile::GetRecord(TRecordReadContext* cursor, std::int32_t recordNumber, bool readAhead,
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
        return;
    }
    TRecord* cached = cache_.Find(recordNumber, kRecentProbes);
    if (cached) {
        ++CacheHits;
    } else {
        TMissRead miss(cursor ? owner_ : nullptr);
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
        if (!cache_.Search(recordNumber, index)) Raise(err::RecordBuffersCorrupt);
        cached = cache_.At(index);
        cache_.MoveToHead(cached);
        // Pinned first, so that the records read next cannot evict it.
        cached->Pin();
        try {
            if (cursor && readAhead && useCursorOrder) ReadFollowing(*cursor);
            miss.End();
        } catch (...) {
            cached->Unpin();
            throw;
        }
        record = cached;
        return;
    }
    cached->Pin();
    record = cached;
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
    // Only those not cached, each once; decided before the run, while the
    // sorted list can still be searched plainly.
    const std::int32_t next = header_.NextRecordNumber;
    std::int32_t missing = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t number = numbers[i];
        std::int32_t index = 0;
        if (number <= 0 || number >= next || (missing > 0 && numbers[missing - 1] == number) ||
            cache_.Search(number, index)) {
            continue;
        }
        numbers[missing++] = number;
    }
    if (missing == 0) return;
    // One run for all of them: the sorted list is mended once at its end.
    const std::int32_t length = header_.RecordLength;
    BeginRunSlots();
    try {
        for (std::int32_t i = 0; i < missing;) {
            // Records read ahead in number order: neighbours come in one read.
            const std::int32_t first = numbers[i];
            std::int32_t run = 1;
            while (i + run < missing && numbers[i + run] == first + run) ++run;
            i += run;
            const std::int32_t whole = ReadRunBytes(first, run);
            for (std::int32_t k = 0; k < whole; ++k) {
                LoadCacheSlot(first + k, readBuffer_ + static_cast<std::int64_t>(k) * length);
            }
        }
    } catch (const EVantrelEngineError&) {
        // Only read ahead: a record that cannot be read raises again when it
        // is asked for.
    } catch (...) {
        EndRun();
        throw;
    }
    EndRun();
}

// Records copied out in bulk for a pass over the table, past the record cache.
bool TDataFile::IsCached(std::int32_t recordNumber) const {
    std::int32_t index = 0;
    return cache_.Search(recordNumber, index);
}

std::int32_t TDataFile::CopyRecords(TRecordReadContext* cursor, std::int32_t first, std::int32_t count,
                                    std::uint8_t* buffer, std::uint8_t* fromCache) {
    const std::int32_t length = header_.RecordLength;
    count = std::min(count, header_.NextRecordNumber - first);
    if (first < 1 || count <= 0 || length <= 0) return 0;
    const auto at = [&](std::int32_t i) { return buffer + static_cast<std::int64_t>(i) * length; };
    // The cached ones first: when they are all there, the file is not asked.
    std::vector<const TRecord*> cached(static_cast<std::size_t>(count), nullptr);
    std::int32_t cachedCount = 0;
    std::int32_t index = 0;
    cache_.Search(first, index);
    for (; index < cache_.Count(); ++index) {
        const TRecord* record = cache_.At(index);
        const std::int32_t i = record->RecordNumber() - first;
        if (i >= count) break;
        cached[static_cast<std::size_t>(i)] = record;
        ++cachedCount;
    }
    std::int32_t fromFile = 0;
    if (cachedCount < count) {
        // Read as a miss reads: the reader byte kept until the bytes are in.
        TMissRead miss(cursor ? owner_ : nullptr);
        const std::int64_t bytes = static_cast<std::int64_t>(count) * length;
        const std::int64_t got = ReadRecords(RecordOffset(first), buffer, bytes);
        miss.End();
        if (got < bytes && !ShortReadAllowed()) Raise(err::ReadError);
        ++CacheReads;
        fromFile = static_cast<std::int32_t>(got / length);
        RecordsRead += fromFile;
        const bool encrypted = Encrypted();
        for (std::int32_t i = 0; i < fromFile; ++i) {
            if (cached[static_cast<std::size_t>(i)]) continue;
            std::uint8_t* data = at(i);
            if (encrypted) UnscrambleBuffer(data, static_cast<std::uint32_t>(length), EngineSettings().PageSeeds);
            // As a record read into the cache holds it.
            if (data[0] == 0) StoreInt32(data + 1, first + i);
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const TRecord* record = cached[static_cast<std::size_t>(i)];
        if (!record) continue;
        const auto held = static_cast<std::size_t>(std::clamp(record->RecordLength(), 0, length));
        std::memcpy(at(i), record->Buffer(), held);
        std::memset(at(i) + held, 0, static_cast<std::size_t>(length) - held);
    }
    if (fromCache) {
        for (std::int32_t i = 0; i < count; ++i) fromCache[i] = cached[static_cast<std::size_t>(i)] ? 1 : 0;
    }
    std::int32_t copied = 0;
    while (copied < count && (copied < fromFile || cached[static_cast<std::size_t>(copied)])) ++copied;
    return copied;
}

void TDataFile::AllocateRecord(TRecordReadContext* cursor, TRecord*& record) {
    const std::int32_t target = ReusesFreeRecords() ? header_.FirstFreeRecord : header_.NextRecordNumber;
    GetRecord(cursor, target, false, false, true, record);
    SetFirstFree(record->IsDeleted() ? record->NextFree() : 0);
}

void TDataFile::DeleteRecord(TRecord* record) {
    // Deleting twice would link the record to itself in the free chain.
    if (!record || record->IsDeleted()) return;
    record->SetDeleted(true);
    record->SetNextFree(ReusesFreeRecords() ? header_.FirstFreeRecord : 0);
    SetFirstFree(record->RecordNumber());
}

bool TDataFile::FlushRecords() {
    return cache_.WriteBackDirty(
        header_.RecordLength, readStart_, readLength_, kMaxFilledGap, kFileBufferStep, writeBuffer_, writeCapacity_,
        WriteRuns, [this](const TRecord* r) { return RecordOffset(r->RecordNumber()); },
        [this](std::int64_t offset, std::uint8_t* bytes, std::int64_t count) {
            const std::int64_t got = ReadAt(offset, bytes, count, true);
            // The journal takes the originals of the piece from this read
            // instead of reading them again.
            if (WriteObserver && got > 0) WriteObserver->KnownOriginal(*this, offset, bytes, got);
            if (got < count) std::memset(bytes + got, 0, static_cast<std::size_t>(count - got));
        },
        [this](std::int64_t offset, const std::uint8_t* bytes, std::int64_t count) { WriteAt(offset, bytes, count); });
}

void TDataFile::TrimCache() { cache_.Trim(cacheSize_); }

void TDataFile::DropRecords() {
    cache_.Clear(cacheSize_);
    ++Drops;
}

}  // namespace vantrel
