#pragma once
// Tree rewrites and questions of the SQL planner and the cursor's filter
// optimiser on checked or prepared trees.
#include "engine/support/expression/exp_token.h"

namespace vantrel {

// Removes comparisons (= and <>) with a NULL constant in place; an AND or OR
// left with one operand becomes that operand. True when `node` itself was
// removed: it is back in the pool and the caller drops its reference.
bool PruneExpression(TExpToken* node);

// OR at the top, seen through NOTs (NOT of a comparison counts as true).
bool IsTopLevelOr(const TExpToken* node);
// Some enclosing node is a NOT, found through binary parents.
bool IsUnderNot(const TExpToken* node);
bool ExpressionHasColumns(const TExpToken* node);
bool ExpressionHasAggregates(const TExpToken* node);

}  // namespace vantrel
