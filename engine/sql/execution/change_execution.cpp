// Running INSERT, UPDATE and DELETE. INSERT ... VALUES writes one record in
// whatever transaction the caller has. INSERT ... SELECT, UPDATE and DELETE
// step through their source rows in a transaction of their own when the
// caller has none, commit every COMMIT INTERVAL rows (or the default
// interval) and roll back what is not committed when a row fails.
//
// UPDATE and DELETE step through the target in physical order without
// repositioning, so a changed record neither moves under the cursor nor is
// met twice; a sub-select that reads the target was made canned at planning.
#include "engine/sql/execution/change_execution.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/planning/change_planner.h"
#include "engine/sql/planning/where_planner.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"
#include "engine/support/core/byte_fields.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/text/field_conversion.h"
#include "engine/support/text/value_forms.h"

namespace vantrel {
namespace {

constexpr std::int32_t kBlobReadMode = 1;
constexpr std::int32_t kBlobWriteMode = 2;
// About 256 KB of changed records between two commits, and never more rows.
constexpr std::int32_t kCommitBytes = 262140;
constexpr std::int32_t kMaxCommitInterval = 8191;

bool gRowBytesCopied = true;

// Bytes of the sub-select's row copied into the target's record.
struct TByteRun {
    std::int32_t From = 0;
    std::int32_t To = 0;
    std::int32_t Length = 0;
};

// A column's stored bytes in a row: presence flag, then the value.
struct TStoredForm {
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
    std::uint8_t FieldType = 0;
};

constexpr std::uint8_t kZeros[256] = {};

bool ZeroBytes(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t at = 0; at < count; at += sizeof kZeros)
        if (std::memcmp(bytes + at, kZeros, std::min(count - at, sizeof kZeros)) != 0) return false;
    return true;
}

// Whether a column's stored bytes are what a field write leaves for the
// value read from them: a NULL all zeros, a value flagged 1, a text
// terminated, without trailing blanks and zeros after, a boolean 0 or 1.
// Files the engine did not write may hold other bytes.
bool AsFieldWriteLeaves(const std::uint8_t* row, const TStoredForm& form) {
    const std::uint8_t flag = row[form.Offset];
    const std::uint8_t* value = row + form.Offset + 1;
    const auto size = static_cast<std::size_t>(form.Size);
    if (flag == 0) return ZeroBytes(value, size);
    if (flag != 1) return false;
    if (form.FieldType == eftString) {
        const std::size_t length = strnlen(reinterpret_cast<const char*>(value), size);
        return length > 0 && length < size && value[length - 1] != ' ' && ZeroBytes(value + length, size - length);
    }
    if (form.FieldType == eftBoolean) {
        const auto stored = LoadAs<TStoredBoolean>(value);
        return stored == NormalizeBoolean(stored);
    }
    return true;
}

// Open BLOB values of a row that did not reach the table are dropped with it.
class TRowBlobs {
public:
    explicit TRowBlobs(TDataCursor& cursor) : cursor_(cursor) {}
    ~TRowBlobs() {
        if (armed_) ReleaseQuietly([this] { cursor_.FreeAllBlobs(true); });
    }
    TRowBlobs(const TRowBlobs&) = delete;
    TRowBlobs& operator=(const TRowBlobs&) = delete;
    void Done() { armed_ = false; }

private:
    TDataCursor& cursor_;
    bool armed_ = true;
};

// The record lock of the row UPDATE writes, released however the row ends.
class TRowLock {
public:
    explicit TRowLock(TDataCursor& cursor) : cursor_(cursor) { cursor.LockRecord(0); }
    ~TRowLock() {
        if (held_) ReleaseQuietly([this] { cursor_.UnlockRecord(0); });
    }
    TRowLock(const TRowLock&) = delete;
    TRowLock& operator=(const TRowLock&) = delete;
    void Release() {
        held_ = false;
        cursor_.UnlockRecord(0);
    }

private:
    TDataCursor& cursor_;
    bool held_ = true;
};

// Reads a column of the sub-select's current row (a record buffer of its
// result cursor, the context) into the node, by table field number.
void ReadResultRowColumn(void* context, const void* record, TExpToken* node) {
    auto& cursor = *static_cast<TDataCursor*>(context);
    const auto* row = static_cast<const std::uint8_t*>(record);
    TFieldDescriptor field{};
    cursor.GetTableFieldDesc(node->FieldNumber, field);
    if (field.FieldType != eftBlob) {
        node->SetCapacity(std::max<std::int32_t>(field.PhysicalSize + 1, 8));
        std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
        bool isNull = false;
        cursor.GetTableFieldValue(node->FieldNumber, row, node->Value, isNull);
        node->IsNull = isNull ? 1 : 0;
        return;
    }
    node->SetDataSize(1);
    std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
    node->IsNull = 1;
    if (row[field.Offset] == 0) return;
    // Read whole from a copy of the row, which takes the open handle.
    std::vector<std::uint8_t> copy(row, row + cursor.RecordSize());
    std::uint16_t code = cursor.OpenBlob(node->FieldNumber, copy.data(), kBlobReadMode, true, true);
    std::int32_t size = 0;
    if (code == 0) code = cursor.GetBlobSize(node->FieldNumber, copy.data(), size, true);
    if (code == 0 && size > 0) {
        node->SetDataSize(size + 1);
        std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
        std::int32_t read = 0;
        code = cursor.ReadBlob(node->FieldNumber, copy.data(), 0, node->Value, size, read, true);
        node->IsNull = 0;
    }
    cursor.FreeBlob(node->FieldNumber, copy.data(), true);
    if (code != 0) RaiseEngineError(code, cursor.TableName());
}

// The bytes a value stands for. A bound BLOB parameter holds its length;
// every other BLOB or text value is terminated, its size counting the
// terminator.
std::size_t ValueLength(const TExpToken& result, bool parameter) {
    const auto size = static_cast<std::size_t>(std::clamp<std::int64_t>(
        std::min<std::int64_t>(result.DataSize, result.Capacity), 0, result.Capacity));
    if (result.DataType == eftString) return strnlen(reinterpret_cast<const char*>(result.Value), size);
    if (result.DataType == eftBlob && !parameter) return size > 0 ? size - 1 : 0;
    return size;
}

// A column of INSERT ... SELECT read straight from the sub-select's row
// into a token kept for the whole statement. AsRead: the bytes read go into
// the record as they are; AsBytes: the column's stored bytes (presence flag
// and value) are copied within a run of the row's bytes instead.
struct TDirectColumn {
    TExpTokenPtr Value;
    std::int32_t Capacity = 0;
    bool AsRead = false;
    bool AsBytes = false;
    TStoredForm Form;
    TByteRun Bytes;
    std::int32_t BlobOffset = -1;  // of a BLOB column copied into a BLOB column
};

// The byte-copied columns as runs, each as long as the row and the record
// hold neighbouring columns in the same order: a table copied into one of
// the same layout is a run or two per row.
std::vector<TByteRun> ByteRuns(const std::vector<TDirectColumn>& columns) {
    std::vector<TByteRun> pieces;
    for (const TDirectColumn& column : columns)
        if (column.AsBytes) pieces.push_back(column.Bytes);
    std::sort(pieces.begin(), pieces.end(), [](const TByteRun& a, const TByteRun& b) { return a.To < b.To; });
    std::vector<TByteRun> runs;
    for (const TByteRun& piece : pieces) {
        if (!runs.empty() && runs.back().To + runs.back().Length == piece.To &&
            runs.back().From + runs.back().Length == piece.From) {
            runs.back().Length += piece.Length;
        } else {
            runs.push_back(piece);
        }
    }
    return runs;
}

// A column named twice takes its last value: the columns are set in order.
bool RepeatsTargetColumn(const std::vector<std::unique_ptr<TUpdateField>>& fields) {
    std::vector<std::int32_t> numbers;
    for (const auto& field : fields) numbers.push_back(field->FieldNumber);
    std::sort(numbers.begin(), numbers.end());
    return std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end();
}

}  // namespace

