#pragma once
// The aggregate columns of a SELECT's result records and the folding of
// records into groups: each source row's result record carries its
// contribution to each aggregate in the result column's type (COUNT 1, AVG
// a float with its hidden count 1), so that merging records is one step for
// the one-row aggregate query and for the groups of GROUP BY.
#include <cstdint>

#include "engine/sql/statement/query_parts.h"

namespace vantrel {

class TAggregateExecutor {
public:
    explicit TAggregateExecutor(TQueryParts& query);

    // The aggregate column's contribution of the current source rows.
    void CopyArgument(const TResultField& field, std::uint8_t* record);
    // Merges a result record into its group's record; `first` starts the group.
    void GroupRecord(bool first, const std::uint8_t* record, std::uint8_t* group);
    // The averages of a group's record from their sums and hidden counts.
    void FinishAverages(std::uint8_t* group);
    // Sorts the result on the GROUP BY columns, folding each group into one
    // record and keeping the groups HAVING accepts.
    void SortGroups();

private:
    // A plain column argument read from its row without the evaluator;
    // false when the argument needs the evaluation.
    bool CopyColumnArgument(const TResultField& field, const TExpToken& argument, std::uint8_t* record);
    bool HavingAccepts(const std::uint8_t* group);
    static void ReadResultColumn(void* context, const void* record, TExpToken* node);

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryPlan& plan_;
    TQueryRun& run_;
};

}  // namespace vantrel
