// Running a planned SELECT: a live result is the source cursor put in its
// order with the WHERE filters installed; a canned result is emptied and
// filled again from the source rows, then sorted in place for DISTINCT and
// ORDER BY. Joins, aggregates and grouping come with their planners.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_values.h"
#include "engine/support/text/key_encoding.h"
#include "platform/rtl/clock.h"

namespace vantrel {
namespace {

// The 32-bit millisecond tick the execution time is measured with.
std::int32_t TickCount() { return static_cast<std::int32_t>(rtl::TickCount()); }

constexpr std::int32_t kBlobReadMode = 1;
constexpr std::int32_t kBlobWriteMode = 2;
// Room for any non-BLOB field value (at most 255 bytes) and its terminator.
constexpr std::size_t kValueRoom = 264;

[[noreturn]] void RaiseBlob(std::uint16_t code, const TSourceTable& table) {
    RaiseEngineError(code, table.TableName);
}

// A BLOB value of a record buffer read whole; the buffer itself is left as
// it was (the open value goes with a copy).
std::vector<std::uint8_t> ReadWholeBlob(TDataCursor& cursor, std::int32_t fieldNo, const std::uint8_t* record,
                                        const TSourceTable& table) {
    std::vector<std::uint8_t> copy(record, record + cursor.RecordSize());
    std::uint16_t code = cursor.OpenBlob(fieldNo, copy.data(), kBlobReadMode, true, true);
    std::int32_t size = 0;
    if (code == 0) code = cursor.GetBlobSize(fieldNo, copy.data(), size, true);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(size, 0)));
    if (code == 0 && size > 0) {
        std::int32_t read = 0;
        code = cursor.ReadBlob(fieldNo, copy.data(), 0, bytes.data(), size, read, true);
    }
    cursor.FreeBlob(fieldNo, copy.data(), true);
    if (code != 0) RaiseBlob(code, table);
    return bytes;
}

// Looks up byte strings by view, so that a row already seen costs no copy.
struct TBytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
};

// The result records of a DISTINCT already inserted, by their bytes: a
// record equal to one of them in every byte sorts equal to it, and the
// sort's DISTINCT would drop it again, so it is never inserted. Past a size
// no further records are remembered; the sort still removes their repeats.
class TSeenRows {
public:
    explicit TSeenRows(bool active) : active_(active) {}
    bool Repeats(const std::vector<std::uint8_t>& record) {
        if (!active_) return false;
        const std::string_view key(reinterpret_cast<const char*>(record.data()), record.size());
        if (rows_.find(key) != rows_.end()) return true;
        if (bytes_ + key.size() <= kMaxBytes) {
            bytes_ += key.size();
            rows_.emplace(key);
        }
        return false;
    }

private:
    static constexpr std::size_t kMaxBytes = 16u << 20;
    const bool active_;
    std::size_t bytes_ = 0;
    std::unordered_set<std::string, TBytesHash, std::equal_to<>> rows_;
};

// The groups of a GROUP BY folded while the result is filled: the first
// row of a group stands for it and every later row is merged into it, in the
// order the rows come, as the grouping sort would merge them. Two rows are
// in one group exactly when their sort keys are equal (language 0 compares
// keys byte by byte). The groups go to the table in the order their first
// rows came, so that later sorts break ties as before; a group reaches the
// grouping sort as one record, whose first merge changes nothing. Past a
// size the groups so far go to the table and every later row goes there
// itself, after them, for the sort to merge as it comes.
class TGroupsWhileFilling {
public:
    using TMerge = std::function<void(bool first, const std::uint8_t* record, std::uint8_t* group)>;

    TGroupsWhileFilling(bool active, TDataCursor& result, const std::vector<std::uint16_t>& columns, TMerge merge)
        : active_(active), result_(result), merge_(std::move(merge)) {
        if (!active_) return;
        for (const std::uint16_t column : columns) {
            TFieldDescriptor d{};
            result.GetFieldDesc(column, d);
            fields_.push_back(d);
            keySize_ += static_cast<std::size_t>(d.PhysicalSize) + 1;
        }
    }

