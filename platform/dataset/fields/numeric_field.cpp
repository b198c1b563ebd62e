/*
 * Text of any number field: null gives an empty text, no applicable format gives AsString, and
 * otherwise the value goes through FormatFloat with the current settings.
 */
#include "platform/dataset/fields/numeric_field.h"

#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"

namespace dataset {

std::string TNumericField::GetClassText(bool displayText) const {
    if (IsNull()) return std::string();
    const std::string& format = displayText || editFormat_.empty() ? displayFormat_ : editFormat_;
    if (format.empty()) return AsString();
    return rtl::FormatFloat(format, AsFloat(), rtl::FormatSettings());
}

}  // namespace dataset
