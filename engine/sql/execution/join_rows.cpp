// The nested-loop row enumerator. Each source table is a node of the join
// tree and its edges are its children; the last edge of a table varies
// fastest, and a target's rows are read again, with its edge filter bound to
// the from-table's new row, whenever an edge before it moves. A left edge
// whose target has no matching row gives that row once with the target's
// side all NULL. The enumerator is the run's: it reads the plan's tables and
// edges and keeps its filters, screens and read locks.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/sql/statement/query_plan.h"
#include "engine/sql/statement/query_run.h"
#include "engine/sql/statement/source_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_preparer.h"
#include "engine/support/expression/expression_values.h"

namespace vantrel {
namespace {

// Turns a comparison into "0 = 1", which no row passes.
void MakeFalse(TExpToken& comparison) {
    for (TExpToken* operand : {comparison.Left, comparison.Right}) {
        operand->Kind = ExpKind::Constant;
        operand->ColumnRef = nullptr;
        operand->DataType = eftInteger;
        operand->SubType = 0;
        operand->SetDataSize(4);
        std::memset(operand->Value, 0, static_cast<std::size_t>(operand->Capacity));
        operand->IsNull = 0;
        FreeExpression(operand->Left);
        FreeExpression(operand->Right);
    }
    const std::int32_t one = 1;
    std::memcpy(comparison.Right->Value, &one, sizeof one);
    comparison.Code = ExpCode::Equal;
}

// An inner join written after a left join and hanging below its joined
// table drops that table's null row, as it drops every row without a match.
// One written before it (the other side of a right join) is part of the null
// side.
bool GivesNullRow(const TTableJoin& edge) {
    if (edge.Kind != TJoinKind::Left) return false;
    std::vector<const TSourceTable*> pending{edge.Target};
    while (!pending.empty()) {
        const TSourceTable* table = pending.back();
        pending.pop_back();
        for (const auto& join : table->Joins) {
            if (join->Kind == TJoinKind::Inner && join->Clause > edge.Clause) return false;
            pending.push_back(join->Target);
        }
    }
    return true;
}

}  // namespace

void TQueryRun::BuildEdgeFilter(TTableJoin& edge) {
    edge.NoMatch = false;
    if (!edge.Condition) return;
    // Columns of the other tables become the values of their current rows.
    TExpTokenPtr bound(CopyExpression(edge.Condition.get()));
    bound->Parent = nullptr;
    std::vector<TExpToken*> pending{bound.get()};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Kind == ExpKind::Column && node->ColumnRef != edge.Target) {
            sourceColumns_.Proc(sourceColumns_.Context, nullptr, node);
            node->Kind = ExpKind::Constant;
            node->ColumnRef = nullptr;
            // A cursor filter takes "= NULL" as a search for NULLs; in a join
            // a NULL value matches nothing.
            TExpToken* parent = node->Parent;
            if (node->IsNull && parent && IsComparison(*parent)) {
                bool underAnds = true;
                for (const TExpToken* up = parent->Parent; up; up = up->Parent)
                    underAnds = underAnds && up->Kind == ExpKind::Binary && up->Code == ExpCode::And;
                if (underAnds) edge.NoMatch = true;
                MakeFalse(*parent);
            }
            continue;
        }
        for (TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) {
                child->Parent = node;
                pending.push_back(child);
            }
    }
    edge.PutTargetColumnsLeft(*bound);
    TExpTokenPtr prepared(PrepareExpression(bound.get(), sourceColumns_, language_, sort_, false, false));
    edge.BuildFilter(std::move(prepared));
}

void TQueryRun::ClearRows(TSourceTable& table) {
    if (table.RecordBuffer) table.Cursor->ClearRecordBuffer(table.RecordBuffer);
    for (const auto& join : table.Joins) ClearRows(*join->Target);
}

