// SELECT planning: the source tables opened, the result columns resolved,
// typed and named, the choice between a live result (the source table's own
// cursor) and a canned one (a table filled at each execution), the checks of
// ORDER BY, GROUP BY and DISTINCT, and the placing and making of the result
// table.
#include "engine/sql/planning/select_planner.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/sql/planning/result_placer.h"
#include "engine/sql/planning/tree_check.h"
#include "engine/sql/planning/where_planner.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_rules.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_checker.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaxResultColumns = 1024;

std::string InvalidColumn(const std::string& name, const std::string& correlation, const char* where) {
    return "Invalid column name '" + name + "' or table correlation name '" + correlation + "' specified in " + where;
}

// The name of an item without alias: the aggregate's default over the
// column, or over "Expr" for an expression.
std::string DefaultResultName(const TResultField& field) {
    const bool expression = field.IsExpression;
    const std::string column = field.CountAll ? std::string("*") : (expression ? std::string("Expr") : field.ColumnName);
    switch (field.Aggregate) {
        case TAggregateKind::Sum: return "Sum Of " + column;
        case TAggregateKind::Min: return "Min Of " + column;
        case TAggregateKind::Max: return "Max Of " + column;
        case TAggregateKind::Avg: return "Average Of " + column;
        case TAggregateKind::Count: return "Count Of " + column;
        default: return expression ? std::string("Expression") : field.ColumnName;
    }
}

TExpToken* MakeColumnToken(const std::string& correlation, const std::string& name) {
    TExpToken* node = NewExpToken();
    node->Kind = ExpKind::Column;
    node->Text = correlation.empty() ? name : correlation + "." + name;
    node->ColumnName = name;
    node->TableQualifier = correlation;
    return node;
}

}  // namespace

TSelectPlanner::TSelectPlanner(TQueryParts& query)
    : query_(query), parsed_(query.Parsed()), plan_(query.Plan()) {}

void TSelectPlanner::Plan() {
    plan_.IndexOnlySlot = -1;
    // DISTINCT is cleared when GROUP BY is given, so only the grouping checks and grouping fill
    // run for such a query.
    if (parsed_.Distinct && !parsed_.GroupBy.empty()) parsed_.Distinct = false;
    OpenSourceTables();
    // This runs before the live-or-canned choice, because a set ReadsChangeTarget makes
    // CanReturnLiveResult refuse a live result.
    FindChangeTargetReads();
    // With neither language nor sort given, both IDs come from the cursor of the first source
    // table. A LanguageID other than 0 later turns off GroupWhileFilling.
    if (!parsed_.LanguageGiven && !parsed_.SortGiven && !plan_.SourceTables.empty()) {
        parsed_.LanguageID = static_cast<std::int16_t>(plan_.SourceTables.front()->Cursor->GetLanguageID());
        parsed_.SortID = static_cast<std::int16_t>(plan_.SourceTables.front()->Cursor->GetSortID());
    }
    ResolveResultColumns();
    // Without GROUP BY, a list made only of aggregates (e.g. SELECT COUNT(*), MAX(x)) treats the
    // whole source as one group. That sets both AllAggregates and Grouped.
    if (parsed_.GroupBy.empty()) {
        if (parsed_.HavingGiven) FailSql("A GROUP BY clause must exist in order to use the HAVING clause");
        const bool allAggregates = std::all_of(plan_.ResultFields.begin(), plan_.ResultFields.end(), [](const auto& f) {
            return f->Aggregate != TAggregateKind::None;
        });
        if (allAggregates) plan_.AllAggregates = parsed_.Grouped = true;
    }
    // SingleTableCount holds only for the shape SELECT COUNT(*) over exactly one source table.
    plan_.SingleTableCount = plan_.SourceTables.size() == 1 && plan_.ResultFields.size() == 1 && plan_.ResultFields.front()->CountAll;
    // OrderByIndexed is only consulted by CanReturnLiveResult, which already refuses when no live
    // result is requested, so the index search is skipped then.
    if (query_.RequestLive()) FindOrderByIndex();
    TWherePlanner(query_).CheckAtPrepare();

    // Live path: the driving table's own cursor is the result, so no record buffers, join chaining
    // or result table are made. LiveWritable is true here because CanReturnLiveResult demands
    // RequestLive.
    if (CanReturnLiveResult()) {
        plan_.LiveResult = true;
        plan_.LiveWritable = query_.RequestLive();
        TWherePlanner(query_).Analyze();
        plan_.OrderByPosition();
        plan_.DrivingTable = plan_.SourceTables.front().get();
        plan_.DrivingTable->Cursor->SetQueryResult(true);
        SetLiveFieldDescriptors();
        return;
    }
    // Canned path: every source table gets its own record buffer for the rows read while the
    // result table is filled.
    for (const auto& table : plan_.SourceTables) table->AllocRecordBuffer();
    plan_.ChainTables();
    TWherePlanner(query_).Analyze();
    plan_.OrderByPosition();
    plan_.PruneJoinEdges();
    // HAVING aggregates are bound to result columns before CheckTree, so the check types them as
    // column references.
    if (parsed_.HavingGiven && parsed_.Having) {
        BindHavingAggregates();
        CheckTree(query_, parsed_.Having.get(), "HAVING clause", true);
        if (parsed_.Having->DataType != eftBoolean) FailSql("HAVING clause must be a boolean expression");
    }
    plan_.DrivingTable = plan_.SourceTables.front().get();
    // ORDER BY is always checked. GROUP BY is checked only when grouping has plain columns.
    // DISTINCT is checked otherwise. With AllAggregates, neither GROUP BY nor DISTINCT is checked.
    CheckOrderBy();
    if (parsed_.Grouped && !plan_.AllAggregates)
        CheckGroupBy();
    else if (parsed_.Distinct)
        CheckDistinct();
    plan_.DistinctWhileFilling = parsed_.Distinct && !parsed_.Grouped;
    // Grouping during the fill needs language 0 and no BLOB result column; otherwise
    // GroupWhileFilling stays false.
    plan_.GroupWhileFilling =
        parsed_.Grouped && !plan_.AllAggregates && parsed_.LanguageID == 0 && !plan_.HasBlobColumns;
    TWherePlanner(query_).FindIndexOnlyWalk();
    // The result table is opened and made last, once the result fields' types and names are final.
    TResultPlacer result(query_);
    result.Open(true);
    result.CreateTable();
}

