/*
 * Implements the boolean field over a 2-byte integer, reading any non-zero value as true and
 * writing 1 or 0. DisplayValues is split once, when it is set, into the true and false texts.
 * AsString returns those texts, and SetAsString accepts a text that is a case-insensitive prefix
 * of the false text, checked first, or else of the true text.
 */
#include "platform/dataset/fields/boolean_field.h"

#include <cctype>

#include "platform/rtl/database_error.h"

namespace dataset {
namespace {

// Tells whether start is a prefix of whole, ignoring case. An empty start always matches, which
// SetAsString avoids by handling empty text first. Example: "t" matches "True".
bool StartsWithText(const std::string& whole, const std::string& start) {
    if (start.size() > whole.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(whole[i])) != std::tolower(static_cast<unsigned char>(start[i])))
            return false;
    return true;
}

}  // namespace

void TBooleanField::SetDisplayValues(const std::string& values) {
    const std::size_t split = values.find(';');
    trueText_ = values.substr(0, split);
    // Without a ';' the whole string becomes the true text and the false text is empty: "Yes"
    // gives "Yes" and "".
    falseText_ = split == std::string::npos ? std::string() : values.substr(split + 1);
    displayValues_ = values;
}

bool TBooleanField::AsBoolean() const {
    std::int16_t value = 0;
    return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
    const std::int16_t stored = value ? 1 : 0;
    SetData(&stored);
}

std::string TBooleanField::AsString() const {
    std::int16_t value = 0;
    if (!GetData(&value)) return std::string();
    return value != 0 ? trueText_ : falseText_;
}

void TBooleanField::SetAsString(const std::string& text) {
    if (text.empty()) {
        Clear();
    } else if (!falseText_.empty() && StartsWithText(falseText_, text)) {
        SetAsBoolean(false);
    } else if (!trueText_.empty() && StartsWithText(trueText_, text)) {
        SetAsBoolean(true);
    } else {
        rtl::DatabaseErrorFmt("'%s' is not a valid boolean value for field '%s'", text, DisplayName());
    }
}

rtl::Variant TBooleanField::AsVariant() const {
    std::int16_t value = 0;
    return GetData(&value) ? rtl::Variant(value != 0) : rtl::Variant::Null();
}

void TBooleanField::SetAsVariant(const rtl::Variant& value) {
    if (value.IsClear()) Clear();
    else SetAsBoolean(value.AsBoolean());
}

}  // namespace dataset