bool TQueryRun::SetUpEdge(TSourceTable& table, std::size_t index) {
    TTableJoin& edge = *table.Joins[index];
    edge.Matched = false;
    edge.NoMatch = false;
    if (edge.Kind == TJoinKind::Inner) ScreenIfWorthwhile(*edge.Target);
    if (edge.Kind != TJoinKind::Plain) BuildEdgeFilter(edge);
    if (edge.NoMatch || !FirstRow(*edge.Target)) {
        // No row can match: a left edge still gives its null row once (the
        // last edge through AdvanceJoin).
        if (!GivesNullRow(edge)) return false;
        edge.NoMatch = true;
        ClearRows(*edge.Target);
        if (index + 1 < table.Joins.size()) edge.Matched = true;
        return true;
    }
    if (index + 1 == table.Joins.size()) return true;
    if (NextRow(*edge.Target)) {
        edge.Matched = true;
        return true;
    }
    if (GivesNullRow(edge)) {
        edge.Matched = true;
        ClearRows(*edge.Target);
        return true;
    }
    return false;
}

// From the current edge on: an edge's condition may read the rows of an
// earlier edge's tables (the planner orders them so), which must be current
// when its filter is bound.
bool TQueryRun::RestartJoins(TSourceTable& table) {
    const auto start = static_cast<std::size_t>(table.CurrentJoin);
    for (std::size_t i = start; i < table.Joins.size();) {
        if (SetUpEdge(table, i)) {
            ++i;
            continue;
        }
        // Nothing matches the rows of the earlier edges it reads: those move
        // on (the last of them fastest) and the edges after them start again.
        if (!table.Joins[i]->ReadsSiblings) return false;
        std::size_t k = i;
        bool moved = false;
        while (!moved && k-- > start) {
            table.CurrentJoin = static_cast<std::int32_t>(k);
            moved = AdvanceJoin(table);
        }
        if (!moved) return false;
        i = k + 1;
    }
    return true;
}

bool TQueryRun::ReadNextRow(TSourceTable& table) {
    if (table.Cursor->Next(table.RecordBuffer) == 0) {
        ++table.RowsRead;
        ++table.RowsReadInExecution;
        return true;
    }
    table.Cursor->ClearRecordBuffer(table.RecordBuffer);
    return false;
}

bool TQueryRun::FirstRow(TSourceTable& table) {
    table.Cursor->First();
    table.RowsRead = 0;
    if (table.Joins.empty()) return true;
    const auto last = static_cast<std::int32_t>(table.Joins.size()) - 1;
    while (ReadNextRow(table)) {
        table.CurrentJoin = 0;
        const bool ready = RestartJoins(table);
        table.CurrentJoin = last;
        if (ready) return true;
    }
    // Past its last row a table has no combination to give, whatever its
    // edges would give for the cleared row.
    ClearRows(table);
    table.CurrentJoin = last;
    return false;
}

bool TQueryRun::AdvanceJoin(TSourceTable& table) {
    TTableJoin& edge = *table.Joins[static_cast<std::size_t>(table.CurrentJoin)];
    if (!edge.NoMatch && NextRow(*edge.Target)) {
        edge.Matched = true;
        return true;
    }
    if (!edge.Matched && GivesNullRow(edge)) {
        edge.Matched = true;
        ClearRows(*edge.Target);
        return true;
    }
    return false;
}

bool TQueryRun::NextRow(TSourceTable& table) {
    if (table.Joins.empty()) return ReadNextRow(table);
    const auto last = static_cast<std::int32_t>(table.Joins.size()) - 1;
    for (;;) {
        if (AdvanceJoin(table)) return true;
        bool moved = false;
        for (std::int32_t k = table.CurrentJoin - 1; k >= 0 && !moved;) {
            table.CurrentJoin = k;
            if (!AdvanceJoin(table)) {
                --k;
                continue;
            }
            table.CurrentJoin = k + 1;
            moved = RestartJoins(table);
        }
        if (moved) table.CurrentJoin = last;
        if (moved) continue;
        // No edge can move: the next row of this table, its edges from the start.
        for (;;) {
            if (!ReadNextRow(table)) {
                table.CurrentJoin = last;
                return false;
            }
            table.CurrentJoin = 0;
            const bool ready = RestartJoins(table);
            table.CurrentJoin = last;
            if (ready) break;
        }
    }
}

