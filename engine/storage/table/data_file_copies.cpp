// Records copied out in bulk for a pass over the table, past the record cache.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/table/data_file.h"
#include "engine/storage/cache/entry_cache.h"
#include "engine/support/core/byte_fields.h"
#include "engine/support/core/engine_settings.h"
#include "engine/support/files/scrambler.h"

namespace vantrel {

// Answers whether a record is in the cache, and copies a run of records out in one read with
// cached copies laid over the file's bytes, leaving the cache itself untouched. The sorted cache
// is walked from `first` twice: once to learn which records it holds, and again to copy them.
bool TDataFile::IsCached(std::int32_t recordNumber) const {
    std::int32_t index = 0;
    return cache_.Search(recordNumber, index);
}

std::int32_t TDataFile::CopyRecords(TRecordReadContext* cursor, std::int32_t first, std::int32_t count,
                                    std::uint8_t* buffer, std::uint8_t* fromCache) {
    const std::int32_t length = header_.RecordLength;
    // Limited to records that exist: with NextRecordNumber 11 and first 8, a count of 5 becomes 3.
    count = std::min(count, header_.NextRecordNumber - first);
    if (first < 1 || count <= 0 || length <= 0) return 0;
    const auto at = [&](std::int32_t i) { return buffer + static_cast<std::int64_t>(i) * length; };
    // The cached ones first: when they are all there, the file is not asked.
    std::vector<bool> cached(static_cast<std::size_t>(count), false);
    std::int32_t cachedCount = 0;
    std::int32_t index = 0;
    cache_.Search(first, index);
    // The cache is sorted by number, so the walk ends at the first record past the range.
    for (; index < cache_.Count(); ++index) {
        const TRecord* record = cache_.At(index);
        const std::int32_t i = record->RecordNumber() - first;
        if (i >= count) break;
        cached[static_cast<std::size_t>(i)] = true;
        ++cachedCount;
    }
    std::int32_t fromFile = 0;
    if (cachedCount < count) {
        if (cursor && owner_) owner_->CheckBeforeMiss();
        const std::int64_t bytes = static_cast<std::int64_t>(count) * length;
        // The whole span is read, cached records included, so one read covers it; their bytes are
        // overwritten below.
        const std::int64_t got = ReadAt(RecordOffset(first), buffer, bytes, true);
        if (got < bytes && !ShortReadAllowed()) Raise(err::ReadError);
        ++CacheReads;
        fromFile = static_cast<std::int32_t>(got / length);
        RecordsRead += fromFile;
        const bool encrypted = Encrypted();
        for (std::int32_t i = 0; i < fromFile; ++i) {
            // Cached records are skipped because their file bytes are replaced by the cache copy
            // anyway.
            if (cached[static_cast<std::size_t>(i)]) continue;
            std::uint8_t* data = at(i);
            if (encrypted) UnscrambleBuffer(data, static_cast<std::uint32_t>(length), EngineSettings().PageSeeds);
            // As a record read into the cache holds it.
            if (data[0] == 0) StoreInt32(data + 1, first + i);
        }
    }
    // This also fills records past what the file held, such as appended ones only in the cache.
    cache_.Search(first, index);
    for (; index < cache_.Count(); ++index) {
        const TRecord* record = cache_.At(index);
        const std::int32_t i = record->RecordNumber() - first;
        if (i >= count) break;
        // A cached record shorter than the record length is zero-filled to it.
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

}  // namespace vantrel
