#pragma once
// The state of a query's executions: their outcome (the executed mark, row
// count and time), the result table with its directory, the progress
// callback, the filters an execution installed on source cursors, the
// per-row conditions and record screens of its join, the row enumerator
// over the plan's source tables (execution/join_rows.cpp) and the read locks
// an execution holds while it reads (TReadScope). Of its query it knows
// only the plan it runs; the query hands it how to evaluate over source rows
// as each execution starts (SetEvaluation). Owned by its query's
// parts (TQueryParts) beside that plan; the query closes its source tables
// first: the run then closes the result and frees the screens their filters
// called. The filters belong to the cursors they are installed on (a
// closing cursor drops them); ResetFilters, at the start of each execution,
// drops them from cursors that stay open.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statement/statement_read_locks.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TDataCursor;
class TDataDirectory;
class TFilter;
class TQueryPlan;
class TQueryRun;
class TSourceTable;
class TTableJoin;

// An inner-joined table whose rows are read again for every row of the
// table before it, screened by the residual conditions on its own columns:
// once the rows read promise more than one pass over the table costs, that
// pass marks the records the conditions can accept, and the loop reads only
// those. The conditions are still checked per joined row.
struct TResidualScreen {
    TQueryRun* Run;
    TSourceTable* Table;
    TExpTokenPtr Condition;
    bool Installed = false;
    TFilter* Filter = nullptr;    // while installed; owned by the table's cursor
    std::int64_t OuterRows = -1;  // of the driving table, once asked
};

// A WHERE filter installed on a source cursor at this execution.
struct TInstalledFilter {
    TDataCursor* Cursor;
    TFilter* Filter;
};

class TQueryRun {
public:
    // The routine sets `abort` to stop the statement.
    using TProgressRoutine = void (*)(void* context, std::int32_t row, std::int32_t percent, bool& abort);

    explicit TQueryRun(TQueryPlan& plan);
    TQueryRun(const TQueryRun&) = delete;
    TQueryRun& operator=(const TQueryRun&) = delete;
    // Closes the result; the screens go after it.
    ~TQueryRun();

    // The outcome of the last execution: rows of a SELECT's result, or the
    // rows an INSERT, UPDATE, DELETE or ALTER TABLE changed so far.
    bool Executed() const { return executed_; }
    void MarkExecuted() { executed_ = true; }
    double ExecutionTime() const { return executionTime_; }  // seconds
    void SetExecutionTime(double seconds) { executionTime_ = seconds; }
    std::int32_t RowCount() const { return rowCount_; }
    void SetRowCount(std::int32_t rows) { rowCount_ = rows; }
    // No rows and no time, as before a first execution.
    void ClearOutcome();

    void SetProgressCallback(void* context, TProgressRoutine routine);
    // How this execution evaluates over source rows: the routine that reads
    // a column of a source table's current row, and the language and sort
    // strings compare under. Set by the query as each execution starts.
    void SetEvaluation(const TColumnValue& sourceColumns, std::uint16_t language, std::uint16_t sort);

    // The result table. A live result is the driving table's own cursor, not
    // this one. OpenResult makes the cursor over a table of that name (not
    // yet open) in the directory, a reference taken from the session that
    // is released with the result; a temporary result's files go with it.
    void OpenResult(TDataDirectory* directory, const std::string& tableName, bool inMemory, bool temporary);
    TDataCursor* ResultCursor() const { return resultCursor_.get(); }
    TDataDirectory* ResultDirectory() const { return resultDirectory_; }
    // Hands the result cursor and its directory to the caller, who closes
    // them; the run holds no result then.
    struct TTakenResult {
        std::unique_ptr<TDataCursor> Cursor;
        TDataDirectory* Directory;
    };
    TTakenResult TakeResult();
    // Whether the result table is still as its creation left it: empty.
    void SetResultFresh(bool fresh) { resultTableFresh_ = fresh; }
    // Before a canned SELECT fills its result: drops what is left of the
    // last execution's IN (SELECT ...) test and empties the table, unless
    // it was just created (emptying it again would only truncate its files
    // to the sizes they have).
    void EmptyResultForFilling();
    // Filters the result cursor (the driving table's own when live) by
    // `condition`: installed at the first call, its expression replaced at
    // the next ones.
    void FilterResult(TDataCursor& cursor, TExpTokenPtr condition);

    // A WHERE part installed as a filter of a source cursor for this
    // execution, and one checked per joined row instead.
    void InstallFilter(TDataCursor& cursor, TExpTokenPtr condition);
    void KeepResidual(TExpTokenPtr condition);
    bool HasSingleTableResiduals() const { return singleTableResiduals_ != nullptr; }

