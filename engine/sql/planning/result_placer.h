#pragma once
// The result table of a query: where it lives (the in-memory store for the
// main SELECT's few rows, the private directory, or the table INTO or a
// definition statement names), its columns as the result fields say, and a
// result moved to disk before an execution fills it with too many rows.
#include <cstddef>
#include <string>

#include "engine/sql/statement/query_parts.h"

namespace vantrel {

struct TFieldDescriptor;

// Result column names keep their last characters up to this length.
inline constexpr std::size_t kMaxResultNameLength = 30;
std::string LastChars(const std::string& text, std::size_t count);
// The type of a result column that is not a copied source column.
void SetResultType(const TResultField& field, TFieldDescriptor& d);

class TResultPlacer {
public:
    explicit TResultPlacer(TQueryParts& query);

    // Opens the result cursor on its directory and name; `forSelect` for a
    // SELECT's result, else the target of a definition statement.
    void Open(bool forSelect);
    // Makes the result table from the result fields, opened.
    void CreateTable();
    // Before the first filling (the result cursor is handed out after it and
    // stays valid): moves a result held in memory to the private directory
    // unless its rows are known to be few.
    void PlaceForRows();

private:
    bool MayStayInMemory() const;
    void MoveToDisk();

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryPlan& plan_;
    TQueryRun& run_;
};

}  // namespace vantrel