// ---------------------------------------------------------------- sources

void TSelectPlanner::OpenSourceTables() {
    std::uint16_t position = 0;
    for (const auto& table : plan_.SourceTables) {
        // Positions are 1-based in list order. FindChangeTargetReads gives the main query's target
        // position 1 the same way.
        table->Position = ++position;
        OpenSourceTable(query_, *table);
    }
}

// The query is passed in, rather than taken from query_, so FindChangeTargetReads can open the
// main query's target with that query's session and password routine.
void TSelectPlanner::OpenSourceTable(const TQueryParts& query, TSourceTable& table) {
    TDataSession* session = query.Session();
    if (!session) FailSql("No session for the statement's database");
    // An in-memory table opens the memory database's directory; any other table opens its
    // DirectoryPath, which is passed as both arguments.
    table.Directory = table.InMemory ? session->OpenDirectory(kMemoryDatabaseName, {})
                                     : session->OpenDirectory(table.DirectoryPath, table.DirectoryPath);
    table.Cursor = std::make_unique<TDataCursor>(table.Directory);
    TDataCursor& cursor = *table.Cursor;
    cursor.SetTableName(table.TableName);
    // Source cursors are writable only when a live result is requested.
    cursor.SetReadOnly(!query.RequestLive());
    cursor.SetInMemory(table.InMemory);
    cursor.SetPhysicalOrder(true);
    // The password callback serves the open only.
    cursor.SetPasswordCallback(query.PasswordContext(), query.PasswordRoutine());
    // The callback is cleared on both the failure path and the success path, so the cursor keeps
    // no link to the query's password context after Open.
    try {
        cursor.Open();
    } catch (...) {
        cursor.SetPasswordCallback(nullptr, nullptr);
        throw;
    }
    cursor.SetPasswordCallback(nullptr, nullptr);
    // FieldCount is kept for the '*' expansion in ResolveResultColumns, which walks fields 1
    // through FieldCount.
    table.FieldCount = cursor.GetFieldCount();
}