void TQueryRun::ScreenIfWorthwhile(TSourceTable& table) {
    TResidualScreen* screen = nullptr;
    for (const auto& candidate : residualScreens_)
        if (candidate->Table == &table && !candidate->Installed && candidate->Condition) screen = candidate.get();
    if (!screen || !plan_.DrivingTable || !table.Cursor) return;
    // A record read in physical order, with its neighbours in one read,
    // costs about a quarter of one read alone: the pass pays once the rows
    // read, or those the driving rows so far promise, reach a quarter of
    // the table. The promise is judged after an eighth of the driving rows,
    // or 32 of them.
    constexpr std::int64_t kSampleRows = 32;
    const std::int64_t worth = std::max<std::int64_t>(table.Cursor->GetPhysicalRecordCount() / 4, 1);
    const std::int64_t read = table.RowsReadInExecution;
    const std::int64_t outerDone = plan_.DrivingTable->RowsRead;
    bool install = read >= worth;
    if (!install && outerDone > 0) {
        if (screen->OuterRows < 0) screen->OuterRows = plan_.DrivingTable->Cursor->GetRecordCount();
        const std::int64_t sample = std::clamp<std::int64_t>(screen->OuterRows / 8, 1, kSampleRows);
        install = outerDone >= sample && read * screen->OuterRows / outerDone >= worth;
    }
    if (!install) return;
    screen->Installed = true;
    TDataCursor& cursor = *table.Cursor;
    TFilter* filter = nullptr;
    TFilterParams params;
    params.Context = screen;
    params.Routine = ScreenAccepts;
    cursor.AddFilter(params, filter);
    installedFilters_.push_back({&cursor, filter});
    screen->Filter = filter;
    cursor.ActivateFilter(filter);
}

bool TQueryRun::ScreenAccepts(void* context, const std::uint8_t* record, std::int32_t) {
    const auto& screen = *static_cast<const TResidualScreen*>(context);
    const TQueryRun& run = *screen.Run;
    TExpToken* value = nullptr;
    try {
        value = EvaluateExpression(screen.Condition.get(), record, {ReadScreenColumn, screen.Table}, run.language_,
                                   run.sort_);
    } catch (const EVantrelEngineError&) {
        // Left to the per-row check, which raises it if the row is joined.
        return true;
    }
    const bool accepted = !value->IsNull && expvalue::ReadWord(*value) != 0;
    FreeExpression(value);
    return accepted;
}

// The column from the record being screened, as ReadSourceColumn reads it
// from the table's current row.
void TQueryRun::ReadScreenColumn(void* context, const void* record, TExpToken* node) {
    const TDataCursor& cursor = *static_cast<const TSourceTable*>(context)->Cursor;
    TFieldDescriptor field{};
    cursor.GetTableFieldDesc(node->FieldNumber, field);
    node->SetCapacity(std::max<std::int32_t>(field.PhysicalSize + 1, 8));
    std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
    bool isNull = false;
    cursor.GetTableFieldValue(node->FieldNumber, static_cast<const std::uint8_t*>(record), node->Value, isNull);
    node->IsNull = isNull ? 1 : 0;
}

bool TQueryRun::FirstJoinRow() { return FirstRow(*plan_.DrivingTable); }

bool TQueryRun::NextJoinRow() { return NextRow(*plan_.DrivingTable); }

TResidualScreen& TQueryRun::ScreenOf(TSourceTable& table) {
    for (const auto& existing : residualScreens_)
        if (existing->Table == &table) return *existing;
    residualScreens_.push_back(std::make_unique<TResidualScreen>(TResidualScreen{this, &table, nullptr}));
    return *residualScreens_.back();
}

