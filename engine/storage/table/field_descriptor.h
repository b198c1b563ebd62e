#pragma once
// One field of a table as the data file stores it (768 bytes, little-endian),
// also the in-memory form that creation, query parameters and result columns
// fill. The layout is fixed byte for byte; see the static checks below.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/table/short_string.h"

namespace vantrel {

inline constexpr std::int32_t kFieldDescriptorSize = 768;

#pragma pack(push, 1)
struct TFieldDescriptor {
    std::uint16_t FieldNumber;  // 1-based, the descriptor's position in the file
    TShortString<30> Name;
    TShortString<50> Description;
    std::uint8_t FieldType;  // TEngineFieldType
    std::uint8_t SubType;    // TEngineFieldSubType
    std::uint8_t Size;       // declared size: 1..250 for strings and bytes
    std::uint8_t Decimals;   // scale of a BCD field
    std::uint8_t PhysicalSize;
    std::uint8_t DecimalsCopy;
    std::uint16_t Offset;  // of the presence byte; 5 for the auto-increment field
    std::uint8_t Required;
    std::uint8_t CharCase;  // 0 as typed, 1 lower, 2 upper
    TShortString<50> MinValue;
    TShortString<50> MaxValue;
    TShortString<50> DefaultValue;
    std::uint8_t ExpressionColumn;
    std::uint32_t ExpressionRef;  // in-memory only, 0 on disk
    std::uint8_t Hidden;
    std::uint8_t Descending;  // sort orders only
    std::uint8_t Reserved[514];
};

// A descriptor with only its number, name, type, size and subtype set; the
// rest (offsets, physical size) is filled in when a table is made from it.
inline TFieldDescriptor MakeField(std::uint16_t number, const std::string& name, std::uint8_t type,
                                  std::uint8_t size = 0, std::uint8_t subType = 0) {
    TFieldDescriptor d{};
    d.FieldNumber = number;
    d.Name.Set(name);
    d.FieldType = type;
    d.SubType = subType;
    d.Size = size;
    return d;
}

struct TDataFileHeader {
    std::int32_t ChangeCounter;
    std::uint32_t BlobBlockSize;  // 0 reads as 512
    std::uint8_t Version;         // 4
    std::int32_t FirstFreeRecord;
    std::int32_t NextRecordNumber;
    std::int32_t LastRecordId;
    std::uint16_t RecordLength;
    std::uint16_t FieldCount;
    std::int16_t BlobFieldCount;
    double LastWriteTime;
    TShortString<50> Description;  // characters scrambled when encrypted
    std::uint8_t Encrypted;
    TShortString<15> Password;  // characters scrambled; empty unless encrypted
    std::int16_t LanguageId;
    std::int16_t SortId;
    std::uint16_t UserMajorVersion;
    std::uint16_t UserMinorVersion;
    std::uint8_t HeaderChanged;
    std::int32_t LastBlobId;
    std::int64_t EngineVersion;  // 20800; 0 from older engines
    std::uint8_t Reserved[3];
};
#pragma pack(pop)

inline constexpr std::int32_t kDataFileHeaderSize = 127;
inline constexpr std::uint8_t kDataFileVersion = 4;
inline constexpr std::int64_t kEngineVersionStamp = 20800;

static_assert(sizeof(TFieldDescriptor) == kFieldDescriptorSize);
static_assert(offsetof(TFieldDescriptor, Name) == 2 && offsetof(TFieldDescriptor, Description) == 33);
static_assert(offsetof(TFieldDescriptor, FieldType) == 84 && offsetof(TFieldDescriptor, Offset) == 90);
static_assert(offsetof(TFieldDescriptor, MinValue) == 94 && offsetof(TFieldDescriptor, MaxValue) == 145);
static_assert(offsetof(TFieldDescriptor, DefaultValue) == 196 && offsetof(TFieldDescriptor, ExpressionColumn) == 247);
static_assert(offsetof(TFieldDescriptor, ExpressionRef) == 248 && offsetof(TFieldDescriptor, Reserved) == 254);
static_assert(sizeof(TDataFileHeader) == kDataFileHeaderSize);
static_assert(offsetof(TDataFileHeader, Version) == 8 && offsetof(TDataFileHeader, RecordLength) == 21);
static_assert(offsetof(TDataFileHeader, LastWriteTime) == 27 && offsetof(TDataFileHeader, Description) == 35);
static_assert(offsetof(TDataFileHeader, Encrypted) == 86 && offsetof(TDataFileHeader, Password) == 87);
static_assert(offsetof(TDataFileHeader, LanguageId) == 103 && offsetof(TDataFileHeader, HeaderChanged) == 111);
static_assert(offsetof(TDataFileHeader, LastBlobId) == 112 && offsetof(TDataFileHeader, EngineVersion) == 116);

// Record header: deleted flag, own number or next free record, record id.
inline constexpr std::int32_t kRecordHeaderSize = 9;
inline constexpr std::int32_t kRecordIdOffset = 5;

}  // namespace vantrel
