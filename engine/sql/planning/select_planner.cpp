// SELECT planning: the source tables opened, the result columns resolved,
// typed and named, the choice between a live result (the source table's own
// cursor) and a canned one (a table filled at each execution), the checks of
// ORDER BY, GROUP BY and DISTINCT, and the placing and making of the result
// table.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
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
constexpr std::size_t kMaxNameLength = 30;
constexpr const char* kHiddenCountPrefix = "Sys__Avg__Count";


std::string LastChars(const std::string& text, std::size_t count) {
    return text.size() > count ? text.substr(text.size() - count) : text;
}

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

bool BindSourceColumn(void* context, TExpToken* node) { return static_cast<TDataQuery*>(context)->ResolveColumn(node); }

bool BindResultColumn(void* context, TExpToken* node) {
    return static_cast<TDataQuery*>(context)->ResolveResultColumnToken(node);
}

TExpToken* MakeColumnToken(const std::string& correlation, const std::string& name) {
    TExpToken* node = NewExpToken();
    node->Kind = ExpKind::Column;
    node->Text = correlation.empty() ? name : correlation + "." + name;
    node->ColumnName = name;
    node->TableQualifier = correlation;
    return node;
}

// The type of a result column that is not a copied source column.
void SetResultType(const TResultField& field, TFieldDescriptor& d) {
    TEngineFieldType type = field.ResultType;
    std::uint8_t subType = field.ResultSubType;
    if (field.Aggregate == TAggregateKind::Avg) {
        type = eftFloat;
        subType = 0;
    } else if (field.Aggregate == TAggregateKind::Sum && (type == eftSmallInt || type == eftWord)) {
        type = eftInteger;
    }
    d.FieldType = static_cast<std::uint8_t>(type);
    d.SubType = subType;
    if (type == eftString) d.Size = static_cast<std::uint8_t>(std::max(field.ResultSize - 1, 1));
    if (type == eftBytes || type == eftVarBytes) d.Size = static_cast<std::uint8_t>(field.ResultSize);
    if (type == eftBCD) d.Decimals = field.ResultScale;
}

TDataSession* SessionOf(const TQueryStatement* statement) {
    const TDataDirectory* directory = statement ? statement->Directory() : nullptr;
    return directory ? directory->Session() : nullptr;
}

}  // namespace

void TDataQuery::Prepare() {
    switch (parsed_.Kind) {
        case TStatementKind::None:
            break;
        case TStatementKind::Select:
            PrepareSelect();
            break;
        case TStatementKind::Insert:
        case TStatementKind::Update:
        case TStatementKind::Delete:
            PrepareChange();
            break;
        default:
            PrepareDefinition();
            break;
    }
}

void TDataQuery::PrepareSelect() {
    plan_.IndexOnlySlot = -1;
    if (parsed_.Distinct && !parsed_.GroupBy.empty()) parsed_.Distinct = false;
    OpenSourceTables();
    FindChangeTargetReads();
    if (!parsed_.LanguageGiven && !parsed_.SortGiven && !plan_.SourceTables.empty()) {
        parsed_.LanguageID = static_cast<std::int16_t>(plan_.SourceTables.front()->Cursor->GetLanguageID());
        parsed_.SortID = static_cast<std::int16_t>(plan_.SourceTables.front()->Cursor->GetSortID());
    }
    ResolveResultColumns();
    if (parsed_.GroupBy.empty()) {
        if (parsed_.HavingGiven) Fail("A GROUP BY clause must exist in order to use the HAVING clause");
        const bool allAggregates = std::all_of(plan_.ResultFields.begin(), plan_.ResultFields.end(), [](const auto& f) {
            return f->Aggregate != TAggregateKind::None;
        });
        if (allAggregates) plan_.AllAggregates = parsed_.Grouped = true;
    }
    plan_.SingleTableCount = plan_.SourceTables.size() == 1 && plan_.ResultFields.size() == 1 && plan_.ResultFields.front()->CountAll;
    if (requestLive_) FindOrderByIndex();
    CheckWhereAtPrepare();

    if (CanReturnLiveResult()) {
        plan_.LiveResult = true;
        plan_.LiveWritable = requestLive_;
        AnalyzeWhere();
        plan_.OrderByPosition();
        plan_.DrivingTable = plan_.SourceTables.front().get();
        plan_.DrivingTable->Cursor->SetQueryResult(true);
        SetLiveFieldDescriptors();
        return;
    }
    for (const auto& table : plan_.SourceTables) table->AllocRecordBuffer();
    plan_.ChainTables();
    AnalyzeWhere();
    plan_.OrderByPosition();
    plan_.PruneJoinEdges();
    if (parsed_.HavingGiven && parsed_.Having) {
        BindHavingAggregates();
        CheckTree(parsed_.Having.get(), "HAVING clause", true);
        if (parsed_.Having->DataType != eftBoolean) Fail("HAVING clause must be a boolean expression");
    }
    plan_.DrivingTable = plan_.SourceTables.front().get();
    CheckOrderBy();
    if (parsed_.Grouped && !plan_.AllAggregates)
        CheckGroupBy();
    else if (parsed_.Distinct)
        CheckDistinct();
    plan_.DistinctWhileFilling = parsed_.Distinct && !parsed_.Grouped;
    plan_.GroupWhileFilling =
        parsed_.Grouped && !plan_.AllAggregates && parsed_.LanguageID == 0 && !plan_.HasBlobColumns;
    FindIndexOnlyWalk();
    OpenResultCursor(true);
    CreateResultTable();
}

