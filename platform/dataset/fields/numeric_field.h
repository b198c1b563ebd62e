#pragma once
// TNumericField: the common part of the number fields: right-aligned
// display, DisplayFormat for showing and EditFormat for editing (format
// letters of FormatFloat: 0 # . , and ';'-separated sections).
#include "platform/dataset/fields/field.h"

namespace dataset {

class TNumericField : public TField {
public:
    using TField::TField;

    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const std::string& format) { displayFormat_ = format; }
    const std::string& EditFormat() const { return editFormat_; }
    void SetEditFormat(const std::string& format) { editFormat_ = format; }

protected:
    // The value through the display format, or for editing through the
    // edit format when there is one, else the display format.
    std::string GetClassText(bool displayText) const override;

private:
    std::string displayFormat_;
    std::string editFormat_;
};

}  // namespace dataset