TChangeExecutor::TChangeExecutor(TQueryParts& query)
    : query_(query), parsed_(query.Parsed()), plan_(query.Plan()), run_(query.Run()) {}

void TChangeExecutor::SetRowBytesCopied(bool copied) { gRowBytesCopied = copied; }

std::int32_t TChangeExecutor::DefaultCommitInterval(std::int32_t physicalRecordSize) {
    if (physicalRecordSize <= 0) return kMaxCommitInterval;
    return std::min(kCommitBytes / physicalRecordSize, kMaxCommitInterval);
}

void TChangeExecutor::Execute() {
    // Values with parameters are typed once the parameters are bound.
    if (query_.Statement() && !query_.Statement()->Parameters().empty()) TChangePlanner(query_).CheckUpdateValues(false);
    if (parsed_.Kind == TStatementKind::Insert && !parsed_.InsertSelect) {
        ExecuteInsert();
        return;
    }
    if (parsed_.Kind != TStatementKind::Insert) {
        run_.ResetFilters();
        TWherePlanner(query_).CheckConditions();
    }
    ExecuteChangeRows();
}

void TChangeExecutor::SetTargetColumn(const TUpdateField& field, const TUpdateValue& value, const TExpToken& result,
                                 std::uint8_t* record, bool update) {
    TSourceTable& target = *plan_.SourceTables.front();
    TDataCursor& cursor = *target.Cursor;
    const std::int32_t number = field.FieldNumber;
    if (field.FieldType == eftBlob) {
        if (result.IsNull && !update) {
            cursor.SetTableFieldValue(number, record, nullptr);
            return;
        }
        const std::size_t length = result.IsNull ? 0 : ValueLength(result, value.Expression->IsParameter != 0);
        std::uint16_t code = cursor.OpenBlob(number, record, kBlobWriteMode, true, true);
        // The old value goes whole: the new one may be shorter.
        if (code == 0 && update) code = cursor.TruncateBlob(number, record, 0, true);
        if (code == 0 && length > 0)
            code = cursor.WriteBlob(number, record, 0, result.Value, static_cast<std::int32_t>(length), true);
        if (code != 0) RaiseEngineError(code, target.TableName);
        return;
    }
    if (result.IsNull) {
        cursor.SetTableFieldValue(number, record, nullptr);
        return;
    }
    // The value in the conversion buffer, cut to it: a long text or BLOB
    // value never runs past it, and a short one is padded with zeros to the
    // column's size.
    std::uint8_t buffer[kConversionBufferSize] = {};
    const std::size_t room = result.DataType == eftString ? kConversionBufferSize - 1 : kConversionBufferSize;
    const std::size_t length = std::min(ValueLength(result, value.Expression->IsParameter != 0), room);
    if (length > 0) std::memcpy(buffer, result.Value, length);
    if (result.DataType != field.FieldType &&
        !ConvertFieldValue(result.DataType, static_cast<int>(std::max<std::int32_t>(result.DataSize, 0)),
                           field.FieldType, field.Size, field.Scale, buffer)) {
        FailSql("Type mismatch between column " + field.ColumnName + " and constant value " + value.Text + " in " +
             (update ? "UPDATE" : "INSERT") + " statement");
    }
    cursor.SetTableFieldValue(number, record, buffer);
}

