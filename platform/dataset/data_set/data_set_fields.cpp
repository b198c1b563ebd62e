// TDataSet: the field list, default fields, binding, calculated and lookup
// fields.
#include <cstring>

#include "platform/dataset/fields/bcd_field.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field_factory.h"
#include "platform/dataset/definitions/name_list.h"
#include "platform/rtl/database_error.h"

namespace dataset {

TField* TDataSet::FindField(const std::string& fieldName) const {
    // Linear search comparing names ignoring case. The first match wins, and null is returned when
    // none matches.
    for (TField* field : fields_)
        if (SameName(field->FieldName(), fieldName)) return field;
    return nullptr;
}

TField& TDataSet::FieldByName(const std::string& fieldName) const {
    TField* field = FindField(fieldName);
    if (field == nullptr) rtl::DatabaseErrorFmt("Field '%s' not found", fieldName);
    return *field;
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const {
    // Appends to `list` without clearing it. Blank names are skipped. An unknown name raises after
    // earlier fields have already been pushed.
    for (const std::string& name : SplitFieldNames(fieldNames)) list.push_back(&FieldByName(name));
}

rtl::Variant TDataSet::FieldValues(const std::string& fieldNames) const {
    std::vector<TField*> list;
    GetFieldList(list, fieldNames);
    // One field yields its plain value. Several yield a variant array in list order, e.g. "A;B"
    // gives [A, B].
    if (list.size() == 1) return list[0]->Value();
    std::vector<rtl::Variant> values;
    for (TField* field : list) values.push_back(field->Value());
    return rtl::VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& fieldNames, const rtl::Variant& values) {
    std::vector<TField*> list;
    GetFieldList(list, fieldNames);
    // A single field with an array value takes element 0. Otherwise element i goes to the i-th
    // field.
    if (list.size() == 1 && !values.IsArray()) {
        list[0]->SetValue(values);
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->SetValue(values[static_cast<int>(i)]);
}

void TDataSet::AddField(TField& field) {
    CheckInactive();
    // Registering the same field twice is a no-op. A different field with an equal name, ignoring
    // case, raises.
    if (std::find(fields_.begin(), fields_.end(), &field) != fields_.end()) return;
    if (FindField(field.FieldName()) != nullptr) rtl::DatabaseErrorFmt("Duplicate field name '%s'", field.FieldName());
    fields_.push_back(&field);
    field.SetDataSet(this);
    FreeNotification(&field);
    DataEvent(deFieldListChange, 0);
}

void TDataSet::RemoveField(TField& field) {
    CheckInactive();
    // A field not in the list is ignored, with no event.
    if (std::erase(fields_, &field) == 0) return;
    field.SetDataSet(nullptr);
    RemoveFreeNotification(&field);
    DataEvent(deFieldListChange, 0);
}

void TDataSet::CreateFields() {
    fieldDefs_.Update();
    // Bypasses AddField, so definitions are not checked for duplicate names here and no
    // deFieldListChange is sent. Size is copied only when non-zero.
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_[i];
        TField* field = CreateField(*this, def.DataType, def.Name);
        if (def.Size != 0) field->SetSize(def.Size);
        field->SetRequired(def.Required);
        field->SetFieldNo(def.FieldNo);
        if (def.InternalCalcField) field->SetFieldKind(fkInternalCalc);
        if (auto* bcd = dynamic_cast<TBCDField*>(field)) bcd->SetPrecision(def.Precision);
        fields_.push_back(field);
        field->SetDataSet(this);
    }
}

void TDataSet::DestroyFields() {
    // Only the fields the data set made; persistent ones stay registered.
    std::vector<TField*> own;
    // Collected first, so erasing from fields_ does not disturb the loop over it.
    for (TField* field : fields_)
        if (field->Owner() == this) own.push_back(field);
    for (TField* field : own) {
        std::erase(fields_, field);
        FreeComponent(field);
    }
}

void TDataSet::BindFields(bool binding) {
    // Reset on each call, so the calc area is laid out afresh.
    calcFieldsSize_ = 0;
    internalCalcFields_ = false;
    for (TField* field : fields_) {
        if (!binding) {
            // Unbinding clears the numbers of data and internal calc fields only.
            if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) field->SetFieldNo(0);
            continue;
        }
        if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
            if (field->IsBlob() || field->DataSize() <= 0)
                rtl::DatabaseErrorFmt("Field '%s' cannot be a calculated or lookup field", field->DisplayName());
            if (field->FieldKind() == fkLookup &&
                (field->LookupDataSet() == nullptr || field->KeyFields.empty() || field->LookupKeyFields.empty() ||
                 field->LookupResultField.empty()))
                rtl::DatabaseErrorFmt("Lookup information for field '%s' is incomplete", field->DisplayName());
            if (field->FieldKind() == fkLookup && field->LookupDataSet() == this)
                rtl::DatabaseError("Circular datalinks are not allowed");
            // A presence byte, then the value.
            field->SetFieldNo(-1);
            // Example: calc fields of DataSize 4 and 8 get offsets 0 and 5, and calcFieldsSize_
            // ends at 14.
            field->SetOffset(calcFieldsSize_);
            calcFieldsSize_ += field->DataSize() + 1;
            continue;
        }
        // Data and internal calc fields must match a definition by name and type.
        const int index = fieldDefs_.IndexOf(field->FieldName());
        if (index < 0) rtl::DatabaseErrorFmt("Field '%s' not found", field->DisplayName());
        const TFieldDef& def = fieldDefs_[index];
        if (def.DataType != field->DataType())
            rtl::DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s", field->DisplayName(),
                                  FieldTypeName(field->DataType()), FieldTypeName(def.DataType));
        if (field->FieldKind() == fkInternalCalc) internalCalcFields_ = true;
        field->SetFieldNo(def.FieldNo);
    }
}