    // True when the row went into a group here.
    bool Take(const std::vector<std::uint8_t>& record) {
        if (!active_) return false;
        const std::string_view key = KeyOf(record);
        if (const auto found = groups_.find(key); found != groups_.end()) {
            merge_(false, record.data(), records_[found->second].data());
            return true;
        }
        if (bytes_ + record.size() + key.size() > kMaxBytes) {
            Flush();
            active_ = false;
            return false;
        }
        bytes_ += record.size() + key.size();
        groups_.emplace(std::string(key), records_.size());
        records_.push_back(record);
        merge_(true, records_.back().data(), records_.back().data());
        return true;
    }

    void Flush() {
        for (const auto& record : records_) result_.InsertRecord(record.data(), false);
        records_.clear();
        groups_.clear();
    }

private:
    // The group columns' part of the record's sort key, valid until the next call.
    std::string_view KeyOf(const std::vector<std::uint8_t>& record) {
        std::string& key = key_;
        key.assign(keySize_ + 8, '\0');
        std::size_t position = 0;
        for (const TFieldDescriptor& f : fields_) {
            auto* at = reinterpret_cast<std::uint8_t*>(key.data()) + position;
            at[0] = record[f.Offset];
            EncodeKeySegment(static_cast<TEngineFieldType>(f.FieldType), f.PhysicalSize, record.data() + f.Offset + 1,
                             at, false, false, 0, 0);
            position += static_cast<std::size_t>(f.PhysicalSize) + 1;
        }
        return std::string_view(key.data(), keySize_);
    }

    static constexpr std::size_t kMaxBytes = 32u << 20;
    bool active_;
    TDataCursor& result_;
    TMerge merge_;
    std::vector<TFieldDescriptor> fields_;
    std::size_t keySize_ = 0;
    std::size_t bytes_ = 0;
    std::string key_;
    std::unordered_map<std::string, std::size_t, TBytesHash, std::equal_to<>> groups_;
    std::vector<std::vector<std::uint8_t>> records_;
};

}  // namespace

std::uint16_t TDataQuery::LanguageForEvaluation() const {
    const TDataDirectory* directory = statement_ ? statement_->Directory() : nullptr;
    const TDataSession* session = directory ? directory->Session() : nullptr;
    return static_cast<std::uint16_t>(session ? session->LanguageID : parsed_.LanguageID);
}

std::uint16_t TDataQuery::SortForEvaluation() const {
    const TDataDirectory* directory = statement_ ? statement_->Directory() : nullptr;
    const TDataSession* session = directory ? directory->Session() : nullptr;
    return static_cast<std::uint16_t>(session ? session->SortID : parsed_.SortID);
}

void TDataQuery::ReadSourceColumn(void* context, const void*, TExpToken* node) {
    auto* table = static_cast<TSourceTable*>(node->ColumnRef);
    if (!table || !table->Cursor || !table->RecordBuffer) {
        node->SetCapacity(std::max<std::int32_t>(node->DataSize, 8));
        std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
        node->IsNull = 1;
        return;
    }
    (void)context;
    TDataCursor& cursor = *table->Cursor;
    const TFieldDescriptor& field = cursor.TableFieldDescriptor(node->FieldNumber);
    const std::uint8_t* record = table->RecordBuffer;
    if (field.FieldType != eftBlob) {
        node->SetCapacity(std::max<std::int32_t>(field.PhysicalSize + 1, 8));
        std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
        bool isNull = false;
        cursor.GetTableFieldValue(node->FieldNumber, record, node->Value, isNull);
        node->IsNull = isNull ? 1 : 0;
        return;
    }
    if (record[field.Offset] == 0) {
        node->SetDataSize(1);
        std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
        node->IsNull = 1;
        return;
    }
    const std::vector<std::uint8_t> bytes = ReadWholeBlob(cursor, node->FieldNumber, record, *table);
    node->SetDataSize(static_cast<std::int32_t>(bytes.size()) + 1);
    std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
    if (!bytes.empty()) std::memcpy(node->Value, bytes.data(), bytes.size());
    node->IsNull = bytes.empty() ? 1 : 0;
}

