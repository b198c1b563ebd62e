#pragma once
// Key parts that the index file itself defines: the key of the
// auto-increment field and the key of "Sys Deleted", both built from the
// fixed record prefix (byte 0 deleted flag, bytes 5-8 record id), and the
// key size of an index from its fields' physical sizes.
#include <cstdint>
#include <span>

namespace vantrel {

// Bytes of an encoded record id.
inline constexpr std::int32_t kRecordIdKeySize = 4;

// Presence byte 1, then the encoded record id (5 bytes). The field has no
// bytes of its own in the record: its value is the record id.
void BuildAutoIncrementKeyPart(const std::uint8_t* record, std::uint8_t* dest);
// Deleted flag, then the encoded record id (5 bytes).
void BuildSysDeletedKey(const std::uint8_t* record, std::uint8_t* dest);
// Sum of (physical size + 1) over the key fields, plus the record-id suffix
// of a non-unique index.
std::int32_t IndexKeySize(std::span<const std::int32_t> physicalSizes, bool unique);

}  // namespace vantrel
