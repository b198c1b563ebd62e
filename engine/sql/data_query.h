#pragma once
// One SQL statement or sub-select as its statement (TQueryStatement) and the
// data sets over it see it: parse, prepare, execute and the result. Its
// parts (TQueryParts: what the text says, what the planner decided, the
// state of its executions and its options) are read through Parsed, Plan
// and Run; the work is the parser's (parsing/TStatementParser), the
// planners' (planning/: TSelectPlanner, TChangePlanner, TResultPlacer) and
// the executors' (execution/: TSelectExecutor, TChangeExecutor,
// TDefinitionExecutor), each made for one call over the query's parts.
// Owned by its statement.
#include <cstdint>

#include "engine/sql/statement/query_parts.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/sub_select.h"

namespace vantrel {

class TDataCursor;

class TDataQuery : public TEngineObject, public TSubSelect, public TQueryParts {
public:
    explicit TDataQuery(TStatementScope* statement);
    ~TDataQuery() override;

    // Parses one statement from the parser's current token under the
    // session's language settings; `subSelect` skips the end-of-statement
    // check. Does nothing once the query has executed.
    void Parse(bool subSelect);

    // Opens the source tables and plans a SELECT (result columns, live or
    // canned, the clause checks and the result table), INSERT, UPDATE or
    // DELETE; a definition statement only places its table. Errors are
    // engine errors; the statement is then spent.
    void Prepare();

    // Runs the query and returns its result cursor (nullptr for other than
    // SELECT), which stays owned by the run (or by the driving table when
    // live). Sets RowCount and ExecutionTime. INSERT, UPDATE and DELETE
    // leave in RowCount the rows they changed; the definition statements
    // change one table.
    TDataCursor* Execute();

    // Rows changed between two commits of INSERT ... SELECT, UPDATE and
    // DELETE in a transaction of their own without COMMIT INTERVAL: about
    // 256 KB of records, at most 8191.
    static std::int32_t DefaultCommitInterval(std::int32_t physicalRecordSize);
    // INSERT ... SELECT copies the stored bytes of the columns whose layout
    // the target shares with the sub-select's rows, in runs of the row,
    // instead of column by column (on unless a test compares the two).
    static void SetRowBytesCopied(bool copied);

    // As a sub-select, bound by the planner; until a result exists these
    // report no column and no record.
    std::int32_t ResultColumnCount() override;
    bool ResolveColumnToken(TExpToken* token) override;
    void SetResultFilter(TExpToken* condition) override;
    std::int32_t ResultRecordCount() override;
};

}  // namespace vantrel
