#pragma once
// The framework's field types against the engine's (type, subtype) pairs,
// both ways, the rule of which size of a definition goes where, and the
// descriptor fillers that turn framework field and index definitions into
// the engine's creation descriptors. Shared by every data-set component and
// by the programs' schema code.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/table/field_descriptor.h"
#include "platform/dataset/definitions/field_defs.h"
#include "platform/dataset/definitions/index_defs.h"
#include "platform/dataset/definitions/name_list.h"
#include "platform/dataset/fields/field_type.h"

namespace vantrel {

struct TEngineTypePair {
    std::uint8_t Type = 0;
    std::uint8_t SubType = 0;
    bool operator==(const TEngineTypePair&) const = default;
};

// Every framework type has a pair; the ones the engine cannot store map to
// (0, 0) or to engine types 16 to 23, which the storage engine refuses.
TEngineTypePair EngineFieldType(dataset::TFieldType type);
// The framework type of an engine type and subtype; false for the types no
// definition is made of (0, 14, 16, 17 and 24 and above).
bool FrameworkFieldType(std::uint8_t type, std::uint8_t subType, dataset::TFieldType& result);

// The framework definition's size: the declared size of strings, bytes and
// variable bytes, the decimals of BCD, 0 otherwise.
int FieldDefSizeOf(const TFieldDescriptor& descriptor);
// The descriptor's type, subtype and size from a framework type and size:
// the size is the declared size of strings, bytes and variable bytes and the
// decimals of BCD; every other type leaves both 0.
void SetDescriptorType(TFieldDescriptor& descriptor, dataset::TFieldType type, int size);

// Raises "Invalid field size" unless the size is allowed for the type:
// strings, bytes and variable bytes 1 to 250, BCD 0 to 8, others 0.
void CheckFieldDefSize(dataset::TFieldType type, int size);

// A creation descriptor for one framework field definition: all zero, then
// name, type and size. The caller sets the number and the required flag.
void FillFieldDescriptor(TFieldDescriptor& descriptor, const std::string& name, int size, dataset::TFieldType type);

// An index descriptor from a framework index definition: all zero, then
// name, flags and up to 16 field numbers looked up in `fieldDefs` ("Field
// '%s' not found" for a name that is not there). Descending marks every
// field descending; the primary flag is not stored (slot 0 is the primary).
void FillIndexDescriptor(TIndexDescriptor& descriptor, const std::string& name, dataset::TIndexOptions options,
                         const std::string& fields, const dataset::TFieldDefs& fieldDefs);

// The flags and field list of an index descriptor, shared with the
// restructure fillers: field numbers come from `numberOf`.
template <class NumberOf>
void FillIndexDescriptorWith(TIndexDescriptor& descriptor, const std::string& name, dataset::TIndexOptions options,
                             const std::string& fields, std::uint8_t compression, NumberOf numberOf) {
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.Name.Set(name);
    const bool descending = dataset::HasOption(options, dataset::ixDescending);
    descriptor.Descending = descending ? 1 : 0;
    std::memset(descriptor.FieldDescending, descending ? 1 : 0, sizeof descriptor.FieldDescending);
    descriptor.CaseInsensitive = dataset::HasOption(options, dataset::ixCaseInsensitive) ? 1 : 0;
    descriptor.Unique = dataset::HasOption(options, dataset::ixUnique) ? 1 : 0;
    descriptor.Compression = compression;
    int count = 0;
    for (const std::string& field : dataset::SplitFieldNames(fields)) {
        if (count == kMaxIndexFields) break;
        descriptor.FieldNumbers[count++] = static_cast<std::int16_t>(numberOf(field));
    }
    descriptor.FieldCount = static_cast<std::uint8_t>(count);
}

}  // namespace vantrel
