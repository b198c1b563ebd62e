#pragma once
// TFieldDataLink: the link of a control that shows and edits one field of
// its data source's current record. It finds the field by name when the
// data set opens, tells the control when to show the field's value again
// (OnDataChange), when it may or may not edit (OnEditingChange), and asks
// it for its value when the data set wants it (OnUpdateData: on leaving the
// control and on post). A value is asked for only after the control said
// the user changed it (Modified), so a control that merely shows a record
// never writes to it.
//
// The link belongs to its control; the data source is not owned.
#include <functional>
#include <string>

#include "platform/dataset/data_set/data_link.h"

namespace dataset {
class TField;
}

namespace ui {

class TFieldDataLink : public dataset::TDataLink {
public:
    using TLinkEvent = std::function<void()>;

    const std::string& FieldName() const { return fieldName_; }
    // Raises "Field '<name>' not found" when the open data set lacks it.
    void SetFieldName(const std::string& name);
    dataset::TField* Field() const { return field_; }
    // The link may change its field: not read-only, a data field that is
    // not read-only, in a data set that can be modified.
    bool CanModify() const;
    // The data set edits and this link may change the field.
    bool Editing() const { return TDataLink::Editing() && CanModify(); }
    // Puts the data set in edit state when the source allows it (AutoEdit);
    // true when the link edits afterwards. Errors of the data set raise.
    bool Edit();
    // The user changed the control's value.
    void Modified() { modified_ = true; }
    bool IsModified() const { return modified_; }
    // Drops the user's change: the control shows the field again.
    void Reset() { RecordChanged(nullptr); }

    TLinkEvent OnDataChange;
    TLinkEvent OnEditingChange;
    TLinkEvent OnUpdateData;
    TLinkEvent OnActiveChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override { UpdateField(); }
    void RecordChanged(dataset::TField* field) override;
    void UpdateData() override;

private:
    void UpdateField();

    std::string fieldName_;
    dataset::TField* field_ = nullptr;  // the data set's, not owned
    bool modified_ = false;
};

}  // namespace ui
