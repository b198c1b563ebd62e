/*
 * Builds key parts from a record image, each as a prefix byte followed by the record's 4-byte id
 * (read at byte 5) in key encoding. It also works out an index's key size from its fields'
 * physical sizes.
 */
#include "engine/storage/index/index_key.h"

#include <cstring>

#include "engine/support/text/key_encoding.h"

namespace vantrel {

namespace {
std::int32_t RecordId(const std::uint8_t* record) {
    std::int32_t id;
    // memcpy avoids an unaligned read of the id at byte 5.
    std::memcpy(&id, record + 5, 4);
    return id;
}
}  // namespace

void BuildAutoIncrementKeyPart(const std::uint8_t* record, std::uint8_t* dest) {
    dest[0] = 1;
    IntegerToKey(RecordId(record), dest + 1);
}

void BuildSysDeletedKey(const std::uint8_t* record, std::uint8_t* dest) {
    dest[0] = record[0];
    IntegerToKey(RecordId(record), dest + 1);
}

std::int32_t IndexKeySize(std::span<const std::int32_t> physicalSizes, bool unique) {
    std::int32_t size = 0;
    for (const std::int32_t s : physicalSizes) size += s + 1;
    // Each field takes its size plus one byte, and a non-unique key also carries the record id;
    // fields of 4 and 10 bytes give 16, or 16 plus kRecordIdKeySize when not unique.
    return size + (unique ? 0 : kRecordIdKeySize);
}

}  // namespace vantrel
