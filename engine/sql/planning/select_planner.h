#pragma once
// SELECT planning: the source tables opened, the result columns resolved,
// typed and named, the choice between a live result (the source table's own
// cursor) and a canned one (a table filled at each execution), the checks of
// ORDER BY, GROUP BY and DISTINCT, then the WHERE conditions (TWherePlanner)
// and the result table (TResultPlacer).
#include "engine/sql/statement/query_parts.h"

namespace vantrel {

class TSelectPlanner {
public:
    explicit TSelectPlanner(TQueryParts& query);

    // Fills the query's plan. Errors are engine errors.
    void Plan();
    // Opens a source table of the query under its options (live: writable;
    // its password routine for the open only).
    static void OpenSourceTable(const TQueryParts& query, TSourceTable& table);

private:
    void OpenSourceTables();
    // A sub-select that reads the table its INSERT, UPDATE or DELETE changes
    // is made canned (TQueryPlan::ReadsChangeTarget).
    void FindChangeTargetReads();
    void BindHavingAggregates();
    void ResolveResultColumns();
    void CheckResultExpressions();
    void NameResultColumns();
    bool CanReturnLiveResult() const;
    void FindOrderByIndex();
    void SetLiveFieldDescriptors();
    void CheckOrderBy();
    void CheckGroupBy();
    void CheckDistinct();

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryPlan& plan_;
};

}  // namespace vantrel