void TChangeExecutor::ExecuteInsert() {
    TSourceTable& target = *plan_.SourceTables.front();
    TDataCursor& cursor = *target.Cursor;
    cursor.SetPreserveAutoInc(parsed_.NoAutoInc);
    run_.SetRowCount(0);
    std::uint8_t* record = target.RecordBuffer;
    cursor.InitRecord(record);
    TRowBlobs blobs(cursor);
    for (std::size_t i = 0; i < parsed_.UpdateFields.size(); ++i) {
        TExpTokenPtr result(EvaluateExpression(parsed_.UpdateValues[i]->Expression.get(), record,
                                               {ReadSourceColumn, &query_}, query_.LanguageForEvaluation(), query_.SortForEvaluation()));
        SetTargetColumn(*parsed_.UpdateFields[i], *parsed_.UpdateValues[i], *result, record, false);
    }
    cursor.InsertRecord(record, false);
    blobs.Done();
    run_.SetRowCount(1);
}

void TChangeExecutor::ExecuteChangeRows() {
    TSourceTable& target = *plan_.SourceTables.front();
    TDataCursor& cursor = *target.Cursor;
    TDataDirectory& directory = *target.Directory;
    if (parsed_.Kind != TStatementKind::Delete) cursor.SetPreserveAutoInc(parsed_.NoAutoInc);
    if (parsed_.Kind != TStatementKind::Insert) {
        TWherePlanner where(query_);
        where.InstallFilters(1);
        if (parsed_.HasJoin) plan_.ChooseDrivingTable(parsed_.NoJoinOptimize);
        where.InstallFilters(0);
    }
    // An interval commit clears the directory's mark while its tables stay
    // in the caller's transaction: the target tells whose transaction runs.
    const bool own = !directory.InTransaction() && !(cursor.Table() && cursor.Table()->InTransaction());
    std::int32_t interval = parsed_.CommitIntervalGiven ? parsed_.CommitInterval : 0;
    if (own) {
        if (!parsed_.CommitIntervalGiven) interval = DefaultCommitInterval(cursor.GetPhysicalRecordSize());
        // Raises when a table cannot start; never runs without the transaction.
        directory.StartTransaction();
        if (!directory.InTransaction())
            RaiseEngineError(err::SqlError, target.TableName, {}, {}, "The transaction could not be started");
    }
    run_.SetRowCount(0);
    std::int32_t count = 0;
    std::int32_t ordinal = 0;
    std::int32_t total = 0;
    auto afterRow = [&] {
        ++count;
        if (own) {
            if (count % interval == 0) {
                directory.Commit(false);
                cursor.SaveChangeCounters();
                run_.SetRowCount(count);
            }
        } else {
            run_.SetRowCount(count);
            if (interval > 0 && count % interval == 0) {
                directory.Commit(false);
                cursor.SaveChangeCounters();
            }
        }
    };
    try {
        if (parsed_.Kind == TStatementKind::Insert)
            ExecuteInsertSelectRows(afterRow, ordinal, total);
        else
            ExecuteUpdateDeleteRows(afterRow, ordinal, total);
        if (own) {
            directory.Commit(true);
            run_.SetRowCount(count);
        }
        if (ordinal != total) {
            bool abort = false;
            run_.NotifyProgress(total, 100, abort);
        }
    } catch (...) {
        if (own) ReleaseQuietly([&directory] { directory.Rollback(); });
        throw;
    }
}

