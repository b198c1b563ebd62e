#pragma once
// One item of a SELECT list: a plain column, `*` or `t.*`, an aggregate, or
// an expression. The parser fills what was written; the planner binds the
// item to its source column, types and names it.
#include <cstdint>
#include <string>

#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TQueryScope;
class TSourceTable;

enum class TAggregateKind : std::uint8_t { None = 0, Sum = 1, Min = 2, Max = 3, Avg = 4, Count = 5 };

class TResultField : public TEngineObject {
public:
    explicit TResultField(const TQueryScope* query) : Query(query) {}

    // Stores a changed column name; it also becomes the result name while no
    // name is set, except "*", which never names a result column.
    void SetColumnName(const std::string& name);

    const TQueryScope* const Query;
    TSourceTable* SourceTable = nullptr;  // not owned; the first table for expressions
    std::string ColumnName;
    std::uint16_t SourceFieldNumber = 0;
    std::string CorrelationName;
    std::string ResultName;
    bool DefaultName = true;  // cleared by an alias
    std::uint16_t ResultColumnNumber = 0;
    bool IsExpression = false;
    TEngineFieldType ResultType = eftNone;
    std::uint8_t ResultSubType = 0;
    std::int32_t ResultSize = 0;
    std::uint8_t ResultScale = 0;
    TAggregateKind Aggregate = TAggregateKind::None;
    std::uint16_t HiddenCountColumn = 0;  // of an AVG item
    bool CountAll = false;                // COUNT(*)
    std::string ExpressionText;
    TExpTokenPtr Expression;
};

}  // namespace vantrel