namespace {

// Arguments of two aggregates as written: the same shape, the same columns
// (a column without correlation name matches any) and the same constants.
bool SameArgument(const TExpToken* a, const TExpToken* b) {
    // Two missing children match; one missing child against a present one does not.
    if (!a || !b) return a == b;
    if (a->Kind != b->Kind || a->Code != b->Code) return false;
    if (a->Kind == ExpKind::Column) {
        // Column names compare ignoring case, and an empty qualifier on either side matches any.
        // So t.x matches x, but t.x does not match u.x.
        return SameTextIgnoreCase(a->ColumnName, b->ColumnName) &&
               (a->TableQualifier.empty() || b->TableQualifier.empty() ||
                SameTextIgnoreCase(a->TableQualifier, b->TableQualifier));
    }
    // Constants must have identical Text, compared case-sensitively. Other kinds compare only by
    // Kind, Code and children.
    if (a->Kind == ExpKind::Constant && a->Text != b->Text) return false;
    return SameArgument(a->Left, b->Left) && SameArgument(a->Right, b->Right) && SameArgument(a->Third, b->Third);
}

}  // namespace

// Every aggregate of HAVING becomes a reference to the result column with
// the same aggregate over the same argument; bound by its column alone it
// would read the first result column over that column (MIN for MAX).
void TSelectPlanner::BindHavingAggregates() {
    // The tree is walked with an explicit stack; nodes are rewritten in place as they are popped.
    std::vector<TExpToken*> pending{parsed_.Having.get()};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        // Aggregate functions are the codes from Sum through Avg, so the test relies on the order
        // of ExpCode.
        const bool aggregate = node->Kind == ExpKind::Function && node->Code >= ExpCode::Sum && node->Code <= ExpCode::Avg;
        if (!aggregate) {
            // Only non-aggregate nodes push their children; an aggregate's argument is never
            // walked.
            for (TExpToken* child : {node->Left, node->Right, node->Third})
                if (child) pending.push_back(child);
            continue;
        }
        const TResultField* found = nullptr;
        // The first aggregate result field with the same function code and a matching argument
        // wins. E.g. for SELECT g, MAX(x) … HAVING MAX(t.x) > 5, the HAVING MAX binds to result
        // column 2.
        for (const auto& field : plan_.ResultFields) {
            const TExpToken* tree = field->Expression.get();
            if (field->Aggregate != TAggregateKind::None && tree && tree->Code == node->Code &&
                SameArgument(tree->Left, node->Left)) {
                found = field.get();
                break;
            }
        }
        if (!found) FailSql("Expression in HAVING clause not found in source columns");
        // The argument subtree is freed, and the node becomes a Column token whose ColumnRef
        // points at the result field rather than at a source table.
        FreeExpression(node->Left);
        node->Left = nullptr;
        node->Kind = ExpKind::Column;
        node->Code = 0;
        node->ColumnName = found->ColumnName;
        node->TableQualifier = found->CorrelationName;
        node->ColumnRef = const_cast<TResultField*>(found);
    }
}

void TSelectPlanner::FindChangeTargetReads() {
    // Only sub-queries of a statement are examined; Parts(0) is the main query.
    if (!query_.Statement() || query_.IsMainQuery()) return;
    TQueryParts& main = query_.Statement()->Parts(0);
    const TStatementKind kind = main.Parsed().Kind;
    const bool changes = kind == TStatementKind::Insert || kind == TStatementKind::Update || kind == TStatementKind::Delete;
    if (!changes || main.Plan().SourceTables.empty()) return;
    // The target is opened here, before the sub-selects are planned (last to
    // first); the main query's own planning finds it open.
    TSourceTable& target = *main.Plan().SourceTables.front();
    // The target may not be open yet, since sub-selects are planned before the main query.
    if (!target.Cursor) {
        target.Position = 1;
        OpenSourceTable(main, target);
    }
    // The comparison uses the underlying table object, so a read of the target under another
    // correlation name is still found.
    const TDataTable* changed = target.Cursor->Table();
    for (const auto& table : plan_.SourceTables)
        if (table->Cursor && table->Cursor->Table() == changed) plan_.ReadsChangeTarget = true;
}

// ---------------------------------------------------------------- result columns

