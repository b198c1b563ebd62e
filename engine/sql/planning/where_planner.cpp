// The WHERE conditions of a single-table query: normalised once at prepare,
// checked again at each execution (parameters are bound by then) and split
// into the parts an index serves, installed as cursor filters, and the rest,
// evaluated per row. The plan splits the tree (its join edges, residuals
// and filters) in the join planner.
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_preparer.h"
#include "engine/support/expression/expression_pruning.h"

namespace vantrel {
namespace {

// The ANDed parts of a tree, left to right.
void CollectParts(TExpToken* node, std::vector<TExpToken*>& parts) {
    if (node->Kind == ExpKind::Binary && node->Code == ExpCode::And) {
        CollectParts(node->Left, parts);
        CollectParts(node->Right, parts);
    } else {
        parts.push_back(node);
    }
}

// IS NULL over a left-joined table passes only on the null row, which no
// cursor filter sees: it is left to the per-row check.
bool IsNullTest(const TExpToken* node) {
    return (node->Kind == ExpKind::Predicate || node->Kind == ExpKind::Unary) && node->Code == ExpCode::IsNull;
}

// A condition a screen can test on a record alone, with the same outcome
// it has per joined row: only the table's own columns (no BLOB, which is
// read through the cursor's row) and no sub-select.
bool ScreenableCondition(const TExpToken& part, const TSourceTable& table) {
    std::vector<const TExpToken*> pending{&part};
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Kind == ExpKind::SubSelect || node->SubQuery) return false;
        if (node->Kind == ExpKind::Predicate && (node->Code == ExpCode::InSelect || node->Code == ExpCode::NotInSelect))
            return false;
        if (node->Kind == ExpKind::Column) {
            if (node->ColumnRef != &table || !table.Cursor) return false;
            TFieldDescriptor field{};
            table.Cursor->GetTableFieldDesc(node->FieldNumber, field);
            if (field.FieldType == eftBlob || node->DataType == eftBlob) return false;
        }
        for (const TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) pending.push_back(child);
    }
    return true;
}

}  // namespace

void TDataQuery::CheckWhereAtPrepare() {
    if (!parsed_.HasWhereOrOnConditions || !parsed_.Where) return;
    TQueryPlan::TurnConstantComparisons(parsed_.Where.get());
    CheckTree(parsed_.Where.get(), "WHERE or JOIN clause", false);
}

void TDataQuery::AnalyzeWhere() { plan_.AnalyzeWhere(std::move(parsed_.Where), parsed_.OnClauses, parsed_.HasJoin); }

void TDataQuery::CheckConditions() {
    auto check = [this](TExpToken* tree) {
        CheckTree(tree, "WHERE or JOIN clause", false);
        if (tree->DataType != eftBoolean)
            RaiseEngineError(err::SqlError, {}, {}, {}, "WHERE or JOIN clause must be a boolean expression");
    };
    if (parsed_.HasWhereOrOnConditions && plan_.Filters()) check(plan_.Filters());
    if (plan_.CrossTableResiduals()) check(plan_.CrossTableResiduals());
    if (parsed_.HasJoin)
        for (const auto& table : plan_.SourceTables)
            for (const auto& join : table->Joins)
                if (join->Condition) check(join->Condition.get());
}

void TDataQuery::AddResidualScreen(TSourceTable& table, const TExpToken& part) {
    if (parsed_.Kind != TStatementKind::Select || plan_.LiveResult) return;
    // A table below a left edge gives a null row when none of its records
    // is left, and a condition on its columns may accept that row.
    for (const auto& from : plan_.SourceTables)
        for (const auto& join : from->Joins)
            if (join->Kind == TJoinKind::Left) return;
    if (!ScreenableCondition(part, table)) return;
    TResidualScreen& screen = run_.ScreenOf(table);
    screen.Condition = TQueryPlan::AndOf(std::move(screen.Condition), TExpTokenPtr(CopyExpression(&part)));
}

void TDataQuery::InstallWhereFilters(int mode) {
    if (!plan_.Filters() || !plan_.DrivingTable) return;
    std::vector<TExpToken*> parts;
    CollectParts(plan_.Filters(), parts);
    for (TExpToken* part : parts) {
        const std::set<TSourceTable*> tables = TQueryPlan::TablesOf(part);
        if (tables.size() > 1) RaiseEngineError(err::SqlError, {}, {}, {}, "Internal table filter error");
        TSourceTable& table = tables.empty() ? *plan_.DrivingTable : **tables.begin();
        TDataCursor& cursor = *table.Cursor;
        TExpTokenPtr copy(PrepareExpression(part, {ReadSourceColumn, this}, LanguageForEvaluation(),
                                            SortForEvaluation(), false, false));
        // An ON part filters its table's rows before they are joined: once.
        const bool fromOn = (part->JoinMark & kOnClauseMark) != 0;
        bool install = false;
        bool keepRows = true;
        if (plan_.LiveResult || plan_.SingleTableCount) {
            install = mode == 0;
        } else if (fromOn) {
            install = mode == 1;
            keepRows = false;
        } else if (cursor.CanOptimizeFilter(0, copy.get(), false) != 0) {
            install = mode == 1;
        } else if (mode == 0) {
            if (!parsed_.HasJoin || plan_.IsEdgeTarget(&table, TJoinKind::Inner)) {
                if (parsed_.HasJoin) AddResidualScreen(table, *copy);
                run_.KeepResidual(std::move(copy));
            } else {
                install = true;
            }
        }
        if (!install || !copy) continue;
        // The null row of a left join must still meet a WHERE on its table:
        // the condition is checked per joined row too, and the filter keeps
        // no NULL comparison that would make it drop every row.
        if (keepRows && parsed_.HasJoin && plan_.IsEdgeTarget(&table, TJoinKind::Left)) {
            run_.KeepResidual(TExpTokenPtr(CopyExpression(copy.get())));
            if (IsNullTest(copy.get())) continue;
            if (PruneExpression(copy.get())) {
                copy.release();  // back in the pool already
                continue;
            }
        }
        run_.InstallFilter(cursor, std::move(copy));
    }
}

}  // namespace vantrel
