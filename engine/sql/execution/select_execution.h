#pragma once
// Running a planned SELECT: a live result is the source cursor put in its
// order with the WHERE filters installed; a canned result is emptied and
// filled again from the source rows (through the join's row enumerator),
// then sorted in place for DISTINCT, GROUP BY and ORDER BY.
#include <cstdint>

#include "engine/sql/statement/query_parts.h"

namespace vantrel {

class TDataCursor;

class TSelectExecutor {
public:
    explicit TSelectExecutor(TQueryParts& query);

    // Runs the query once; returns its result cursor (the driving table's
    // own when live) with the row count set.
    TDataCursor* Execute();

private:
    void ExecuteLive();
    void ExecuteCanned();
    void ExecuteSelect();
    // A select list of aggregates alone: one result record.
    void ExecuteAllAggregates();
    void PlaceIndexOnlyWalk();
    void CopyResultRow(std::uint8_t* record);
    void EvaluateExpressionColumns(std::uint8_t* record);
    void SortResult();
    void KeepFirstRecords(std::int32_t count);

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryPlan& plan_;
    TQueryRun& run_;
};

}  // namespace vantrel
