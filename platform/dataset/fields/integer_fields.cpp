/*
 * Stores whole numbers in 2 or 4 bytes, by field type, and checks ranges on the way in. Each
 * setter that stores a value funnels into SetAsInteger, which applies MinValue..MaxValue when
 * either is set, else the type's range. It writes 2-byte types as raw 16-bit patterns, and
 * GetValue reads them back signed for smallint and unsigned for word.
 */
#include "platform/dataset/fields/integer_fields.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace dataset {

TIntegerField::TIntegerField(TComponent* owner, TFieldType type, std::int64_t low, std::int64_t high)
    : TNumericField(owner, type), dataSize_(type == ftSmallint || type == ftWord ? 2 : 4), typeMin_(low),
      typeMax_(high) {}

bool TIntegerField::GetValue(std::int32_t& value) const {
    if (DataType() == ftSmallint) {
        std::int16_t v = 0;
        if (!GetData(&v)) return false;
        value = v;
    } else if (DataType() == ftWord) {
        std::uint16_t v = 0;
        if (!GetData(&v)) return false;
        value = v;
    } else {
        if (!GetData(&value)) return false;
    }
    return true;
}

std::int32_t TIntegerField::AsInteger() const {
    std::int32_t value = 0;
    return GetValue(value) ? value : 0;
}

void TIntegerField::SetAsInteger(std::int32_t value) {
    const bool ownRange = minValue_ != 0 || maxValue_ != 0;
    const std::int64_t low = ownRange ? minValue_ : typeMin_;
    const std::int64_t high = ownRange ? maxValue_ : typeMax_;
    // E.g. a smallint with no own range refuses 40000 and reports -32768 to 32767.
    if (value < low || value > high) RangeError(rtl::IntToStr(value), rtl::IntToStr(low), rtl::IntToStr(high));
    // A smallint -1 is written as 0xFFFF and read back through int16 as -1; a word 65535 has the
    // same bits and reads back through uint16 as 65535.
    if (dataSize_ == 2) {
        const std::uint16_t bits = static_cast<std::uint16_t>(value);
        SetData(&bits);
    } else {
        SetData(&value);
    }
}

void TIntegerField::SetAsFloat(double value) {
    const double rounded = std::round(value);
    // This check only guards the cast; SetAsInteger then checks the field's range, so 2.5 stores
    // 3.
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX))
        RangeError(rtl::FloatToStr(value, rtl::FormatSettings().DecimalSeparator), rtl::IntToStr(typeMin_),
                   rtl::IntToStr(typeMax_));
    SetAsInteger(static_cast<std::int32_t>(rounded));
}

std::string TIntegerField::AsString() const {
    std::int32_t value = 0;
    return GetValue(value) ? rtl::IntToStr(value) : std::string();
}

void TIntegerField::SetAsString(const std::string& text) {
    if (text.empty()) Clear();
    else SetAsInteger(rtl::StrToInt(text));
}

rtl::Variant TIntegerField::AsVariant() const {
    std::int32_t value = 0;
    if (!GetValue(value)) return rtl::Variant::Null();
    // Smallint values come back as a 16-bit Variant; word values, up to 65535, need the 32-bit
    // one.
    if (DataType() == ftSmallint) return rtl::Variant(static_cast<std::int16_t>(value));
    return rtl::Variant(value);
}

void TIntegerField::SetAsVariant(const rtl::Variant& value) {
    if (value.IsClear()) {
        Clear();
        return;
    }
    const std::int64_t whole = value.AsInt64();
    if (whole < INT32_MIN || whole > INT32_MAX)
        RangeError(rtl::IntToStr(whole), rtl::IntToStr(typeMin_), rtl::IntToStr(typeMax_));
    SetAsInteger(static_cast<std::int32_t>(whole));
}

}  // namespace dataset