bool TQueryRun::ResidualsAccept() {
    for (const TExpToken* condition : {plan_.CrossTableResiduals(), singleTableResiduals_.get()}) {
        if (!condition) continue;
        TExpToken* value = EvaluateExpression(condition, nullptr, sourceColumns_, language_, sort_);
        const bool accepted = !value->IsNull && expvalue::ReadWord(*value) != 0;
        FreeExpression(value);
        if (!accepted) return false;
    }
    return true;
}

void TQueryRun::EnumerateRows(std::int32_t total, std::int32_t& reported, const std::function<bool()>& row) {
    if (plan_.DrivingTable->Joins.empty() && plan_.SourceTables.size() == 1 && !plan_.HasBlobColumns) {
        EnumerateRowsInPlace(total, reported, row);
        return;
    }
    struct TScreensDropped {
        TQueryRun& Run;
        ~TScreensDropped() {
            ReleaseQuietly([this] { Run.DropResidualScreens(); });
        }
    } dropScreens{*this};
    if (!FirstJoinRow()) return;
    bool abort = false;
    while (!abort && NextJoinRow()) {
        SourceRowReached(plan_.DrivingTable->RowsRead, total, reported, abort);
        if (!row()) break;
    }
    // Every source row has been read.
    if (readLocks_) readLocks_->Release();
}

// One table without joins: its rows are read where the cursor holds them
// (in the run a walk in physical order read, else its current record),
// instead of copying every record into the table's buffer. Nothing writes
// to a source row here (no BLOB column is copied) and the cursor is only
// moved. The buffer is left as the general enumeration leaves it: cleared
// past the last row, else holding the row the enumeration stopped on.
void TQueryRun::EnumerateRowsInPlace(std::int32_t total, std::int32_t& reported, const std::function<bool()>& row) {
    TSourceTable& table = *plan_.DrivingTable;
    TDataCursor& cursor = *table.Cursor;
    struct TViews {
        TDataCursor& Cursor;
        explicit TViews(TDataCursor& cursor) : Cursor(cursor) { cursor.SetRecordViews(true); }
        ~TViews() { Cursor.SetRecordViews(false); }
    } views{cursor};
    struct TOwnBuffer {
        TSourceTable& Table;
        std::uint8_t* const Buffer;
        bool Ended = false;
        ~TOwnBuffer() {
            const std::uint8_t* current = Table.RecordBuffer;
            Table.RecordBuffer = Buffer;
            if (!Buffer) return;
            if (Ended || current == Buffer)
                Table.Cursor->ClearRecordBuffer(Buffer);
            else
                std::memcpy(Buffer, current, static_cast<std::size_t>(Table.Cursor->RecordSize()));
        }
    } own{table, table.RecordBuffer};
    cursor.First();
    table.RowsRead = 0;
    bool abort = false;
    while (!abort) {
        if (cursor.Next(nullptr) != 0) {
            own.Ended = true;
            break;
        }
        ++table.RowsRead;
        table.RecordBuffer = const_cast<std::uint8_t*>(cursor.CurrentRecordView());
        SourceRowReached(table.RowsRead, total, reported, abort);
        if (!row()) break;
    }
    // Every source row has been read.
    if (readLocks_) readLocks_->Release();
}

TQueryRun::TReadScope::TReadScope(TQueryRun& run, bool withLocks) : run_(run) {
    if (withLocks) {
        for (const auto& table : run.plan_.SourceTables) {
            table->Cursor->LockForRead();
            tableLocks_.Cursors.push_back(table->Cursor.get());
        }
    } else if (!run.progressRoutine_) {
        std::vector<TDataCursor*> sources;
        for (const auto& table : run.plan_.SourceTables) sources.push_back(table->Cursor.get());
        reading_.Take(sources);
    }
    run.readLocks_ = &reading_;
}

TQueryRun::TReadScope::~TReadScope() { run_.readLocks_ = nullptr; }

TQueryRun::TReadScope::TTableLocks::~TTableLocks() {
    for (auto it = Cursors.rbegin(); it != Cursors.rend(); ++it) {
        TDataCursor* cursor = *it;
        ReleaseQuietly([cursor] { cursor->UnlockForRead(); });
    }
}

}  // namespace vantrel