TDataCursor* TDataQuery::Execute() {
    const std::int32_t start = TickCount();
    run_.SetEvaluation({ReadSourceColumn, this}, LanguageForEvaluation(), SortForEvaluation());
    TDataCursor* result = nullptr;
    if (parsed_.Kind == TStatementKind::Select) {
        run_.ResetFilters();
        CheckConditions();
        if (plan_.LiveResult)
            ExecuteLive();
        else
            ExecuteCanned();
        run_.MarkExecuted();
        result = Result();
    } else if (parsed_.Kind == TStatementKind::Insert || parsed_.Kind == TStatementKind::Update ||
               parsed_.Kind == TStatementKind::Delete) {
        ExecuteChange();
    } else if (parsed_.Kind != TStatementKind::None) {
        ExecuteDefinition();
    }
    const std::int32_t end = TickCount();
    run_.SetExecutionTime(end > start ? (end - start) / 1000.0 : 0);
    return result;
}

void TDataQuery::ExecuteLive() {
    TDataCursor& cursor = *plan_.DrivingTable->Cursor;
    cursor.SwitchToIndexNumber(plan_.OrderByIndexed ? plan_.OrderByIndexNumber : kPhysicalOrderSlot);
    InstallWhereFilters(0);
    cursor.First();
    run_.SetRowCount(cursor.GetRecordCount());
}

void TDataQuery::PlaceIndexOnlyWalk() {
    TDataCursor& cursor = *plan_.DrivingTable->Cursor;
    const std::int32_t slot = plan_.IndexOnlySlot;
    cursor.SetKeyOnlyReads(true);
    cursor.SwitchToIndexNumber(slot);
    // Parameters are bound by now: the equality is taken at each execution.
    std::vector<std::uint8_t> bound;
    const auto count = static_cast<std::int32_t>(EqualityPrefix(slot, bound).size());
    if (count == 0)
        cursor.CancelRange();
    else
        cursor.SetRange(false, bound.data(), count, bound.data(), count);
}

void TDataQuery::ExecuteCanned() {
    // WITH LOCKS keeps every source table from changing until the result is
    // made; otherwise the reading takes the tables' read locks once.
    TQueryRun::TReadScope reading(run_, parsed_.WithLocks);
    run_.EmptyResultForFilling();
    // Rows made from index entries: the driving cursor reads no record
    // until the result is made.
    struct TKeyOnlyScope {
        TDataCursor* Cursor = nullptr;
        ~TKeyOnlyScope() {
            if (Cursor) ReleaseQuietly([this] { Cursor->SetKeyOnlyReads(false); });
        }
    } keyOnly;
    if (WalksIndexOnly()) {
        keyOnly.Cursor = plan_.DrivingTable->Cursor.get();
        PlaceIndexOnlyWalk();
    } else if (plan_.IndexOnlySlot >= 0) {
        // Back to the physical order an earlier execution's walk left.
        plan_.DrivingTable->Cursor->SwitchToIndexNumber(kPhysicalOrderSlot);
    }
    InstallWhereFilters(1);
    if (parsed_.HasJoin) plan_.ChooseDrivingTable(parsed_.NoJoinOptimize);
    InstallWhereFilters(0);
    PlaceResultForRows();
    TDataCursor& result = *run_.ResultCursor();
    if (plan_.AllAggregates)
        ExecuteAggregateSelect();
    else
        ExecuteSelect();
    result.First();
    result.Refresh();
    run_.SetRowCount(result.GetRecordCount());
}

