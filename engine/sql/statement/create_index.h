#pragma once
// One index definition: CREATE INDEX, or the PRIMARY KEY clause of CREATE
// TABLE and ALTER TABLE (whose index name stays empty).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TQueryScope;

// Key compression as the index descriptor stores it.
enum class TIndexCompression : std::uint8_t { None = 0, DupByte = 1, TrailByte = 2, Full = 3 };

class TCreateIndex : public TEngineObject {
public:
    explicit TCreateIndex(const TQueryScope* query) : Query(query) {}

    // Rebuilds ColumnNames from the tokens: a quoted string gives its text,
    // anything else its column name.
    void BuildColumnList();

    const TQueryScope* const Query;
    std::string IndexName;
    std::vector<std::string> ColumnNames;
    bool Descending = false;
    bool Unique = false;
    bool CaseInsensitive = false;
    TIndexCompression Compression = TIndexCompression::None;
    bool Add = false;
    bool Redefine = false;
    bool Drop = false;
    std::vector<TExpTokenPtr> ColumnTokens;  // in the order written
};

}  // namespace vantrel