void TChangeExecutor::ExecuteInsertSelectRows(const std::function<void()>& afterRow, std::int32_t& ordinal,
                                         std::int32_t& total) {
    TSourceTable& target = *plan_.SourceTables.front();
    TDataCursor& cursor = *target.Cursor;
    TDataCursor& rows = *query_.Statement()->Parts(1).Result();
    total = rows.GetRecordCount();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rows.RecordSize()));
    std::uint8_t* record = target.RecordBuffer;
    // A value that only reads a non-BLOB column of the row is read as
    // evaluating it would read it, without a token per column and row. Where
    // the column has the target column's type and size the value goes into
    // the record as read: the conversion buffer would hold the same bytes. A
    // NULL BLOB column is NULL without reading its row; any other BLOB value
    // is read whole and stored again as the target's own.
    std::vector<TDirectColumn> direct(parsed_.UpdateValues.size());
    for (std::size_t i = 0; i < parsed_.UpdateValues.size(); ++i) {
        const TExpToken& node = *parsed_.UpdateValues[i]->Expression;
        if (node.Kind != ExpKind::Column || node.IsParameter) continue;
        TFieldDescriptor desc{};
        rows.GetTableFieldDesc(node.FieldNumber, desc);
        TFieldDescriptor targetDesc{};
        cursor.GetTableFieldDesc(parsed_.UpdateFields[i]->FieldNumber, targetDesc);
        if (desc.FieldType == eftBlob) {
            if (targetDesc.FieldType == eftBlob && parsed_.UpdateFields[i]->FieldType == eftBlob)
                direct[i].BlobOffset = desc.Offset;
            continue;
        }
        direct[i].Value.reset(NewExpToken());
        direct[i].Value->Assign(node);
        direct[i].Value->Left = direct[i].Value->Right = direct[i].Value->Third = nullptr;
        direct[i].Capacity = std::max<std::int32_t>(desc.PhysicalSize + 1, 8);
        const bool sameForm = desc.FieldType == targetDesc.FieldType &&
                              desc.FieldType == parsed_.UpdateFields[i]->FieldType && node.DataType == desc.FieldType &&
                              desc.PhysicalSize == targetDesc.PhysicalSize && node.DataSize >= desc.PhysicalSize;
        direct[i].AsRead = sameForm && desc.PhysicalSize < static_cast<std::int32_t>(kConversionBufferSize);
        // The stored bytes are the bytes the target's field write would
        // leave where both fields keep them in the record, the target
        // changes no letter's case and the row holds them in the form the
        // field writes leave (checked per row). A text that fills the
        // conversion buffer loses nothing there once it is in that form.
        const auto bufferSize = static_cast<std::int32_t>(kConversionBufferSize);
        const bool fits = direct[i].AsRead || (desc.FieldType == eftString && desc.PhysicalSize == bufferSize);
        direct[i].Form = {desc.Offset, desc.PhysicalSize, desc.FieldType};
        direct[i].Bytes = {desc.Offset, targetDesc.Offset, desc.PhysicalSize + 1};
        direct[i].AsBytes = gRowBytesCopied && sameForm && fits && OwnsRecordBytes(desc) &&
                            OwnsRecordBytes(targetDesc) && (desc.FieldType != eftString || targetDesc.CharCase == 0);
    }
    if (RepeatsTargetColumn(parsed_.UpdateFields))
        for (TDirectColumn& column : direct) column.AsBytes = false;
    const std::vector<TByteRun> runs = ByteRuns(direct);
    std::vector<TStoredForm> forms;
    for (const TDirectColumn& column : direct)
        if (column.AsBytes) forms.push_back(column.Form);
    rows.First();
    bool abort = false;
    while (!abort && rows.Next(row.data()) == 0) {
        ++ordinal;
        run_.NotifyRowProgress(ordinal, total, abort);
        cursor.InitRecord(record);
        TRowBlobs blobs(cursor);
        const bool copied = !runs.empty() && std::all_of(forms.begin(), forms.end(), [&row](const TStoredForm& form) {
            return AsFieldWriteLeaves(row.data(), form);
        });
        if (copied) {
            for (const TByteRun& r : runs)
                std::memcpy(record + r.To, row.data() + r.From, static_cast<std::size_t>(r.Length));
            cursor.ComputeExpressionColumns(record);
        }
        for (std::size_t i = 0; i < parsed_.UpdateFields.size(); ++i) {
            if (copied && direct[i].AsBytes) continue;
            if (direct[i].BlobOffset >= 0 && row[static_cast<std::size_t>(direct[i].BlobOffset)] == 0) {
                cursor.SetTableFieldValue(parsed_.UpdateFields[i]->FieldNumber, record, nullptr);
                continue;
            }
            if (TExpToken* value = direct[i].Value.get(); value && direct[i].AsRead) {
                value->SetCapacity(direct[i].Capacity);
                bool isNull = false;
                rows.GetTableFieldValue(value->FieldNumber, row.data(), value->Value, isNull);
                cursor.SetTableFieldValue(parsed_.UpdateFields[i]->FieldNumber, record,
                                          isNull ? nullptr : value->Value);
                continue;
            }
            if (TExpToken* value = direct[i].Value.get()) {
                value->SetCapacity(direct[i].Capacity);
                std::memset(value->Value, 0, static_cast<std::size_t>(value->Capacity));
                bool isNull = false;
                rows.GetTableFieldValue(value->FieldNumber, row.data(), value->Value, isNull);
                // A NULL's bytes are the zeros it was cleared to.
                value->IsNull = isNull ? 1 : 0;
                SetTargetColumn(*parsed_.UpdateFields[i], *parsed_.UpdateValues[i], *value, record, false);
                continue;
            }
            TExpTokenPtr result(EvaluateExpression(parsed_.UpdateValues[i]->Expression.get(), row.data(),
                                                   {ReadResultRowColumn, &rows}, query_.LanguageForEvaluation(),
                                                   query_.SortForEvaluation()));
            SetTargetColumn(*parsed_.UpdateFields[i], *parsed_.UpdateValues[i], *result, record, false);
        }
        cursor.InsertRecord(record, false);
        blobs.Done();
        afterRow();
    }
}

