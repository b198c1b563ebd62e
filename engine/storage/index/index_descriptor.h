#pragma once
// One index of a table as the index file stores it (120 bytes, little-endian),
// also the form in which table creation and index definitions hand an index
// to the engine. The layout is fixed byte for byte; see the static checks.
#include <cstddef>
#include <cstdint>

#include "engine/storage/table/short_string.h"

namespace vantrel {

inline constexpr std::int32_t kIndexDescriptorSize = 120;
inline constexpr std::int32_t kMaxIndexFields = 16;
inline constexpr std::int32_t kMaxKeySize = 528;

// Key compression of leaf pages.
enum : std::uint8_t {
    kCompressNone = 0,
    kCompressDuplicates = 1,  // common prefix with the previous key
    kCompressTrailing = 2,    // trailing zero bytes
    kCompressBoth = 3,
};

#pragma pack(push, 1)
struct TIndexDescriptor {
    TShortString<30> Name;  // empty for the primary index
    std::int16_t KeySize;
    std::uint8_t Descending;
    std::uint8_t CaseInsensitive;
    std::uint8_t Unique;
    std::uint8_t Compression;
    std::uint8_t FieldCount;
    std::uint8_t FieldDescending[kMaxIndexFields];
    std::int16_t FieldNumbers[kMaxIndexFields];
    std::int32_t RootPage;       // 0 while the index is empty
    std::int32_t FreePageChain;  // 0 when the index has no free pages
    std::uint8_t RebuildMark;    // only in descriptor arrays handed to a restructure
    std::uint8_t Reserved[25];
};
#pragma pack(pop)

static_assert(sizeof(TIndexDescriptor) == kIndexDescriptorSize);
static_assert(offsetof(TIndexDescriptor, KeySize) == 31);
static_assert(offsetof(TIndexDescriptor, Descending) == 33);
static_assert(offsetof(TIndexDescriptor, Compression) == 36);
static_assert(offsetof(TIndexDescriptor, FieldCount) == 37);
static_assert(offsetof(TIndexDescriptor, FieldDescending) == 38);
static_assert(offsetof(TIndexDescriptor, FieldNumbers) == 54);
static_assert(offsetof(TIndexDescriptor, RootPage) == 86);
static_assert(offsetof(TIndexDescriptor, FreePageChain) == 90);
static_assert(offsetof(TIndexDescriptor, RebuildMark) == 94);

}  // namespace vantrel
