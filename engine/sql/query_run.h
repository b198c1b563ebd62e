#pragma once
// The state of one execution of a query: its outcome (the executed mark, row
// count and time), the filters it installed on source cursors, the per-row
// conditions and record screens of its join, and the read locks it holds
// while it reads. Rebuilt at each execution (TDataQuery::ResetFilters);
// owned by its query (TDataQuery). The filters belong to the cursors they
// are installed on; the screens are owned here and outlive their filters.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TDataCursor;
class TDataQuery;
class TFilter;
class TSourceTable;
class TStatementReadLocks;

// An inner-joined table whose rows are read again for every row of the
// table before it, screened by the residual conditions on its own columns:
// once the rows read promise more than one pass over the table costs, that
// pass marks the records the conditions can accept, and the loop reads only
// those. The conditions are still checked per joined row.
struct TResidualScreen {
    TDataQuery* Query;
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

struct TQueryRun {
    bool Executed = false;
    double ExecutionTime = 0;  // seconds
    std::int32_t RowCount = 0;
    // The result table is still as its creation left it: empty.
    bool ResultTableFresh = false;

    // Filters, owned by the cursors they are installed on.
    TFilter* WhereFilter = nullptr;
    TFilter* ResultFilter = nullptr;
    std::vector<TInstalledFilter> InstalledFilters;

    // WHERE parts of one table evaluated per joined row, and the screens
    // built from them.
    TExpTokenPtr SingleTableResiduals;
    bool HasSingleTableResiduals = false;
    std::vector<std::unique_ptr<TResidualScreen>> ResidualScreens;
    // Screens whose filter a failed drop left on a cursor: its routine may
    // still call them until the cursor closes.
    std::vector<std::unique_ptr<TResidualScreen>> RetiredScreens;

    // The source tables' read locks while an execution reads them; the
    // executor's scope holds them.
    TStatementReadLocks* ReadLocks = nullptr;
};

}  // namespace vantrel
