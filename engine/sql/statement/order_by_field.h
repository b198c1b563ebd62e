#pragma once
// One item of an ORDER BY list, written as a column name or a result column
// number; the planner resolves a name to its number.
#include <cstdint>
#include <string>

#include "engine/support/core/engine_heap.h"

namespace vantrel {

class TQueryScope;

class TOrderByField : public TEngineObject {
public:
    explicit TOrderByField(const TQueryScope* query) : Query(query) {}

    const TQueryScope* const Query;
    std::string ColumnName;
    std::string CorrelationName;
    std::uint16_t ColumnNumber = 0;  // 0 while the item is a name
    bool Descending = false;
};

}  // namespace vantrel
