/*
 * Implements the BCD field over an 8-byte raw integer in the record. Every read fetches it with
 * GetData and wraps it as a Currency through FromRaw, and every write goes through SetAsCurrency,
 * which stores Currency::Raw with SetData. The integer, float, string and Variant accessors
 * convert to or from Currency around those two steps. A null record value reads as a zero
 * Currency, empty text or Null.
 */
#include "platform/dataset/fields/bcd_field.h"

#include "platform/rtl/database_error.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace dataset {

// Size, the number of decimals, starts at 4, the largest value CheckSize accepts.
TBCDField::TBCDField(TComponent* owner) : TNumericField(owner, ftBCD) { SetSize(4); }

void TBCDField::CheckSize(int size) const {
    if (size < 0 || size > 4) rtl::DatabaseError("Invalid field size");
}

rtl::Currency TBCDField::AsCurrency() const {
    std::int64_t raw = 0;
    // A null field (GetData false) reads as a zero Currency.
    return GetData(&raw) ? rtl::Currency::FromRaw(raw) : rtl::Currency();
}

void TBCDField::SetAsCurrency(rtl::Currency value) {
    const std::int64_t raw = value.Raw();
    SetData(&raw);
}

void TBCDField::SetAsFloat(double value) {
    try {
        SetAsCurrency(rtl::Currency::FromDouble(value));
    } catch (const rtl::EConvertError&) {
        // A double that the Currency conversion refuses is reported as a range error, with the
        // value written using the current decimal separator.
        RangeError(rtl::FloatToStr(value, rtl::FormatSettings().DecimalSeparator), "-922337203685477.5808",
                   "922337203685477.5807");
    }
}

std::int32_t TBCDField::AsInteger() const {
    // The value goes through the Variant's Int64 conversion and must fit 32 bits, or it raises an
    // access error for Integer.
    const std::int64_t whole = rtl::Variant(AsCurrency()).AsInt64();
    if (whole < INT32_MIN || whole > INT32_MAX) AccessError("Integer");
    return static_cast<std::int32_t>(whole);
}

std::string TBCDField::AsString() const {
    std::int64_t raw = 0;
    if (!GetData(&raw)) return std::string();
    return rtl::CurrToStr(rtl::Currency::FromRaw(raw), rtl::FormatSettings().DecimalSeparator);
}

void TBCDField::SetAsString(const std::string& text) {
    // Empty text makes the field null rather than zero.
    if (text.empty()) Clear();
    else SetAsCurrency(rtl::StrToCurr(text, rtl::FormatSettings().DecimalSeparator));
}

rtl::Variant TBCDField::AsVariant() const {
    std::int64_t raw = 0;
    return GetData(&raw) ? rtl::Variant(rtl::Currency::FromRaw(raw)) : rtl::Variant::Null();
}

void TBCDField::SetAsVariant(const rtl::Variant& value) {
    if (value.IsClear()) Clear();
    else SetAsCurrency(value.AsCurrency());
}

}  // namespace dataset