// ---------------------------------------------------------------- sources

void TDataQuery::OpenSourceTables() {
    std::uint16_t position = 0;
    for (const auto& table : plan_.SourceTables) {
        table->Position = ++position;
        OpenSourceTable(*table);
    }
}

void TDataQuery::OpenSourceTable(TSourceTable& table) {
    TDataSession* session = SessionOf(statement_);
    if (!session) Fail("No session for the statement's database");
    table.Directory = table.InMemory ? session->OpenDirectory(kMemoryDatabaseName, {})
                                     : session->OpenDirectory(table.DirectoryPath, table.DirectoryPath);
    table.Cursor = std::make_unique<TDataCursor>(table.Directory);
    TDataCursor& cursor = *table.Cursor;
    cursor.SetTableName(table.TableName);
    cursor.SetReadOnly(!requestLive_);
    cursor.SetInMemory(table.InMemory);
    cursor.SetPhysicalOrder(true);
    // The password callback serves the open only.
    cursor.SetPasswordCallback(passwordContext_, passwordRoutine_);
    try {
        cursor.Open();
    } catch (...) {
        cursor.SetPasswordCallback(nullptr, nullptr);
        throw;
    }
    cursor.SetPasswordCallback(nullptr, nullptr);
    table.FieldCount = cursor.GetFieldCount();
}

TSourceTable* TDataQuery::FindSourceTable(const std::string& correlationName) const {
    if (plan_.SourceTables.empty()) return nullptr;
    if (correlationName.empty()) return plan_.SourceTables.front().get();
    for (const auto& table : plan_.SourceTables)
        if (SameTextIgnoreCase(table->CorrelationName, correlationName)) return table.get();
    return nullptr;
}

bool TDataQuery::ResolveColumn(TExpToken* token) {
    TSourceTable* table = nullptr;
    std::int32_t field = 0;
    if (!token->TableQualifier.empty()) {
        table = FindSourceTable(token->TableQualifier);
        if (table) field = table->FindField(token->ColumnName);
    } else {
        for (const auto& candidate : plan_.SourceTables) {
            field = candidate->FindField(token->ColumnName);
            if (field > 0) {
                table = candidate.get();
                break;
            }
        }
    }
    if (!table || field <= 0 || !table->Cursor) return false;
    TFieldDescriptor desc{};
    table->Cursor->GetTableFieldDesc(field, desc);
    token->FieldNumber = static_cast<std::uint16_t>(field);
    token->TableQualifier = table->CorrelationName;
    token->DataType = static_cast<TEngineFieldType>(desc.FieldType);
    token->SubType = desc.SubType;
    token->SetDataSize(desc.PhysicalSize);
    token->Scale = desc.Decimals;
    token->ColumnRef = table;
    return true;
}

