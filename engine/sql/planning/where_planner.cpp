// The WHERE conditions of a single-table query: normalised once at prepare,
// checked again at each execution (parameters are bound by then) and split
// into the parts an index serves, installed as cursor filters, and the rest,
// evaluated per row. The plan splits the tree (its join edges, residuals
// and filters) in the join planner.
#include "engine/sql/planning/where_planner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/sql/planning/tree_check.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_rules.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_preparer.h"
#include "engine/support/expression/expression_pruning.h"
#include "engine/support/text/key_encoding.h"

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

// Room for any non-BLOB field value and its terminator.
constexpr std::size_t kValueBytes = 264;

// Adds the fields of `table` a tree reads; false when it also reads another
// table or a sub-select.
bool AddFieldsRead(const TExpToken* root, const TSourceTable& table, std::set<std::int32_t>& fields) {
    std::vector<const TExpToken*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Kind == ExpKind::SubSelect || node->SubQuery) return false;
        if (node->Kind == ExpKind::Predicate && (node->Code == ExpCode::InSelect || node->Code == ExpCode::NotInSelect))
            return false;
        if (node->Kind == ExpKind::Column) {
            if (node->ColumnRef != &table) return false;
            fields.insert(node->FieldNumber);
        }
        for (const TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) pending.push_back(child);
    }
    return true;
}

// A condition a screen can test on a record alone, with the same outcome
// it has per joined row: only the table's own columns (no BLOB, which is
// read through the cursor's row) and no sub-select.
bool ScreenableCondition(const TExpToken& part, const TSourceTable& table) {
    std::set<std::int32_t> fields;
    if (!table.Cursor || !AddFieldsRead(&part, table, fields)) return false;
    for (const std::int32_t number : fields)
        if (table.Cursor->TableFieldDescriptor(number).FieldType == eftBlob) return false;
    return true;
}

// The fields of `table` that a WHERE part `column = constant` holds to one
// value in every row.
std::set<std::int32_t> FieldsFixedBy(TExpToken* filters, const TSourceTable& table) {
    std::set<std::int32_t> fixed;
    std::vector<TExpToken*> parts;
    if (filters) CollectParts(filters, parts);
    for (const TExpToken* part : parts)
        if (part->Kind == ExpKind::Binary && part->Code == ExpCode::Equal && part->Left && part->Right &&
            part->Left->Kind == ExpKind::Column && part->Left->ColumnRef == &table &&
            part->Right->Kind == ExpKind::Constant && !part->Right->IsNull)
            fixed.insert(part->Left->FieldNumber);
    return fixed;
}

}  // namespace

TWherePlanner::TWherePlanner(TQueryParts& query)
    : query_(query), parsed_(query.Parsed()), plan_(query.Plan()), run_(query.Run()) {}

bool TWherePlanner::WalksIndexOnly() const { return plan_.IndexOnlySlot >= 0 && query_.MaxRowCount() < 0; }

void TWherePlanner::FindIndexOnlyWalk() {
    plan_.IndexOnlySlot = -1;
    if (!query_.IndexOnlyReads() || plan_.LiveResult || parsed_.HasJoin || plan_.SourceTables.size() != 1 ||
        plan_.HasBlobColumns || plan_.SingleTableCount || plan_.HasCrossTableResiduals() || SortShowsReadOrder())
        return;
    TSourceTable& table = *plan_.DrivingTable;
    TDataCursor& cursor = *table.Cursor;
    std::set<std::int32_t> read;
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        if (!field.IsExpression && field.Aggregate == TAggregateKind::None && field.SourceTable) {
            if (field.SourceTable != &table) return;
            read.insert(field.SourceFieldNumber);
        }
        if (!field.CountAll && !AddFieldsRead(field.Expression.get(), table, read)) return;
    }
    if (!AddFieldsRead(plan_.Filters(), table, read)) return;
    for (const std::int32_t number : read) {
        const TFieldDescriptor& field = cursor.TableFieldDescriptor(number);
        if (!KeySegmentGivesValue(static_cast<TEngineFieldType>(field.FieldType)) || IsAutoIncrementField(field))
            return;
    }
    // The index with the longest equality on its leading fields, then the
    // shortest key.
    std::int32_t best = -1;
    std::size_t bestPrefix = 0;
    std::int32_t bestSize = 0;
    for (std::int32_t slot = cursor.HasNoPrimaryIndex() ? 1 : 0; slot <= cursor.GetIndexCount(); ++slot) {
        TIndexDescriptor index{};
        cursor.GetIndexDesc(slot, index);
        // A key that folds case no longer holds the text.
        if (index.FieldCount <= 0 || index.CaseInsensitive != 0) continue;
        std::set<std::int32_t> keyFields;
        std::int32_t size = 0;
        for (std::int32_t i = 0; i < index.FieldCount && i < kMaxIndexFields; ++i) {
            keyFields.insert(index.FieldNumbers[i]);
            size += cursor.TableFieldDescriptor(index.FieldNumbers[i]).PhysicalSize + 1;
        }
        if (!std::includes(keyFields.begin(), keyFields.end(), read.begin(), read.end())) continue;
        std::vector<std::uint8_t> bound;
        const std::size_t prefix = EqualityPrefix(slot, bound).size();
        if (best < 0 || prefix > bestPrefix || (prefix == bestPrefix && size < bestSize)) {
            best = slot;
            bestPrefix = prefix;
            bestSize = size;
        }
    }
    if (best < 0) return;
    // Walking a whole index costs more than reading the few records a
    // condition some index serves would leave.
    if (bestPrefix == 0 && plan_.Filters()) {
        std::vector<TExpToken*> parts;
        CollectParts(plan_.Filters(), parts);
        for (TExpToken* part : parts) {
            TExpTokenPtr copy(PrepareExpression(part, {ReadSourceColumn, &query_}, query_.LanguageForEvaluation(),
                                                query_.SortForEvaluation(), false, false));
            if (cursor.CanOptimizeFilter(0, copy.get(), false) != 0) return;
        }
    }
    plan_.IndexOnlySlot = best;
}

