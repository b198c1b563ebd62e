#pragma once
// The check of a clause's expression tree at prepare and execution: under
// the session's language settings, its columns bound to the plan's source
// columns or, for HAVING, to its result columns.
#include <string>

#include "engine/sql/statement/query_parts.h"
#include "engine/support/expression/expression_checker.h"

namespace vantrel {

// Binds a column node to the plan's source columns (TQueryPlan::ResolveColumn).
TBindColumn SourceColumnBinding(const TQueryPlan& plan);
// Checks the tree as the clause `context` (the name its errors give);
// `result` binds result columns instead of source columns.
void CheckTree(const TQueryParts& query, TExpToken* tree, const std::string& context, bool result);

}  // namespace vantrel