    // Drops what the last execution installed and clears its per-row
    // conditions and screens, for the next execution.
    void ResetFilters();
    // After the rows are enumerated: dropping any other filter of the table
    // later would screen every record again.
    void DropResidualScreens();
    // Closes the result cursor unless it is a source table's own, and
    // releases the result directory.
    void CloseResult();
    // Deletes the files of a closed result table kept in memory.
    static void DeleteMemoryResultFiles(const std::string& tableName);

    void NotifyProgress(std::int32_t row, std::int32_t percent, bool& abort);
    // Progress at source row `ordinal` of `total`.
    void NotifyRowProgress(std::int32_t ordinal, std::int32_t total, bool& abort);
    // A source row of a SELECT reached: a waiting writer let in, progress
    // reported once per driving row number.
    void SourceRowReached(std::int32_t ordinal, std::int32_t total, std::int32_t& reported, bool& abort);

    // The row enumerator over the plan's source tables: the first and next
    // combination of their rows, each table's row in its record buffer.
    bool FirstJoinRow();
    bool NextJoinRow();
    // Calls `row` for every combination of source rows until it returns
    // false or the progress callback aborts; reports progress per driving
    // row and leaves in `reported` the last row number reported. One table
    // without joins or BLOB columns is read where its cursor keeps the
    // current record. Gives the read locks back once every row is read.
    void EnumerateRows(std::int32_t total, std::int32_t& reported, const std::function<bool()>& row);
    // Whether the current combination meets the conditions checked per
    // joined row: the plan's cross-table residuals and this execution's
    // single-table ones.
    bool ResidualsAccept();
    // The screen of a table, made empty when it has none.
    TResidualScreen& ScreenOf(TSourceTable& table);

    // The locks an execution of a canned SELECT reads its source tables
    // under, for its scope: with WITH LOCKS every source table's read lock,
    // so that none changes until the result is made; otherwise the
    // statement's read locks, taken once instead of at every cache miss (not
    // with a progress routine, which may change a table the statement
    // reads). Given back last taken first.
    class TReadScope {
    public:
        TReadScope(TQueryRun& run, bool withLocks);
        TReadScope(const TReadScope&) = delete;
        TReadScope& operator=(const TReadScope&) = delete;
        ~TReadScope();

    private:
        struct TTableLocks {
            std::vector<TDataCursor*> Cursors;
            ~TTableLocks();
        };
        TQueryRun& run_;
        TTableLocks tableLocks_;  // given back after the statement's
        TStatementReadLocks reading_;
    };

private:
    // The enumerator's steps.
    void BuildEdgeFilter(TTableJoin& edge);
    bool ReadNextRow(TSourceTable& table);
    bool FirstRow(TSourceTable& table);
    bool NextRow(TSourceTable& table);
    bool SetUpEdge(TSourceTable& table, std::size_t index);
    bool RestartJoins(TSourceTable& table);
    bool AdvanceJoin(TSourceTable& table);
    void ClearRows(TSourceTable& table);
    void EnumerateRowsInPlace(std::int32_t total, std::int32_t& reported, const std::function<bool()>& row);
    void ScreenIfWorthwhile(TSourceTable& table);
    static bool ScreenAccepts(void* context, const std::uint8_t* record, std::int32_t physicalNo);
    static void ReadScreenColumn(void* context, const void* record, TExpToken* node);

    TQueryPlan& plan_;
    TColumnValue sourceColumns_;
    std::uint16_t language_ = 0;
    std::uint16_t sort_ = 0;

    bool executed_ = false;
    double executionTime_ = 0;
    std::int32_t rowCount_ = 0;

    void* progressContext_ = nullptr;
    TProgressRoutine progressRoutine_ = nullptr;

    TDataDirectory* resultDirectory_ = nullptr;
    std::unique_ptr<TDataCursor> resultCursor_;
    bool resultTemporary_ = false;
    bool resultTableFresh_ = false;

    // Filters, owned by the cursors they are installed on.
    TFilter* resultFilter_ = nullptr;
    std::vector<TInstalledFilter> installedFilters_;

    // WHERE parts of one table evaluated per joined row, and the screens
    // built from them.
    TExpTokenPtr singleTableResiduals_;
    std::vector<std::unique_ptr<TResidualScreen>> residualScreens_;
    // Screens whose filter a failed drop left on a cursor: its routine may
    // still call them until the cursor closes.
    std::vector<std::unique_ptr<TResidualScreen>> retiredScreens_;

    // The source tables' read locks while an execution reads them; held by
    // the executor's TReadScope.
    TStatementReadLocks* readLocks_ = nullptr;
};

}  // namespace vantrel