std::vector<const TExpToken*> TWherePlanner::EqualityPrefix(std::int32_t slot, std::vector<std::uint8_t>& bound) const {
    std::vector<const TExpToken*> prefix;
    if (!plan_.Filters() || !plan_.DrivingTable) return prefix;
    const TSourceTable& table = *plan_.DrivingTable;
    TDataCursor& cursor = *table.Cursor;
    bound.assign(static_cast<std::size_t>(cursor.RecordSize()), 0);
    cursor.ClearRecordBuffer(bound.data());
    TIndexDescriptor index{};
    cursor.GetIndexDesc(slot, index);
    std::vector<TExpToken*> parts;
    CollectParts(plan_.Filters(), parts);
    for (std::int32_t i = 0; i < index.FieldCount && i < kMaxIndexFields; ++i) {
        const std::int16_t number = index.FieldNumbers[i];
        const TFieldDescriptor& field = cursor.TableFieldDescriptor(number);
        const auto size = static_cast<std::size_t>(field.PhysicalSize);
        // column = constant of the column's own type, which the field holds
        // unchanged (no blank trimmed, no case changed): the key range is
        // then the comparison's own.
        const auto found = std::find_if(parts.begin(), parts.end(), [&](const TExpToken* part) {
            const TExpToken* column = part->Left;
            const TExpToken* value = part->Right;
            if (part->Kind != ExpKind::Binary || part->Code != ExpCode::Equal || !column || !value) return false;
            if (column->Kind != ExpKind::Column || column->ColumnRef != &table || column->FieldNumber != number)
                return false;
            if (value->Kind != ExpKind::Constant || value->IsNull ||
                value->DataType != static_cast<TEngineFieldType>(field.FieldType) || size + 1 > kValueBytes)
                return false;
            std::uint8_t written[kValueBytes] = {};
            std::memcpy(written, value->Value, std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(value->Capacity, 0)), size));
            if (field.FieldType == eftString &&
                std::strlen(reinterpret_cast<const char*>(written)) != value->StringValue().size())
                return false;
            cursor.SetTableFieldValue(number, bound.data(), written);
            std::uint8_t read[kValueBytes] = {};
            bool isNull = false;
            cursor.GetTableFieldValue(number, bound.data(), read, isNull);
            return !isNull && std::memcmp(read, written, size) == 0;
        });
        if (found == parts.end()) break;
        prefix.push_back(*found);
    }
    return prefix;
}

