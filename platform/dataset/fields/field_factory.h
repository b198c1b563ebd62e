#pragma once
// The field class for each field type the engine can store, for a data set
// that makes its fields from its field definitions.
#include <string>

#include "platform/dataset/fields/field.h"

namespace dataset {

// True for the types that have a field class here.
bool HasFieldClass(TFieldType type);
// A field of the type's class, owned by `owner`, with the name given. A
// type without a class raises "Field '<name>' is of an unknown type" for
// ftUnknown and "Field '<name>' is of an unsupported type" otherwise.
TField* CreateField(TComponent& owner, TFieldType type, const std::string& fieldName);

}  // namespace dataset
