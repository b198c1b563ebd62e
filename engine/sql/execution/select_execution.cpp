// Running a planned SELECT: a live result is the source cursor put in its
// order with the WHERE filters installed; a canned result is emptied and
// filled again from the source rows, then sorted in place for DISTINCT and
// ORDER BY. Joins, aggregates and grouping come with their planners.
#include "engine/sql/execution/select_execution.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/sql/execution/aggregate_execution.h"
#include "engine/sql/planning/result_placer.h"
#include "engine/sql/planning/where_planner.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_values.h"
#include "engine/support/text/key_encoding.h"

namespace vantrel {
namespace {

constexpr std::int32_t kBlobWriteMode = 2;
// Room for any non-BLOB field value (at most 255 bytes) and its terminator.
constexpr std::size_t kValueRoom = 264;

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

TSelectExecutor::TSelectExecutor(TQueryParts& query)
    : query_(query), parsed_(query.Parsed()), plan_(query.Plan()), run_(query.Run()) {}

TDataCursor* TSelectExecutor::Execute() {
    run_.ResetFilters();
    TWherePlanner(query_).CheckConditions();
    if (plan_.LiveResult)
        ExecuteLive();
    else
        ExecuteCanned();
    run_.MarkExecuted();
    return query_.Result();
}

void TSelectExecutor::ExecuteLive() {
    TDataCursor& cursor = *plan_.DrivingTable->Cursor;
    cursor.SwitchToIndexNumber(plan_.OrderByIndexed ? plan_.OrderByIndexNumber : kPhysicalOrderSlot);
    TWherePlanner(query_).InstallFilters(0);
    cursor.First();
    run_.SetRowCount(cursor.GetRecordCount());
}

void TSelectExecutor::PlaceIndexOnlyWalk() {
    TDataCursor& cursor = *plan_.DrivingTable->Cursor;
    const std::int32_t slot = plan_.IndexOnlySlot;
    cursor.SetKeyOnlyReads(true);
    cursor.SwitchToIndexNumber(slot);
    // Parameters are bound by now: the equality is taken at each execution.
    std::vector<std::uint8_t> bound;
    const auto count = static_cast<std::int32_t>(TWherePlanner(query_).EqualityPrefix(slot, bound).size());
    if (count == 0)
        cursor.CancelRange();
    else
        cursor.SetRange(false, bound.data(), count, bound.data(), count);
}

void TSelectExecutor::ExecuteCanned() {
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
    TWherePlanner where(query_);
    if (where.WalksIndexOnly()) {
        keyOnly.Cursor = plan_.DrivingTable->Cursor.get();
        PlaceIndexOnlyWalk();
    } else if (plan_.IndexOnlySlot >= 0) {
        // Back to the physical order an earlier execution's walk left.
        plan_.DrivingTable->Cursor->SwitchToIndexNumber(kPhysicalOrderSlot);
    }
    where.InstallFilters(1);
    if (parsed_.HasJoin) plan_.ChooseDrivingTable(parsed_.NoJoinOptimize);
    where.InstallFilters(0);
    TResultPlacer(query_).PlaceForRows();
    TDataCursor& result = *run_.ResultCursor();
    if (plan_.AllAggregates)
        ExecuteAllAggregates();
    else
        ExecuteSelect();
    result.First();
    result.Refresh();
    run_.SetRowCount(result.GetRecordCount());
}

void TSelectExecutor::ExecuteSelect() {
    TDataCursor& result = *run_.ResultCursor();
    TDataCursor& source = *plan_.DrivingTable->Cursor;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(result.RecordSize()));
    const std::int32_t total = source.GetRecordCount();
    std::int32_t reported = -1;
    // Grouped, the limit counts groups: every row reaches the aggregates.
    const std::int32_t maxRowCount = query_.MaxRowCount();
    const bool limitRows = maxRowCount >= 0 && !parsed_.Grouped;
    TSeenRows seen(plan_.DistinctWhileFilling && !limitRows);
    std::vector<std::uint16_t> groupColumns;
    for (const auto& item : parsed_.GroupBy) groupColumns.push_back(item->ColumnNumber);
    TAggregateExecutor aggregates(query_);
    TGroupsWhileFilling groups(plan_.GroupWhileFilling, result, groupColumns,
                               [&aggregates](bool first, const std::uint8_t* row, std::uint8_t* group) {
                                   aggregates.GroupRecord(first, row, group);
                               });
    run_.EnumerateRows(total, reported, [&] {
        if (run_.ResidualsAccept()) {
            result.InitRecord(record.data());
            CopyResultRow(record.data());
            EvaluateExpressionColumns(record.data());
            if (limitRows && result.GetRecordCount() >= maxRowCount) {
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
    if (parsed_.Grouped && maxRowCount >= 0) KeepFirstRecords(maxRowCount);
    bool abort = false;
    if (total != reported) run_.NotifyProgress(total, 100, abort);
}

void TSelectExecutor::ExecuteAllAggregates() {
    TDataCursor& result = *run_.ResultCursor();
    TAggregateExecutor aggregates(query_);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(result.RecordSize()), 0);
    std::vector<std::uint8_t> accumulator(row.size(), 0);
    result.ClearRecordBuffer(accumulator.data());
    TDataCursor& source = *plan_.DrivingTable->Cursor;
    const std::int32_t total = source.GetRecordCount();
    bool abort = false;
    if (plan_.SingleTableCount && !plan_.HasCrossTableResiduals() && !run_.HasSingleTableResiduals()) {
        result.SetTableFieldValue(plan_.ResultFields.front()->ResultColumnNumber, accumulator.data(), &total);
        run_.NotifyProgress(total, 100, abort);
    } else {
        std::int32_t reported = -1;
        run_.EnumerateRows(total, reported, [&] {
            if (!run_.ResidualsAccept()) return true;
            result.InitRecord(row.data());
            CopyResultRow(row.data());
            EvaluateExpressionColumns(row.data());
            aggregates.GroupRecord(false, row.data(), accumulator.data());
            return true;
        });
        if (total != reported) run_.NotifyProgress(total, 100, abort);
    }
    // Over no rows a count is 0, never NULL.
    for (const auto& field : plan_.ResultFields) {
        if (field->Aggregate != TAggregateKind::Count) continue;
        std::int32_t count = 0;
        bool isNull = true;
        result.GetTableFieldValue(field->ResultColumnNumber, accumulator.data(), &count, isNull);
        if (isNull) result.SetTableFieldValue(field->ResultColumnNumber, accumulator.data(), &count);
    }
    if (parsed_.HasAvg) aggregates.FinishAverages(accumulator.data());
    result.InsertRecord(accumulator.data(), false);
}

void TSelectExecutor::KeepFirstRecords(std::int32_t count) {
    TDataCursor& result = *run_.ResultCursor();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(result.RecordSize()));
    // From the end, so that no delete moves a record still to be visited.
    while (result.GetRecordCount() > count) {
        result.Last();
        if (result.Prior(record.data()) != 0) break;
        result.DeleteRecord(record.data(), false);
    }
}

void TSelectExecutor::CopyResultRow(std::uint8_t* record) {
    TDataCursor& result = *run_.ResultCursor();
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        if (field.Aggregate != TAggregateKind::None) {
            TAggregateExecutor(query_).CopyArgument(field, record);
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
        const std::vector<std::uint8_t> bytes = ReadWholeBlob(table, field.SourceFieldNumber, table.RecordBuffer);
        std::uint16_t code = result.OpenBlob(field.ResultColumnNumber, record, kBlobWriteMode, false, true);
        if (code == 0 && !bytes.empty())
            code = result.WriteBlob(field.ResultColumnNumber, record, 0, bytes.data(),
                                    static_cast<std::int32_t>(bytes.size()), false);
        if (code != 0) RaiseEngineError(code, table.TableName);
    }
}

void TSelectExecutor::EvaluateExpressionColumns(std::uint8_t* record) {
    if (!parsed_.HasExpressionColumns) return;
    TDataCursor& result = *run_.ResultCursor();
    for (const auto& item : plan_.ResultFields) {
        const TResultField& field = *item;
        if (!field.IsExpression || field.Aggregate != TAggregateKind::None || !field.Expression) continue;
        TExpToken* value = EvaluateExpression(field.Expression.get(), nullptr, {ReadSourceColumn, &query_},
                                              query_.LanguageForEvaluation(), query_.SortForEvaluation());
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

void TSelectExecutor::SortResult() {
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
        TAggregateExecutor(query_).SortGroups();
    }
    if (parsed_.OrderByGiven && !plan_.OrderBySatisfied && !TWherePlanner(query_).WalkGivesOrder()) {
        std::vector<std::pair<std::uint16_t, bool>> columns;
        for (const auto& item : parsed_.OrderBy) columns.emplace_back(item->ColumnNumber, item->Descending);
        const std::vector<TFieldDescriptor> fields = sortFields(columns);
        result.SortRecords({.FieldCount = static_cast<std::int32_t>(fields.size()),
                            .Fields = fields.data(),
                            .Context = this,
                            .CaseInsensitive = parsed_.OrderByNoCase});
    }
}

}  // namespace vantrel