bool TWherePlanner::WalkGivesOrder() const {
    if (!WalksIndexOnly() || !parsed_.OrderByGiven || parsed_.OrderByNoCase || parsed_.Distinct || parsed_.Grouped)
        return false;
    const TSourceTable& table = *plan_.DrivingTable;
    TDataCursor& cursor = *table.Cursor;
    // The result sorts under its own language, the index under the table's.
    if (parsed_.LanguageID != cursor.GetLanguageID() || parsed_.SortID != cursor.GetSortID()) return false;
    TIndexDescriptor index{};
    cursor.GetIndexDesc(plan_.IndexOnlySlot, index);
    if (index.Descending != 0) return false;
    // Fields every row holds one value of: their place in the order is free.
    const std::set<std::int32_t> fixed = FieldsFixedBy(plan_.Filters(), table);
    // Each ORDER BY column, ascending, is the next key field that is not
    // fixed. Rows equal in the order are equal in every column (the walk is
    // not planned otherwise), so their order does not show.
    std::int32_t next = 0;
    for (const auto& item : parsed_.OrderBy) {
        const auto found = std::find_if(plan_.ResultFields.begin(), plan_.ResultFields.end(), [&](const auto& field) {
            return field->ResultColumnNumber == item->ColumnNumber;
        });
        if (found == plan_.ResultFields.end()) return false;
        const TResultField& field = **found;
        if (field.IsExpression || field.Aggregate != TAggregateKind::None || field.SourceTable != &table) return false;
        if (fixed.count(field.SourceFieldNumber) != 0) continue;
        while (next < index.FieldCount && fixed.count(index.FieldNumbers[next]) != 0) ++next;
        if (next >= index.FieldCount || index.FieldNumbers[next] != field.SourceFieldNumber || item->Descending ||
            index.FieldDescending[next] != 0)
            return false;
        ++next;
    }
    return true;
}

bool TWherePlanner::SortShowsReadOrder() const {
    if (!parsed_.OrderByGiven || parsed_.Distinct || parsed_.Grouped || !plan_.DrivingTable) return false;
    const TSourceTable& table = *plan_.DrivingTable;
    // Strings that compare equal are the same bytes only when both the sort
    // and the comparisons compare bytes.
    const bool bytewise = parsed_.LanguageID == 0 && table.Cursor->GetLanguageID() == 0;
    auto pinned = [&](TEngineFieldType type, bool sorted) {
        return type != eftString || (bytewise && !(sorted && parsed_.OrderByNoCase));
    };
    // Source fields whose value rows equal in the sort keys share.
    std::set<std::int32_t> fields;
    for (const std::int32_t number : FieldsFixedBy(plan_.Filters(), table))
        if (pinned(static_cast<TEngineFieldType>(table.Cursor->TableFieldDescriptor(number).FieldType), false))
            fields.insert(number);
    std::set<std::uint16_t> sortedColumns;
    for (const auto& item : parsed_.OrderBy) {
        for (const auto& field : plan_.ResultFields) {
            if (field->ResultColumnNumber != item->ColumnNumber || !pinned(field->ResultType, true)) continue;
            sortedColumns.insert(field->ResultColumnNumber);
            if (!field->IsExpression && field->Aggregate == TAggregateKind::None && field->SourceTable == &table)
                fields.insert(field->SourceFieldNumber);
        }
    }
    return std::any_of(plan_.ResultFields.begin(), plan_.ResultFields.end(), [&](const auto& field) {
        if (sortedColumns.count(field->ResultColumnNumber) != 0) return false;
        const bool column = !field->IsExpression && field->Aggregate == TAggregateKind::None && field->SourceTable == &table;
        return !column || fields.count(field->SourceFieldNumber) == 0;
    });
}

void TWherePlanner::CheckAtPrepare() {
    if (!parsed_.HasWhereOrOnConditions || !parsed_.Where) return;
    TQueryPlan::TurnConstantComparisons(parsed_.Where.get());
    CheckTree(query_, parsed_.Where.get(), "WHERE or JOIN clause", false);
}

void TWherePlanner::Analyze() { plan_.AnalyzeWhere(std::move(parsed_.Where), parsed_.OnClauses, parsed_.HasJoin); }

void TWherePlanner::CheckConditions() {
    auto check = [this](TExpToken* tree) {
        CheckTree(query_, tree, "WHERE or JOIN clause", false);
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

void TWherePlanner::AddResidualScreen(TSourceTable& table, const TExpToken& part) {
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

void TWherePlanner::InstallFilters(int mode) {
    if (!plan_.Filters() || !plan_.DrivingTable) return;
    std::vector<TExpToken*> parts;
    CollectParts(plan_.Filters(), parts);
    // The equalities the walked index's range holds need no filter.
    std::vector<std::uint8_t> bound;
    const std::vector<const TExpToken*> ranged =
        WalksIndexOnly() ? EqualityPrefix(plan_.IndexOnlySlot, bound) : std::vector<const TExpToken*>{};
    for (TExpToken* part : parts) {
        if (std::find(ranged.begin(), ranged.end(), part) != ranged.end()) continue;
        const std::set<TSourceTable*> tables = TQueryPlan::TablesOf(part);
        if (tables.size() > 1) RaiseEngineError(err::SqlError, {}, {}, {}, "Internal table filter error");
        TSourceTable& table = tables.empty() ? *plan_.DrivingTable : **tables.begin();
        TDataCursor& cursor = *table.Cursor;
        TExpTokenPtr copy(PrepareExpression(part, {ReadSourceColumn, &query_}, query_.LanguageForEvaluation(),
                                            query_.SortForEvaluation(), false, false));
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