bool TDataQuery::ResolveResultColumnToken(TExpToken* token) {
    // An aggregate of HAVING already names its result column.
    const auto* field = static_cast<const TResultField*>(token->ColumnRef);
    if (!field) field = FindResultField(token->TableQualifier, token->ColumnName, true);
    if (!field) return false;
    token->FieldNumber = field->ResultColumnNumber;
    token->TableQualifier = field->CorrelationName;
    token->DataType = field->ResultType;
    // What the result column stores (see CreateResultTable).
    if (field->Aggregate == TAggregateKind::Avg) token->DataType = eftFloat;
    if (field->Aggregate == TAggregateKind::Sum && (field->ResultType == eftSmallInt || field->ResultType == eftWord))
        token->DataType = eftInteger;
    token->SubType = field->ResultSubType;
    token->SetDataSize(field->ResultSize);
    token->Scale = field->ResultScale;
    token->ColumnRef = nullptr;
    return true;
}

namespace {

// Arguments of two aggregates as written: the same shape, the same columns
// (a column without correlation name matches any) and the same constants.
bool SameArgument(const TExpToken* a, const TExpToken* b) {
    if (!a || !b) return a == b;
    if (a->Kind != b->Kind || a->Code != b->Code) return false;
    if (a->Kind == ExpKind::Column) {
        return SameTextIgnoreCase(a->ColumnName, b->ColumnName) &&
               (a->TableQualifier.empty() || b->TableQualifier.empty() ||
                SameTextIgnoreCase(a->TableQualifier, b->TableQualifier));
    }
    if (a->Kind == ExpKind::Constant && a->Text != b->Text) return false;
    return SameArgument(a->Left, b->Left) && SameArgument(a->Right, b->Right) && SameArgument(a->Third, b->Third);
}

}  // namespace

// Every aggregate of HAVING becomes a reference to the result column with
// the same aggregate over the same argument; bound by its column alone it
// would read the first result column over that column (MIN for MAX).
void TDataQuery::BindHavingAggregates() {
    std::vector<TExpToken*> pending{parsed_.Having.get()};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        const bool aggregate = node->Kind == ExpKind::Function && node->Code >= ExpCode::Sum && node->Code <= ExpCode::Avg;
        if (!aggregate) {
            for (TExpToken* child : {node->Left, node->Right, node->Third})
                if (child) pending.push_back(child);
            continue;
        }
        const TResultField* found = nullptr;
        for (const auto& field : plan_.ResultFields) {
            const TExpToken* tree = field->Expression.get();
            if (field->Aggregate != TAggregateKind::None && tree && tree->Code == node->Code &&
                SameArgument(tree->Left, node->Left)) {
                found = field.get();
                break;
            }
        }
        if (!found) Fail("Expression in HAVING clause not found in source columns");
        FreeExpression(node->Left);
        node->Left = nullptr;
        node->Kind = ExpKind::Column;
        node->Code = 0;
        node->ColumnName = found->ColumnName;
        node->TableQualifier = found->CorrelationName;
        node->ColumnRef = const_cast<TResultField*>(found);
    }
}

void TDataQuery::CheckTree(TExpToken* tree, const std::string& context, bool result) {
    const TDataSession* session = SessionOf(statement_);
    const TLanguageSettingsSwitch use(session ? session->LanguageID : 0, session ? session->SortID : 0);
    CheckExpression(err::SqlError, {}, context, tree, nullptr,
                    result ? TBindColumn{BindResultColumn, this} : TBindColumn{BindSourceColumn, this}, true);
}

// ---------------------------------------------------------------- result columns

