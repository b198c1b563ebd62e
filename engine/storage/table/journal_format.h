#pragma once
// The rollback journal's records on disk (see TTableJournal), in this
// machine's byte order: a journal is read back only by the machine that
// wrote the table it lies beside.
//   header: magic, salt, the three original sizes (-1: file not open), check
//   entry:  marker, file, offset, length, check, then `length` bytes
// Each check covers the salt and everything before it in its record (an
// entry's also its bytes), so a torn tail and the bytes of an older journal
// both read as the journal's end.
#include <cstdint>
#include <cstring>

namespace vantrel::journal_format {

constexpr char kMagic[8] = {'V', 'T', 'J', 'R', 'N', 'L', '0', '1'};
constexpr std::uint32_t kEntryMarker = 0x4A52454E;
// Bigger ranges (a file cut short by much) go in several entries.
constexpr std::int64_t kMaxEntryBytes = std::int64_t{1} << 20;
// A journal that grew beyond this is emptied when its write-back ends.
constexpr std::int64_t kShrinkAbove = std::int64_t{1} << 20;

struct TJournalHeader {
    char Magic[8];
    std::uint64_t Salt;
    std::int64_t Size[3];
    std::uint64_t Check;
};

struct TEntryHeader {
    std::uint32_t Marker;
    std::uint32_t File;
    std::int64_t Offset;
    std::int64_t Length;
    std::uint64_t Check;
};

constexpr std::int64_t kHeaderSize = sizeof(TJournalHeader);
constexpr std::int64_t kEntryHeaderSize = sizeof(TEntryHeader);

// A fast 64-bit mix of the bytes, word by word; it guards against torn and
// stale records, not against tampering.
inline std::uint64_t Check(std::uint64_t seed, const void* data, std::int64_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t h = seed ^ 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(count);
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < count; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ (h >> 32);
}

}  // namespace vantrel::journal_format
