#pragma once
// Planning of INSERT, UPDATE and DELETE: the target opened writable as the
// driving table, the target columns found in it, the values of INSERT ...
// SELECT taken from the sub-select's result, and the values checked against
// their columns.
#include "engine/sql/statement/query_parts.h"

namespace vantrel {

class TChangePlanner {
public:
    explicit TChangePlanner(TQueryParts& query);

    // Fills the query's plan. Errors are engine errors.
    void Plan();
    // Checks the values against their columns; at prepare the constants'
    // types too (parameters are typed when bound, at each execution).
    void CheckUpdateValues(bool atPrepare);

private:
    void ResolveTargetColumns();

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryPlan& plan_;
};

}  // namespace vantrel