void TDataQuery::ResolveResultColumns() {
    bool hasAggregates = false;
    bool hasPlainColumns = false;
    std::uint16_t counter = 0;
    for (std::size_t i = 0; i < plan_.ResultFields.size();) {
        TResultField& field = *plan_.ResultFields[i];
        (field.Aggregate != TAggregateKind::None ? hasAggregates : hasPlainColumns) = true;
        if (field.Aggregate == TAggregateKind::Count && field.ColumnName == "*") {
            TSourceTable* table = FindSourceTable(field.CorrelationName);
            if (!table) Fail(InvalidColumn("*", field.CorrelationName, "source columns"));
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
                field.SourceTable = plan_.SourceTables.empty() ? nullptr : plan_.SourceTables.front().get();
            } else {
                TExpToken probe;
                probe.ColumnName = field.ColumnName;
                probe.TableQualifier = field.CorrelationName;
                if (!ResolveColumn(&probe))
                    Fail(InvalidColumn(field.ColumnName, field.CorrelationName, "source columns"));
                field.SourceTable = static_cast<TSourceTable*>(probe.ColumnRef);
                field.SourceFieldNumber = probe.FieldNumber;
            }
            if (field.SourceTable) field.CorrelationName = field.SourceTable->CorrelationName;
            field.ResultColumnNumber = ++counter;
            ++i;
            continue;
        }
        if (!field.DefaultName)
            Fail("Invalid use of column correlation name '" + field.ResultName + "' for '*' specified in source columns");
        std::vector<TSourceTable*> tables;
        if (!field.CorrelationName.empty()) {
            TSourceTable* table = FindSourceTable(field.CorrelationName);
            if (!table) Fail(InvalidColumn("*", field.CorrelationName, "source columns"));
            tables.push_back(table);
        } else {
            for (const auto& table : plan_.SourceTables) tables.push_back(table.get());
            std::stable_sort(tables.begin(), tables.end(),
                             [](const TSourceTable* a, const TSourceTable* b) { return a->FromNumber < b->FromNumber; });
        }
        std::vector<std::unique_ptr<TResultField>> expanded;
        for (TSourceTable* table : tables) {
            for (std::int32_t number = 1; number <= table->FieldCount; ++number) {
                TFieldDescriptor desc{};
                table->Cursor->GetTableFieldDesc(number, desc);
                auto made = std::make_unique<TResultField>(this);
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
        plan_.ResultFields.erase(plan_.ResultFields.begin() + static_cast<std::ptrdiff_t>(i));
        plan_.ResultFields.insert(plan_.ResultFields.begin() + static_cast<std::ptrdiff_t>(i),
                            std::make_move_iterator(expanded.begin()), std::make_move_iterator(expanded.end()));
        i += count;
    }
    if (plan_.ResultFields.size() > kMaxResultColumns)
        Fail("Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") in result set exceeded");
    if (hasAggregates && hasPlainColumns && parsed_.GroupBy.empty())
        Fail("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    CheckResultExpressions();
    NameResultColumns();
}

void TDataQuery::CheckResultExpressions() {
    const TDataSession* session = SessionOf(statement_);
    const TLanguageSettingsSwitch use(session ? session->LanguageID : 0, session ? session->SortID : 0);
    for (const auto& item : plan_.ResultFields) {
        TResultField& field = *item;
        TExpToken* tree = field.Expression.get();
        if (!tree) continue;
        CheckExpression(err::SqlError, {}, "source columns", tree, nullptr, {BindSourceColumn, this}, false);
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
        if (field.Aggregate == TAggregateKind::Count) {
            field.ResultType = eftInteger;
            field.ResultSubType = 0;
            field.ResultSize = 4;
        }
        const bool tooLong = (field.ResultType == eftString && field.ResultSize >= 252) ||
                             ((field.ResultType == eftBytes || field.ResultType == eftVarBytes) && field.ResultSize > 250);
        if (tooLong)
            Fail("Column expression '" + field.ExpressionText + "' exceeds the maximum allowable field size");
    }
    // Only expression items count here; the flag was set by the parser for
    // items that turned out to be plain columns too.
    parsed_.HasExpressionColumns = std::any_of(plan_.ResultFields.begin(), plan_.ResultFields.end(), [](const auto& f) {
        return f->IsExpression && f->Aggregate == TAggregateKind::None;
    });
    plan_.HasBlobColumns = std::any_of(plan_.ResultFields.begin(), plan_.ResultFields.end(),
                                 [](const auto& f) { return f->ResultType == eftBlob; });
}

void TDataQuery::NameResultColumns() {
    for (std::size_t i = 0; i < plan_.ResultFields.size(); ++i) {
        TResultField& field = *plan_.ResultFields[i];
        const std::string base =
            !field.ResultName.empty() ? LastChars(field.ResultName, kMaxNameLength) : DefaultResultName(field);
        std::string candidate = LastChars(base, kMaxNameLength);
        int counter = 0;
        for (bool clash = true; clash;) {
            clash = false;
            for (std::size_t j = 0; j < plan_.ResultFields.size(); ++j) {
                if (j == i || !SameTextIgnoreCase(plan_.ResultFields[j]->ResultName, candidate)) continue;
                clash = true;
                const std::string suffix = "_" + std::to_string(++counter);
                candidate = LastChars(base, kMaxNameLength - suffix.size()) + suffix;
            }
        }
        field.ResultName = candidate;
    }
}

TResultField* TDataQuery::FindResultField(const std::string& correlationName, const std::string& name,
                                          bool aggregates) const {
    for (const auto& field : plan_.ResultFields) {
        if (!aggregates && field->Aggregate != TAggregateKind::None) continue;
        if (!correlationName.empty()) {
            if (SameTextIgnoreCase(field->CorrelationName, correlationName) &&
                SameTextIgnoreCase(field->ColumnName, name))
                return field.get();
        } else if (SameTextIgnoreCase(field->ColumnName, name) || SameTextIgnoreCase(field->ResultName, name)) {
            return field.get();
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- live or canned

bool TDataQuery::CanReturnLiveResult() const {
    if (!requestLive_ || !parsed_.TargetTableName.empty() || parsed_.Distinct || plan_.SourceTables.size() != 1 ||
        parsed_.HasJoin)
        return false;
    if (plan_.ReadsChangeTarget) return false;
    if (parsed_.Grouped || plan_.AllAggregates || parsed_.HavingGiven) return false;
    if (parsed_.OrderByGiven && !plan_.OrderByIndexed) return false;
    const bool isMain = statement_ && &statement_->MainQuery() == this;
    if (isMain) {
        // The cursor computes the expression columns of a live main query,
        // but writes no BLOB value into one: such a result is canned.
        const bool blobExpression = std::any_of(plan_.ResultFields.begin(), plan_.ResultFields.end(), [](const auto& f) {
            return f->IsExpression && f->ResultType == eftBlob;
        });
        return statement_->QueryCount() == 1 && !blobExpression;
    }
    return !parsed_.HasExpressionColumns;
}

void TDataQuery::FindOrderByIndex() {
    if (!parsed_.OrderByGiven || parsed_.OrderBy.empty() || plan_.SourceTables.empty()) return;
    std::vector<const TResultField*> columns;
    for (const auto& item : parsed_.OrderBy) {
        const TResultField* field = nullptr;
        if (item->ColumnNumber != 0) {
            if (item->ColumnNumber > plan_.ResultFields.size())
                Fail("Invalid column number '" + std::to_string(item->ColumnNumber) + "' specified in ORDER BY clause");
            field = plan_.ResultFields[item->ColumnNumber - 1u].get();
        } else {
            field = FindResultField(item->CorrelationName, item->ColumnName, true);
            if (!field) Fail(InvalidColumn(item->ColumnName, item->CorrelationName, "ORDER BY clause"));
        }
        if (field->IsExpression || field->Aggregate != TAggregateKind::None) return;
        columns.push_back(field);
    }
    if (parsed_.Distinct || parsed_.HasJoin || plan_.SourceTables.size() != 1 || parsed_.Grouped ||
        parsed_.HavingGiven || parsed_.HasExpressionColumns || !parsed_.TargetTableName.empty())
        return;
    const bool allDescending =
        std::all_of(parsed_.OrderBy.begin(), parsed_.OrderBy.end(), [](const auto& item) { return item->Descending; });
    TDataCursor& cursor = *plan_.SourceTables.front()->Cursor;
    bool anyString = false;
    for (const TResultField* field : columns) anyString = anyString || field->ResultType == eftString;
    // Slot 0 is the primary index, 1.. the secondary ones.
    for (std::int32_t number = 0; number <= cursor.GetIndexCount(); ++number) {
        if (number == 0 && cursor.HasNoPrimaryIndex()) continue;
        TIndexDescriptor index{};
        cursor.GetIndexDesc(number, index);
        if ((index.Descending != 0) != allDescending) continue;
        if (anyString && (index.CaseInsensitive != 0) != parsed_.OrderByNoCase) continue;
        if (index.FieldCount < columns.size()) continue;
        bool serves = true;
        for (std::size_t k = 0; k < columns.size() && serves; ++k) {
            serves = index.FieldNumbers[k] == columns[k]->SourceFieldNumber &&
                     (index.FieldDescending[k] != 0) == parsed_.OrderBy[k]->Descending;
        }
        if (serves) {
            plan_.OrderByIndexed = true;
            plan_.OrderByIndexNumber = static_cast<std::uint8_t>(number);
            return;
        }
    }
}

void TDataQuery::SetLiveFieldDescriptors() {
    TDataCursor& cursor = *plan_.DrivingTable->Cursor;
    std::vector<TFieldDescriptor> descriptors(plan_.ResultFields.size());
    std::vector<const TExpToken*> expressions(plan_.ResultFields.size(), nullptr);
    for (const auto& field : plan_.ResultFields) {
        const std::size_t at = field->ResultColumnNumber - 1u;
        TFieldDescriptor& d = descriptors[at];
        if (field->IsExpression) {
            // Computed by the cursor from the record it reads.
            SetResultType(*field, d);
            d.ExpressionColumn = 1;
            expressions[at] = field->Expression.get();
        } else {
            cursor.GetTableFieldDesc(field->SourceFieldNumber, d);
        }
        d.FieldNumber = field->ResultColumnNumber;
        d.Name.Set(LastChars(field->ResultName, kMaxNameLength));
    }
    cursor.SetFieldDescriptors(static_cast<std::int32_t>(descriptors.size()), descriptors.data(), expressions);
}

// ---------------------------------------------------------------- clause checks

void TDataQuery::CheckOrderBy() {
    if (!parsed_.OrderByGiven) return;
    if (parsed_.OrderBy.size() > kMaxResultColumns)
        Fail("Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") in ORDER BY clause exceeded");
    for (const auto& item : parsed_.OrderBy) {
        const TResultField* field = nullptr;
        if (item->ColumnNumber != 0) {
            if (item->ColumnNumber <= plan_.ResultFields.size()) field = plan_.ResultFields[item->ColumnNumber - 1u].get();
            if (!field || field->ResultType == eftBlob)
                Fail("Invalid column number '" + std::to_string(item->ColumnNumber) + "' specified in ORDER BY clause");
        } else {
            // Aggregate columns are found too: a statistics list orders by one.
            field = FindResultField(item->CorrelationName, item->ColumnName, true);
            if (!field) Fail(InvalidColumn(item->ColumnName, item->CorrelationName, "ORDER BY clause"));
            if (field->ResultType == eftBlob)
                Fail("Invalid BLOB column '" + field->ColumnName + "' specified in ORDER BY clause");
            item->ColumnNumber = field->ResultColumnNumber;
        }
        if (field->IsExpression) plan_.OrderByExpression = true;
    }
}

void TDataQuery::CheckGroupBy() {
    if (parsed_.GroupBy.size() > kMaxResultColumns)
        Fail("Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") in GROUP BY clause exceeded");
    for (const auto& item : parsed_.GroupBy) {
        const TResultField* field = nullptr;
        if (item->ColumnNumber != 0) {
            if (item->ColumnNumber > plan_.ResultFields.size())
                Fail("Invalid column number '" + std::to_string(item->ColumnNumber) + "' specified in GROUP BY clause");
            field = plan_.ResultFields[item->ColumnNumber - 1u].get();
        } else {
            field = FindResultField(item->CorrelationName, item->ColumnName, false);
            if (!field) Fail(InvalidColumn(item->ColumnName, item->CorrelationName, "GROUP BY clause"));
            item->ColumnNumber = field->ResultColumnNumber;
        }
        if (field->ResultType == eftBlob)
            Fail("Invalid BLOB column '" + field->ColumnName + "' specified in GROUP BY clause");
    }
}

void TDataQuery::CheckDistinct() {
    if (plan_.ResultFields.size() > kMaxResultColumns)
        Fail("Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") in DISTINCT clause exceeded");
    for (const auto& field : plan_.ResultFields)
        if (field->ResultType == eftBlob)
            Fail("Invalid BLOB column '" + field->ColumnName + "' specified in DISTINCT clause");
}

// ---------------------------------------------------------------- result table

void TDataQuery::OpenResultCursor(bool forSelect) {
    TDataSession* session = SessionOf(statement_);
    if (!session) Fail("No session for the statement's database");
    std::string directoryPath;
    std::string tableName = parsed_.TargetTableName;
    if (!parsed_.TargetTableName.empty() && !parsed_.Memory) {
        std::string path = parsed_.TargetTableName;
        std::replace(path.begin(), path.end(), '\\', '/');
        const std::size_t slash = path.rfind('/');
        const bool hasDrive = path.size() >= 2 && path[1] == ':';
        if (slash != std::string::npos) {
            directoryPath = path.substr(hasDrive ? 2 : 0, slash + 1 - (hasDrive ? 2 : 0));
            tableName = path.substr(slash + 1);
        } else if (hasDrive) {
            tableName = path.substr(2);
        }
        if (directoryPath.empty())
            directoryPath = forSelect ? session->GetPrivateDir() : statement_->Directory()->Path();
    } else if (parsed_.Memory && !parsed_.TargetTableName.empty()) {
        std::string path = parsed_.TargetTableName;
        std::replace(path.begin(), path.end(), '\\', '/');
        tableName = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    } else if (!parsed_.Memory) {
        directoryPath = session->GetPrivateDir();
    }
    plan_.ResultInMemory = forSelect && ResultMayStayInMemory();
    TDataDirectory* directory = parsed_.Memory || plan_.ResultInMemory
                                    ? session->OpenDirectory(kMemoryDatabaseName, {})
                                    : session->OpenDirectory(directoryPath, directoryPath);
    // A result without a name takes a fresh one whose files are made
    // exclusively and privately: nothing planted there is written through.
    // Its BLOB file is made only for BLOB columns.
    plan_.ResultBlobReserved = false;
    if (plan_.ResultInMemory) {
        tableName = directory->GetTempTableName(true);
    } else if (tableName.empty()) {
        plan_.ResultBlobReserved = !parsed_.Memory && (!forSelect || plan_.HasBlobColumns);
        tableName = directory->ReserveTempTableName(parsed_.Memory, plan_.ResultBlobReserved);
    }
    run_.OpenResult(directory, tableName, parsed_.Memory || plan_.ResultInMemory,
                   parsed_.TargetTableName.empty() && !parsed_.Memory);
}

// Only the main query's own temporary result: a sub-select's result cursor
// is bound into the query using it, and a BLOB's size is not known ahead.
bool TDataQuery::ResultMayStayInMemory() const {
    return parsed_.TargetTableName.empty() && !parsed_.Memory && !subSelect_ && !plan_.HasBlobColumns &&
           !plan_.ResultOnDisk && statement_ && statement_->QueryCount() == 1;
}

void TDataQuery::PlaceResultForRows() {
    if (!plan_.ResultInMemory || run_.Executed()) return;
    // At most one row per row of the one source table (after the WHERE
    // parts installed as filters), one in all for aggregates alone; a
    // join's count is not known before it is made.
    constexpr std::int64_t kMemoryResultBytes = 1 << 20;
    const std::int64_t rows = plan_.AllAggregates ? 1
                              : parsed_.HasJoin   ? -1
                                                  : plan_.DrivingTable->Cursor->GetRecordCount();
    if (rows >= 0 && rows * run_.ResultCursor()->RecordSize() <= kMemoryResultBytes) return;
    MoveResultToDisk();
    // It is filled now: the next execution empties it first.
    run_.SetResultFresh(false);
}

void TDataQuery::MoveResultToDisk() {
    // The result in memory is closed and deleted however this ends.
    struct TFreeHeld {
        TQueryRun::TTakenResult Held;
        ~TFreeHeld() {
            const std::string name = Held.Cursor->TableName();
            ReleaseQuietly([this] { Held.Cursor->Close(true); });
            Held.Cursor.reset();
            ReleaseQuietly([&name] { TQueryRun::DeleteMemoryResultFiles(name); });
            if (TDataSession* session = Held.Directory->Session()) session->CloseDirectory(Held.Directory);
        }
    } freeHeld{run_.TakeResult()};
    plan_.ResultOnDisk = true;
    OpenResultCursor(true);
    CreateResultTable();
}

void TDataQuery::CreateResultTable() {
    std::vector<TFieldDescriptor> fields;
    fields.reserve(plan_.ResultFields.size());
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        TFieldDescriptor d{};
        const bool plain = !field.IsExpression && field.Aggregate == TAggregateKind::None;
        if (plain && field.SourceTable && field.SourceTable->Cursor) {
            field.SourceTable->Cursor->GetTableFieldDesc(field.SourceFieldNumber, d);
        } else {
            SetResultType(field, d);
        }
        // NULL stays NULL, and a counter keeps the numbers its rows had.
        MakeResultColumn(d);
        d.FieldNumber = field.ResultColumnNumber;
        d.Name.Set(LastChars(field.ResultName, kMaxNameLength));
        fields.push_back(d);
    }
    plan_.HiddenColumnCount = 0;
    for (const auto& item : plan_.ResultFields) {
        if (item->Aggregate != TAggregateKind::Avg) continue;
        const auto number = static_cast<std::uint16_t>(fields.size() + 1);
        TFieldDescriptor d = MakeField(number, kHiddenCountPrefix + std::to_string(number), eftInteger);
        d.Hidden = 1;
        item->HiddenCountColumn = number;
        fields.push_back(d);
        ++plan_.HiddenColumnCount;
    }

    plan_.OrderBySatisfied = false;
    const bool plainOrder =
        parsed_.OrderByGiven && !parsed_.OrderByNoCase &&
        std::none_of(parsed_.OrderBy.begin(), parsed_.OrderBy.end(), [](const auto& o) { return o->Descending; });
    if (plainOrder && parsed_.Grouped && !plan_.AllAggregates && parsed_.OrderBy.size() == parsed_.GroupBy.size()) {
        plan_.OrderBySatisfied = true;
        for (std::size_t i = 0; i < parsed_.OrderBy.size(); ++i)
            plan_.OrderBySatisfied =
                plan_.OrderBySatisfied && parsed_.OrderBy[i]->ColumnNumber == parsed_.GroupBy[i]->ColumnNumber;
    } else if (plainOrder && parsed_.Distinct && parsed_.OrderBy.size() == plan_.ResultFields.size()) {
        plan_.OrderBySatisfied = true;
        for (std::size_t i = 0; i < parsed_.OrderBy.size(); ++i)
            plan_.OrderBySatisfied = plan_.OrderBySatisfied && parsed_.OrderBy[i]->ColumnNumber == i + 1;
    }

    TIndexDescriptor primary{};
    TDataCursor& cursor = *run_.ResultCursor();
    cursor.SetExclusive(true);
    cursor.SetInMemory(parsed_.Memory || plan_.ResultInMemory);
    // A temporary in-memory file would go with the close that ends the
    // creation; the result's files are deleted when it is closed.
    cursor.SetTemporary(parsed_.TargetTableName.empty() && !plan_.ResultInMemory);
    cursor.SetQueryResult(true);
    try {
        TCreateTableParams params;
        params.LanguageID = parsed_.LanguageID;
        params.SortID = parsed_.SortID;
        params.UserMajorVersion = parsed_.UserMajorVersion;
        params.UserMinorVersion = parsed_.UserMinorVersion;
        params.Encrypted = parsed_.Encrypted;
        params.Password = parsed_.Password;
        params.Description = parsed_.Description;
        params.BlobBlockSize = parsed_.BlobBlockSize;
        params.FieldCount = static_cast<std::int32_t>(fields.size());
        params.Fields = fields.data();
        params.Indexes = &primary;
        params.AllowNoPrimaryIndex = true;
        params.Overwrite = true;
        // A result in memory is made open: no close and open again.
        params.OpenAfter = plan_.ResultInMemory;
        cursor.CreateTable(params);
    } catch (...) {
        // The names reserved for the result go with the failure.
        if (parsed_.TargetTableName.empty()) {
            try {
                cursor.DeleteTable();
            } catch (...) {
                // The creation's failure is the one reported.
            }
        }
        throw;
    }
    if (cursor.IsOpen()) {
        run_.SetResultFresh(true);
        return;
    }
    TDataSession* session = SessionOf(statement_);
    const bool addPassword = parsed_.Encrypted && session && !session->HasPassword(parsed_.Password);
    if (addPassword) session->AddPassword(parsed_.Password);
    try {
        cursor.Open();
    } catch (...) {
        if (addPassword) session->RemovePassword(parsed_.Password);
        throw;
    }
    if (addPassword) session->RemovePassword(parsed_.Password);
    run_.SetResultFresh(true);
}

}  // namespace vantrel
