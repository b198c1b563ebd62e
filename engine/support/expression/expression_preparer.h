#pragma once
// Turns a checked tree into the form that evaluation and the cursor's filter
// optimiser use, once per filter or query part: string comparisons with a
// trailing wildcard (= 'abc*', LIKE 'abc%') become partial compares, and
// constants compared with a value are converted once to the value's type.
#include <cstdint>

#include "engine/support/expression/exp_token.h"
#include "engine/support/expression/expression_evaluator.h"

namespace vantrel {

// A new prepared copy of `tree`, which stays unchanged and the caller's. The
// copy's Parent links point into the copy. caseInsensitive and
// noPartialCompare are the filter options (the SQL planner passes false for
// both); languageId and sortId are the table's collation.
TExpToken* PrepareExpression(const TExpToken* tree, const TColumnValue& columnValue, std::uint16_t languageId,
                             std::uint16_t sortId, bool caseInsensitive, bool noPartialCompare);

}  // namespace vantrel