void TDataQuery::ExecuteSelect() {
    TDataCursor& result = *run_.ResultCursor();
    TDataCursor& source = *plan_.DrivingTable->Cursor;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(result.RecordSize()));
    const std::int32_t total = source.GetRecordCount();
    std::int32_t reported = -1;
    // Grouped, the limit counts groups: every row reaches the aggregates.
    const bool limitRows = maxRowCount_ >= 0 && !parsed_.Grouped;
    TSeenRows seen(plan_.DistinctWhileFilling && !limitRows);
    std::vector<std::uint16_t> groupColumns;
    for (const auto& item : parsed_.GroupBy) groupColumns.push_back(item->ColumnNumber);
    TGroupsWhileFilling groups(plan_.GroupWhileFilling, result, groupColumns,
                               [this](bool first, const std::uint8_t* row, std::uint8_t* group) {
                                   GroupRecord(first, row, group);
                               });
    run_.EnumerateRows(total, reported, [&] {
        if (run_.ResidualsAccept()) {
            result.InitRecord(record.data());
            CopyResultRow(record.data());
            EvaluateExpressionColumns(record.data());
            if (limitRows && result.GetRecordCount() >= maxRowCount_) {
                result.FreeAllBlobs(true);
                return false;
            }
            if (!groups.Take(record) && !seen.Repeats(record)) result.InsertRecord(record.data(), false);
        }
        // A source row stays current for the combinations after this one:
        // its BLOB references must name stored values again.
        if (plan_.HasBlobColumns)
            for (const auto& table : plan_.SourceTables) {
                table->Cursor->WriteBlobFields(table->RecordBuffer, true);
                table->Cursor->FreeAllBlobs(true);
            }
        return true;
    });
    groups.Flush();
    SortResult();
    if (parsed_.Grouped && maxRowCount_ >= 0) KeepFirstRecords(maxRowCount_);
    bool abort = false;
    if (total != reported) run_.NotifyProgress(total, 100, abort);
}

void TDataQuery::KeepFirstRecords(std::int32_t count) {
    TDataCursor& result = *run_.ResultCursor();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(result.RecordSize()));
    // From the end, so that no delete moves a record still to be visited.
    while (result.GetRecordCount() > count) {
        result.Last();
        if (result.Prior(record.data()) != 0) break;
        result.DeleteRecord(record.data(), false);
    }
}

void TDataQuery::CopyResultRow(std::uint8_t* record) {
    TDataCursor& result = *run_.ResultCursor();
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        if (field.Aggregate != TAggregateKind::None) {
            CopyAggregateArgument(field, record);
            continue;
        }
        if (field.IsExpression || !field.SourceTable) continue;
        TSourceTable& table = *field.SourceTable;
        TDataCursor& cursor = *table.Cursor;
        const TFieldDescriptor& desc = cursor.TableFieldDescriptor(field.SourceFieldNumber);
        if (desc.FieldType != eftBlob) {
            // The value with zeros after it, as a buffer of its own would hold it.
            std::uint8_t value[kValueRoom];
            std::memset(value, 0, static_cast<std::size_t>(std::max<std::int32_t>(desc.PhysicalSize, 8)) + 1);
            bool isNull = false;
            cursor.GetTableFieldValue(field.SourceFieldNumber, table.RecordBuffer, value, isNull);
            if (!isNull) result.SetFieldValue(field.ResultColumnNumber, record, value, true);
            continue;
        }
        if (table.RecordBuffer[desc.Offset] == 0) continue;
        const std::vector<std::uint8_t> bytes = ReadWholeBlob(cursor, field.SourceFieldNumber, table.RecordBuffer, table);
        std::uint16_t code = result.OpenBlob(field.ResultColumnNumber, record, kBlobWriteMode, false, true);
        if (code == 0 && !bytes.empty())
            code = result.WriteBlob(field.ResultColumnNumber, record, 0, bytes.data(),
                                    static_cast<std::int32_t>(bytes.size()), false);
        if (code != 0) RaiseBlob(code, table);
    }
}

