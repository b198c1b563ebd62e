#pragma once
// One item of a GROUP BY list, written as a column name or a result column
// number; the planner resolves a name to its number.
#include <cstdint>
#include <string>

#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TQueryScope;

class TGroupByField : public TEngineObject {
public:
    explicit TGroupByField(const TQueryScope* query) : Query(query) {}

    const TQueryScope* const Query;
    std::string ColumnName;
    std::string CorrelationName;
    std::uint16_t ColumnNumber = 0;  // 0 while the item is a name
};

}  // namespace vantrel
