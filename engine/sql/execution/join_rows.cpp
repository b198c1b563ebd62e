// The nested-loop row enumerator. Each source table is a node of the join
// tree and its edges are its children; the last edge of a table varies
// fastest, and a target's rows are read again, with its edge filter bound to
// the from-table's new row, whenever an edge before it moves. A left edge
// whose target has no matching row gives that row once with the target's
// side all NULL.
#include <cstring>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_preparer.h"

namespace vantrel {

void TDataQuery::BuildEdgeFilter(TTableJoin& edge) {
    if (!edge.Condition) return;
    // Columns of the other tables become the values of their current rows.
    TExpTokenPtr bound(CopyExpression(edge.Condition.get()));
    std::vector<TExpToken*> pending{bound.get()};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Kind == ExpKind::Column && node->ColumnRef != edge.Target) {
            ReadSourceColumn(this, nullptr, node);
            node->Kind = ExpKind::Constant;
            node->ColumnRef = nullptr;
            continue;
        }
        for (TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) pending.push_back(child);
    }
    TExpTokenPtr prepared(PrepareExpression(bound.get(), {ReadSourceColumn, this}, LanguageForEvaluation(),
                                            SortForEvaluation(), false, false));
    edge.BuildFilter(std::move(prepared));
}

void TDataQuery::ClearRows(TSourceTable& table) {
    if (table.RecordBuffer) table.Cursor->ClearRecordBuffer(table.RecordBuffer);
    for (const auto& join : table.Joins) ClearRows(*join->Target);
}

bool TDataQuery::SetUpEdge(TSourceTable& table, std::size_t index) {
    TTableJoin& edge = *table.Joins[index];
    edge.Matched = false;
    if (edge.Kind != TJoinKind::Plain) BuildEdgeFilter(edge);
    if (!FirstRow(*edge.Target, false)) {
        if (edge.Kind != TJoinKind::Left) return false;
        edge.Matched = true;
        ClearRows(*edge.Target);
    }
    if (index + 1 == table.Joins.size()) return true;
    if (NextRow(*edge.Target)) {
        edge.Matched = true;
        return true;
    }
    if (edge.Kind == TJoinKind::Left && !edge.Matched) {
        edge.Matched = true;
        ClearRows(*edge.Target);
        return true;
    }
    return false;
}

bool TDataQuery::RestartJoins(TSourceTable& table) {
    for (std::size_t i = table.Joins.size(); i-- > static_cast<std::size_t>(table.CurrentJoin);)
        if (!SetUpEdge(table, i)) return false;
    return true;
}

bool TDataQuery::FirstRow(TSourceTable& table, bool driving) {
    TDataCursor& cursor = *table.Cursor;
    cursor.First();
    if (table.Joins.empty()) return true;
    const auto last = static_cast<std::int32_t>(table.Joins.size()) - 1;
    for (;;) {
        const bool read = cursor.Next(table.RecordBuffer) == 0;
        if (!read) cursor.ClearRecordBuffer(table.RecordBuffer);
        table.CurrentJoin = 0;
        const bool ready = RestartJoins(table);
        table.CurrentJoin = last;
        if (read && ready) return true;
        if (!read) return !driving && ready;
    }
}

bool TDataQuery::AdvanceJoin(TSourceTable& table) {
    TTableJoin& edge = *table.Joins[static_cast<std::size_t>(table.CurrentJoin)];
    if (NextRow(*edge.Target)) {
        edge.Matched = true;
        return true;
    }
    if (edge.Kind == TJoinKind::Left && !edge.Matched) {
        edge.Matched = true;
        ClearRows(*edge.Target);
        return true;
    }
    return false;
}

bool TDataQuery::NextRow(TSourceTable& table) {
    TDataCursor& cursor = *table.Cursor;
    if (table.Joins.empty()) {
        if (cursor.Next(table.RecordBuffer) == 0) return true;
        cursor.ClearRecordBuffer(table.RecordBuffer);
        return false;
    }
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
            if (cursor.Next(table.RecordBuffer) != 0) {
                cursor.ClearRecordBuffer(table.RecordBuffer);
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

bool TDataQuery::FirstJoinRow() { return FirstRow(*DrivingTable, true); }

bool TDataQuery::NextJoinRow() { return NextRow(*DrivingTable); }

}  // namespace vantrel