void TChangeExecutor::ExecuteUpdateDeleteRows(const std::function<void()>& afterRow, std::int32_t& ordinal,
                                         std::int32_t& total) {
    TSourceTable& target = *plan_.SourceTables.front();
    TDataCursor& cursor = *target.Cursor;
    total = plan_.DrivingTable->Cursor->GetRecordCount();
    if (!run_.FirstJoinRow()) return;
    bool abort = false;
    while (!abort && run_.NextJoinRow()) {
        ++ordinal;
        run_.NotifyRowProgress(ordinal, total, abort);
        if (!run_.ResidualsAccept()) continue;
        if (parsed_.Kind == TStatementKind::Update)
            UpdateCurrentRow();
        else
            cursor.DeleteRecord(target.RecordBuffer, false);
        afterRow();
    }
}

void TChangeExecutor::UpdateCurrentRow() {
    TSourceTable& target = *plan_.SourceTables.front();
    TDataCursor& cursor = *target.Cursor;
    TRowLock lock(cursor);
    // Every new value is taken from the row as it was: SET a = b, b = a swaps.
    std::vector<TExpTokenPtr> results;
    results.reserve(parsed_.UpdateValues.size());
    for (const auto& value : parsed_.UpdateValues)
        results.emplace_back(EvaluateExpression(value->Expression.get(), nullptr, {ReadSourceColumn, &query_},
                                                query_.LanguageForEvaluation(), query_.SortForEvaluation()));
    std::vector<std::uint8_t> record(target.RecordBuffer, target.RecordBuffer + cursor.RecordSize());
    TRowBlobs blobs(cursor);
    for (std::size_t i = 0; i < parsed_.UpdateFields.size(); ++i)
        SetTargetColumn(*parsed_.UpdateFields[i], *parsed_.UpdateValues[i], *results[i], record.data(), true);
    cursor.ModifyRecord(record.data(), false, false);
    blobs.Done();
    lock.Release();
}

}  // namespace vantrel