void TDataQuery::EvaluateExpressionColumns(std::uint8_t* record) {
    if (!parsed_.HasExpressionColumns) return;
    TDataCursor& result = *run_.ResultCursor();
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        if (!field.IsExpression || field.Aggregate != TAggregateKind::None || !field.Expression) continue;
        TExpToken* value = EvaluateExpression(field.Expression.get(), nullptr, {ReadSourceColumn, this},
                                              LanguageForEvaluation(), SortForEvaluation());
        TExpTokenPtr owned(value);
        if (value->IsNull) continue;
        if (field.ResultType != eftBlob) {
            result.SetFieldValue(field.ResultColumnNumber, record, value->Value, true);
            continue;
        }
        const std::int32_t size = value->DataSize > 0 ? value->DataSize - 1 : 0;
        std::uint16_t code = result.OpenBlob(field.ResultColumnNumber, record, kBlobWriteMode, false, true);
        if (code == 0 && size > 0) code = result.WriteBlob(field.ResultColumnNumber, record, 0, value->Value, size, false);
        if (code != 0) RaiseEngineError(code, result.TableName());
    }
}

void TDataQuery::SortResult() {
    TDataCursor& result = *run_.ResultCursor();
    auto sortFields = [&result](const std::vector<std::pair<std::uint16_t, bool>>& columns) {
        std::vector<TFieldDescriptor> fields(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            result.GetFieldDesc(columns[i].first, fields[i]);
            fields[i].Descending = columns[i].second ? 1 : 0;
        }
        return fields;
    };
    if (parsed_.Distinct) {
        std::vector<std::pair<std::uint16_t, bool>> columns;
        for (const auto& field : plan_.ResultFields) columns.emplace_back(field->ResultColumnNumber, false);
        const std::vector<TFieldDescriptor> fields = sortFields(columns);
        result.SortRecords({.FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                            .Context = this, .Distinct = true});
    } else if (parsed_.Grouped && !plan_.AllAggregates) {
        SortGroups();
    }
    if (parsed_.OrderByGiven && !plan_.OrderBySatisfied && !WalkGivesOrder()) {
        std::vector<std::pair<std::uint16_t, bool>> columns;
        for (const auto& item : parsed_.OrderBy) columns.emplace_back(item->ColumnNumber, item->Descending);
        const std::vector<TFieldDescriptor> fields = sortFields(columns);
        result.SortRecords({.FieldCount = static_cast<std::int32_t>(fields.size()),
                            .Fields = fields.data(),
                            .Context = this,
                            .CaseInsensitive = parsed_.OrderByNoCase});
    }
}

// ---------------------------------------------------------------- sub-select

bool TDataQuery::ResolveColumnToken(TExpToken* token) {
    if (plan_.ResultFields.empty()) return false;
    const TResultField& field = *plan_.ResultFields.front();
    if (plan_.LiveResult) {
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
    if (!run_.ResultCursor() || !run_.ResultCursor()->IsOpen()) return false;
    TFieldDescriptor desc{};
    run_.ResultCursor()->GetTableFieldDesc(field.ResultColumnNumber, desc);
    token->FieldNumber = field.ResultColumnNumber;
    token->TableQualifier = field.CorrelationName;
    token->DataType = static_cast<TEngineFieldType>(desc.FieldType);
    token->SubType = desc.SubType;
    token->SetDataSize(desc.PhysicalSize);
    token->Scale = desc.Decimals;
    return true;
}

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
    TExpToken* column = CopyExpression(condition->Right);
    column->Kind = ExpKind::Column;
    column->SubQuery = nullptr;
    column->ColumnRef = nullptr;
    filter->Left = column;
    column->Parent = filter.get();
    TExpToken* value = EvaluateConstantAs(column, condition->Left, {}, LanguageForEvaluation(), SortForEvaluation());
    filter->Right = value;
    value->Parent = filter.get();
    run_.FilterResult(*cursor, std::move(filter));
}

std::int32_t TDataQuery::ResultRecordCount() {
    const TDataCursor* cursor = Result();
    return cursor && cursor->IsOpen() ? cursor->GetRecordCount() : 0;
}

}  // namespace vantrel
