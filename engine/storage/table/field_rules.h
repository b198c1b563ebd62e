#pragma once
// The rule that turns a field's engine type and declared size into the bytes
// its value occupies in a record, and which fields own bytes of the record.
#include <cstdint>

#include "engine/support/text/field_types.h"

namespace vantrel {

struct TFieldDescriptor;

// Bytes of a value of the type (string: the declared size plus a terminator).
std::int32_t PhysicalFieldSize(std::uint8_t fieldType, std::int32_t declaredSize);
// Sets the descriptor's physical size and decimals copy from its type,
// declared size and decimals.
void ApplySizeRule(TFieldDescriptor& descriptor);
// The auto-increment field (its value is the record id) and expression
// columns of query results own no bytes of the stored record.
bool IsAutoIncrementField(const TFieldDescriptor& descriptor);
bool OwnsRecordBytes(const TFieldDescriptor& descriptor);
// A field read into a query's result table holds what the rows hold: no
// requirement, bound or default of its source applies, a counter becomes a
// plain integer (it would be numbered again on insert), and it is a stored
// field whose offset the new table assigns.
void MakeResultColumn(TFieldDescriptor& descriptor);

}  // namespace vantrel

namespace vantrel {

// The record layout: bytes 0-8 are the record header, then each field that
// owns bytes gets its presence byte and value in field order. Applies the
// size rule, sets every offset (5 for the auto-increment field, 0 for an
// expression column) and returns the record length.
std::int32_t AssignFieldOffsets(TFieldDescriptor* descriptors, std::int32_t count);
// 9 + the sum of (physical size + 1) over the fields that own bytes.
std::int64_t StoredRecordLength(const TFieldDescriptor* const* descriptors, std::int32_t count);

}  // namespace vantrel