void TSelectPlanner::ResolveResultColumns() {
    bool hasAggregates = false;
    bool hasPlainColumns = false;
    // counter hands out 1-based ResultColumnNumbers in final list order, including columns
    // expanded from '*'.
    std::uint16_t counter = 0;
    // i is advanced by hand, because a '*' item is replaced by all its expanded columns.
    for (std::size_t i = 0; i < plan_.ResultFields.size();) {
        TResultField& field = *plan_.ResultFields[i];
        (field.Aggregate != TAggregateKind::None ? hasAggregates : hasPlainColumns) = true;
        // COUNT(*) binds to the table named by its correlation and takes that table's first field
        // as its column.
        if (field.Aggregate == TAggregateKind::Count && field.ColumnName == "*") {
            TSourceTable* table = plan_.FindSourceTable(field.CorrelationName);
            if (!table) FailSql(InvalidColumn("*", field.CorrelationName, "source columns"));
            field.CountAll = true;
            field.SourceTable = table;
            field.CorrelationName = table->CorrelationName;
            std::string first;
            field.SourceFieldNumber = static_cast<std::uint16_t>(table->FirstField(first));
            field.ColumnName = first;
            field.ResultColumnNumber = ++counter;
            ++i;
            continue;
        }
        if (field.ColumnName != "*") {
            if (field.IsExpression) {
                // An expression item binds to the first source table, or to none when there are no
                // sources.
                field.SourceTable = plan_.SourceTables.empty() ? nullptr : plan_.SourceTables.front().get();
            } else {
                // A temporary token runs the same column resolution as expressions. ResolveColumn
                // stores the table in ColumnRef and the field number in FieldNumber.
                TExpToken probe;
                probe.ColumnName = field.ColumnName;
                probe.TableQualifier = field.CorrelationName;
                if (!plan_.ResolveColumn(&probe))
                    FailSql(InvalidColumn(field.ColumnName, field.CorrelationName, "source columns"));
                field.SourceTable = static_cast<TSourceTable*>(probe.ColumnRef);
                field.SourceFieldNumber = probe.FieldNumber;
            }
            // The item takes its table's own correlation name, so an unqualified column ends up
            // qualified.
            if (field.SourceTable) field.CorrelationName = field.SourceTable->CorrelationName;
            field.ResultColumnNumber = ++counter;
            ++i;
            continue;
        }
        // A '*' item given an alias has DefaultName false and is refused.
        if (!field.DefaultName)
            FailSql("Invalid use of column correlation name '" + field.ResultName + "' for '*' specified in source columns");
        std::vector<TSourceTable*> tables;
        if (!field.CorrelationName.empty()) {
            TSourceTable* table = plan_.FindSourceTable(field.CorrelationName);
            if (!table) FailSql(InvalidColumn("*", field.CorrelationName, "source columns"));
            tables.push_back(table);
        } else {
            for (const auto& table : plan_.SourceTables) tables.push_back(table.get());
            // Without a qualifier, all source tables are expanded in FromNumber order. stable_sort
            // keeps list order for equal numbers.
            std::stable_sort(tables.begin(), tables.end(),
                             [](const TSourceTable* a, const TSourceTable* b) { return a->FromNumber < b->FromNumber; });
        }
        std::vector<std::unique_ptr<TResultField>> expanded;
        for (TSourceTable* table : tables) {
            for (std::int32_t number = 1; number <= table->FieldCount; ++number) {
                // Each expanded column copies type, subtype, physical size and decimals from the
                // source field descriptor and gets its own column token.
                TFieldDescriptor desc{};
                table->Cursor->GetTableFieldDesc(number, desc);
                auto made = std::make_unique<TResultField>(&query_);
                made->SourceTable = table;
                made->CorrelationName = table->CorrelationName;
                made->SetColumnName(desc.Name.Get());
                made->SourceFieldNumber = static_cast<std::uint16_t>(number);
                made->ResultType = static_cast<TEngineFieldType>(desc.FieldType);
                made->ResultSubType = desc.SubType;
                made->ResultSize = desc.PhysicalSize;
                made->ResultScale = desc.Decimals;
                made->ResultColumnNumber = ++counter;
                made->Expression.reset(MakeColumnToken(table->CorrelationName, desc.Name.Get()));
                expanded.push_back(std::move(made));
            }
        }
        const std::size_t count = expanded.size();
        // The '*' entry is replaced in place, and i skips the inserted columns. E.g. SELECT a, *,
        // b over a 3-field table numbers a 1, the star's fields 2–4, and b 5. A table with no
        // fields makes the star vanish, leaving i on the next item.
        plan_.ResultFields.erase(plan_.ResultFields.begin() + static_cast<std::ptrdiff_t>(i));
        plan_.ResultFields.insert(plan_.ResultFields.begin() + static_cast<std::ptrdiff_t>(i),
                            std::make_move_iterator(expanded.begin()), std::make_move_iterator(expanded.end()));
        i += count;
    }
    // The limit is checked after expansion, so a '*' over wide tables can exceed it.
    if (plan_.ResultFields.size() > kMaxResultColumns)
        FailSql("Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") in result set exceeded");
    // A '*' item counts as a plain column, so mixing it with an aggregate also needs GROUP BY.
    if (hasAggregates && hasPlainColumns && parsed_.GroupBy.empty())
        FailSql("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    // Types are settled before names, because NameResultColumns may build default names from
    // resolved columns.
    CheckResultExpressions();
    NameResultColumns();
}

void TSelectPlanner::CheckResultExpressions() {
    const TDataSession* session = query_.Session();
    // The session's language and sort are in force while expressions are checked; both are 0 when
    // there is no session.
    const TLanguageSettingsSwitch use(session ? session->LanguageID : 0, session ? session->SortID : 0);
    for (const auto& item : plan_.ResultFields) {
        TResultField& field = *item;
        TExpToken* tree = field.Expression.get();
        if (!tree) continue;
        // CheckExpression types the tree and binds its columns to the source tables.
        CheckExpression(err::SqlError, {}, "source columns", tree, nullptr, SourceColumnBinding(plan_), false);
        // An expression that checks out to a single column, e.g. (x), becomes a plain column with
        // the column's binding. It also gets the column's name when no alias was given.
        if (field.IsExpression && tree->Kind == ExpKind::Column) {
            field.IsExpression = false;
            field.CorrelationName = tree->TableQualifier;
            field.SourceTable = static_cast<TSourceTable*>(tree->ColumnRef);
            field.SourceFieldNumber = tree->FieldNumber;
            field.ColumnName = tree->ColumnName;
            if (field.DefaultName) field.ResultName = tree->ColumnName;
        }
        field.ResultType = tree->DataType;
        field.ResultSubType = tree->SubType;
        field.ResultSize = tree->DataSize;
        field.ResultScale = tree->Scale;
        // COUNT always yields a 4-byte integer, whatever its argument's type.
        if (field.Aggregate == TAggregateKind::Count) {
            field.ResultType = eftInteger;
            field.ResultSubType = 0;
            field.ResultSize = 4;
        }
        // A string result of size 252 or more fails, so 251 is the largest. Bytes and VarBytes
        // fail above 250.
        const bool tooLong = (field.ResultType == eftString && field.ResultSize >= 252) ||
                             ((field.ResultType == eftBytes || field.ResultType == eftVarBytes) && field.ResultSize > 250);
        if (tooLong)
            FailSql("Column expression '" + field.ExpressionText + "' exceeds the maximum allowable field size");
    }
    // Only expression items count here; the flag was set by the parser for
    // items that turned out to be plain columns too.
    parsed_.HasExpressionColumns = std::any_of(plan_.ResultFields.begin(), plan_.ResultFields.end(), [](const auto& f) {
        return f->IsExpression && f->Aggregate == TAggregateKind::None;
    });
    // Any BLOB result column turns off GroupWhileFilling in Plan.
    plan_.HasBlobColumns = std::any_of(plan_.ResultFields.begin(), plan_.ResultFields.end(),
                                 [](const auto& f) { return f->ResultType == eftBlob; });
}

void TSelectPlanner::NameResultColumns() {
    for (std::size_t i = 0; i < plan_.ResultFields.size(); ++i) {
        TResultField& field = *plan_.ResultFields[i];
        // The name is the alias, or the default name when there is none, trimmed to its last 30
        // characters.
        const std::string base =
            !field.ResultName.empty() ? LastChars(field.ResultName, kMaxResultNameLength) : DefaultResultName(field);
        std::string candidate = LastChars(base, kMaxResultNameLength);
        int counter = 0;
        // The scan repeats until no other field holds the candidate, ignoring case. Each clash
        // appends _n to a base trimmed so the whole name stays within 30 characters.
        for (bool clash = true; clash;) {
            clash = false;
            for (std::size_t j = 0; j < plan_.ResultFields.size(); ++j) {
                // Earlier fields already hold their final names, while later ones still hold their
                // alias. So two items both named Amount become Amount_1, then Amount.
                if (j == i || !SameTextIgnoreCase(plan_.ResultFields[j]->ResultName, candidate)) continue;
                clash = true;
                const std::string suffix = "_" + std::to_string(++counter);
                candidate = LastChars(base, kMaxResultNameLength - suffix.size()) + suffix;
            }
        }
        field.ResultName = candidate;
    }
}

// ---------------------------------------------------------------- live or canned

bool TSelectPlanner::CanReturnLiveResult() const {
    // A live result needs a live request, no INTO target, no DISTINCT, exactly one source table
    // and no join.
    if (!query_.RequestLive() || !parsed_.TargetTableName.empty() || parsed_.Distinct || plan_.SourceTables.size() != 1 ||
        parsed_.HasJoin)
        return false;
    if (plan_.ReadsChangeTarget) return false;
    if (parsed_.Grouped || plan_.AllAggregates || parsed_.HavingGiven) return false;
    // An ORDER BY keeps the result live only when FindOrderByIndex found an index that serves it.
    if (parsed_.OrderByGiven && !plan_.OrderByIndexed) return false;
    const bool isMain = query_.IsMainQuery();
    if (isMain) {
        // The cursor computes the expression columns of a live main query,
        // but writes no BLOB value into one: such a result is canned.
        const bool blobExpression = std::any_of(plan_.ResultFields.begin(), plan_.ResultFields.end(), [](const auto& f) {
            return f->IsExpression && f->ResultType == eftBlob;
        });
        // A main query is live only when the statement holds a single query.
        return query_.Statement()->QueryCount() == 1 && !blobExpression;
    }
    // A sub-query is live only without expression columns.
    return !parsed_.HasExpressionColumns;
}

void TSelectPlanner::FindOrderByIndex() {
    if (!parsed_.OrderByGiven || parsed_.OrderBy.empty() || plan_.SourceTables.empty()) return;
    std::vector<const TResultField*> columns;
    for (const auto& item : parsed_.OrderBy) {
        const TResultField* field = nullptr;
        // Positional items are 1-based; a number past the last result column is an error.
        if (item->ColumnNumber != 0) {
            if (item->ColumnNumber > plan_.ResultFields.size())
                FailSql("Invalid column number '" + std::to_string(item->ColumnNumber) + "' specified in ORDER BY clause");
            field = plan_.ResultFields[item->ColumnNumber - 1u].get();
        } else {
            field = plan_.FindResultField(item->CorrelationName, item->ColumnName, true);
            if (!field) FailSql(InvalidColumn(item->ColumnName, item->CorrelationName, "ORDER BY clause"));
        }
        // Any expression or aggregate item rules out index order, and the search ends.
        if (field->IsExpression || field->Aggregate != TAggregateKind::None) return;
        columns.push_back(field);
    }
    if (parsed_.Distinct || parsed_.HasJoin || plan_.SourceTables.size() != 1 || parsed_.Grouped ||
        parsed_.HavingGiven || parsed_.HasExpressionColumns || !parsed_.TargetTableName.empty())
        return;
    // The index's overall direction must match whether every ORDER BY item is descending. Each
    // field's direction is then compared one by one.
    const bool allDescending =
        std::all_of(parsed_.OrderBy.begin(), parsed_.OrderBy.end(), [](const auto& item) { return item->Descending; });
    TDataCursor& cursor = *plan_.SourceTables.front()->Cursor;
    bool anyString = false;
    // Case sensitivity of the index matters only when some ORDER BY column is a string.
    for (const TResultField* field : columns) anyString = anyString || field->ResultType == eftString;
    // Slot 0 is the primary index, 1.. the secondary ones.
    for (std::int32_t number = 0; number <= cursor.GetIndexCount(); ++number) {
        // Slot 0 is skipped when the table has no primary index.
        if (number == 0 && cursor.HasNoPrimaryIndex()) continue;
        TIndexDescriptor index{};
        cursor.GetIndexDesc(number, index);
        if ((index.Descending != 0) != allDescending) continue;
        if (anyString && (index.CaseInsensitive != 0) != parsed_.OrderByNoCase) continue;
        // The ORDER BY columns must be a leading prefix of the index fields in the same order.
        // E.g. ORDER BY a, b is served by an index on (a, b, c).
        if (index.FieldCount < columns.size()) continue;
        bool serves = true;
        for (std::size_t k = 0; k < columns.size() && serves; ++k) {
            serves = index.FieldNumbers[k] == columns[k]->SourceFieldNumber &&
                     (index.FieldDescending[k] != 0) == parsed_.OrderBy[k]->Descending;
        }
        // The first serving index wins, searching from the primary slot upward.
        if (serves) {
            plan_.OrderByIndexed = true;
            plan_.OrderByIndexNumber = static_cast<std::uint8_t>(number);
            return;
        }
    }
}

void TSelectPlanner::SetLiveFieldDescriptors() {
    TDataCursor& cursor = *plan_.DrivingTable->Cursor;
    std::vector<TFieldDescriptor> descriptors(plan_.ResultFields.size());
    std::vector<const TExpToken*> expressions(plan_.ResultFields.size(), nullptr);
    for (const auto& field : plan_.ResultFields) {
        // Descriptors are placed by ResultColumnNumber, which is 1-based and dense.
        const std::size_t at = field->ResultColumnNumber - 1u;
        TFieldDescriptor& d = descriptors[at];
        if (field->IsExpression) {
            // Computed by the cursor from the record it reads.
            SetResultType(*field, d);
            d.ExpressionColumn = 1;
            expressions[at] = field->Expression.get();
        } else {
            // A plain column keeps the source field's descriptor; only its number and name are
            // replaced below.
            cursor.GetTableFieldDesc(field->SourceFieldNumber, d);
        }
        d.FieldNumber = field->ResultColumnNumber;
        d.Name.Set(LastChars(field->ResultName, kMaxResultNameLength));
    }
    cursor.SetFieldDescriptors(static_cast<std::int32_t>(descriptors.size()), descriptors.data(), expressions);
}

// ---------------------------------------------------------------- clause checks

void TSelectPlanner::CheckOrderBy() {
    if (!parsed_.OrderByGiven) return;
    if (parsed_.OrderBy.size() > kMaxResultColumns)
        FailSql("Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") in ORDER BY clause exceeded");
    for (const auto& item : parsed_.OrderBy) {
        const TResultField* field = nullptr;
        if (item->ColumnNumber != 0) {
            // A position out of range and a position naming a BLOB column give the same error.
            if (item->ColumnNumber <= plan_.ResultFields.size()) field = plan_.ResultFields[item->ColumnNumber - 1u].get();
            if (!field || field->ResultType == eftBlob)
                FailSql("Invalid column number '" + std::to_string(item->ColumnNumber) + "' specified in ORDER BY clause");
        } else {
            // Aggregate columns are found too: a statistics list orders by one.
            field = plan_.FindResultField(item->CorrelationName, item->ColumnName, true);
            if (!field) FailSql(InvalidColumn(item->ColumnName, item->CorrelationName, "ORDER BY clause"));
            if (field->ResultType == eftBlob)
                FailSql("Invalid BLOB column '" + field->ColumnName + "' specified in ORDER BY clause");
            // A named item is rewritten to its result position, so later stages only see
            // positions.
            item->ColumnNumber = field->ResultColumnNumber;
        }
        // Ordering by an expression column sets OrderByExpression.
        if (field->IsExpression) plan_.OrderByExpression = true;
    }
}

void TSelectPlanner::CheckGroupBy() {
    if (parsed_.GroupBy.size() > kMaxResultColumns)
        FailSql("Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") in GROUP BY clause exceeded");
    for (const auto& item : parsed_.GroupBy) {
        const TResultField* field = nullptr;
        if (item->ColumnNumber != 0) {
            if (item->ColumnNumber > plan_.ResultFields.size())
                FailSql("Invalid column number '" + std::to_string(item->ColumnNumber) + "' specified in GROUP BY clause");
            field = plan_.ResultFields[item->ColumnNumber - 1u].get();
        } else {
            // Aggregate result columns are not searched, so an aggregate cannot be named as a
            // grouping column.
            field = plan_.FindResultField(item->CorrelationName, item->ColumnName, false);
            if (!field) FailSql(InvalidColumn(item->ColumnName, item->CorrelationName, "GROUP BY clause"));
            // A named item is rewritten to its result position, as in ORDER BY.
            item->ColumnNumber = field->ResultColumnNumber;
        }
        if (field->ResultType == eftBlob)
            FailSql("Invalid BLOB column '" + field->ColumnName + "' specified in GROUP BY clause");
    }
}

void TSelectPlanner::CheckDistinct() {
    if (plan_.ResultFields.size() > kMaxResultColumns)
        FailSql("Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") in DISTINCT clause exceeded");
    // DISTINCT compares every result column, so any BLOB column fails.
    for (const auto& field : plan_.ResultFields)
        if (field->ResultType == eftBlob)
            FailSql("Invalid BLOB column '" + field->ColumnName + "' specified in DISTINCT clause");
}

}  // namespace vantrel