rtl::Variant TDataSet::GetStateFieldValue(TDataSetState state, TField& field) {
    CheckActive();
    // Calculated and lookup fields read null here.
    if (field.FieldKind() != fkData && field.FieldKind() != fkInternalCalc) return rtl::Variant::Null();
    // While `temporary` lives, the field reads through the buffer of `state`.
    TTempState temporary(*this, state);
    return field.AsVariant();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const rtl::Variant& value) {
    CheckActive();
    // Only data fields are written. Any other kind is silently ignored.
    if (field.FieldKind() != fkData) return;
    TTempState temporary(*this, state);
    field.SetAsVariant(value);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    // Nothing to do when there is no calc area and no internal calc field.
    if (calcFieldsSize_ == 0 && !internalCalcFields_) return;
    // Restores state_ even when CalculateFields throws. The assignment bypasses SetState, so no
    // state events are sent.
    struct Restore {
        TDataSet& dataSet;
        TDataSetState state;
        ~Restore() { dataSet.state_ = state; }
    } restore{*this, state_};
    state_ = dsCalcFields;
    CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
    calcBuffer_ = buffer;
    // In internal-calc state the calc area is kept and lookups are not recomputed. OnCalcFields
    // still fires.
    if (state_ != dsInternalCalc) {
        ClearCalcFields(buffer);
        for (TField* field : fields_)
            if (field->FieldKind() == fkLookup) CalcLookupValue(*field);
    }
    Fire(OnCalcFields);
}

void TDataSet::CalcLookupValue(TField& field) {
    TDataSet* lookup = field.LookupDataSet();
    if (lookup == nullptr || !lookup->Active()) return;
    // This record's key values, an array for several keys, are looked up in the other data set's
    // key fields.
    field.SetValue(lookup->Lookup(field.LookupKeyFields, FieldValues(field.KeyFields), field.LookupResultField));
}

void TDataSet::DataConvert(TField& field, const void* source, void* dest, bool) {
    // Copies DataSize bytes unchanged. The last argument is ignored.
    std::memcpy(dest, source, static_cast<std::size_t>(field.DataSize()));
}

}  // namespace dataset
