#pragma once
// The byte-range locks by which sessions and processes share table files:
// where each region lies and how often a lock is tried before giving up.
// All regions lie near 2 GB, beyond any data; every reader byte of the
// index and BLOB files lies inside that file's writer range, so a writer and
// its readers exclude each other. These routines only lock and unlock; the
// open table keeps the bookkeeping of what it holds.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/support/files/file_handler.h"

namespace vantrel {

// Data file.
inline constexpr std::int64_t kTableSemaphoreOffset = 2147483647;
inline constexpr std::int64_t RecordLockOffset(std::int32_t recordNumber) { return 2147483646LL - recordNumber; }
// The record-lock bytes of records 1 to 100,000,000 as one region: below the
// table semaphore, above every data byte. A transaction that holds many
// records takes it as one lock, because each further lock of a process that
// holds many costs the system more.
inline constexpr std::int32_t kRecordRegionRecords = 100000000;
inline constexpr std::int64_t kRecordRegionOffset = RecordLockOffset(kRecordRegionRecords);
inline constexpr std::int64_t kRecordRegionLength = kRecordRegionRecords;
// Index and BLOB files.
inline constexpr std::int64_t kWriterRangeOffset = 2147418112;
inline constexpr std::int64_t kWriterRangeLength = 65535;
inline constexpr std::uint16_t kMaxReaderByte = 65534;
inline constexpr std::int64_t ReaderByteOffset(std::uint16_t reader) { return 2147483647LL - reader; }

// Attempts, and the pause after each failed one, for the table semaphore,
// the writer ranges and the reader bytes (about 25 seconds in all). A
// process-wide setting so that tests can wait less.
struct TFileLockRetry {
    std::int32_t Attempts = 8193;
    std::int32_t PauseMs = 3;
};
TFileLockRetry& FileLockRetry();

// Each returns whether the region was had (or released).
bool LockTableSemaphore(TFileHandler& dataFile);
bool UnlockTableSemaphore(TFileHandler& dataFile);
bool LockWriterRange(TFileHandler& file);
bool UnlockWriterRange(TFileHandler& file);
// Draws a new reader byte (1..65534) before every attempt; `reader` is the
// byte held on success.
bool LockReaderByte(TFileHandler& file, std::uint16_t& reader);
bool UnlockReaderByte(TFileHandler& file, std::uint16_t reader);
// Run around each pause between record-lock tries: a waiter lets go of
// locks it holds for the try (a holder's post may need them), and takes
// them again for the next try.
struct TRecordLockPause {
    std::function<void()> Before;
    std::function<void()> After;
};
// `attempts` tries (at least one) with a pause of waitMs between them.
bool LockRecordByte(TFileHandler& dataFile, std::int32_t recordNumber, std::int32_t attempts, std::int32_t waitMs,
                    const TRecordLockPause& pause = {});
bool UnlockRecordByte(TFileHandler& dataFile, std::int32_t recordNumber);
// The bytes of records first..last, each locked on its own; false, with
// none released, unless every one is held.
bool UnlockRecordBytes(TFileHandler& dataFile, std::int32_t first, std::int32_t last);
// The record-lock region in one try, without waiting, taking in the record
// bytes the caller holds (`own`); refused while a session of this process or
// another one holds any other record byte.
bool LockRecordRegion(TFileHandler& dataFile, const std::function<bool(std::int32_t)>& own);
// Gives the region back but for the records in `keep`, which stay locked
// throughout, each on its own byte again.
bool UnlockRecordRegion(TFileHandler& dataFile, const std::vector<std::int32_t>& keep);

}  // namespace vantrel
