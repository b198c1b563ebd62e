/*
 * Builds the record-id part of index keys and sizes keys: each field takes its physical size plus
 * one byte, and a non-unique key adds kRecordIdKeySize more.
 */
#include "engine/storage/index_key.h"

#include <cstring>

namespace vantrel {

void RecordIdToKey(std::int32_t recordId, std::uint8_t* dest) {
    // Big-endian with the sign bit inverted, so that keys compare as unsigned bytes.
    const std::uint32_t v = static_cast<std::uint32_t>(recordId) ^ 0x80000000u;
    dest[0] = static_cast<std::uint8_t>(v >> 24);
    dest[1] = static_cast<std::uint8_t>(v >> 16);
    dest[2] = static_cast<std::uint8_t>(v >> 8);
    dest[3] = static_cast<std::uint8_t>(v);
}

namespace {
std::int32_t RecordId(const std::uint8_t* record) {
    std::int32_t id;
    // The id is read in native byte order from bytes 5 to 8 of the record.
    std::memcpy(&id, record + 5, 4);
    return id;
}
}  // namespace

void BuildAutoIncrementKeyPart(const std::uint8_t* record, std::uint8_t* dest) {
    dest[0] = 1;
    RecordIdToKey(RecordId(record), dest + 1);
}

void BuildSysDeletedKey(const std::uint8_t* record, std::uint8_t* dest) {
    dest[0] = record[0];
    RecordIdToKey(RecordId(record), dest + 1);
}

std::int32_t IndexKeySize(std::span<const std::int32_t> physicalSizes, bool unique) {
    std::int32_t size = 0;
    for (const std::int32_t s : physicalSizes) size += s + 1;
    return size + (unique ? 0 : kRecordIdKeySize);
}

}  // namespace vantrel
