#pragma once
// Field values in a record buffer (the data file's record layout: presence
// byte and value at each field's offset, the auto-increment field's value in
// the record id), the default values a new record starts with, and the
// required, minimum and maximum checks of a record. The cursor calls these
// with its descriptor copies; nothing here owns or keeps a buffer.
#include <cstdint>
#include <span>
#include <string>

#include "engine/storage/table/field_descriptor.h"
#include "engine/support/text/language_ids.h"

namespace vantrel {

// Answers for BLOB references that hold an open value's handle (a negative
// first word): the size of the open value, false when the handle names none.
class TOpenBlobSizes {
public:
    virtual ~TOpenBlobSizes() = default;
    virtual bool OpenBlobSize(std::int32_t handle, std::int32_t& size) const = 0;
};

// The value of a field: isNull from the presence byte (never for the
// auto-increment field); when value is given it is cleared to the physical
// size and receives the stored form (a BLOB gives its 4-byte reference word).
void ReadFieldValue(const TFieldDescriptor& field, const std::uint8_t* record, void* value, bool& isNull,
                    const TOpenBlobSizes* openBlobs);
// Writes a value in its stored form (nullptr: null). Strings are cut to the
// field, lose trailing blanks and take the field's character case; an empty
// string is stored as null. Booleans are stored as 0 or 1.
void WriteFieldValue(const TFieldDescriptor& field, std::uint8_t* record, const void* value,
                     TLanguageID languageId, TSortID sortId, const TOpenBlobSizes* openBlobs);

// Writes the default value of every field that has a default text, under the
// table's format settings.
void WriteDefaultValues(std::span<const TFieldDescriptor> fields, std::uint8_t* record, TLanguageID languageId,
                        TSortID sortId);
// Raises 9732 (a required field is null), 9730 (below the minimum) or 9731
// (above the maximum) for the first field that fails, naming the field and
// the table. A null field compares as zero or as the empty string.
void ValidateFieldValues(std::span<const TFieldDescriptor> fields, const std::uint8_t* record,
                         TLanguageID languageId, TSortID sortId, const std::string& tableName);

}  // namespace vantrel
