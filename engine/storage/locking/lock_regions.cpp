/*
 * Takes and releases the byte-range locks laid out in the header through the file handler. The
 * semaphore, writer ranges and reader bytes retry under the process-wide FileLockRetry rule;
 * record bytes use the attempts, pause and callbacks a caller passes; the record region is taken
 * or narrowed in one call.
 */
#include "engine/storage/locking/lock_regions.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace vantrel {
namespace {
void Pause(std::int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Tries `attempt` up to `attempts` times, pausing after each failure but the last.
template <class Attempt>
bool Retry(std::int32_t attempts, std::int32_t pauseMs, Attempt attempt) {
    // Zero or negative attempts still try once, and no pause follows the last failure.
    if (attempts < 1) attempts = 1;
    for (std::int32_t i = 1;; ++i) {
        if (attempt()) return true;
        if (i >= attempts) return false;
        Pause(pauseMs);
    }
}

bool RetryRegion(TFileHandler& file, std::int64_t offset, std::int64_t length) {
    // A copy taken at the call, so a change to the rule during a wait has no effect on it.
    const TFileLockRetry rule = FileLockRetry();
    return Retry(rule.Attempts, rule.PauseMs, [&] { return file.LockRegion(offset, length, true); });
}

std::uint16_t DrawReaderByte() {
    // Readers of many sessions should rarely pick the same byte.
    thread_local std::mt19937 generator{std::random_device{}()};
    // Drawn from 1 and up, never 0, which UnlockReaderByte treats as no byte held.
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(1, kMaxReaderByte)(generator));
}
}  // namespace

TFileLockRetry& FileLockRetry() {
    static TFileLockRetry rule;
    return rule;
}

bool LockTableSemaphore(TFileHandler& dataFile) { return RetryRegion(dataFile, kTableSemaphoreOffset, 1); }

bool UnlockTableSemaphore(TFileHandler& dataFile) { return dataFile.LockRegion(kTableSemaphoreOffset, 1, false); }

bool LockWriterRange(TFileHandler& file) { return RetryRegion(file, kWriterRangeOffset, kWriterRangeLength); }

bool UnlockWriterRange(TFileHandler& file) { return file.LockRegion(kWriterRangeOffset, kWriterRangeLength, false); }

bool LockReaderByte(TFileHandler& file, std::uint16_t& reader) {
    const TFileLockRetry rule = FileLockRetry();
    return Retry(rule.Attempts, rule.PauseMs, [&] {
        // A fresh byte each try, so a byte another reader holds is not retried; reader changes
        // only on success.
        const std::uint16_t drawn = DrawReaderByte();
        if (!file.LockRegion(ReaderByteOffset(drawn), 1, true)) return false;
        reader = drawn;
        return true;
    });
}

bool UnlockReaderByte(TFileHandler& file, std::uint16_t reader) {
    return reader != 0 && file.LockRegion(ReaderByteOffset(reader), 1, false);
}

bool LockRecordByte(TFileHandler& dataFile, std::int32_t recordNumber, std::int32_t attempts, std::int32_t waitMs,
                    const TRecordLockPause& pause) {
    if (attempts < 1) attempts = 1;
    for (std::int32_t i = 1;; ++i) {
        if (dataFile.LockRegion(RecordLockOffset(recordNumber), 1, true)) return true;
        if (i >= attempts) return false;
        // The callbacks run only between tries, not after the last failed one.
        if (pause.Before) pause.Before();
        Pause(waitMs);
        if (pause.After) pause.After();
    }
}

bool UnlockRecordByte(TFileHandler& dataFile, std::int32_t recordNumber) {
    return dataFile.LockRegion(RecordLockOffset(recordNumber), 1, false);
}

bool UnlockRecordBytes(TFileHandler& dataFile, std::int32_t first, std::int32_t last) {
    // Record bytes run downward as record numbers rise, so the run starts at last's offset: first
    // 5 and last 7 give offsets 2147483639 to 2147483641, length 3.
    return dataFile.UnlockByteRun(RecordLockOffset(last), last - first + 1);
}

bool LockRecordRegion(TFileHandler& dataFile, const std::function<bool(std::int32_t)>& own) {
    return dataFile.LockRegionOver(kRecordRegionOffset, kRecordRegionLength, [&](std::int64_t offset) {
        // Turns a byte's offset back into its record number: offset 2147483636 is record 10.
        return own(static_cast<std::int32_t>(RecordLockOffset(0) - offset));
    });
}

bool UnlockRecordRegion(TFileHandler& dataFile, const std::vector<std::int32_t>& keep) {
    std::vector<std::int64_t> offsets;
    offsets.reserve(keep.size());
    for (const std::int32_t number : keep) offsets.push_back(RecordLockOffset(number));
    // The kept offsets are passed in ascending order.
    std::sort(offsets.begin(), offsets.end());
    return dataFile.NarrowRegion(kRecordRegionOffset, kRecordRegionLength, offsets);
}

}  // namespace vantrel
