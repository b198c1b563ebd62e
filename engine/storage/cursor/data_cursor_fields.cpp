// Field values of record buffers through the cursor: reads and writes by
// field number, the new record with its defaults, validation, and the
// column callback through which expressions read a record's values.
#include <cstring>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"
#include "engine/storage/table/record_values.h"
#include "engine/support/expression/expression_evaluator.h"
#include "engine/support/expression/expression_tree.h"
#include "engine/support/expression/expression_values.h"

namespace vantrel {
namespace {
// Lets the value layer ask the cursor about open BLOB handles.
class TCursorBlobSizes : public TOpenBlobSizes {
public:
    explicit TCursorBlobSizes(const TDataCursor& cursor) : cursor_(cursor) {}
    bool OpenBlobSize(std::int32_t handle, std::int32_t& size) const override {
        return cursor_.OpenBlobSize(handle, size);
    }

private:
    const TDataCursor& cursor_;
};
}  // namespace

void TDataCursor::GetFieldValue(std::int32_t fieldNo, const std::uint8_t* record, void* value, bool& isNull) const {
    const TCursorBlobSizes blobs(*this);
    ReadFieldValue(FieldFor(fieldNo, false), record, value, isNull, &blobs);
}

void TDataCursor::GetTableFieldValue(std::int32_t fieldNo, const std::uint8_t* record, void* value,
                                     bool& isNull) const {
    const TCursorBlobSizes blobs(*this);
    ReadFieldValue(FieldFor(fieldNo, true), record, value, isNull, &blobs);
}

void TDataCursor::SetFieldValue(std::int32_t fieldNo, std::uint8_t* record, const void* value, bool force) {
    const TFieldDescriptor& field = FieldFor(fieldNo, false);
    if (field.ExpressionColumn != 0 && !force) return;
    {
        const TCursorBlobSizes blobs(*this);
        WriteFieldValue(field, record, value, languageId_, sortId_, &blobs);
    }
    if (field.ExpressionColumn == 0) ComputeExpressionColumns(record);
}

void TDataCursor::SetTableFieldValue(std::int32_t fieldNo, std::uint8_t* record, const void* value) {
    const TFieldDescriptor& field = FieldFor(fieldNo, true);
    if (field.ExpressionColumn != 0) return;
    {
        const TCursorBlobSizes blobs(*this);
        WriteFieldValue(field, record, value, languageId_, sortId_, &blobs);
    }
    ComputeExpressionColumns(record);
}

void TDataCursor::ComputeExpressionColumns(std::uint8_t* record) {
    if (!hasComputedFields_) return;
    for (std::size_t i = 0; i < expressionTrees_.size(); ++i) {
        const TExpToken* tree = expressionTrees_[i];
        if (!tree) continue;
        TExpTokenPtr value(EvaluateExpression(tree, record, {ReadColumnValue, this}, languageId_, sortId_));
        const TFieldDescriptor& field = fieldDescriptors_[i];
        const TCursorBlobSizes blobs(*this);
        WriteFieldValue(field, record, value->IsNull ? nullptr : value->Value, languageId_, sortId_, &blobs);
    }
}

void TDataCursor::ClearRecordBuffer(std::uint8_t* record) const {
    std::memset(record, 0, static_cast<std::size_t>(recordSize_));
}

void TDataCursor::InitRecord(std::uint8_t* record) {
    ClearRecordBuffer(record);
    if (hasDefaults_) WriteDefaultValues(TableFields(), record, languageId_, sortId_);
}

void TDataCursor::ValidateRecord(const std::uint8_t* record) const {
    if (hasValidation_) ValidateFieldValues(TableFields(), record, languageId_, sortId_, tableName_);
}

void TDataCursor::ReadColumnValue(void* context, const void* record, TExpToken* node) {
    auto* cursor = static_cast<TDataCursor*>(context);
    // A BLOB read below may come back here; the inner call leaves the node.
    if (cursor->columnBusy_) return;
    cursor->columnBusy_ = true;
    try {
        const TFieldDescriptor& field = cursor->FieldFor(node->FieldNumber, true);
        const auto* buffer = static_cast<const std::uint8_t*>(record);
        if (field.FieldType != eftBlob) {
            node->SetCapacity(std::max<std::int32_t>(field.PhysicalSize, 8));
            // Only the bytes past the value need clearing: it is copied over the rest.
            const std::int32_t written = std::min<std::int32_t>(IsAutoIncrementField(field) ? 4 : field.PhysicalSize, node->Capacity);
            std::memset(static_cast<std::uint8_t*>(node->Value) + written, 0, static_cast<std::size_t>(node->Capacity - written));
            bool isNull = false;
            cursor->GetTableFieldValue(node->FieldNumber, buffer, node->Value, isNull);
            node->IsNull = isNull ? 1 : 0;
        } else if (buffer[field.Offset] == 0) {
            node->SetDataSize(1);
            std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
            node->IsNull = 1;
        } else {
            // The value is read whole from a copy of the record, which takes the
            // open handle; the caller's buffer stays as it is.
            std::vector<std::uint8_t> copy(buffer, buffer + cursor->recordSize_);
            std::int32_t size = 0;
            std::uint16_t code = cursor->OpenBlob(node->FieldNumber, copy.data(), 1, true, true);
            if (code == 0) code = cursor->GetBlobSize(node->FieldNumber, copy.data(), size, true);
            if (code == 0) {
                node->SetDataSize(size + 1);
                std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
                std::int32_t read = 0;
                code = cursor->ReadBlob(node->FieldNumber, copy.data(), 0, node->Value, size, read, true);
                cursor->FreeBlob(node->FieldNumber, copy.data(), true);
            }
            if (code != 0) cursor->Raise(code, field.Name.Get());
            node->IsNull = size == 0 ? 1 : 0;
        }
    } catch (...) {
        cursor->columnBusy_ = false;
        throw;
    }
    cursor->columnBusy_ = false;
}

}  // namespace vantrel
