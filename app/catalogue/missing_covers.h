#pragma once
// The issues without a cover picture file: those whose CoverImage is the
// empty string (stored as null; the engine takes "" for null and null
// equals null), by title, type and number.
#include <functional>

namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

inline constexpr const char* kMissingCoversSql =
    "SELECT Books AS \"Title\", Type, IssueNoV AS \"No.\", IssueNo, CoverImage\n"
    "FROM Comic\n"
    "WHERE CoverImage = \"\"\n"
    "ORDER BY Books, Type, IssueNo";

// Closes `query`, gives it the statement and opens it on its first row, for
// a grid. `progress` (may be empty) follows the engine's percentage. On
// failure the query is left closed without text and the engine's error is
// raised.
void OpenMissingCovers(vantrel::TVantrelQuery& query, const std::function<void(int percent)>& progress = {});

}  // namespace panelvault
