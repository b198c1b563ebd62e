// Planning of INSERT, UPDATE and DELETE: the target opened writable as the
// driving table, the target columns found in it, the values of INSERT ...
// SELECT taken from the sub-select's result, and the values checked against
// their columns. A sub-select that reads the target is told to make a canned
// result: it is filled before the first change, so the statement never reads
// its own changes.
#include <algorithm>
#include <memory>
#include <utility>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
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

bool IsChangeKind(TStatementKind kind) {
    return kind == TStatementKind::Insert || kind == TStatementKind::Update || kind == TStatementKind::Delete;
}

bool BindTargetColumn(void* context, TExpToken* node) { return static_cast<TDataQuery*>(context)->ResolveColumn(node); }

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

void TDataQuery::PrepareChange() {
    // The target is the only source table; a sub-select that reads it has
    // opened it already.
    TSourceTable& target = *plan_.SourceTables.front();
    target.Position = 1;
    if (!target.Cursor) OpenSourceTable(target);
    target.AllocRecordBuffer();
    plan_.DrivingTable = &target;
    if (parsed_.Kind == TStatementKind::Insert) target.Cursor->SwitchToIndexNumber(0);

    if (parsed_.InsertSelect) {
        // The sub-select is the statement's second query; it was planned first.
        TDataQuery& source = statement_->Query(1);
        TDataCursor* rows = source.Result();
        if (!rows) Fail("The SELECT of the INSERT statement has no result");
        parsed_.UpdateValues.clear();
        for (const auto& item : source.plan_.ResultFields) {
            const TResultField& field = *item;
            TFieldDescriptor desc{};
            std::uint16_t number = field.ResultColumnNumber;
            if (source.plan_.LiveResult) {
                // The live cursor is the source table's own: its table fields.
                number = field.SourceFieldNumber;
                field.SourceTable->Cursor->GetTableFieldDesc(number, desc);
            } else {
                rows->GetTableFieldDesc(number, desc);
            }
            auto value = std::make_unique<TUpdateValue>(this);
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
        CheckWhereAtPrepare();
        AnalyzeWhere();
    }
}

void TDataQuery::ResolveTargetColumns() {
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
            if (!ResolveColumn(&probe)) Fail(invalid(field));
            TFieldDescriptor desc{};
            cursor.GetTableFieldDesc(probe.FieldNumber, desc);
            complete(field, probe.FieldNumber, desc);
            ++i;
            continue;
        }
        if (parsed_.Kind == TStatementKind::Update) Fail(invalid(field));
        std::vector<std::unique_ptr<TUpdateField>> expanded;
        for (std::int32_t number = 1; number <= target.FieldCount; ++number) {
            TFieldDescriptor desc{};
            cursor.GetTableFieldDesc(number, desc);
            auto made = std::make_unique<TUpdateField>(this);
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
        Fail("The number of values must match the number of table columns");
    plan_.HasBlobColumns = std::any_of(parsed_.UpdateFields.begin(), parsed_.UpdateFields.end(),
                                       [](const auto& f) { return f->FieldType == eftBlob; });
}

void TDataQuery::CheckUpdateValues(bool atPrepare) {
    // The values of INSERT ... SELECT are the sub-select's columns.
    if (parsed_.InsertSelect) return;
    const TDataDirectory* directory = statement_ ? statement_->Directory() : nullptr;
    const TDataSession* session = directory ? directory->Session() : nullptr;
    const TLanguageSettingsSwitch use(session ? session->LanguageID : 0, session ? session->SortID : 0);
    for (std::size_t i = 0; i < parsed_.UpdateValues.size(); ++i) {
        TExpToken* tree = parsed_.UpdateValues[i]->Expression.get();
        const TBindColumn bind = parsed_.Kind == TStatementKind::Insert ? TBindColumn{BindNoColumn, nullptr}
                                                                        : TBindColumn{BindTargetColumn, this};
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
                Fail("Date, time, or timestamp expression expected, instead found '" + tree->Text +
                     "' in update values");
            tree->DataType = field.FieldType;
            tree->SubType = field.SubType;
            tree->SetDataSize(field.Size);
            tree->Scale = field.Scale;
            continue;
        }
        if (!OperandTypesValid(ExpCode::Equal, field.FieldType, field.SubType, tree->DataType, tree->SubType))
            Fail("Type mismatch between column '" + field.StoredName + "' and constant '" + tree->Text +
                 "' in update values");
    }
}

void TDataQuery::FindChangeTargetReads() {
    if (!statement_ || &statement_->MainQuery() == this) return;
    TDataQuery& main = statement_->MainQuery();
    if (!IsChangeKind(main.parsed_.Kind) || main.plan_.SourceTables.empty()) return;
    // The target is opened here, before the sub-selects are planned (last to
    // first); the main query's own planning finds it open.
    TSourceTable& target = *main.plan_.SourceTables.front();
    if (!target.Cursor) {
        target.Position = 1;
        main.OpenSourceTable(target);
    }
    const TDataTable* changed = target.Cursor->Table();
    for (const auto& table : plan_.SourceTables)
        if (table->Cursor && table->Cursor->Table() == changed) plan_.ReadsChangeTarget = true;
}

}  // namespace vantrel
