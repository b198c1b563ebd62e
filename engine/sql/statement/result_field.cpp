/*
 * Stores a select item's column name and lets it fill an unset result name.
 */
#include "engine/sql/statement/result_field.h"

namespace vantrel {

void TResultField::SetColumnName(const std::string& name) {
    if (name == ColumnName) return;
    ColumnName = name;
    if (ResultName.empty() && name != "*") ResultName = name;
}

}  // namespace vantrel
