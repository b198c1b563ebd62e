#pragma once
// One target column of INSERT or UPDATE: the column as written (and its
// token), completed by the planner from the target table's field descriptor.
// "*" stands for every column of the table in field order.
#include <cstdint>
#include <string>

#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TQueryScope;
class TSourceTable;

class TUpdateField : public TEngineObject {
public:
    explicit TUpdateField(const TQueryScope* query) : Query(query) {}

    const TQueryScope* const Query;
    TSourceTable* SourceTable = nullptr;  // not owned
    std::string ColumnName;
    std::uint16_t FieldNumber = 0;
    std::string CorrelationName;
    TEngineFieldType FieldType = eftNone;
    std::uint8_t SubType = 0;
    std::int32_t Size = 0;
    std::uint8_t Scale = 0;
    std::string StoredName;  // the field's name as the table stores it
    TExpTokenPtr ColumnToken;
};

}  // namespace vantrel
