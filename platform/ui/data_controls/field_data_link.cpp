#include "platform/ui/data_controls/field_data_link.h"

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"

namespace ui {

void TFieldDataLink::SetFieldName(const std::string& name) {
    if (name == fieldName_) return;
    fieldName_ = name;
    UpdateField();
}

bool TFieldDataLink::CanModify() const {
    return !ReadOnly() && field_ != nullptr && field_->FieldKind() == dataset::fkData && !field_->ReadOnly() &&
           DataSet() != nullptr && DataSet()->CanModify();
}

bool TFieldDataLink::Edit() {
    if (CanModify()) TDataLink::Edit();
    return Editing();
}

void TFieldDataLink::UpdateField() {
    dataset::TField* field = nullptr;
    if (Active() && !fieldName_.empty()) field = &DataSet()->FieldByName(fieldName_);
    if (field == field_) return;
    field_ = field;
    EditingChanged();
    RecordChanged(nullptr);
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(dataset::TField* field) {
    if (field != nullptr && field != field_) return;
    if (OnDataChange) OnDataChange();
    modified_ = false;
}

void TFieldDataLink::UpdateData() {
    if (!modified_) return;
    if (field_ != nullptr && OnUpdateData) OnUpdateData();
    modified_ = false;
}

}  // namespace ui
