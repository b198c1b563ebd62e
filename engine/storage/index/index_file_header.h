#pragma once
// The 4096-byte header of an index file: counters, the end of pages and the
// 33 index descriptor slots (0 primary, 1-30 secondary, 31 the system index
// "Sys Deleted", 32 unused). Layout fixed byte for byte.
#include <cstddef>
#include <cstdint>

#include "engine/storage/index/index_descriptor.h"

namespace vantrel {

inline constexpr std::int32_t kIndexHeaderSize = 4096;
inline constexpr std::int32_t kIndexSlotCount = 33;
inline constexpr std::int32_t kPrimarySlot = 0;
inline constexpr std::int32_t kMaxSecondaryIndexes = 30;
inline constexpr std::int32_t kSysDeletedSlot = 31;
inline constexpr std::uint8_t kIndexFileVersion = 4;
inline constexpr char kSysDeletedName[] = "Sys Deleted";
inline constexpr std::int16_t kSysDeletedKeySize = 5;

#pragma pack(push, 1)
struct TIndexFileHeader {
    std::int32_t ChangeCounter;
    std::uint8_t Reserved1[4];
    std::uint8_t Version;
    std::int32_t EndOfPages;  // where the next new page is appended
    std::uint8_t SecondaryCount;
    TIndexDescriptor Slots[kIndexSlotCount];
    std::int32_t RecordCount;  // live records of the table
    std::uint8_t NoPrimaryIndex;
    std::uint8_t HeaderChanged;  // the writer's flag at the write; readers ignore it
    std::uint8_t Reserved2[116];
};
#pragma pack(pop)

static_assert(sizeof(TIndexFileHeader) == kIndexHeaderSize);
static_assert(offsetof(TIndexFileHeader, Version) == 8);
static_assert(offsetof(TIndexFileHeader, EndOfPages) == 9);
static_assert(offsetof(TIndexFileHeader, SecondaryCount) == 13);
static_assert(offsetof(TIndexFileHeader, Slots) == 14);
static_assert(offsetof(TIndexFileHeader, RecordCount) == 3974);
static_assert(offsetof(TIndexFileHeader, NoPrimaryIndex) == 3978);
static_assert(offsetof(TIndexFileHeader, HeaderChanged) == 3979);

}  // namespace vantrel
