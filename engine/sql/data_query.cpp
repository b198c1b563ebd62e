/*
 * Dispatches a query's phases by the parsed statement kind: the statement parser fills Parsed,
 * Prepare plans and Execute runs, each through a helper built over this query. Both switches read
 * Parsed().Kind, so Parse comes first, and Execute relies on the plan that Prepare built. The
 * remaining methods answer the sub-select interface from the plan's result fields and the result
 * cursor. Until a result exists they report nothing.
 */
#include "engine/sql/data_query.h"

#include "engine/sql/execution/change_execution.h"
#include "engine/sql/execution/definition_execution.h"
#include "engine/sql/execution/select_execution.h"
#include "engine/sql/parsing/statement_parser.h"
#include "engine/sql/planning/change_planner.h"
#include "engine/sql/planning/result_placer.h"
#include "engine/sql/planning/select_planner.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_evaluator.h"
#include "platform/rtl/clock.h"

namespace vantrel {
namespace {

// The 32-bit millisecond tick the execution time is measured with.
std::int32_t TickCount() { return static_cast<std::int32_t>(rtl::TickCount()); }

}  // namespace

TDataQuery::TDataQuery(TStatementScope* statement) : TQueryParts(statement) {}

TDataQuery::~TDataQuery() = default;

void TDataQuery::Parse(bool subSelect) { TStatementParser(*this).Parse(subSelect); }

// Kind None plans nothing. Every kind not named here, the definition statements among them, only
// has the result placer open with false.
void TDataQuery::Prepare() {
    switch (Parsed().Kind) {
        case TStatementKind::None:
            break;
        case TStatementKind::Select:
            TSelectPlanner(*this).Plan();
            break;
        case TStatementKind::Insert:
        case TStatementKind::Update:
        case TStatementKind::Delete:
            TChangePlanner(*this).Plan();
            break;
        default:
            TResultPlacer(*this).Open(false);
            break;
    }
}

TDataCursor* TDataQuery::Execute() {
    const std::int32_t start = TickCount();
    // Set before the switch, so every executor's evaluation over source rows reads columns through
    // ReadSourceColumn with this query as context.
    Run().SetEvaluation({ReadSourceColumn, this}, LanguageForEvaluation(), SortForEvaluation());
    TDataCursor* result = nullptr;
    // Only a SELECT yields a cursor; the other kinds leave result null.
    switch (Parsed().Kind) {
        case TStatementKind::None:
            break;
        case TStatementKind::Select:
            result = TSelectExecutor(*this).Execute();
            break;
        case TStatementKind::Insert:
        case TStatementKind::Update:
        case TStatementKind::Delete:
            TChangeExecutor(*this).Execute();
            break;
        default:
            TDefinitionExecutor(*this).Execute();
            break;
    }
    const std::int32_t end = TickCount();
    // Ticks are milliseconds, so start 1000 and end 3500 give 2.5 seconds. An end at or before the
    // start, as when the 32-bit tick wraps, records 0.
    Run().SetExecutionTime(end > start ? (end - start) / 1000.0 : 0);
    return result;
}

// Forwards to TChangeExecutor, where the record size chooses the interval.
std::int32_t TDataQuery::DefaultCommitInterval(std::int32_t physicalRecordSize) {
    return TChangeExecutor::DefaultCommitInterval(physicalRecordSize);
}

void TDataQuery::SetRowBytesCopied(bool copied) { TChangeExecutor::SetRowBytesCopied(copied); }

std::int32_t TDataQuery::ResultColumnCount() {
    // A live cursor shows the result columns but counts the table's fields.
    if (Plan().LiveResult) return static_cast<std::int32_t>(Plan().ResultFields.size());
    const TDataCursor* cursor = Result();
    return cursor && cursor->IsOpen() ? cursor->GetFieldCount() : 0;
}

// Describes the first result field only. When live, it copies the source table's field: number,
// correlation name, type and size; an expression column or one without a source table gives false.
// When canned, it describes the result cursor's column, so an unopened result gives false.
bool TDataQuery::ResolveColumnToken(TExpToken* token) {
    if (Plan().ResultFields.empty()) return false;
    const TResultField& field = *Plan().ResultFields.front();
    if (Plan().LiveResult) {
        if (!field.SourceTable || field.IsExpression) return false;
        TFieldDescriptor desc{};
        field.SourceTable->Cursor->GetTableFieldDesc(field.SourceFieldNumber, desc);
        token->FieldNumber = field.SourceFieldNumber;
        token->TableQualifier = field.SourceTable->CorrelationName;
        token->DataType = static_cast<TEngineFieldType>(desc.FieldType);
        token->SubType = desc.SubType;
        token->SetDataSize(desc.PhysicalSize);
        token->Scale = desc.Decimals;
        return true;
    }
    TDataCursor* cursor = Run().ResultCursor();
    if (!cursor || !cursor->IsOpen()) return false;
    TFieldDescriptor desc{};
    cursor->GetTableFieldDesc(field.ResultColumnNumber, desc);
    token->FieldNumber = field.ResultColumnNumber;
    token->TableQualifier = field.CorrelationName;
    token->DataType = static_cast<TEngineFieldType>(desc.FieldType);
    token->SubType = desc.SubType;
    token->SetDataSize(desc.PhysicalSize);
    token->Scale = desc.Decimals;
    return true;
}

// Turns a comparison with the sub-select into an equality filter on the result: the column comes
// from the condition's right side and the value from its left. Nothing happens without a result
// cursor or with a side missing.
void TDataQuery::SetResultFilter(TExpToken* condition) {
    TDataCursor* cursor = Result();
    if (!cursor || !condition || !condition->Left || !condition->Right) return;
    // column = value, the value in the column's type.
    TExpTokenPtr filter(NewExpToken());
    filter->Kind = ExpKind::Binary;
    filter->Code = ExpCode::Equal;
    filter->Text = "=";
    filter->DataType = eftBoolean;
    filter->SetDataSize(2);
    // Clearing SubQuery and ColumnRef detaches the copy from the nodes it was copied from, leaving
    // a plain column.
    TExpToken* column = CopyExpression(condition->Right);
    column->Kind = ExpKind::Column;
    column->SubQuery = nullptr;
    column->ColumnRef = nullptr;
    filter->Left = column;
    column->Parent = filter.get();
    // The value is built once here, before the filter reaches the run, rather than per row.
    TExpToken* value = EvaluateConstantAs(column, condition->Left, {}, LanguageForEvaluation(), SortForEvaluation());
    filter->Right = value;
    value->Parent = filter.get();
    Run().FilterResult(*cursor, std::move(filter));
}

std::int32_t TDataQuery::ResultRecordCount() {
    const TDataCursor* cursor = Result();
    return cursor && cursor->IsOpen() ? cursor->GetRecordCount() : 0;
}

}  // namespace vantrel
