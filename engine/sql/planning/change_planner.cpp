// Planning of INSERT, UPDATE and DELETE: the target opened writable as the
// driving table, the target columns found in it, the values of INSERT ...
// SELECT taken from the sub-select's result, and the values checked against
// their columns. A sub-select that reads the target is told to make a canned
// result: it is filled before the first change, so the statement never reads
// its own changes.
#include "engine/sql/planning/change_planner.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/sql/planning/select_planner.h"
#include "engine/sql/planning/tree_check.h"
#include "engine/sql/planning/where_planner.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_checker.h"
#include "engine/support/expression/expression_type_rules.h"
#include "engine/support/text/field_conversion.h"
#include "engine/support/text/language_settings.h"
#include "engine/support/text/value_text.h"

namespace vantrel {
namespace {

// INSERT ... VALUES has no current row: a quoted text stays a text even when
// it names a column, and a column is no value.
bool BindNoColumn(void*, TExpToken*) { return false; }

// A column reference to a column of the sub-select's result.
TExpToken* MakeResultColumn(std::uint16_t number, const std::string& name, const std::string& correlation,
                            const TFieldDescriptor& desc) {
    TExpToken* node = NewExpToken();
    node->Kind = ExpKind::Column;
    node->Text = name;
    node->ColumnName = name;
    node->TableQualifier = correlation;
    node->FieldNumber = number;
    node->DataType = static_cast<TEngineFieldType>(desc.FieldType);
    node->SubType = desc.SubType;
    node->SetDataSize(desc.PhysicalSize);
    node->Scale = desc.Decimals;
    return node;
}

}  // namespace

TChangePlanner::TChangePlanner(TQueryParts& query) : query_(query), parsed_(query.Parsed()), plan_(query.Plan()) {}

void TChangePlanner::Plan() {
    // The target is the only source table; a sub-select that reads it has
    // opened it already.
    TSourceTable& target = *plan_.SourceTables.front();
    target.Position = 1;
    if (!target.Cursor) TSelectPlanner::OpenSourceTable(query_, target);
    target.AllocRecordBuffer();
    plan_.DrivingTable = &target;
    if (parsed_.Kind == TStatementKind::Insert) target.Cursor->SwitchToIndexNumber(0);

    if (parsed_.InsertSelect) {
        // The sub-select is the statement's second query; it was planned first.
        TQueryParts& source = query_.Statement()->Parts(1);
        TDataCursor* rows = source.Result();
        if (!rows) FailSql("The SELECT of the INSERT statement has no result");
        parsed_.UpdateValues.clear();
        for (const auto& item : source.Plan().ResultFields) {
            const TResultField& field = *item;
            TFieldDescriptor desc{};
            std::uint16_t number = field.ResultColumnNumber;
            if (source.Plan().LiveResult) {
                // The live cursor is the source table's own: its table fields.
                number = field.SourceFieldNumber;
                field.SourceTable->Cursor->GetTableFieldDesc(number, desc);
            } else {
                rows->GetTableFieldDesc(number, desc);
            }
            auto value = std::make_unique<TUpdateValue>(&query_);
            value->Text = field.ExpressionText.empty() ? field.ResultName : field.ExpressionText;
            value->Expression.reset(MakeResultColumn(number, field.ResultName, field.CorrelationName, desc));
            parsed_.UpdateValues.push_back(std::move(value));
        }
    }
    if (parsed_.Kind != TStatementKind::Delete) {
        ResolveTargetColumns();
        CheckUpdateValues(true);
    }
    if (parsed_.Kind != TStatementKind::Insert && parsed_.HasWhereOrOnConditions && parsed_.Where) {
        TWherePlanner where(query_);
        where.CheckAtPrepare();
        where.Analyze();
    }
}

void TChangePlanner::ResolveTargetColumns() {
    TSourceTable& target = *plan_.SourceTables.front();
    TDataCursor& cursor = *target.Cursor;
    auto invalid = [](const TUpdateField& field) {
        return "Invalid column name '" + field.ColumnName + "' or table correlation name '" + field.CorrelationName +
               "' specified in table columns";
    };
    auto complete = [&target](TUpdateField& field, std::int32_t number, const TFieldDescriptor& desc) {
        field.SourceTable = &target;
        field.FieldNumber = static_cast<std::uint16_t>(number);
        field.StoredName = desc.Name.Get();
        field.FieldType = static_cast<TEngineFieldType>(desc.FieldType);
        field.SubType = desc.SubType;
        field.Size = desc.PhysicalSize;
        field.Scale = desc.Decimals;
        field.CorrelationName = target.CorrelationName;
    };
    for (std::size_t i = 0; i < parsed_.UpdateFields.size();) {
        TUpdateField& field = *parsed_.UpdateFields[i];
        if (field.ColumnName != "*") {
            TExpToken probe;
            probe.ColumnName = field.ColumnName;
            probe.TableQualifier = field.CorrelationName;
            if (!plan_.ResolveColumn(&probe)) FailSql(invalid(field));
            TFieldDescriptor desc{};
            cursor.GetTableFieldDesc(probe.FieldNumber, desc);
            complete(field, probe.FieldNumber, desc);
            ++i;
            continue;
        }
        if (parsed_.Kind == TStatementKind::Update) FailSql(invalid(field));
        std::vector<std::unique_ptr<TUpdateField>> expanded;
        for (std::int32_t number = 1; number <= target.FieldCount; ++number) {
            TFieldDescriptor desc{};
            cursor.GetTableFieldDesc(number, desc);
            auto made = std::make_unique<TUpdateField>(&query_);
            made->ColumnName = desc.Name.Get();
            complete(*made, number, desc);
            expanded.push_back(std::move(made));
        }
        const std::size_t count = expanded.size();
        parsed_.UpdateFields.erase(parsed_.UpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
        parsed_.UpdateFields.insert(parsed_.UpdateFields.begin() + static_cast<std::ptrdiff_t>(i),
                                    std::make_move_iterator(expanded.begin()), std::make_move_iterator(expanded.end()));
        i += count;
    }
    if (parsed_.UpdateFields.size() != parsed_.UpdateValues.size())
        FailSql("The number of values must match the number of table columns");
    plan_.HasBlobColumns = std::any_of(parsed_.UpdateFields.begin(), parsed_.UpdateFields.end(),
                                       [](const auto& f) { return f->FieldType == eftBlob; });
}

void TChangePlanner::CheckUpdateValues(bool atPrepare) {
    // The values of INSERT ... SELECT are the sub-select's columns.
    if (parsed_.InsertSelect) return;
    const TDataSession* session = query_.Session();
    const TLanguageSettingsSwitch use(session ? session->LanguageID : 0, session ? session->SortID : 0);
    for (std::size_t i = 0; i < parsed_.UpdateValues.size(); ++i) {
        TExpToken* tree = parsed_.UpdateValues[i]->Expression.get();
        const TBindColumn bind = parsed_.Kind == TStatementKind::Insert ? TBindColumn{BindNoColumn, nullptr}
                                                                        : SourceColumnBinding(plan_);
        CheckExpression(err::SqlError, {}, "update values", tree, nullptr, bind, false);
        if (!atPrepare) continue;
        const TUpdateField& field = *parsed_.UpdateFields[i];
        // Constants only: parameters are typed when bound, expressions when run.
        const bool constant = tree->Kind == ExpKind::Constant && !tree->IsParameter;
        // NULL fits every column.
        if (!constant || tree->IsNull || tree->DataType == field.FieldType) continue;
        if (tree->DataType == eftString && IsDateLikeType(field.FieldType)) {
            tree->SetCapacity(kConversionBufferSize);
            if (!TextToDateTimeValue(reinterpret_cast<char*>(tree->Value), field.FieldType))
                FailSql("Date, time, or timestamp expression expected, instead found '" + tree->Text +
                     "' in update values");
            tree->DataType = field.FieldType;
            tree->SubType = field.SubType;
            tree->SetDataSize(field.Size);
            tree->Scale = field.Scale;
            continue;
        }
        if (!OperandTypesValid(ExpCode::Equal, field.FieldType, field.SubType, tree->DataType, tree->SubType))
            FailSql("Type mismatch between column '" + field.StoredName + "' and constant '" + tree->Text +
                 "' in update values");
    }
}

}  // namespace vantrel
